// The stand-in device library, loaded in-process through the tool's own
// binding, against the real simulator and against every way of it being
// absent. A probe must never keep the caller waiting.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "device/device_library.h"
#include "device/library_link.h"
#include "device/presence_monitor.h"
#include "support/sha256.h"
#include "platform/posix/posix_system.h"
#include "tests/support/bin_dir.h"
#include "tests/support/process_usage.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The most that one OpenDev call may take when no device can be reached.
constexpr auto kProbeBound = 100ms;

// Points the stand-in (loaded by bare name, found beside the test) at a
// socket for the life of the object.
class SocketVariable {
public:
    // The 1 overwrites any value already set; the destructor removes the variable rather than
    // restoring an earlier value.
    explicit SocketVariable(const std::string& path) { setenv("VANTREL_SIM_SOCKET", path.c_str(), 1); }
    ~SocketVariable() { unsetenv("VANTREL_SIM_SOCKET"); }
};

struct TimedCall {
    DeviceCall call;
    std::chrono::nanoseconds took;
};

class StandinTest : public ::testing::Test {
protected:
    TimedCall Probe() {
        // Only the OpenDev call is timed, on the steady clock so that wall-clock changes cannot
        // skew it.
        const auto start = SteadyClock::now();
        const DeviceCall call = library.OpenDev();
        return {call, SteadyClock::now() - start};
    }
    // A probe that finds a device closes what it got, as the monitor does.
    bool ProbeFindsDevice() {
        const DeviceCall call = library.OpenDev();
        // The status must be Called even when no device answers; absence shows only as an invalid
        // handle.
        EXPECT_EQ(call.status, LibraryStatus::Called);
        io.Close(call.handle);
        return call.handle != os::kInvalidHandle;
    }
    void ExpectQuickNoDevice(const char* why) {
        SCOPED_TRACE(why);
        const TimedCall probe = Probe();
        EXPECT_EQ(probe.call.status, LibraryStatus::Called);
        EXPECT_EQ(probe.call.handle, os::kInvalidHandle);
        EXPECT_LT(probe.took, kProbeBound);
        // OpenFile must fail too, so a missing device can never hand out a pipe.
        EXPECT_EQ(library.OpenFile("PIPE00").handle, os::kInvalidHandle);
    }
    static bool WriteAll(os::DevicePipe& pipe, std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            // A write may take only part of the span; the rest is retried from where it stopped
            // until all is taken or the pipe fails or breaks.
            const os::WriteResult result = pipe.Write(bytes);
            if (result.status == os::WriteStatus::Failed || result.status == os::WriteStatus::Broken) {
                return false;
            }
            bytes = bytes.subspan(result.accepted);
        }
        return true;
    }

    os::posix::DlLibraryLoader loader;
    os::posix::FdHandleIo io;
    // Members are built in declaration order, so loader exists before library, which is built with
    // it.
    DeviceLibrary library{loader, test::StandinLibraryName()};
};

TEST_F(StandinTest, NoSimulatorAtAllMeansNoDeviceAtOnce) {
    test::TempDir folder;
    SocketVariable socket(folder.File("nobody.sock"));
    ExpectQuickNoDevice("no socket file");
}

TEST_F(StandinTest, ASimulatorThatDiedLeavesNoDeviceAndNoHang) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.ready()) << sim.Log();
    SocketVariable socket(sim.socketPath());
    // Shows first that the simulator serves a device, so the later failure comes from the kill
    // alone.
    ASSERT_TRUE(ProbeFindsDevice());

    sim.Kill();  // the socket file stays behind, with nobody listening

    struct stat info {};
    // The socket file must still be there, so the probe meets a stale file rather than no file.
    ASSERT_EQ(lstat(sim.socketPath().c_str(), &info), 0);
    ExpectQuickNoDevice("stale socket file");
}

TEST_F(StandinTest, AListenerThatNeverAnswersCostsAtMostTheProbeBound) {
    test::TempDir folder;
    const std::string path = folder.File("silent.sock");
    // A socket that is bound and listening but never accepts: a connect may complete in the
    // backlog, yet no reply ever comes.
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    SocketVariable socket(path);

    const TimedCall probe = Probe();

    // The probe must give up within kProbeBound and report no device.
    EXPECT_EQ(probe.call.handle, os::kInvalidHandle);
    EXPECT_LT(probe.took, kProbeBound);
    close(listener);
}

TEST_F(StandinTest, ASocketInAFolderOfAnotherUserIsNeverCalled) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.ready()) << sim.Log();
    // The simulator is there and would answer; only the folder is wrong.
    const std::string folder = sim.folder();
    if (geteuid() == 0) {
        // Hands the folder to uid and gid 65534, which are not root's, and gives it back to root
        // after the probe.
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    } else {
        GTEST_SKIP() << "changing a folder's owner needs root";
    }
    SocketVariable socket(sim.socketPath());

    ExpectQuickNoDevice("folder owned by another user");
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
}

