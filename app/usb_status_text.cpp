/*
 * Turns the presence monitor's verdict into a status key plus the port-and-ID suffix after it, and
 * joins key text and suffix within the text length limit.
 */
#include "app/usb_status_text.h"

#include <algorithm>

#include "device/presence_monitor.h"
#include "text/text_lookup.h"

namespace tarnwick {

UsbStatus UsbStatusOf(std::string_view presenceKey, const std::string& port, const std::string& id) {
    // Port "1-4" and id "1234:5678" give " 1-4 (1234:5678)."; an empty port gives " (1234:5678).".
    const std::string portAndId = (port.empty() ? " (" : " " + port + " (") + id + ").";
    if (presenceKey == kDeviceFoundKey) {
        return {kUsbDeviceFoundKey, portAndId};
    }
    if (presenceKey == kNoDeviceKey) {
        return {kUsbNoDeviceKey, portAndId};
    }
    if (presenceKey == kSeveralDevicesKey) {
        return {presenceKey, " (" + id + ")."};
    }
    // A device found but of no use: its port says which.
    return {presenceKey, " " + port + "."};
}

std::string ComposeStatusText(std::string_view text, std::string_view after) {
    std::string composed(text);
    composed += after;
    // Only longer results are cut; shorter ones keep their size.
    composed.resize(std::min(composed.size(), kMaxTextLength));
    return composed;
}

}  // namespace tarnwick
