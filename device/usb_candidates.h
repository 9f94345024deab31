#pragma once
// The USB devices a person could point the tool at: those with a
// vendor-specific interface that has a bulk OUT endpoint. `usb list` lists
// them, `doctor` names them when the maker's library finds no device, and
// the window's device chooser offers them, each with why it cannot be used
// when it cannot, so that nobody chooses a device the tool would then
// refuse without being told.

#include <string>
#include <vector>

#include "device/usb_link.h"
#include "platform/usb.h"

namespace tarnwick {

enum class UsbUnusable {
    No,
    NotBulkOut,    // interface 0 has no endpoint, or its first is not bulk OUT
    NoPermission,  // this user may not open its node: a udev rule can allow it
};

struct UsbCandidate {
    os::UsbDevice device;
    UsbId id;
    UsbUnusable why = UsbUnusable::No;
    // Why the tool cannot send to it, in the command line's words; empty
    // when it can.
    std::string unusable;
};

// Sorted by port.
std::vector<UsbCandidate> UsbCandidates(os::UsbBus& bus);

// Whether another of `candidates` has the IDs of `candidate`: a choice of
// it must then name its port too.
bool SharesIds(const std::vector<UsbCandidate>& candidates, const UsbCandidate& candidate);

// How to choose one, for the line after a list of `candidates`.
std::string HowToChoose(const std::vector<UsbCandidate>& candidates);

}  // namespace tarnwick