TEST_F(StandinTest, ASocketInAFolderOpenToOthersIsNeverCalled) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.ready()) << sim.Log();
    ASSERT_EQ(chmod(sim.folder().c_str(), 0755), 0);
    SocketVariable socket(sim.socketPath());

    ExpectQuickNoDevice("folder open to others");
    ASSERT_EQ(chmod(sim.folder().c_str(), 0700), 0);
    EXPECT_TRUE(ProbeFindsDevice());
}

TEST_F(StandinTest, ProbesFollowAttachAndDetach) {
    test::SimProcess sim({.detached = true});
    ASSERT_TRUE(sim.ready()) << sim.Log();
    SocketVariable socket(sim.socketPath());

    // While detached, the simulator serves neither probes nor a pipe.
    EXPECT_FALSE(ProbeFindsDevice());
    EXPECT_EQ(library.OpenFile("PIPE00").handle, os::kInvalidHandle);
    ASSERT_TRUE(sim.Attach());
    EXPECT_TRUE(ProbeFindsDevice());
    ASSERT_TRUE(sim.Detach());
    EXPECT_FALSE(ProbeFindsDevice());
}

TEST_F(StandinTest, ThePipeOutlivesTheLibraryAndCarriesTheStreamWhileProbesGoOn) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.ready()) << sim.Log();
    SocketVariable socket(sim.socketPath());

    // OpenFile has unloaded the library before it returns.
    const DeviceCall pipe = library.OpenFile("PIPE00");
    ASSERT_EQ(pipe.status, LibraryStatus::Called);
    ASSERT_NE(pipe.handle, os::kInvalidHandle);
    // Adopt takes the handle over as a pipe; resetting it below closes the pipe, and that close
    // ends the stream.
    std::unique_ptr<os::DevicePipe> written = io.Adopt(pipe.handle);
    ASSERT_TRUE(written->BindWriter());

    std::array<std::uint8_t, 20> header{'$', 1, 1, 0, 0, 0, 0, 0x64, 0x1C, 0, 0, 4, 0, 0, 0, 9, 8, 7, 6, 5};
    // Bytes 7 and 8 of the header make the file size 0x1C64, which is 7268; less 1024 that leaves
    // 6244, three blocks of 2048 and 100 more.
    std::vector<std::uint8_t> payload(3 * 2048 + 100);  // as the header's 0x1C64 bytes announce
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    ASSERT_TRUE(WriteAll(*written, header));
    // Only the first 2048 bytes go out before the probe, so the transfer is mid-stream when the
    // device is probed.
    ASSERT_TRUE(WriteAll(*written, std::span(payload).first(2048)));
    // The device keeps answering probes, and refuses a second pipe, while
    // this one is open.
    EXPECT_TRUE(ProbeFindsDevice());
    EXPECT_EQ(library.OpenFile("PIPE00").handle, os::kInvalidHandle);
    ASSERT_TRUE(WriteAll(*written, std::span(payload).subspan(2048)));
    written.reset();

    const std::optional<test::SimTransfer> transfer = sim.WaitForTransfer(1);
    ASSERT_TRUE(transfer) << sim.Log();
    EXPECT_EQ(transfer->outcome, "complete");
    // The simulator reports the 20 header bytes in hex and the payload's SHA-256, so both are
    // checked byte for byte.
    EXPECT_EQ(transfer->headerHex, Sha256::HexOf(header));
    EXPECT_EQ(transfer->payloadBytes, payload.size());
    Sha256 expected;
    expected.Update(payload);
    EXPECT_EQ(transfer->payloadSha256, expected.FinishHex());
}

TEST_F(StandinTest, OnlyTheKnownPipeNameIsServed) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.ready()) << sim.Log();
    SocketVariable socket(sim.socketPath());

    // Each name differs from "PIPE00": another number, an empty name, a trailing word, and a
    // newline followed by another command.
    for (const char* name : {"PIPE01", "", "PIPE00 X", "PIPE00\nDEV"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(library.OpenFile(name).handle, os::kInvalidHandle);
    }
}

TEST_F(StandinTest, TenThousandProbesOfALiveSimulatorLeakNothing) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.ready()) << sim.Log();
    SocketVariable socket(sim.socketPath());
    LibraryLink link(loader, io, test::StandinLibraryName());
    PresenceMonitor monitor(link);
    // 200 ticks come first, so whatever the monitor keeps once the device is found is already in
    // the baseline.
    for (int i = 0; i < 200; ++i) {
        monitor.OnTimer(kDeviceTimerId);
    }
    ASSERT_TRUE(monitor.devicePresent());
    const std::size_t descriptors = test::OpenDescriptorCount();
    const std::size_t resident = test::ResidentBytes();

    for (int i = 0; i < 10000; ++i) {
        monitor.OnTimer(kDeviceTimerId);
    }

    EXPECT_TRUE(monitor.devicePresent());
    // The descriptor count must match exactly, so each probe closes what it opened.
    EXPECT_EQ(test::OpenDescriptorCount(), descriptors);
    if (test::ResidentSizeIsMeaningful()) {
        // Resident memory may grow by at most 512 KiB over the 10000 ticks, and it is checked only
        // where the platform's figure means something.
        EXPECT_LE(test::ResidentBytes(), resident + 512 * 1024);
    }
}

}  // namespace
}  // namespace tarnwick
