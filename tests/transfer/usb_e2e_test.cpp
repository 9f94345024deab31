// The real tarnwick-cli on the direct USB link, through the real libusb,
// against emulated devices: every case ends with the exit code and words
// it must, within a second of a stop or an unplug, and each device got
// exactly the first bytes of the stream that "sent" counts, none twice and
// none missing; a whole transfer arrives as the header packet and 2048-byte
// pieces, one bulk transfer each.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <unistd.h>

#include "cli/exit_codes.h"
#include "tests/support/emulated_usb.h"
#include "tests/transfer/flash_e2e_support.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using test::EmulatedUsbDevice;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kHeader = 20;
constexpr std::uint64_t kMiB = 1u << 20;
// Far enough into the payload that the transfer is well under way; mid-way
// through a piece, so that a transfer ends having taken part of its bytes.
constexpr std::uint64_t kFaultAt = kHeader + kMiB + 1024;
// A wire slow enough that transfers wait in the host's queue behind the one
// under way.
constexpr std::uint64_t kBusyWire = 4'000'000;
// USB full speed: a piece takes long enough on the wire for a stop to find
// the queue full.
constexpr std::uint64_t kFullSpeed = 1'200'000;

// What the device at each index must end up with.
enum class Gets {
    Nothing,
    Everything,    // the whole stream, byte for byte
    CountedStart,  // the start of the stream, as long as "sent" says
};

struct UsbCase {
    std::string name;
    std::vector<EmulatedUsbDevice> devices;
    std::vector<std::string> arguments;  // "IMAGE" stands for the image's path
    std::vector<Gets> gets;
    int exitCode = cli::kExitOk;
    std::vector<std::string> says;
    bool linkByEnvironment = false;  // TARNWICK_USB instead of --usb
    bool unprivileged = false;       // run without root's capabilities
    bool terminateAtFault = false;   // SIGTERM once the device has taken kFaultAt bytes
    int units = 0;                   // devices plugged in and out for a station
    std::vector<std::string> recorded = {};  // what the history's lines hold
};

std::ostream& operator<<(std::ostream& out, const UsbCase& usbCase) { return out << usbCase.name; }

// A device at port 1-4 but for `change`.
EmulatedUsbDevice With(void (*change)(EmulatedUsbDevice&)) {
    EmulatedUsbDevice device;
    change(device);
    return device;
}

// The header packet, then 2048-byte pieces, then the rest. A halt in the
// middle of a piece ends its transfer there; the rest of that piece then
// goes as a transfer of its own.
std::vector<std::size_t> WholeTransferLengths(std::uint64_t streamSize, std::optional<std::uint64_t> haltAt) {
    std::vector<std::size_t> lengths{kHeader};
    for (std::uint64_t left = streamSize - kHeader; left > 0; left -= lengths.back()) {
        lengths.push_back(static_cast<std::size_t>(std::min<std::uint64_t>(left, 2048)));
    }
    std::uint64_t start = 0;
    for (auto length = lengths.begin(); haltAt && length != lengths.end(); start += *length++) {
        if (*haltAt > start && *haltAt < start + *length) {
            lengths.insert(length + 1, static_cast<std::size_t>(start + *length - *haltAt));
            break;
        }
    }
    return lengths;
}

std::optional<std::uint64_t> SentCount(const std::string& output) {
    static const std::regex kSent(R"(sent (\d+) of \d+ payload bytes)");
    std::smatch match;
    if (!std::regex_search(output, match, kSent)) {
        return std::nullopt;
    }
    return std::stoull(match[1].str());
}

