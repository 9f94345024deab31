/*
 * Lists the bus's devices that have a vendor bulk OUT interface, judges whether each can be sent
 * to, with the reason in words, and sorts them by port. SharesIds and HowToChoose then build the
 * line that tells a person which command picks the first usable candidate, adding its port only
 * when another candidate has the same IDs.
 */
#include "device/usb_candidates.h"

#include <algorithm>
#include <cstdio>

namespace tarnwick {
namespace {

UsbUnusable WhyUnusable(const os::UsbDevice& device) {
    // Only the first endpoint of interface 0 counts, and a bulk OUT further along does not make
    // the device usable; endpoint trouble is named before permission.
    if (device.endpoints.empty() || !device.endpoints.front().IsBulkOut()) {
        return UsbUnusable::NotBulkOut;
    }
    return device.permissionDenied ? UsbUnusable::NoPermission : UsbUnusable::No;
}

std::string UnusableText(const os::UsbDevice& device, UsbUnusable why) {
    switch (why) {
        case UsbUnusable::No:
            return {};
        case UsbUnusable::NotBulkOut: {
            if (device.endpoints.empty()) {
                return "its interface 0 has no endpoint";
            }
            char address[8];
            // Printed as 0x and two hex digits, padded with a zero, so the address reads alike in
            // every message.
            std::snprintf(address, sizeof address, "0x%02x", device.endpoints.front().address);
            return std::string("its interface 0 begins with endpoint ") + address + ", not bulk OUT";
        }
        case UsbUnusable::NoPermission:
            return "this user may not open it (`tarnwick-cli doctor --usb " +
                   UsbIdText({device.vendor, device.product}) + "` gives the udev rule that allows it)";
    }
    return {};
}

}  // namespace

std::vector<UsbCandidate> UsbCandidates(os::UsbBus& bus) {
    std::vector<UsbCandidate> candidates;
    // The id, the reason and its text are taken from the device before it is moved into the
    // candidate.
    for (os::UsbDevice& device : bus.List()) {
        if (device.vendorBulkOut) {
            const UsbId id{device.vendor, device.product};
            const UsbUnusable why = WhyUnusable(device);
            std::string unusable = UnusableText(device, why);
            candidates.push_back({std::move(device), id, why, std::move(unusable)});
        }
    }
    // Ports compare as text, so "1-10" sorts before "1-2".
    std::sort(candidates.begin(), candidates.end(),
              [](const UsbCandidate& a, const UsbCandidate& b) { return a.device.port < b.device.port; });
    return candidates;
}

bool SharesIds(const std::vector<UsbCandidate>& candidates, const UsbCandidate& candidate) {
    return std::count_if(candidates.begin(), candidates.end(), [&candidate](const UsbCandidate& other) {
               // The candidate counts itself, so only a count above one means another candidate
               // shares its IDs.
               return other.id.vendor == candidate.id.vendor && other.id.product == candidate.id.product;
           }) > 1;
}

std::string HowToChoose(const std::vector<UsbCandidate>& candidates) {
    const auto usable = std::find_if(candidates.begin(), candidates.end(),
                                     [](const UsbCandidate& candidate) { return candidate.unusable.empty(); });
    // With no usable candidate the text tells an empty list apart from a list of devices that
    // cannot be used.
    if (usable == candidates.end()) {
        return candidates.empty() ? "No USB device that this tool could send to is attached."
                                  : "None of these can be used as it is.";
    }
    // The suggestion names the first usable candidate in port order and adds --usb-port only when
    // its IDs alone would not pick it.
    const std::string id = UsbIdText(usable->id);
    return "To send to one, for every program and the window: tarnwick-cli usb use " + id +
           (SharesIds(candidates, *usable) ? " --usb-port " + usable->device.port : std::string()) + " (or --usb " +
           id + " on one command; `tarnwick-cli usb use --library` goes back to the maker's library).";
}

}  // namespace tarnwick
