#pragma once
// A transfer's reports carried from the worker's thread to the thread that
// follows it: how much the pipe has taken, and the outcome once it has
// ended. `flash` follows one this way, and each port of a station its own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "transfer/transfer_worker.h"

namespace tarnwick {

class SharedProgress final : public TransferObserver {
public:
    // Forgets the last transfer, before the next one starts.
    void Reset();

    void OnProgress(int position, std::uint64_t sent, std::uint64_t payload) override;
    // The end line names the payload's digest.
    bool WantsPayloadDigest() const override { return true; }
    void OnFinished(const TransferOutcome& outcome) override;

    // The outcome once the transfer has ended, or nullopt after `wait`.
    std::optional<TransferOutcome> WaitForEnd(std::chrono::milliseconds wait);
    std::uint64_t sent() const { return sent_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> sent_{0};
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<TransferOutcome> outcome_;
};

}  // namespace tarnwick
