#pragma once
// How a cradle's row looks: which words of section "station" say its
// state, in which colour, and what follows them. Plain code: the window
// only puts it on screen.

#include <optional>
#include <string>
#include <string_view>

#include "station/station_report.h"
#include "ui/colour.h"

namespace tarnwick {

struct RowLook {
    enum class Detail {
        None,
        Rate,    // the rate the device takes bytes at, in MB/s
        Reason,  // why the unit failed: `reasonKey`
        Holder,  // the process that holds the port
    };
    std::string_view stateKey;
    Colour colour = 0;
    Detail detail = Detail::None;
    std::string_view reasonKey;
    // The bar's position, 0 to 100.
    int position = 0;
};

// What else a row knows beyond the station's view of its port.
struct RowFacts {
    // How the port's last unit ended, kept until the next one sends.
    std::optional<TransferOutcome> lastOutcome;
    bool unusable = false;  // the device or the link cannot be used: the port is left
    bool heldByAnother = false;
};

RowLook LookOf(const PortView& view, const RowFacts& facts);

// "12.3": bytes a second as MB/s with one decimal.
std::string MegabytesPerSecond(double bytesPerSecond);

}  // namespace tarnwick
