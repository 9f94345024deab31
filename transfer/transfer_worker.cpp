#include "transfer/transfer_worker.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "transfer/digest_work.h"
#include "image/image_header.h"
#include "transfer/payload_sender.h"
#include "platform/thread_priority.h"

namespace tarnwick {
namespace {

// Watches the writing thread until it has ended, or until a write it is
// blocked in has been given up on (false). While the writes go well this
// costs one wake per kWatchInterval and nothing on the writing thread.
bool WatchUntilEnd(SendJob& job, os::Clock& clock, const std::atomic<bool>& stop) {
    constexpr int kInterruptsBeforeGivingUp = static_cast<int>(kCancelBound / kInterruptRepeat);
    bool ending = false;
    int interruptsLeft = kInterruptsBeforeGivingUp;
    for (;;) {
        if (job.WaitForEnd(ending ? kInterruptRepeat : kWatchInterval)) {
            return true;
        }
        if (!ending) {
            if (stop.load()) {
                job.RequestEnd(SendEnd::Stopped);
            } else if (clock.Now() - job.LastTakenAt() >= kStallLimit) {
                job.RequestEnd(SendEnd::Stalled);
            } else {
                continue;
            }
            ending = true;
        }
        // A writer between writes sees the end at its next step by itself.
        if (!job.Writing()) {
            continue;
        }
        if (interruptsLeft-- > 0) {
            job.InterruptWrite();
        } else if (job.Abandon()) {
            return false;
        }
    }
}

TransferOutcome OutcomeOf(SendEnd end, const SendJob& job, std::uint64_t payload) {
    TransferOutcome outcome;
    outcome.payload = payload;
    outcome.sent = job.sent();
    outcome.headerSent = job.headerSent();
    outcome.result = TransferResult::Failed;
    switch (end) {
        case SendEnd::Complete:
            outcome.result = TransferResult::Complete;
            break;
        case SendEnd::AttemptsSpent:
            outcome.failure = outcome.headerSent ? TransferFailure::PieceNotTaken : TransferFailure::HeaderNotTaken;
            break;
        case SendEnd::Stalled:
            outcome.failure = TransferFailure::Stalled;
            break;
        case SendEnd::Stopped:
            outcome.result = TransferResult::Stopped;
            break;
        case SendEnd::Broken:
            outcome.failure = TransferFailure::PipeBroken;
            break;
        case SendEnd::NoWriter:
            outcome.failure = TransferFailure::NoWriter;
            break;
        case SendEnd::Abandoned:
            outcome.failure = TransferFailure::WriteStuck;
            break;
    }
    return outcome;
}

// Runs `work` on a thread of its own; on none when no thread can be had,
// then the caller runs it itself.
template <typename Work>
std::optional<std::thread> StartThread(Work&& work) {
    try {
        return std::thread(std::forward<Work>(work));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace

std::string_view OutcomeMessageKey(TransferResult result) {
    return result == TransferResult::Complete ? "1030" : "1032";
}

int ProgressPosition(std::uint64_t sent, std::uint64_t payload) {
    if (payload == 0) {
        return 0;
    }
    // Both stay below 2^32, so the product fits 64 bits.
    return static_cast<int>(std::min(sent, payload) * 100 / payload);
}

TransferWorker::TransferWorker(os::Sleeper& sleeper, os::Clock& clock) : sleeper_(sleeper), clock_(clock) {}

TransferOutcome TransferWorker::Run(TransferState state, TransferObserver& observer,
                                    const std::atomic<bool>& stop) {
    std::optional<HistoryEntry> history = std::move(state.history);
    auto finish = [&](TransferOutcome& outcome) {
        if (history) {
            outcome.recordLost = history->beganLost || !AppendEnded(*history, outcome);
        }
        observer.OnFinished(outcome);
        return outcome;
    };
    if (state.image == nullptr || state.imageSize < kHeaderReadSize) {
        TransferOutcome outcome;
        outcome.failure = TransferFailure::ImageTooSmall;
        state.pipe.reset();
        state.image.reset();
        return finish(outcome);
    }

    const std::uint64_t payload = state.imageSize - kHeaderAreaSize;
    const auto startedAt = clock_.Now();
    auto job = std::make_shared<SendJob>(std::move(state.image), state.imageSize, std::move(state.pipe), state.sent,
                                         startedAt);
    // The writing thread holds the job, so that a write given up on keeps
    // the block and the pipe; it touches the rest only until then.
    std::optional<std::thread> writer = StartThread([job, &observer, &sleeper = sleeper_, &clock = clock_, &stop] {
        job->Finish(job->Send(observer, sleeper, clock, stop));
    });

    // The record names the whole file's digest, and the front end may want
    // the payload's: those not brought along are taken beside the send. The
    // thread that does so gives way to every other (on a machine of two
    // cores it would otherwise take one from the writer or from the
    // device's side) and shares nothing but the work, so it is never
    // waited for.
    std::string wholeDigest = history ? history->start.imageSha256 : std::string();
    std::string payloadDigest = observer.WantsPayloadDigest() ? state.payloadSha256 : std::string();
    auto digests = std::make_shared<DigestWork>();
    const bool wantsWhole = history && wholeDigest.empty();
    const bool wantsPayload = observer.WantsPayloadDigest() && payloadDigest.empty();
    if (wantsWhole) {
        digests->Add(job->image(), wholeDigest, kHeaderAreaSize, wantsPayload ? &payloadDigest : nullptr);
    } else if (wantsPayload) {
        digests->Add(job->payload(), payloadDigest);
    }
    if (!digests->empty()) {
        if (std::optional<std::thread> beside = StartThread([digests] {
                os::GiveWayToOtherThreads();
                digests->WorkBeside();
            })) {
            beside->detach();
        }
    }

    const bool ended = !writer || WatchUntilEnd(*job, clock_, stop);
    const SendEnd end = !writer ? SendEnd::NoWriter : ended ? *job->WaitForEnd(std::chrono::milliseconds{0})
                                                            : SendEnd::Abandoned;
    TransferOutcome outcome = OutcomeOf(end, *job, payload);
    if (ended) {
        if (writer) {
            writer->join();
        }
        job->ClosePipe();
    } else {
        writer->detach();
    }
    outcome.seconds = std::chrono::duration<double>(clock_.Now() - startedAt).count();
    // What the thread beside could not do yet is done here, at this
    // thread's own priority.
    digests->Finish();
    job.reset();
    if (history) {
        history->start.imageSha256 = wholeDigest;
    }
    outcome.payloadSha256 = payloadDigest;
    return finish(outcome);
}

}  // namespace tarnwick
