#pragma once
// `tarnwick-cli station IMAGE --usb VID:PID --ports all|P1,P2,...`: one
// station over the cradles of a hub, run by station/station_run.h. The
// image is checked, loaded and hashed once, and every port sends from that
// one block. The main thread asks before the first unit, answers stop
// requests, and shows what each port does: lines, JSON events, the board
// of a terminal and the bell.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/send_front_end.h"
#include "platform/system.h"

namespace tarnwick::cli {

struct HubOptions {
    std::vector<std::string> ports;  // empty: every port with a matching device, now or later
    std::uint64_t count = 0;         // complete units in all that end the run; 0: only a stop does
    unsigned maxParallel = 0;        // transfers at once; 0: every port
    bool stopOnFailure = false;
    bool bell = false;
};

int RunHubStation(const SendOptions& send, const HubOptions& hub, os::System& system);

}  // namespace tarnwick::cli
