// One station over four cradles of a hub: the real tarnwick-cli against
// four emulated devices that take bytes at USB full speed, one of them
// perhaps going away or stalling. Every port's last unit left its device
// exactly the first bytes of the stream that its line says were sent (all
// of them when complete), earlier units the whole stream; the tally is
// what the history recorded, port by port with the right device's serial;
// and a stop ends the run within a second.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <regex>
#include <set>
#include <sstream>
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

constexpr std::size_t kPorts = 4;
constexpr std::uint64_t kBytesPerSecond = 1'200'000;
constexpr std::uint64_t kPayload = 600'000;  // half a second a unit
constexpr std::uint64_t kHeader = 20;
// Well into a unit, mid-way through a piece.
constexpr std::uint64_t kFaultAt = kHeader + 200'000 + 1024;
// The device at this index is the one that goes away or stalls.
constexpr std::size_t kOdd = 1;

std::string PortName(std::size_t index) { return "1-4." + std::to_string(index + 1); }
std::string SerialOf(std::size_t index) { return "EMU-000" + std::to_string(index + 1); }

enum class Ending {
    RunsOut,              // the count ends the run
    StopWhileAllSend,     // SIGTERM while the four transfers run
    // SIGTERM once the three other units are complete: they complete while
    // the odd one still hangs, which a port held up by another never would
    // (what they cost each other is the hub benchmark's to measure).
    StopOnceOthersEnded,
};

struct HubCase {
    std::string name;
    std::vector<std::string> arguments;  // after station IMAGE --yes --usb VID:PID
    void (*oddDevice)(EmulatedUsbDevice&) = nullptr;
    std::string oddOutcome = {};  // how the odd device's unit ends
    // Words of why, in its line, its unit event (under --json) and its record.
    std::string oddReason = {};
    bool pluggedAtStart = true;
    bool lastJoinsLater = false;  // plugged once the others are sending
    int unitsPerPort = 1;  // the test swaps each device after all but the last
    Ending ending = Ending::RunsOut;
    bool refusesASecondStation = false;  // on a port this one holds, while it waits
    int exitCode = cli::kExitOk;
    std::string tally;
};

std::ostream& operator<<(std::ostream& out, const HubCase& hubCase) { return out << hubCase.name; }

// What the station printed so far, read as it comes.
class Transcript {
public:
    explicit Transcript(test::ChildProcess& child) : child_(child) {}

    bool WaitFor(const std::string& words) {
        while (text_.find(words) == std::string::npos) {
            const std::optional<std::string> line = child_.ReadLine(30s);
            if (!line) {
                return false;
            }
            text_ += *line + "\n";
        }
        return true;
    }
    const std::string& ReadRest() { return text_ += child_.ReadRest(30s); }
    const std::string& text() const { return text_; }

private:
    test::ChildProcess& child_;
    std::string text_;
};

struct UnitLine {
    std::string outcome;  // "complete", "dropped (device went away)", ...
    std::uint64_t sent = 0;
    std::uint64_t payload = 0;
};

// The last unit line of `port`.
std::optional<UnitLine> LastUnitLine(const std::string& output, const std::string& port) {
    const std::regex line("port " + std::regex_replace(port, std::regex(R"(\.)"), R"(\.)") +
                          R"(: unit \d+: ([a-z() ]+), sent (\d+) of (\d+) bytes)");
    std::optional<UnitLine> last;
    for (auto match = std::sregex_iterator(output.begin(), output.end(), line); match != std::sregex_iterator();
         ++match) {
        last = UnitLine{(*match)[1].str(), std::stoull((*match)[2].str()), std::stoull((*match)[3].str())};
    }
    return last;
}

// Ended records as "outcome" counts, and each port's serials.
struct Recorded {
    std::map<std::string, int> outcomes;
    std::map<std::string, std::set<std::string>> serialsByPort;
    std::map<std::string, std::string> reasonByPort;
    int began = 0;
    int unopened = 0;  // ended without beginning: the pipe never opened
};

