/*
 * Checks the transfer worker run inline against a fake clock, sleeper and pipe. Each test builds a
 * TransferState from an image block, its size and an opened pipe, runs TransferWorker::Run once
 * with an observer and that observer's stop flag, then reads back what the pipe received, which
 * write sizes it accepted, the pauses the sleeper recorded and what the observer heard. The
 * expected stream is the image's first 20 bytes, then the payload from byte 1024 onward in pieces
 * of at most 2048 bytes. Pipe answers are keyed by a running write index that counts header and
 * piece writes together.
 */
#include "transfer/transfer_worker.h"

#include <gtest/gtest.h>

#include "support/sha256.h"

#include <numeric>

#include "tests/transfer/transfer_fakes.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::ExpectedStream;
using testing::FakeClock;
using testing::FakePipe;
using testing::FakeSleeper;
using testing::PatternImage;
using testing::RecordingObserver;

// Builds an accepted result for the given byte count; passing fewer than were asked for makes a
// short write.
os::WriteResult Taken(std::size_t count) { return {os::WriteStatus::Accepted, count}; }
os::WriteResult Failed() { return {os::WriteStatus::Failed, 0}; }
// The device takes nothing: the write is held until it is interrupted.
std::optional<os::WriteResult> Holds() { return std::nullopt; }

// One fake clock drives the sleeper, the pipe and the worker, so time a pipe answer advances is
// the time the worker's stall checks see.
class TransferWorkerTest : public ::testing::Test {
protected:
    // Runs one whole transfer of file through a freshly opened fixture pipe, with the observer's
    // own flag as the stop flag, and returns the outcome.
    TransferOutcome Send(const std::vector<std::uint8_t>& file) {
        TransferState state;
        state.image = testing::CopyToBlock(file);
        state.imageSize = file.size();
        state.pipe = pipe.Open();
        TransferWorker worker(sleeper, clock);
        return worker.Run(std::move(state), observer, observer.stop);
    }

    // Declared before the sleeper and pipe that take it, since members are built in declaration
    // order; below them, they would be handed an unbuilt clock.
    FakeClock clock;
    FakeSleeper sleeper{clock};
    FakePipe pipe{clock};
    // Given the pipe so the observer can record pipe state, such as the close count, at the moment
    // the worker reports.
    RecordingObserver observer{&pipe};
};

// ---- The byte stream ---------------------------------------------------------

