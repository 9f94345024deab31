#pragma once
// The station window's command line, all of it optional:
//   tarnwick-station [IMAGE] [--usb VID:PID] [--ports all|P1,P2,...] [--count N]
// with the meanings and checks of `tarnwick-cli station`. Plain code, so
// that what a wrong command line is can be decided without a display.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "device/usb_link.h"

namespace tarnwick {

struct StationWindowOptions {
    std::optional<std::string> image;  // none: the window's button or a drop picks it
    std::optional<UsbId> usb;          // none: $TARNWICK_USB or the settings file
    std::vector<std::string> ports;    // empty: every port with a matching device
    std::uint64_t count = 0;           // complete units that end the run; 0: only a stop does
};

// The argument that made the command line wrong.
struct WrongArgument {
    std::string argument;
};

std::variant<StationWindowOptions, WrongArgument> ParseStationOptions(const std::vector<std::string>& arguments);

}  // namespace tarnwick