bool ReadUntil(test::ChildProcess& child, const std::string& words) {
    for (std::optional<std::string> line; (line = child.ReadLine(30s));) {
        if (line->find(words) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> Unprivileged() {
    if (geteuid() != 0) {
        return {};
    }
    // Root opens any file; without these capabilities it is held to the
    // node's permissions like anyone else.
    return {"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search"};
}

class UsbEndToEnd : public ::testing::TestWithParam<UsbCase> {};

TEST_P(UsbEndToEnd, EndsAsItMustWithAnExactCountedPrefixAtEachDevice) {
    const UsbCase& usbCase = GetParam();
    if (usbCase.unprivileged && geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "running as root without setpriv: permissions cannot be tested";
    }
    test::EmulatedUsb usb(usbCase.devices);
    ASSERT_TRUE(usb.ready()) << usb.error();

    test::TempDir folder;
    const auto file = testing::PatternImage(usbCase.units > 0 ? 300'000 : 2 * kMiB + 1000);
    const auto stream = testing::ExpectedStream(file);
    const std::string image = folder.File("image.rad");
    testing::WriteFile(image, file);

    std::vector<std::string> command = usbCase.unprivileged ? Unprivileged() : std::vector<std::string>{};
    command.push_back(test::BinPath("tarnwick-cli"));
    for (const std::string& argument : usbCase.arguments) {
        command.push_back(argument == "IMAGE" ? image : argument);
    }
    std::vector<std::string> environment = testing::ToolEnvironment(usb.Environment());
    const std::string history = folder.File("history.jsonl");
    environment.push_back("TARNWICK_HISTORY=" + history);
    if (usbCase.linkByEnvironment) {
        environment.push_back("TARNWICK_USB=1234:5678");
    } else {
        command.insert(command.end(), {"--usb", "1234:5678"});
    }
    test::ChildProcess cli(command.front(), {command.begin() + 1, command.end()}, environment);

    for (int unit = 1; unit <= usbCase.units; ++unit) {
        // Each unit is plugged in once the station waits for it, after it
        // saw the last one removed.
        ASSERT_TRUE(ReadUntil(cli, "unit " + std::to_string(unit) + ": waiting for a device"));
        usb.Plug(0);
        ASSERT_TRUE(usb.WaitForBytes(0, stream.size(), 30s)) << cli.ReadRest(1s);
        EXPECT_EQ(usb.Traffic(0).bytes, stream) << "unit " << unit;
        usb.Unplug(0);
    }
    // The moment the run must end within a second of: the stop, or the
    // device's going away.
    std::optional<Clock::time_point> endCause;
    if (usbCase.terminateAtFault) {
        ASSERT_TRUE(usb.WaitForBytes(0, kFaultAt, 30s)) << cli.ReadRest(1s);
        endCause = Clock::now();
        cli.Signal(SIGTERM);
    } else if (usbCase.devices.front().unplugAt) {
        ASSERT_TRUE(usb.WaitForBytes(0, kFaultAt, 30s)) << cli.ReadRest(1s);
        endCause = Clock::now();
    }
    const std::string output = cli.ReadRest(60s);
    const std::optional<int> exitCode = cli.Wait(5s);
    if (endCause) {
        EXPECT_LT(Clock::now() - *endCause, 1s);
    }
    EXPECT_EQ(exitCode, usbCase.exitCode) << output;
    for (const std::string& words : usbCase.says) {
        EXPECT_THAT(output, HasSubstr(words));
    }
    const std::vector<std::uint8_t> recorded = testing::ReadFile(history);
    for (const std::string& words : usbCase.recorded) {
        EXPECT_THAT(std::string(recorded.begin(), recorded.end()), HasSubstr(words));
    }

    for (std::size_t index = 0; index < usbCase.devices.size(); ++index) {
        SCOPED_TRACE("device " + std::to_string(index));
        const test::UsbTraffic traffic = usb.Traffic(index);
        switch (usbCase.gets.at(index)) {
            case Gets::Nothing:
                EXPECT_TRUE(traffic.bytes.empty());
                break;
            case Gets::Everything:
                EXPECT_EQ(SentCount(output), stream.size() - kHeader) << output;
                ASSERT_EQ(traffic.bytes.size(), stream.size());
                EXPECT_TRUE(traffic.bytes == stream) << "the device did not get the stream byte for byte";
                EXPECT_EQ(traffic.transferLengths, WholeTransferLengths(stream.size(), usbCase.devices[index].haltAt));
                break;
            case Gets::CountedStart:
                ASSERT_GE(traffic.bytes.size(), kHeader);
                EXPECT_EQ(SentCount(output), traffic.bytes.size() - kHeader)
                    << "\"sent\" is not what the device took: " << output;
                EXPECT_TRUE(std::equal(traffic.bytes.begin(), traffic.bytes.end(), stream.begin()))
                    << "what the device took is not the start of the stream";
                break;
        }
    }
}

const std::vector<std::string> kFlash = {"flash", "IMAGE", "--yes"};

std::vector<std::string> Plus(std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbEndToEnd,
    ::testing::Values(
        UsbCase{.name = "Whole",
                .devices = {EmulatedUsbDevice{}},
                .arguments = kFlash,
                .gets = {Gets::Everything},
                .says = {"complete: sent"},
                .recorded = {R"("link": "usb")", R"("usb": "1234:5678")", R"("port": "1-4")",
                             R"("serial": "EMU-0001")"}},
        UsbCase{.name = "DoctorClaimsAndReleases",
                .devices = {EmulatedUsbDevice{}},
                .arguments = {"doctor", "--open-pipe"},
                .gets = {Gets::Nothing},
                .says = {"libusb 1.0", "0x01 bulk OUT, 512-byte packets", "interface 0 claimed, and released"}},
        UsbCase{.name = "ListMarksTheChosen",
                .devices = {EmulatedUsbDevice{}, With([](EmulatedUsbDevice& d) { d.port = "1-3.2"; })},
                .arguments = {"usb", "list"},
                .gets = {Gets::Nothing, Gets::Nothing},
                .says = {"1-3.2", "1-4", "(chosen)"},
                .linkByEnvironment = true},
        UsbCase{.name = "WatchAttached",
                .devices = {EmulatedUsbDevice{}},
                .arguments = {"watch", "--once"},
                .gets = {Gets::Nothing},
                .says = {"device attached"}},
        UsbCase{.name = "WatchDetached",
                .devices = {With([](EmulatedUsbDevice& d) { d.plugged = false; })},
                .arguments = {"watch", "--once"},
                .gets = {Gets::Nothing},
                .exitCode = cli::kExitNoDevice,
                .says = {"no device attached"}},
        UsbCase{.name = "UnpluggedPartWay",
                .devices = {With([](EmulatedUsbDevice& d) { d.unplugAt = kFaultAt; })},
                .arguments = kFlash,
                .gets = {Gets::CountedStart},
                .exitCode = cli::kExitTransferFailed,
                .says = {"FAILED: the device went away"}},
        UsbCase{.name = "StalledThenTerminated",
                .devices = {With([](EmulatedUsbDevice& d) { d.stallAt = kFaultAt; })},
                .arguments = kFlash,
                .gets = {Gets::CountedStart},
                .exitCode = cli::kExitTerminated,
                .says = {"STOPPED by SIGTERM"},
                .terminateAtFault = true},
        UsbCase{.name = "HaltedOnce",
                .devices = {With([](EmulatedUsbDevice& d) { d.haltAt = kFaultAt; })},
                .arguments = kFlash,
                .gets = {Gets::Everything},
                .says = {"complete: sent"}},
        // The same faults with the wire busy and transfers queued behind
        // the one the fault hits, and a stop while the queue is full.
        UsbCase{.name = "UnpluggedWithTransfersQueued",
                .devices = {With([](EmulatedUsbDevice& d) { d.unplugAt = kFaultAt; d.bytesPerSecond = kBusyWire; })},
                .arguments = kFlash,
                .gets = {Gets::CountedStart},
                .exitCode = cli::kExitTransferFailed,
                .says = {"FAILED: the device went away"}},
        UsbCase{.name = "StalledWithTransfersQueuedThenTerminated",
                .devices = {With([](EmulatedUsbDevice& d) { d.stallAt = kFaultAt; d.bytesPerSecond = kBusyWire; })},
                .arguments = kFlash,
                .gets = {Gets::CountedStart},
                .exitCode = cli::kExitTerminated,
                .says = {"STOPPED by SIGTERM"},
                .terminateAtFault = true},
        UsbCase{.name = "HaltedWithTransfersQueued",
                .devices = {With([](EmulatedUsbDevice& d) { d.haltAt = kFaultAt; d.bytesPerSecond = kBusyWire; })},
                .arguments = kFlash,
                .gets = {Gets::Everything},
                .says = {"complete: sent"}},
        UsbCase{.name = "TerminatedWithTheQueueFull",
                .devices = {With([](EmulatedUsbDevice& d) { d.bytesPerSecond = kFullSpeed; })},
                .arguments = kFlash,
                .gets = {Gets::CountedStart},
                .exitCode = cli::kExitTerminated,
                .says = {"STOPPED by SIGTERM"},
                .terminateAtFault = true},
        UsbCase{.name = "TwoAlikeWithoutAPort",
                .devices = {EmulatedUsbDevice{}, With([](EmulatedUsbDevice& d) { d.port = "1-3.2"; })},
                .arguments = kFlash,
                .gets = {Gets::Nothing, Gets::Nothing},
                .exitCode = cli::kExitUsage,
                .says = {"1-4", "1-3.2"}},
        UsbCase{.name = "TwoAlikeWithAPort",
                .devices = {EmulatedUsbDevice{}, With([](EmulatedUsbDevice& d) { d.port = "1-3.2"; })},
                .arguments = Plus(kFlash, {"--usb-port", "1-3.2"}),
                .gets = {Gets::Nothing, Gets::Everything},
                .says = {"complete: sent"}},
        UsbCase{.name = "StationOfThreePluggedInTurn",
                .devices = {With([](EmulatedUsbDevice& d) { d.plugged = false; })},
                .arguments = {"station", "IMAGE", "--yes", "--count", "3"},
                .gets = {Gets::Everything},
                .says = {"tally: 3 complete, 0 failed"},
                .linkByEnvironment = true,
                .units = 3},
        UsbCase{.name = "FirstEndpointIn",
                .devices = {With([](EmulatedUsbDevice& d) { d.inEndpointFirst = true; })},
                .arguments = kFlash,
                .gets = {Gets::Nothing},
                .exitCode = cli::kExitNoDevice,
                .says = {"bulk IN endpoint 0x81, not bulk OUT"}},
        UsbCase{.name = "StationUnitWhoseFirstEndpointIsIn",
                .devices = {With([](EmulatedUsbDevice& d) { d.inEndpointFirst = true; })},
                .arguments = {"station", "IMAGE", "--yes", "--stop-on-failure", "--json"},
                .gets = {Gets::Nothing},
                .exitCode = cli::kExitTransferFailed,
                .says = {"unit 1: failed (pipe not opened), sent 0 of ",
                         "; the USB device 1234:5678 at port 1-4 is not a device this tool can send to",
                         R"("event": "unit", "unit": 1, "outcome": "failed", "failure": "pipe not opened")",
                         R"(, not bulk OUT"})"},
                .recorded = {R"("failure": "pipe not opened", "sent": 0)", R"(bulk IN endpoint 0x81, not bulk OUT"})"}},
        UsbCase{.name = "NoPermission",
                .devices = {With([](EmulatedUsbDevice& d) { d.rootOnly = true; })},
                .arguments = kFlash,
                .gets = {Gets::Nothing},
                .exitCode = cli::kExitNoDevice,
                .says = {R"(SUBSYSTEM=="usb", ATTRS{idVendor}=="1234", ATTRS{idProduct}=="5678", TAG+="uaccess")"},
                .unprivileged = true}),
    [](const ::testing::TestParamInfo<UsbCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The choice `usb use` keeps reaches a command that names no link, as it
// reaches the window, and `usb use --library` takes it back.
TEST(UsbChoice, KeptByUsbUseAndForgottenWithLibrary) {
    test::EmulatedUsb usb({test::EmulatedUsbDevice{}});
    ASSERT_TRUE(usb.ready()) << usb.error();
    const std::vector<std::string> environment = testing::ToolEnvironment(usb.Environment());
    auto run = [&environment](std::vector<std::string> arguments) {
        return test::RunProgram(test::BinPath("tarnwick-cli"), std::move(arguments), environment);
    };
    ASSERT_EQ(run({"usb", "use", "1234:5678", "--usb-port", "1-4"})->exitCode, cli::kExitOk);
    const auto kept = testing::ReadFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/tarnwick/usb");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "1234:5678 1-4\n");
    const auto watched = run({"watch", "--once"});
    EXPECT_EQ(watched->exitCode, cli::kExitOk) << watched->output;
    EXPECT_THAT(watched->output, HasSubstr("device attached"));

    ASSERT_EQ(run({"usb", "use", "--library"})->exitCode, cli::kExitOk);
    const auto library = run({"watch", "--once"});
    EXPECT_EQ(library->exitCode, cli::kExitNoDevice) << "the USB choice outlived usb use --library";
}

}  // namespace
}  // namespace tarnwick