TEST_F(TransferWorkerTest, DeviceGetsHeaderPacketThenPayloadInPiecesOfAtMost2048) {
    // One payload size and the exact sizes of the writes the device must accept, header first.
    struct Case {
        std::size_t payload;
        std::vector<std::size_t> writes;
    };
    // The sizes straddle the 2048 limit: 2048 fills exactly one piece, while 2049 spills one byte
    // into a second piece.
    const std::vector<Case> cases = {
        {4, {20, 4}},
        {2047, {20, 2047}},
        {2048, {20, 2048}},
        {2049, {20, 2048, 1}},
        {3 * 2048, {20, 2048, 2048, 2048}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // Fresh fakes per case, so write indices, sleeps and received bytes start empty.
        FakeClock localClock;
        FakeSleeper localSleeper{localClock};
        FakePipe localPipe{localClock};
        RecordingObserver localObserver{&localPipe};
        const auto file = PatternImage(c.payload);
        TransferState state;
        state.image = testing::CopyToBlock(file);
        state.imageSize = file.size();
        state.pipe = localPipe.Open();
        const TransferOutcome outcome =
            TransferWorker(localSleeper, localClock).Run(std::move(state), localObserver, localObserver.stop);

        EXPECT_EQ(outcome.result, TransferResult::Complete);
        EXPECT_EQ(outcome.sent, c.payload);
        EXPECT_EQ(outcome.payload, c.payload);
        EXPECT_TRUE(localPipe.received() == ExpectedStream(file));
        EXPECT_EQ(localPipe.AcceptedWriteSizes(), c.writes);
        // A device that takes every write at once gives the worker no reason to pause.
        EXPECT_TRUE(localSleeper.sleeps.empty());
    }
}

TEST_F(TransferWorkerTest, ShortWritesFinishTheirPieceWithoutLosingOrRepeatingBytes) {
    // The device takes 1, 2, 3, ... 700 bytes per write, in turn.
    pipe.answer = [](std::size_t index, std::size_t asked) {
        // Index 0, the header, gets 1 byte, index 1 gets 2, and sizes wrap back to 1 at index 700,
        // so pieces end mid-write and the worker must resume each one at the right offset.
        return Taken(std::min<std::size_t>(asked, 1 + index % 700));
    };
    const auto file = PatternImage(5 * 2048 + 333);
    const TransferOutcome outcome = Send(file);

    EXPECT_EQ(outcome.result, TransferResult::Complete);
    EXPECT_TRUE(pipe.received() == ExpectedStream(file));
    // Progress is reported per whole piece, not per partial write.
    EXPECT_EQ(observer.sentAfterPiece, (std::vector<std::uint64_t>{2048, 4096, 6144, 8192, 10240, 10573}));
}

TEST_F(TransferWorkerTest, HeaderAreaBeyondByte19IsNeverSent) {
    auto file = PatternImage(100);
    auto changed = file;
    // Bytes 20 to 1023 are flipped, yet the stream must still match the unmodified file, so that
    // region is never read into the stream.
    for (std::size_t i = 20; i < 1024; ++i) {
        changed[i] ^= 0xFF;
    }
    Send(changed);
    EXPECT_TRUE(pipe.received() == ExpectedStream(file));
}

// ---- Retries -------------------------------------------------------------------

TEST_F(TransferWorkerTest, FailedWritesAreRetriedUntilTheyGoThrough) {
    // Header: 3001 failures, then taken (the 3002nd attempt is the last one
    // allowed). Second piece: 10 failures, then taken.
    pipe.answer = [](std::size_t index, std::size_t asked) {
        // Indices 0 to 3000 are the header's 3001 failures; index 3001 takes it.
        if (index < 3001) {
            return Failed();
        }
        // Index 3002 takes the first 2048-byte piece; indices 3003 to 3012 fail the second,
        // 952-byte piece ten times.
        if (index >= 3002 + 1 && index < 3002 + 1 + 10) {
            return Failed();
        }
        return Taken(asked);
    };
    const auto file = PatternImage(3000);
    const TransferOutcome outcome = Send(file);

    EXPECT_EQ(outcome.result, TransferResult::Complete);
    EXPECT_TRUE(outcome.headerSent);
    EXPECT_TRUE(pipe.received() == ExpectedStream(file));
    // One pause per failure: header failures pause 5 ms, piece failures 1 ms.
    ASSERT_EQ(sleeper.sleeps.size(), 3001u + 10u);
    EXPECT_TRUE(std::all_of(sleeper.sleeps.begin(), sleeper.sleeps.begin() + 3001,
                            [](auto pause) { return pause == 5ms; }));
    EXPECT_TRUE(std::all_of(sleeper.sleeps.begin() + 3001, sleeper.sleeps.end(),
                            [](auto pause) { return pause == 1ms; }));
}

TEST_F(TransferWorkerTest, HeaderTheDeviceNeverTakesEndsAsFailedWithoutPayload) {
    pipe.answer = [](std::size_t, std::size_t) { return Failed(); };
    const TransferOutcome outcome = Send(PatternImage(5000));

    EXPECT_EQ(outcome.result, TransferResult::Failed);
    EXPECT_EQ(outcome.failure, TransferFailure::HeaderNotTaken);
    EXPECT_FALSE(outcome.headerSent);
    EXPECT_EQ(outcome.sent, 0u);
    const auto calls = pipe.calls();
    // 3002 attempts in all, each asking for the whole 20-byte header; no piece is ever tried.
    EXPECT_EQ(calls.size(), 3002u);
    EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const auto& call) { return call.asked == 20; }));
    // No progress is reported before the header is taken.
    EXPECT_TRUE(observer.positions.empty());
    // A stopped transfer gives this same key, as the stop test below checks.
    EXPECT_EQ(OutcomeMessageKey(observer.finished.result), "1032");
}

