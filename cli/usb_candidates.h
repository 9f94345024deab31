#pragma once
// The USB devices a person could point the tool at: those with a
// vendor-specific interface that has a bulk OUT endpoint. `usb list` lists
// them, and `doctor` names them when the maker's library finds no device,
// each with why it cannot be used when it cannot, so that nobody chooses a
// device the tool would then refuse.

#include <string>
#include <vector>

#include "device/usb_link.h"
#include "platform/usb.h"

namespace tarnwick::cli {

struct UsbCandidate {
    os::UsbDevice device;
    UsbId id;
    // Why the tool cannot send to it; empty when it can.
    std::string unusable;
};

std::vector<UsbCandidate> UsbCandidates(os::UsbBus& bus);

// How to choose one, for the line after a list of `candidates`.
std::string HowToChoose(const std::vector<UsbCandidate>& candidates);

}  // namespace tarnwick::cli
