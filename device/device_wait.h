#pragma once
// Waiting for a device to come or go, probing as the presence monitor
// probes, for a station's units and for flash --wait alike. A removal is
// believed only once every probe for kRemovalProof has said so: one probe
// that fails or times out (a busy machine, a device slow to answer for a
// moment) is no removal, and a person swapping a unit takes longer.

#include <chrono>
#include <functional>
#include <optional>

#include "device/presence_monitor.h"
#include "platform/system.h"

namespace tarnwick {

inline constexpr std::chrono::seconds kRemovalProof{2};

enum class WaitEnd { Reached, LinkUnusable, Stopped, TimedOut };

struct DeviceWait {
    bool attached = true;                       // wait for a device to come (true) or to go
    std::optional<std::chrono::seconds> limit;  // none: no end but the others
    // Pauses between probes for up to the period given; false to give up
    // (a stop, or a run that is over).
    std::function<bool(std::chrono::milliseconds)> pause;
    // Once, when the first probe does not find the device as waited for.
    std::function<void()> announce;
};

WaitEnd WaitForDevice(PresenceMonitor& monitor, os::Clock& clock, const DeviceWait& wait);

}  // namespace tarnwick