TEST_F(TransferWorkerTest, PieceFailing3002TimesEndsTheTransferThere) {
    // Header and first piece go through; the second piece never does.
    pipe.answer = [](std::size_t index, std::size_t asked) { return index < 2 ? Taken(asked) : Failed(); };
    const TransferOutcome outcome = Send(PatternImage(3 * 2048));

    EXPECT_EQ(outcome.result, TransferResult::Failed);
    EXPECT_EQ(outcome.failure, TransferFailure::PieceNotTaken);
    EXPECT_EQ(outcome.sent, 2048u);
    EXPECT_EQ(pipe.calls().size(), 2u + 3002u);  // the third piece is never attempted
    // Every failure pauses, the last one included, so 3002 failures give 3002 sleeps.
    EXPECT_EQ(sleeper.sleeps.size(), 3002u);
    // One of three pieces reported: 2048 * 100 / 6144 is 33.3, kept as 33.
    EXPECT_EQ(observer.positions, (std::vector<int>{33}));
}

TEST_F(TransferWorkerTest, FailureCountStartsAfreshOnceTheDeviceTakesBytes) {
    // Every write fails 3000 times before the device takes 500 bytes; a
    // counter that ran on across partial writes would give up.
    pipe.answer = [](std::size_t index, std::size_t asked) {
        // The header goes through whole at index 3000; the 1500-byte piece then needs three
        // 500-byte writes and 9000 failures in all, far past 3002, while the clock never moves.
        return index % 3001 == 3000 ? Taken(std::min<std::size_t>(asked, 500)) : Failed();
    };
    const auto file = PatternImage(1500);
    const TransferOutcome outcome = Send(file);
    EXPECT_EQ(outcome.result, TransferResult::Complete);
    EXPECT_TRUE(pipe.received() == ExpectedStream(file));
}

TEST_F(TransferWorkerTest, InvalidPipeFailsWithoutPayload) {
    TransferState state;
    const auto file = PatternImage(10);
    state.image = testing::CopyToBlock(file);
    state.imageSize = file.size();
    // Adopting the invalid handle gives the worker a pipe it cannot write to at all.
    state.pipe = pipe.Adopt(os::kInvalidHandle);
    const TransferOutcome outcome = TransferWorker(sleeper, clock).Run(std::move(state), observer, observer.stop);
    EXPECT_EQ(outcome.result, TransferResult::Failed);
    EXPECT_EQ(outcome.failure, TransferFailure::PipeBroken);
    EXPECT_TRUE(pipe.received().empty());
}

TEST_F(TransferWorkerTest, BrokenPipeEndsAtOnceAndCountsThePartOfAPieceItTook) {
    // Header and first piece go through; the second piece is taken 700
    // bytes in, then the far end goes away.
    pipe.answer = [](std::size_t index, std::size_t asked) {
        if (index < 2) {
            return Taken(asked);
        }
        // Index 2 takes only 700 of the 2048 asked; index 3, asking for the rest of that piece,
        // reports Broken.
        return index == 2 ? Taken(700) : os::WriteResult{os::WriteStatus::Broken, 0};
    };
    const auto file = PatternImage(3 * 2048);
    const TransferOutcome outcome = Send(file);

    EXPECT_EQ(outcome.result, TransferResult::Failed);
    EXPECT_EQ(outcome.failure, TransferFailure::PipeBroken);
    EXPECT_EQ(outcome.sent, 2048u + 700u);
    // A broken pipe is not retried: four writes and no pauses.
    EXPECT_EQ(pipe.calls().size(), 4u);
    EXPECT_TRUE(sleeper.sleeps.empty());
    const auto expected = ExpectedStream(file);
    // 20 header bytes plus 2048 + 700 payload bytes reached the device.
    EXPECT_TRUE(pipe.received() == std::vector<std::uint8_t>(expected.begin(), expected.begin() + 20 + 2748));
}