Recorded ReadHistory(const std::string& path) {
    const std::vector<std::uint8_t> bytes = testing::ReadFile(path);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    const std::regex outcome(R"re("outcome": "([a-z]+)")re");
    const std::regex port(R"re("port": "([^"]*)")re");
    const std::regex serial(R"re("serial": "([^"]*)")re");
    const std::regex reason(R"re("reason": "([^"]*)")re");
    Recorded recorded;
    std::smatch found;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(R"("phase": "began")") != std::string::npos) {
            ++recorded.began;
        } else if (std::regex_search(line, found, outcome)) {
            ++recorded.outcomes[found[1].str()];
            std::smatch portFound, serialFound, reasonFound;
            std::regex_search(line, portFound, port);
            std::regex_search(line, serialFound, serial);
            recorded.serialsByPort[portFound[1].str()].insert(serialFound[1].str());
            recorded.unopened += line.find(R"("failure": "pipe not opened")") != std::string::npos ? 1 : 0;
            if (std::regex_search(line, reasonFound, reason)) {
                recorded.reasonByPort[portFound[1].str()] = reasonFound[1].str();
            }
        }
    }
    return recorded;
}

class UsbHubEndToEnd : public ::testing::TestWithParam<HubCase> {};

TEST_P(UsbHubEndToEnd, EachPortOnItsOwnAndATallyTheHistoryBearsOut) {
    const HubCase& hubCase = GetParam();
    std::vector<EmulatedUsbDevice> devices(kPorts);
    for (std::size_t index = 0; index < kPorts; ++index) {
        devices[index].port = PortName(index);
        devices[index].serial = SerialOf(index);
        devices[index].bytesPerSecond = kBytesPerSecond;
        devices[index].plugged = hubCase.pluggedAtStart && !(hubCase.lastJoinsLater && index == kPorts - 1);
    }
    if (hubCase.oddDevice != nullptr) {
        hubCase.oddDevice(devices[kOdd]);
    }
    test::EmulatedUsb usb(devices);
    ASSERT_TRUE(usb.ready()) << usb.error();

    test::TempDir folder;
    const auto file = testing::PatternImage(kPayload);
    const auto stream = testing::ExpectedStream(file);
    const std::string image = folder.File("image.rad");
    testing::WriteFile(image, file);
    const std::string history = folder.File("history.jsonl");
    std::vector<std::string> environment = testing::ToolEnvironment(usb.Environment());
    environment.push_back("TARNWICK_HISTORY=" + history);
    std::vector<std::string> arguments = {"station", image, "--yes", "--usb", "1234:5678"};
    arguments.insert(arguments.end(), hubCase.arguments.begin(), hubCase.arguments.end());
    test::ChildProcess station(test::BinPath("tarnwick-cli"), arguments, environment);
    Transcript transcript(station);

    if (!hubCase.pluggedAtStart) {
        for (std::size_t index = 0; index < kPorts; ++index) {
            ASSERT_TRUE(transcript.WaitFor("port " + PortName(index) + ": unit 1: waiting for a device"))
                << transcript.text();
        }
        if (hubCase.refusesASecondStation) {
            const auto second = test::RunProgram(
                test::BinPath("tarnwick-cli"),
                {"station", image, "--yes", "--usb", "1234:5678", "--ports", PortName(kOdd)}, environment);
            ASSERT_TRUE(second);
            EXPECT_EQ(second->exitCode, cli::kExitNoDevice) << second->output;
            EXPECT_THAT(second->output, HasSubstr("port " + PortName(kOdd) + " is in use by process " +
                                                  std::to_string(station.pid()) + " (tarnwick-cli)"));
        }
        for (std::size_t index = 0; index < kPorts; ++index) {
            usb.Plug(index);
        }
    }
    if (hubCase.lastJoinsLater) {
        ASSERT_TRUE(transcript.WaitFor("port " + PortName(0) + ": unit 1: sending")) << transcript.text();
        usb.Plug(kPorts - 1);
    }
    // As a person swaps units: each device, once it has the whole image,
    // is taken away, and put back once its port waits for the next.
    for (int unit = 1; unit < hubCase.unitsPerPort; ++unit) {
        for (std::size_t index = 0; index < kPorts; ++index) {
            ASSERT_TRUE(usb.WaitForBytes(index, stream.size(), 30s)) << transcript.ReadRest();
            EXPECT_TRUE(usb.Traffic(index).bytes == stream) << PortName(index) << " unit " << unit;
            usb.Unplug(index);
        }
        for (std::size_t index = 0; index < kPorts; ++index) {
            ASSERT_TRUE(transcript.WaitFor("port " + PortName(index) + ": unit " + std::to_string(unit + 1) +
                                           ": waiting for a device"))
                << transcript.text();
            usb.Plug(index);
        }
    }

    std::optional<Clock::time_point> stopped;
    if (hubCase.ending == Ending::StopWhileAllSend) {
        for (std::size_t index = 0; index < kPorts; ++index) {
            ASSERT_TRUE(usb.WaitForBytes(index, kFaultAt, 30s)) << transcript.ReadRest();
        }
    } else if (hubCase.ending == Ending::StopOnceOthersEnded) {
        for (std::size_t index = 0; index < kPorts; ++index) {
            ASSERT_TRUE(index == kOdd || transcript.WaitFor("port " + PortName(index) + ": unit 1: complete"))
                << transcript.text();
        }
    }
    if (hubCase.ending != Ending::RunsOut) {
        stopped = Clock::now();
        station.Signal(SIGTERM);
    }
    const std::string& output = transcript.ReadRest();
    const std::optional<int> exitCode = station.Wait(5s);
    if (stopped) {
        EXPECT_LT(Clock::now() - *stopped, 1s);
    }
    EXPECT_EQ(exitCode, hubCase.exitCode) << output;

    for (std::size_t index = 0; index < kPorts; ++index) {
        SCOPED_TRACE(PortName(index));
        const std::optional<UnitLine> line = LastUnitLine(output, PortName(index));
        ASSERT_TRUE(line) << output;
        const std::vector<std::uint8_t> taken = usb.Traffic(index).bytes;
        const bool pipeOpened = line->outcome != "failed (pipe not opened)";
        EXPECT_EQ(taken.size(), pipeOpened ? kHeader + line->sent : 0) << "\"sent\" is not what the device took";
        EXPECT_TRUE(std::equal(taken.begin(), taken.end(), stream.begin(), stream.begin() + taken.size()))
            << "what the device took is not the start of the stream";
        const bool odd = hubCase.oddDevice != nullptr && index == kOdd;
        if (hubCase.ending == Ending::RunsOut && !odd) {
            EXPECT_EQ(line->outcome, "complete");
            EXPECT_EQ(line->sent, line->payload);
        }
        if (odd) {
            EXPECT_EQ(line->outcome, hubCase.oddOutcome);
        }
    }
    if (!hubCase.oddReason.empty()) {
        const std::string port = PortName(kOdd);
        EXPECT_TRUE(std::regex_search(output, std::regex("port " + port + ": unit 1: failed[^\n]*" + hubCase.oddReason)))
            << output;
        EXPECT_TRUE(std::regex_search(output, std::regex(R"re("event": "unit", "unit": 1, "port": ")re" + port +
                                                         R"re("[^\n]*"reason": "[^"]*)re" + hubCase.oddReason)))
            << output;
    }

    Recorded recorded = ReadHistory(history);
    int ended = 0;
    for (const auto& [outcome, count] : recorded.outcomes) {
        ended += count;
    }
    EXPECT_EQ(recorded.began + recorded.unopened, ended) << "a unit began and was never ended in the history";
    EXPECT_THAT(output, HasSubstr("\n" + hubCase.tally + "\n"));
    EXPECT_EQ("tally: " + std::to_string(recorded.outcomes["complete"]) + " complete, " +
                  std::to_string(ended - recorded.outcomes["complete"]) + " failed",
              hubCase.tally)
        << "the history does not bear the tally out";
    for (std::size_t index = 0; index < kPorts; ++index) {
        // A device whose pipe would not open was never opened to ask.
        const bool hasReason = index == kOdd && !hubCase.oddReason.empty();
        EXPECT_EQ(recorded.serialsByPort[PortName(index)], std::set<std::string>{hasReason ? "" : SerialOf(index)})
            << PortName(index);
        EXPECT_EQ(recorded.reasonByPort.count(PortName(index)), hasReason ? 1u : 0u) << PortName(index);
    }
    if (!hubCase.oddReason.empty()) {
        EXPECT_THAT(recorded.reasonByPort[PortName(kOdd)], HasSubstr(hubCase.oddReason));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbHubEndToEnd,
    ::testing::Values(
        HubCase{.name = "EightUnitsOverFourPortsOneJoiningLater",
                .arguments = {"--ports", "all", "--count", "8"},
                .lastJoinsLater = true,
                .unitsPerPort = 2,
                .tally = "tally: 8 complete, 0 failed"},
        HubCase{.name = "OneGoesAwayTheOthersComplete",
                .arguments = {"--ports", "all"},
                .oddDevice = [](EmulatedUsbDevice& d) { d.unplugAt = kFaultAt; },
                .oddOutcome = "dropped (device went away)",
                .ending = Ending::StopOnceOthersEnded,
                .exitCode = cli::kExitTerminated,
                .tally = "tally: 3 complete, 1 failed"},
        HubCase{.name = "OneStallsTheOthersComplete",
                .arguments = {"--ports", "all"},
                .oddDevice = [](EmulatedUsbDevice& d) { d.stallAt = kFaultAt; },
                .oddOutcome = "stopped",
                .ending = Ending::StopOnceOthersEnded,
                .exitCode = cli::kExitTerminated,
                .tally = "tally: 3 complete, 1 failed"},
        HubCase{.name = "OneIsNoDeviceToSendToTheOthersComplete",
                .arguments = {"--ports", "all", "--json"},
                .oddDevice = [](EmulatedUsbDevice& d) { d.inEndpointFirst = true; },
                .oddOutcome = "failed (pipe not opened)",
                .oddReason = "is bulk IN endpoint 0x81, not bulk OUT",
                .ending = Ending::StopOnceOthersEnded,
                .exitCode = cli::kExitTerminated,
                .tally = "tally: 3 complete, 1 failed"},
        HubCase{.name = "TerminatedWhileFourSendAndTheirPortsRefusedToAnother",
                .arguments = {"--ports", "1-4.1,1-4.2,1-4.3,1-4.4"},
                .pluggedAtStart = false,
                .ending = Ending::StopWhileAllSend,
                .refusesASecondStation = true,
                .exitCode = cli::kExitTerminated,
                .tally = "tally: 0 complete, 4 failed"}),
    [](const ::testing::TestParamInfo<HubCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tarnwick
