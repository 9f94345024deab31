#pragma once
// What a station over the cradles of a hub tells its front end, as data:
// each port's view (what it does now, and how its last unit ended), the
// tallies, and what happened, in the order it happened. The front end puts
// it in words: tarnwick-cli as lines, JSON events and the board of a
// terminal; a window as a row per cradle.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "transfer/transfer_worker.h"

namespace tarnwick {

struct HubTally {
    std::uint64_t complete = 0;
    std::uint64_t failed = 0;
};

// One port as a front end shows it.
struct PortView {
    enum class State { Waiting, Sending, Removing, Ended };
    State state = State::Waiting;
    std::uint64_t unit = 1;
    // The device's serial number: of the one being sent to, else of the
    // last one while its outcome is kept; empty when none is known.
    std::string serial;
    std::uint64_t sent = 0;
    std::uint64_t payload = 0;
    double seconds = 0;  // while sending: since its start
    // While sending: when the device last took bytes (or the start).
    std::chrono::steady_clock::time_point lastProgress{};
    // How the last unit ended, kept until the next one starts sending:
    // "complete", or why not ("device went away", "stalled", "stopped").
    std::string lastEnd;
    bool lastComplete = false;
    HubTally tally;

    // While sending: the bytes a second the device has taken since the
    // start; 0 before any time has passed.
    double rate() const { return seconds > 0 ? static_cast<double>(sent) / seconds : 0.0; }
    // While sending: how long the device has taken nothing.
    std::chrono::steady_clock::duration noProgressFor(std::chrono::steady_clock::time_point now) const {
        return now - lastProgress;
    }
};

// Something that happened on a port, in the order the station saw it.
struct StationEvent {
    enum class Kind {
        PortJoined,         // the port's units begin: a port named, or with `all` one found
        PortLeftOut,        // with `all`: another process holds the port (`holder`); it is left out
        WaitingForDevice,   // the unit's device is not attached yet (said once a wait)
        WaitingForRemoval,  // the device sent to is still attached (said once a wait)
        UnitStarted,        // its pipe opened and the transfer began: `payload`, `serial`
        UnitProgress,       // while sending, every kPortReportInterval: `sent` of `payload`
        UnitEnded,          // `outcome` (its reason among it), and the port's tally with it counted
        LinkUnusable,       // the USB link cannot be used: the port is left
        DeviceUnusable,     // the device cannot be used (`problem` says why, when known): the port is left
    };
    Kind kind = Kind::PortJoined;
    std::string port;
    std::uint64_t unit = 1;
    std::uint64_t sent = 0;
    std::uint64_t payload = 0;
    std::string serial;
    std::optional<TransferOutcome> outcome;  // UnitEnded
    HubTally portTally;                      // UnitEnded
    std::string holder;                      // PortLeftOut
    std::string problem;                     // DeviceUnusable; may be empty
};

// A sending port reports its progress, and looks at its transfer, this often.
inline constexpr std::chrono::milliseconds kPortReportInterval{100};

// Told when the station has something new: events to take, or a view that
// changed. Called on the station's threads, never with a lock held, so it
// may ask the station at once; it should not wait long, for a port waits
// for it.
class StationObserver {
public:
    virtual ~StationObserver() = default;
    virtual void OnStationChanged() = 0;
};

}  // namespace tarnwick
