#pragma once
// Whether a device is attached, asked of the device library on a timer.
//
// The decisions are pure (DecidePresence) so that any front end can drive
// them from its own timer; PresenceMonitor adds the one probe per tick and
// the closing of the handle that a probe returns.

#include <chrono>
#include <optional>
#include <string_view>

#include "device/device_library.h"
#include "device/device_link.h"
#include "platform/system.h"

namespace tarnwick {

// The one timer that drives the monitor. Ticks of any other timer probe
// nothing and change nothing.
inline constexpr unsigned kDeviceTimerId = 1;

// The first probe runs this long after the window opens; after that the
// period follows the last answer.
inline constexpr std::chrono::milliseconds kFirstProbeDelay{100};
inline constexpr std::chrono::milliseconds kPresentPeriod{1000};
inline constexpr std::chrono::milliseconds kAbsentPeriod{800};

// Status line keys, in section "message".
inline constexpr std::string_view kDeviceFoundKey = "1024";
inline constexpr std::string_view kNoDeviceKey = "1025";
// A device is there but cannot be sent to.
inline constexpr std::string_view kNotBulkOutKey = "1042";
inline constexpr std::string_view kNoPermissionKey = "1043";
inline constexpr std::string_view kSeveralDevicesKey = "1044";

// What counts as a device present: any the probe found (what a command
// line reports, and then says why it cannot send), or only one that can be
// sent to (what the window offers to send to).
enum class PresenceRule { Attached, Usable };

struct PresenceDecision {
    bool devicePresent = false;
    // The status text to show now; none when the tick changes nothing.
    std::optional<std::string_view> statusKey;
    // The period to re-arm the timer with; none keeps the current one.
    std::optional<std::chrono::milliseconds> nextPeriod;
    // The probe handed back a device handle that must be closed.
    bool closeHandle = false;
};

// What a tick of `timerId` makes of `probe` (the result of one "open_dev"
// use) when the state before it was `devicePresent`. A library that cannot
// be loaded, or that has no "open_dev", changes nothing. -1 means no device;
// every other value, zero included, is a device, unless it is `unfit`: then
// its handle is closed and it counts as none, with a status saying why.
PresenceDecision DecidePresence(unsigned timerId, const DeviceCall& probe, bool devicePresent,
                                DeviceUnfit unfit = DeviceUnfit::None);

// One tick's full work against the device link: the probe, the decision,
// and the closing of a returned handle before anything else happens.
class PresenceMonitor {
public:
    explicit PresenceMonitor(DeviceLink& link, PresenceRule rule = PresenceRule::Attached);

    struct Tick {
        DeviceCall probe;  // what the probe gave; its handle is already closed
        ProbeFinding finding;
        PresenceDecision decision;
    };
    // Probes only when `timerId` is the device timer. The returned tick's
    // probe status is NotLoadable for a foreign timer, which never probes.
    Tick OnTimer(unsigned timerId);

    bool devicePresent() const { return devicePresent_; }
    std::chrono::milliseconds period() const { return period_; }

private:
    DeviceLink& link_;
    PresenceRule rule_;
    bool devicePresent_ = false;
    std::chrono::milliseconds period_ = kFirstProbeDelay;
};

}  // namespace tarnwick