// ---- A device that stops taking bytes -----------------------------------------

TEST_F(TransferWorkerTest, WriteHeldAtTheEndIsInterruptedAndWhatItTookIsCounted) {
    // The device takes the header and one piece, then holds the next write;
    // it had moved 500 bytes when it was interrupted. Stalled: the device
    // took nothing for the stall limit. Stopped: the clock stands still, so
    // only the stop request can end it.
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "stalled");
        FakeClock localClock;
        FakeSleeper localSleeper{localClock};
        FakePipe localPipe{localClock};
        RecordingObserver localObserver{&localPipe};
        localPipe.takenWhenInterrupted = 500;
        localPipe.heldFor = stopped ? 0ms : kStallLimit;
        localPipe.answer = [&](std::size_t index, std::size_t asked) -> std::optional<os::WriteResult> {
            if (index < 2) {
                // Each of these writes is well inside the stall limit, so only the held third
                // write can end the transfer.
                localClock.Advance(3s);  // writes that took a while are fine
                return Taken(asked);
            }
            if (stopped) {
                // The flag is raised inside the write itself, so the worker can only see it while
                // that write is held.
                localObserver.stop.store(true);
            }
            return Holds();
        };
        const auto file = PatternImage(3 * 2048);
        TransferState state;
        state.image = testing::CopyToBlock(file);
        state.imageSize = file.size();
        state.pipe = localPipe.Open();
        const TransferOutcome outcome =
            TransferWorker(localSleeper, localClock).Run(std::move(state), localObserver, localObserver.stop);

        EXPECT_EQ(outcome.result, stopped ? TransferResult::Stopped : TransferResult::Failed);
        EXPECT_EQ(outcome.failure, stopped ? TransferFailure::None : TransferFailure::Stalled);
        // The 500 bytes moved before the interrupt count toward sent, on top of the first whole
        // piece.
        EXPECT_EQ(outcome.sent, 2048u + 500u);
        EXPECT_GE(localPipe.interrupts(), 1);
        EXPECT_EQ(localPipe.calls().size(), 3u);  // no write after the interrupted one
        const auto expected = ExpectedStream(file);
        // 20 + 2048 + 500 = 2568 bytes reached the device, nothing past the interrupted write.
        EXPECT_TRUE(localPipe.received() ==
                    std::vector<std::uint8_t>(expected.begin(), expected.begin() + 20 + 2548));
    }
}

TEST_F(TransferWorkerTest, SlowDeviceThatKeepsTakingBytesIsNotCutOff) {
    // One byte every 59 s never trips the 60 s limit.
    pipe.answer = [this](std::size_t, std::size_t) -> std::optional<os::WriteResult> {
        // At one byte per write, the 20-byte header and 4-byte payload take 24 writes and 1416 s
        // in all, so the limit applies to time without a taken byte, not to the whole transfer.
        clock.Advance(59s);
        return Taken(1);
    };
    const auto file = PatternImage(4);
    const TransferOutcome outcome = Send(file);
    EXPECT_EQ(outcome.result, TransferResult::Complete);
    EXPECT_TRUE(pipe.received() == ExpectedStream(file));
}

