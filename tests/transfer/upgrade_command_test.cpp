/*
 * Tests UpgradeCommand::Run through a FakeSeam that records each seam call as one short line, with
 * fake files, libraries, clock and pipe standing in for disk and device. Each test sets a file and
 * the seam's answers, runs once, then checks the event order, the end or refusal reached, and
 * counters showing what was touched: prefix reads, whole loads, library attempts and pipe closes.
 * A full run goes choose, store, kind (when the image has one), present?, claim, confirm, start,
 * rearm, and a refusal cuts that order short. The fixture resets the static openFileHandle around
 * every test so a changed handle does not leak.
 */
#include "transfer/upgrade_command.h"

#include "device/library_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/image/image_bytes.h"
#include "tests/transfer/transfer_fakes.h"

namespace tarnwick {
namespace {

using testing::FakeClock;
using testing::FakeFiles;
using testing::FakeLibraries;
using testing::FakePipe;
using testing::ImageBytes;
using Events = std::vector<std::string>;

// Records every call as one short line, in order.
class FakeSeam final : public UpgradeSeam {
public:
    // Holds a reference to the libraries so StartTransfer can see their load counts; the fixture
    // declares `libraries` before `seam`, so member order keeps the referent alive.
    explicit FakeSeam(FakeLibraries& libraries) : libraries_(libraries) {}

    // Returns `chosen`, so resetting it to nullopt stands for a cancelled file dialog.
    std::optional<std::string> ChooseImageFile() override {
        events.push_back("choose");
        return chosen;
    }
    void StoreImagePath(const std::string& path) override { events.push_back("store " + path); }
    void ShowImageKind(const ImageStatus& status) override {
        events.push_back("kind " + std::string(status.key));
    }
    bool DevicePresent() override {
        events.push_back("present?");
        return present;
    }
    bool ConfirmSend(const ImageFacts& facts) override {
        events.push_back("confirm");
        confirmedFacts = facts;
        return confirm;
    }
    // The key goes into `events` for order checks, while the Refusal value goes into `refusals`
    // for checks on the reason itself.
    void Refuse(Refusal refusal, std::string_view key) override {
        events.push_back("refuse " + std::string(key));
        refusals.push_back(refusal);
    }
    bool ClaimDevice() override {
        events.push_back("claim");
        return claimable;
    }
    // Not logged, so event lists do not depend on how often the command asks; atomic because the
    // open_file stop test sets it from another thread.
    bool StopRequested() override { return stopRequested.load(); }
    bool StartTransfer(TransferState state, const ImageFacts&) override {
        events.push_back("start");
        // True while loads outnumber unloads; tests expect false, meaning the library was released
        // before the transfer took the pipe.
        libraryLoadedAtStart = libraries_.loads != libraries_.unloads;
        if (!startWorks) {
            return false;  // `state` goes out of scope here and gives everything back
        }
        // Keeping the moved state keeps the pipe open; resetting `started` destroys it and closes
        // the pipe once.
        started = std::move(state);
        return true;
    }
    void RearmPresenceTimer(std::chrono::milliseconds period) override {
        events.push_back("rearm " + std::to_string(period.count()));
    }

    std::optional<std::string> chosen = "/images/a.rad";
    bool present = true;
    bool confirm = true;
    bool startWorks = true;
    bool claimable = true;
    std::atomic<bool> stopRequested{false};
    Events events;
    std::vector<Refusal> refusals;
    std::optional<ImageFacts> confirmedFacts;
    std::optional<TransferState> started;
    bool libraryLoadedAtStart = false;

private:
    FakeLibraries& libraries_;
};

// Port 1, flash 1 header padded with filler to 1024 plus `payload` bytes, so the payload size
// equals `payload`; for example 3000 gives a 4024-byte file with payloadSize 3000.
std::string UsbEflashImage(std::size_t payload) {
    std::string file = ImageBytes().Port(1).Flash(1).AsString();
    file.resize(1024 + payload, '\x5A');
    return file;
}

class UpgradeCommandTest : public ::testing::Test {
protected:
    // openFileHandle is static and shared by every FakeLibraries, so it is set to the fake pipe
    // both before and after each test.
    void SetUp() override { FakeLibraries::openFileHandle = FakePipe::kPipe; }
    void TearDown() override { FakeLibraries::openFileHandle = FakePipe::kPipe; }

    // A fresh LibraryLink per call, while the fixture's counters carry over, so repeated runs in
    // one test accumulate loads and unloads.
    UpgradeRun Run() {
        LibraryLink link(libraries, pipe);
        return UpgradeCommand(files, link).Run(seam);
    }

