/*
 * One mutex guards all of the run's shared state, and one condition variable wakes every waiter
 * when arming ends or a place is given back. Ports call BeginUnit before a send and EndUnit after
 * it; EndUnit counts the unit and may end arming. Pause and BeginUnit return early once arming
 * ends. Events and views are stored under the lock, and the observer is told after it is released.
 */
#include "station/hub_run.h"

#include <utility>

namespace tarnwick {

void HubRun::StopArming() {
    {
        std::lock_guard lock(mutex_);
        arming_ = false;
        changed_.notify_all();
    }
    // The observer is told only after the lock is released, so it may call back into the run at
    // once.
    Changed();
}

void HubRun::StopTransfers() {
    {
        std::lock_guard lock(mutex_);
        arming_ = false;
        stoppingTransfers_ = true;
        changed_.notify_all();
    }
    Changed();
}

bool HubRun::stoppingTransfers() {
    std::lock_guard lock(mutex_);
    return stoppingTransfers_;
}

bool HubRun::Pause(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return !arming_; });
    return arming_;
}

// A unit may begin while the complete ones and those under way stay below
// the count: a unit under way may still fail, and its place then goes to
// the next one.
bool HubRun::BeginUnit() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
        // Example: with count 10, 7 complete and 3 in flight, BeginUnit waits until one in flight
        // fails and frees its place, or until the count ends arming.
        const bool countAllows = count_ == 0 || tally_.complete + inFlight_ < count_;
        const bool parallelAllows = maxParallel_ == 0 || inFlight_ < maxParallel_;
        return !arming_ || (countAllows && parallelAllows);
    });
    if (!arming_) {
        return false;
    }
    ++inFlight_;
    return true;
}

void HubRun::EndUnit(bool sent, bool complete) {
    std::lock_guard lock(mutex_);
    --inFlight_;
    if (sent) {
        ++(complete ? tally_.complete : tally_.failed);
    }
    if (count_ > 0 && tally_.complete >= count_) {
        arming_ = false;
    }
    // A single failure anywhere ends arming for every port.
    if (stopOnFailure_ && tally_.failed > 0) {
        arming_ = false;
    }
    changed_.notify_all();
}

HubTally HubRun::tally() {
    std::lock_guard lock(mutex_);
    return tally_;
}

void HubRun::Report(StationEvent event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    Changed();
}

std::vector<StationEvent> HubRun::TakeEvents() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

void HubRun::Show(const std::string& port, const PortView& view) {
    {
        std::lock_guard lock(mutex_);
        views_[port] = view;
    }
    Changed();
}

std::map<std::string, PortView> HubRun::Views() {
    std::lock_guard lock(mutex_);
    return views_;
}

void HubRun::Changed() {
    if (observer_ != nullptr) {
        observer_->OnStationChanged();
    }
}

}  // namespace tarnwick