TEST_F(TransferWorkerTest, FailuresCountTowardTheStallLimitToo) {
    // Failures that each take 30 s (a device that times out slowly) cannot
    // hold the transfer for 3002 attempts.
    pipe.answer = [this](std::size_t, std::size_t) -> std::optional<os::WriteResult> {
        clock.Advance(30s);
        return Failed();
    };
    // Every write fails, so these are all header retries, paused with the header pause.
    const TransferOutcome outcome = Send(PatternImage(100));
    EXPECT_EQ(outcome.result, TransferResult::Failed);
    EXPECT_EQ(outcome.failure, TransferFailure::Stalled);
    // After the limit is crossed, at most one more 30 s attempt and one header pause may pass
    // before the worker gives up.
    EXPECT_LE(clock.Elapsed(), kStallLimit + 30s + kHeaderRetryPause);
}

// ---- Progress -----------------------------------------------------------------

TEST(ProgressPositionTest, IsTheExactShareAndEndsAtHundredForEverySize) {
    EXPECT_EQ(ProgressPosition(4, 4), 100);
    EXPECT_EQ(ProgressPosition(199, 199), 100);
    // The share is rounded down: 198 of 199 is 99.5% yet gives 99, and 1 of 199 gives 0, so a
    // nearly finished transfer still shows 99.
    EXPECT_EQ(ProgressPosition(198, 199), 99);
    EXPECT_EQ(ProgressPosition(1, 199), 0);
    EXPECT_EQ(ProgressPosition(150'000, 150'000), 100);
    // Products beyond 32 bits: a 4 GiB - 1025 payload.
    const std::uint64_t large = 0xFFFF'FFFFull - 1024;
    EXPECT_EQ(ProgressPosition(large / 2, large), 49);
    EXPECT_EQ(ProgressPosition(large - 1, large), 99);
    EXPECT_EQ(ProgressPosition(large, large), 100);
    // A zero payload gives 0 instead of dividing by zero.
    EXPECT_EQ(ProgressPosition(0, 0), 0);
}

TEST_F(TransferWorkerTest, ProgressFollowsEveryPieceAndEndsAtHundred) {
    Send(PatternImage(5000));
    // 5000 bytes in three pieces: 2048 gives 40 (40.96), 4096 gives 81 (81.92), and 5000 gives
    // 100.
    EXPECT_EQ(observer.positions, (std::vector<int>{40, 81, 100}));
    EXPECT_EQ(observer.sentAfterPiece, (std::vector<std::uint64_t>{2048, 4096, 5000}));
    EXPECT_EQ(observer.lastPayload, 5000u);
}

TEST_F(TransferWorkerTest, SmallPayloadsEndAtHundredNotAtTheirSize) {
    // Each of these fits in one piece, so the one and only report is the final 100.
    for (std::size_t payload : {4u, 199u}) {
        FakePipe localPipe{clock};
        RecordingObserver localObserver{&localPipe};
        const auto file = PatternImage(payload);
        TransferState state;
        state.image = testing::CopyToBlock(file);
        state.imageSize = file.size();
        state.pipe = localPipe.Open();
        TransferWorker(sleeper, clock).Run(std::move(state), localObserver, localObserver.stop);
        EXPECT_EQ(localObserver.positions, (std::vector<int>{100})) << payload;
    }
}

// ---- Ending -------------------------------------------------------------------

TEST_F(TransferWorkerTest, StopFlagEndsTheTransferAfterTheCurrentPiece) {
    // The observer raises the flag after two pieces; the worker checks it between pieces, so the
    // third piece is never asked for.
    observer.stopAfterPieces = 2;
    const TransferOutcome outcome = Send(PatternImage(5 * 2048));
    EXPECT_EQ(outcome.result, TransferResult::Stopped);
    EXPECT_EQ(outcome.sent, 4096u);
    EXPECT_EQ(pipe.AcceptedWriteSizes(), (std::vector<std::size_t>{20, 2048, 2048}));
    EXPECT_EQ(OutcomeMessageKey(outcome.result), "1032");
}

