#pragma once
// What the ports of one station over a hub share: whether units may still
// begin, whether transfers under way must stop, the places among the count
// and among the transfers allowed at once, the tallies, and what each port
// has to tell, which the front end takes. Every call may come from any
// thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "station/station_report.h"

namespace tarnwick {

class HubRun {
public:
    // `count`: complete units in all that end the run (0: no end but a
    // stop); `maxParallel`: transfers at once (0: no limit);
    // `stopOnFailure`: no unit begins once one has failed. `observer`, when
    // given, is told of every event and view.
    HubRun(std::uint64_t count, unsigned maxParallel, bool stopOnFailure, StationObserver* observer)
        : count_(count), maxParallel_(maxParallel), stopOnFailure_(stopOnFailure), observer_(observer) {}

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

    void Report(StationEvent event);
    std::vector<StationEvent> TakeEvents();
    void Show(const std::string& port, const PortView& view);
    std::map<std::string, PortView> Views();
    // Tells the observer that something changed.
    void Changed();

private:
    const std::uint64_t count_;
    const unsigned maxParallel_;
    const bool stopOnFailure_;
    StationObserver* const observer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arming_ = true;
    bool stoppingTransfers_ = false;
    unsigned inFlight_ = 0;
    HubTally tally_;
    std::vector<StationEvent> events_;
    std::map<std::string, PortView> views_;
};

}  // namespace tarnwick
