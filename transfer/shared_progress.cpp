/*
 * Hands a transfer's reports to the following thread: the count through a relaxed atomic, and the
 * outcome under the mutex that WaitForEnd sleeps on.
 */
#include "transfer/shared_progress.h"

namespace tarnwick {

void SharedProgress::Reset() {
    sent_.store(0, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    outcome_.reset();
}

void SharedProgress::OnProgress(int, std::uint64_t sent, std::uint64_t) {
    sent_.store(sent, std::memory_order_relaxed);
}

void SharedProgress::OnFinished(const TransferOutcome& outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
    ended_.notify_all();
}

std::optional<TransferOutcome> SharedProgress::WaitForEnd(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The predicate also catches an outcome that was set before the wait began.
    ended_.wait_for(lock, wait, [this] { return outcome_.has_value(); });
    return outcome_;
}

}  // namespace tarnwick
