#pragma once
// What the ports of one station over a hub share: whether units may still
// begin, whether transfers under way must stop, the places among the count
// and among the transfers allowed at once, the tallies, and what each port
// has to say, which the main thread shows. Every call may come from any
// thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::cli {

struct HubTally {
    std::uint64_t complete = 0;
    std::uint64_t failed = 0;
};

// One port as the board shows it.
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
};

// A line for people and an event for scripts, one of them possibly empty.
struct PortSaid {
    std::string line;
    std::string event;
    // A unit's end or a port's trouble, which a terminal keeps above the
    // board; the rest the board itself shows.
    bool notable = false;
    std::optional<bool> unitComplete = {};  // set at a unit's end
};

class HubRun {
public:
    // `count`: complete units in all that end the run (0: no end but a
    // stop); `maxParallel`: transfers at once (0: no limit).
    HubRun(std::uint64_t count, unsigned maxParallel) : count_(count), maxParallel_(maxParallel) {}

    // No port begins another unit, and those waiting for one end.
    void StopArming();
    // Transfers under way are stopped too.
    void StopTransfers();
    bool stoppingTransfers();
    // Waits up to `wait`; false once units may no longer begin.
    bool Pause(std::chrono::milliseconds wait);

    // A place for one unit's send: among the count and the transfers at
    // once. False when the run ends first.
    bool BeginUnit();
    // Gives the place back; a unit that was sent is counted.
    void EndUnit(bool sent, bool complete);
    HubTally tally();

    void Say(PortSaid said);
    std::vector<PortSaid> TakeSaid();
    void Show(const std::string& port, const PortView& view);
    std::map<std::string, PortView> Views();

private:
    const std::uint64_t count_;
    const unsigned maxParallel_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arming_ = true;
    bool stoppingTransfers_ = false;
    unsigned inFlight_ = 0;
    HubTally tally_;
    std::vector<PortSaid> said_;
    std::map<std::string, PortView> views_;
};

}  // namespace tarnwick::cli