    // The library is never left loaded, and nothing but our pipe is closed.
    void ExpectNothingKept() {
        EXPECT_EQ(libraries.loads, libraries.unloads);
        EXPECT_EQ(pipe.foreignCloses(), 0);
    }

    FakeFiles files;
    FakeLibraries libraries;
    FakeClock clock;
    FakePipe pipe{clock};
    FakeSeam seam{libraries};
};

// A cancelled choice must return before any file read or library load attempt.
TEST_F(UpgradeCommandTest, CancelledChoiceChangesNothing) {
    seam.chosen.reset();
    const UpgradeRun run = Run();
    EXPECT_EQ(run.end, UpgradeEnd::Cancelled);
    EXPECT_EQ(seam.events, Events{"choose"});
    EXPECT_EQ(files.prefixReads, 0);
    EXPECT_EQ(libraries.attempts, 0);
}

TEST_F(UpgradeCommandTest, StartsTheTransferWithTheWholeFileAndTheOpenPipe) {
    const std::string file = UsbEflashImage(3000);
    files.files["/images/a.rad"] = file;
    const UpgradeRun run = Run();

    EXPECT_EQ(run.end, UpgradeEnd::Started);
    EXPECT_EQ(seam.events, (Events{"choose", "store /images/a.rad", "kind 1027", "present?", "claim", "confirm",
                                   "start", "rearm 1000"}));
    ASSERT_TRUE(seam.started.has_value());
    const TransferState& state = *seam.started;
    EXPECT_EQ(state.imageSize, file.size());
    EXPECT_EQ(state.sent, 0u);
    EXPECT_NE(state.pipe, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.image.get()), state.imageSize), file);
    EXPECT_EQ(libraries.pipeNamesAsked, std::vector<std::string>{"PIPE00"});
    // The pipe stays open even though the library was already unloaded when the transfer started.
    EXPECT_FALSE(seam.libraryLoadedAtStart);
    EXPECT_EQ(pipe.closes(), 0);  // the pipe now belongs to the transfer
    ASSERT_TRUE(seam.confirmedFacts.has_value());
    EXPECT_EQ(seam.confirmedFacts->payloadSize, 3000u);
    ExpectNothingKept();

    // Dropping the transfer state is what closes the pipe: zero closes before, exactly one after.
    seam.started.reset();
    EXPECT_EQ(pipe.closes(), 1);
}

TEST_F(UpgradeCommandTest, SmallestImageAndImagesWithoutAKindLineAreSent) {
    // Exactly 1028 bytes, NAND: no kind line, and still sent.
    files.files["/images/a.rad"] = ImageBytes().Port(0x80).Flash(3).AsString();
    const UpgradeRun run = Run();
    EXPECT_EQ(run.end, UpgradeEnd::Started);
    // No "kind" event here, yet the run still reaches start.
    EXPECT_EQ(seam.events, (Events{"choose", "store /images/a.rad", "present?", "claim", "confirm", "start", "rearm 1000"}));
    ASSERT_TRUE(seam.started.has_value());
    EXPECT_EQ(seam.started->imageSize, 1028u);
}

// Declining comes before the whole load and before the library is loaded, so a "no" costs neither.
TEST_F(UpgradeCommandTest, DecliningBeforeThePipeIsOpenedTakesNothing) {
    files.files["/images/a.rad"] = UsbEflashImage(10);
    seam.confirm = false;
    EXPECT_EQ(Run().end, UpgradeEnd::Declined);
    EXPECT_EQ(libraries.attempts, 0);
    EXPECT_EQ(files.wholeLoads, 0);
    EXPECT_EQ(seam.events.back(), "confirm");
}

