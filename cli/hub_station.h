#pragma once
// `tarnwick-cli station IMAGE --usb VID:PID --ports all|P1,P2,...`: one
// station over the cradles of a hub. The image is checked, loaded and
// hashed once, and every port sends from that one block. Each port runs a
// station's unit cycle on a thread of its own (cli/port_cycle.h); the main
// thread claims the ports, answers stop requests, takes in ports that
// appear (with `all`), and shows what each port does.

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