TEST_F(TransferWorkerTest, StopRaisedBeforeTheStartSendsNothing) {
    // With the flag already set, the worker ends before the header, yet it still closes the pipe
    // once.
    observer.stop.store(true);
    const TransferOutcome outcome = Send(PatternImage(100));
    EXPECT_EQ(outcome.result, TransferResult::Stopped);
    EXPECT_TRUE(pipe.received().empty());
    EXPECT_EQ(pipe.closes(), 1);
}

TEST_F(TransferWorkerTest, ImageShorterThanHeaderAndFourBytesIsNeverWritten) {
    TransferState state;
    // 1027 bytes is one short of the 1024-byte header area plus a four-byte payload, the smallest
    // image the worker will write.
    state.image = os::AllocateFileBlock(1027);
    state.imageSize = 1027;
    state.pipe = pipe.Open();
    const TransferOutcome outcome = TransferWorker(sleeper, clock).Run(std::move(state), observer, observer.stop);
    EXPECT_EQ(outcome.result, TransferResult::Failed);
    EXPECT_EQ(outcome.failure, TransferFailure::ImageTooSmall);
    EXPECT_TRUE(pipe.calls().empty());
    EXPECT_EQ(pipe.closes(), 1);
    // There is no payload, so no digest is reported.
    EXPECT_EQ(observer.finished.payloadSha256, "");
}

TEST_F(TransferWorkerTest, PipeIsClosedExactlyOnceBeforeTheEndIsReportedOnEveryPath) {
    // One setup per way a transfer ends: complete, header never taken, second write failing
    // forever, second write held, and stop after one piece.
    const std::vector<std::function<void(FakePipe&, RecordingObserver&)>> setups = {
        [](FakePipe&, RecordingObserver&) {},                                                   // complete
        [](FakePipe& p, RecordingObserver&) { p.answer = [](auto, auto) { return Failed(); }; },  // header dead
        [](FakePipe& p, RecordingObserver&) {                                                   // piece dead
            p.answer = [](std::size_t i, std::size_t n) { return i == 0 ? Taken(n) : Failed(); };
        },
        [](FakePipe& p, RecordingObserver&) {  // stalled
            p.answer = [](std::size_t i, std::size_t n) { return i == 0 ? Taken(n) : Holds(); };
        },
        [](FakePipe&, RecordingObserver& o) { o.stopAfterPieces = 1; },  // stopped
    };
    for (std::size_t i = 0; i < setups.size(); ++i) {
        SCOPED_TRACE(i);
        FakeClock localClock;
        FakeSleeper localSleeper{localClock};
        FakePipe localPipe{localClock};
        RecordingObserver localObserver{&localPipe};
        setups[i](localPipe, localObserver);
        const auto file = PatternImage(3 * 2048);
        TransferState state;
        state.image = testing::CopyToBlock(file);
        state.imageSize = file.size();
        state.pipe = localPipe.Open();
        // Given the image block, so the observer can tell whether the worker had already let go of
        // it when the end was reported.
        localObserver.block = state.image;
        TransferWorker(localSleeper, localClock).Run(std::move(state), localObserver, localObserver.stop);
        EXPECT_FALSE(localObserver.blockHeldWhenFinished);
        EXPECT_EQ(localPipe.closes(), 1);
        EXPECT_EQ(localPipe.foreignCloses(), 0);
        EXPECT_EQ(localObserver.finishedCalls, 1);
        // Closing comes before reporting: the pipe had already been closed once when the end
        // reached the observer.
        EXPECT_EQ(localObserver.pipeClosesWhenFinished, 1);
        EXPECT_EQ(localObserver.finished.result == TransferResult::Complete, i == 0);
        // Whatever the end, the payload's digest was taken whole.
        EXPECT_EQ(localObserver.finished.payloadSha256,
                  Sha256::HexDigestOf(std::span(file).subspan(1024)));
    }
}

}  // namespace
}  // namespace tarnwick