// Checks before the device is touched: each refusal comes at its place in
// the order, and the path is kept whatever the file turned out to be.
TEST_F(UpgradeCommandTest, FileChecksRefuseInOrderBeforeTheDeviceIsTouched) {
    struct Case {
        const char* name;
        std::optional<std::string> content;
        bool present;
        Events tail;
        Refusal refusal;
    };
    // A signed header cut to 1027 bytes, one short of the smallest image; together with "empty"
    // (too short and unsigned) it shows length is refused before the signature is looked at.
    std::string shortButSigned = ImageBytes().Port(1).Flash(1).AsString();
    shortButSigned.resize(1027);
    const std::vector<Case> cases = {
        {"missing", std::nullopt, true, {"refuse 1020"}, Refusal::CannotOpen},
        {"1027 bytes", shortButSigned, true, {"refuse 1023"}, Refusal::TooShort},
        {"empty", std::string(), true, {"refuse 1023"}, Refusal::TooShort},
        {"no signature", ImageBytes().Signature('#').Port(1).AsString(), true, {"refuse 1022"},
         Refusal::NoSignature},
        {"UART e-flash", ImageBytes().Port(0).Flash(1).AsString(), true, {"kind 1027", "refuse 1022"},
         Refusal::UartImage},
        {"dated serial, no device", ImageBytes().Port(1).Flash(2).StartAddressBytes(0, 0, 1, 0).AsString(),
         false, {"kind 1029", "present?", "refuse 1021"}, Refusal::NoDevice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh files, libraries and seam per case so each case's counters start at zero; the
        // fixture's pipe is shared since no case reaches it.
        FakeFiles localFiles;
        if (c.content) {
            localFiles.files["/images/a.rad"] = *c.content;
        }
        FakeLibraries localLibraries;
        FakeSeam localSeam{localLibraries};
        localSeam.present = c.present;
        LibraryLink link(localLibraries, pipe);
        const UpgradeRun run = UpgradeCommand(localFiles, link).Run(localSeam);

        // Every case, even a missing file, stores the path before the file is checked.
        Events expected{"choose", "store /images/a.rad"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(localSeam.events, expected);
        EXPECT_EQ(run.end, UpgradeEnd::Refused);
        EXPECT_EQ(run.refusal, c.refusal);
        EXPECT_EQ(localLibraries.attempts, 0);
        EXPECT_EQ(localFiles.wholeLoads, 0);
    }
}

TEST_F(UpgradeCommandTest, UnusableLibraryRefusesWith1031AndIsNotKeptLoaded) {
    files.files["/images/a.rad"] = UsbEflashImage(10);
    // false makes the library unloadable; true loads it but without an open_file entry. Both must
    // refuse with LibraryUnusable.
    for (const bool missingEntry : {false, true}) {
        SCOPED_TRACE(missingEntry);
        libraries.loadable = missingEntry;
        libraries.hasOpenFile = !missingEntry;
        // Only events are cleared between passes; load counts accumulate, so ExpectNothingKept
        // checks the balance over both runs.
        seam.events.clear();
        const UpgradeRun run = Run();
        EXPECT_EQ(run.refusal, Refusal::LibraryUnusable);
        EXPECT_EQ(seam.events.back(), "refuse 1031");
        ExpectNothingKept();
    }
}

TEST_F(UpgradeCommandTest, InvalidPipeHandleRefusesWith1021InsteadOfSending) {
    files.files["/images/a.rad"] = UsbEflashImage(10);
    // open_file answers with an invalid handle; the run refuses, and the fake pipe is never closed
    // because it was never handed out.
    FakeLibraries::openFileHandle = os::kInvalidHandle;
    const UpgradeRun run = Run();
    EXPECT_EQ(run.refusal, Refusal::DeviceUnreachable);
    EXPECT_EQ(seam.events.back(), "refuse 1021");
    EXPECT_EQ(pipe.closes(), 0);
    ExpectNothingKept();
}

// Another program of ours driving the device refuses the run before the
// user is asked and before the image is loaded.
TEST_F(UpgradeCommandTest, ADeviceClaimedElsewhereRefusesWith1021BeforeAnythingIsTaken) {
    files.files["/images/a.rad"] = UsbEflashImage(10);
    // The claim comes before confirm, so a busy device refuses without asking the user or loading
    // the image.
    seam.claimable = false;
    const UpgradeRun run = Run();
    EXPECT_EQ(run.refusal, Refusal::DeviceBusy);
    EXPECT_EQ(seam.events, (Events{"choose", "store /images/a.rad", "kind 1027", "present?", "claim", "refuse 1021"}));
    EXPECT_EQ(files.wholeLoads, 0);
    EXPECT_EQ(libraries.attempts, 0);
}

// A stop while the image loads, or while "open_file" takes its time, ends
// the run before a byte is written: the pipe is never opened, or the one a
// late "open_file" gives is closed unwritten.
TEST_F(UpgradeCommandTest, AStopBeforeThePipeIsOpenEndsTheRunUnwritten) {
    files.files["/images/a.rad"] = UsbEflashImage(10);
    {
        SCOPED_TRACE("during the load");
        // The load hook raises the stop mid-load; the library is then never attempted.
        files.onLoad = [this] { seam.stopRequested = true; };
        EXPECT_EQ(Run().end, UpgradeEnd::Stopped);
        EXPECT_EQ(libraries.attempts, 0);
        files.onLoad = nullptr;
    }
    {
        SCOPED_TRACE("during open_file");
        seam.stopRequested = false;
        // open_file now blocks; a second thread raises the stop after 100 ms, and Run must return
        // Stopped without waiting for open_file.
        FakeLibraries::openFileHangs = true;
        std::thread stopper([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            seam.stopRequested = true;
        });
        EXPECT_EQ(Run().end, UpgradeEnd::Stopped);
        stopper.join();
        // Run has returned while open_file still hangs, so no handle exists yet to close.
        EXPECT_EQ(pipe.closes(), 0);
        FakeLibraries::openFileHangs = false;
        // Once the hang is released the late handle is closed elsewhere; this polls up to 5000
        // times at 1 ms for that one close.
        for (int wait = 0; wait < 5000 && pipe.closes() == 0; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(pipe.closes(), 1);
    }
    // No pipe calls in either pass: not a byte was written.
    EXPECT_TRUE(pipe.calls().empty());
    EXPECT_FALSE(seam.started.has_value());
}

// The image is loaded before the device is touched: a load that fails
// refuses without the library ever being loaded, so a device never gets an
// empty connection. A file that is no longer the one that was checked
// (replaced or rewritten while the user was asked) is one such failure.
TEST_F(UpgradeCommandTest, LoadFailuresRefuseBeforeTheDeviceIsTouched) {
    struct Case {
        const char* name;
        os::FileStatus status;
        std::optional<std::string> changedTo;
        const char* key;
        Refusal refusal;
    };
    // Contents swapped in at load time: 1027 bytes is below the minimum, the UART and other-kind
    // files keep the checked 1034-byte length but change the header, and UsbEflashImage(11) is one
    // byte longer than what was checked.
    std::string shrunk = UsbEflashImage(10);
    shrunk.resize(1027);
    std::string uart = ImageBytes().Port(0).Flash(1).AsString();
    uart.resize(1024 + 10, '\x5A');
    std::string otherKind = ImageBytes().Port(1).Flash(3).AsString();
    otherKind.resize(1024 + 10, '\x5A');
    const std::vector<Case> cases = {
        {"too large", os::FileStatus::TooLarge, std::nullopt, "1022", Refusal::TooLarge},
        {"gone", os::FileStatus::CannotOpen, std::nullopt, "1020", Refusal::CannotLoad},
        {"read error", os::FileStatus::ReadError, std::nullopt, "1020", Refusal::CannotLoad},
        {"no memory", os::FileStatus::NoMemory, std::nullopt, "1020", Refusal::CannotLoad},
        {"shrunk below 1028", os::FileStatus::Ok, shrunk, "1020", Refusal::CannotLoad},
        {"replaced by a UART image", os::FileStatus::Ok, uart, "1020", Refusal::CannotLoad},
        {"replaced by another kind", os::FileStatus::Ok, otherKind, "1020", Refusal::CannotLoad},
        {"grown", os::FileStatus::Ok, UsbEflashImage(11), "1020", Refusal::CannotLoad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFiles localFiles;
        localFiles.files["/images/a.rad"] = UsbEflashImage(10);
        localFiles.loadStatus = c.status;
        // contentAtLoad replaces the file between the prefix check and the whole load, as if it
        // were rewritten while the user was asked.
        localFiles.contentAtLoad = c.changedTo;
        FakeClock localClock;
        FakePipe localPipe{localClock};
        FakeLibraries localLibraries;
        FakeSeam localSeam{localLibraries};
        LibraryLink link(localLibraries, localPipe);
        const UpgradeRun run = UpgradeCommand(localFiles, link).Run(localSeam);

        EXPECT_EQ(run.refusal, c.refusal);
        EXPECT_EQ(localSeam.events.back(), std::string("refuse ") + c.key);
        EXPECT_EQ(localPipe.closes(), 0);
        EXPECT_EQ(localLibraries.attempts, 0);
        EXPECT_FALSE(localSeam.started.has_value());
    }
}

TEST_F(UpgradeCommandTest, TransferThatCannotStartGivesEverythingBackAndDoesNotRearm) {
    files.files["/images/a.rad"] = UsbEflashImage(10);
    seam.startWorks = false;
    const UpgradeRun run = Run();
    EXPECT_EQ(run.refusal, Refusal::CannotStart);
    EXPECT_EQ(seam.events, (Events{"choose", "store /images/a.rad", "kind 1027", "present?", "claim", "confirm",
                                   "start", "refuse 1032"}));
    // StartTransfer dropped the state on failure, closing the pipe exactly once, and no rearm
    // follows.
    EXPECT_EQ(pipe.closes(), 1);
    ExpectNothingKept();
}

}  // namespace
}  // namespace tarnwick
