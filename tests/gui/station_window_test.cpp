// The real tarnwick-station over four emulated cradles at USB full speed,
// started as a person starts it and driven with the keyboard: Start arms
// it, every device gets the image byte for byte, a device unplugged in the
// middle shows as failed on its own row while the others complete, the
// tally the window shows is what the history recorded, under the window's
// own name, closing the window ends the run first, and its two Stops end
// new units and then the transfers. The rows are read, and Stop is
// pressed, as a screen reader does it.

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "tests/gui/window_fixture.h"
#include "tests/gui/x11_windows.h"
#include "tests/support/desktop_suppressions.h"
#include "tests/support/emulated_usb.h"
#include "tests/transfer/flash_e2e_support.h"

namespace tarnwick::gui_test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr std::size_t kPorts = 4;
constexpr std::uint64_t kPayload = 600'000;  // half a second a unit
constexpr std::size_t kUnplugged = 1;
constexpr const char* kTitle = "Tarnwick Station";

std::string PortName(std::size_t index) { return "1-4." + std::to_string(index + 1); }

// What the window shows over AT-SPI: "row: ..." lines, then "label: ...".
std::vector<std::string> ShownLines(pid_t pid) {
    const auto result = test::RunProgram(
        "/usr/bin/python3", {TARNWICK_SOURCE_DIR "/tests/gui/atspi_station_rows.py", std::to_string(pid)}, {}, 30s);
    std::vector<std::string> lines;
    if (result && result->exitCode == 0) {
        std::istringstream text(result->output);
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Asks until the window shows every line of `wanted`; what it showed last.
std::vector<std::string> WaitUntilShown(pid_t pid, const std::vector<std::string>& wanted) {
    std::vector<std::string> shown;
    for (const auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
        shown = ShownLines(pid);
        if (std::all_of(wanted.begin(), wanted.end(), [&](const std::string& line) {
                return std::find(shown.begin(), shown.end(), line) != shown.end();
            })) {
            break;
        }
        WindowFixture::PumpFor(200ms);
    }
    return shown;
}

// Each port's bar, as its row shows it: port, then value.
std::map<std::string, int> BarValues(pid_t pid) {
    std::map<std::string, int> values;
    const std::regex row(R"re(row: (\S+) .*\| (\d+))re");
    std::smatch found;
    for (const std::string& line : ShownLines(pid)) {
        if (std::regex_match(line, found, row)) {
            values[found[1].str()] = std::stoi(found[2].str());
        }
    }
    return values;
}

// Presses the button named `name` as assistive technology does.
bool PressButton(pid_t pid, const std::string& name) {
    const auto result = test::RunProgram(
        "/usr/bin/python3",
        {TARNWICK_SOURCE_DIR "/tests/gui/atspi_station_rows.py", std::to_string(pid), "--press", name}, {}, 30s);
    return result && result->exitCode == 0;
}

std::string Row(std::size_t index, int unit, const std::string& state, const std::string& tally, int value) {
    return "row: " + PortName(index) + "  EMU-000" + std::to_string(index + 1) + " | unit " + std::to_string(unit) +
           " | " + state + " | " + tally + " | " + std::to_string(value);
}

// The real program over four emulated cradles at USB full speed, started
// with `payload` bytes to send to each, and armed from the keyboard.
class StationWindow : public ::testing::Test {
protected:
    void Open(std::uint64_t payload, std::optional<std::size_t> unplugged = std::nullopt) {
        std::vector<test::EmulatedUsbDevice> devices(kPorts);
        for (std::size_t index = 0; index < kPorts; ++index) {
            devices[index].port = PortName(index);
            devices[index].serial = "EMU-000" + std::to_string(index + 1);
            devices[index].bytesPerSecond = kWireRate;
        }
        if (unplugged) {
            devices[*unplugged].unplugAt = 20 + 200'000 + 1024;
        }
        usb.emplace(devices);
        ASSERT_TRUE(usb->ready()) << usb->error();

        const auto file = testing::PatternImage(payload);
        stream = testing::ExpectedStream(file);
        const std::string image = folder.File("image.rad");
        testing::WriteFile(image, file);
        std::ofstream(folder.File("leaks.supp")) << kDesktopLibraryLeaks;
        std::vector<std::string> environment = testing::ToolEnvironment(usb->Environment());
        environment.push_back("TARNWICK_HISTORY=" + folder.File("history.jsonl"));
        environment.push_back("LSAN_OPTIONS=suppressions=" + folder.File("leaks.supp"));

        // The virtual display now and then refuses a new client; the
        // program then exits 1 at once and is started again.
        std::optional<ScreenRect> window;
        for (int attempt = 0; attempt < 3 && !window; ++attempt) {
            station.emplace(test::BinPath("tarnwick-station"),
                            std::vector<std::string>{image, "--usb", "1234:5678", "--ports", "all", "--count", "4"},
                            environment, folder.File("output.log"));
            window = WaitForWindowTitled(kTitle, 10s);
        }
        ASSERT_TRUE(window.has_value());
        ASSERT_TRUE(FocusWindowTitled(kTitle));
        wxUIActionSimulator keys;
        keys.MouseMove(window->x + window->width / 2, window->y + 5);
        WindowFixture::PumpFor(100ms);
        // Start has the focus and is the default button.
        keys.Char(WXK_RETURN);
    }

    // Closes the window, which must then end with status 0.
    void ExpectItClosesWithStatusZero() {
        ASSERT_TRUE(AskWindowTitledToClose(kTitle));
        const std::optional<int> status = station->Wait(10s);
        std::ifstream log(folder.File("output.log"));
        ASSERT_TRUE(status.has_value()) << "the window did not close";
        EXPECT_EQ(*status, 0) << log.rdbuf();
    }

    // The outcomes the history holds, all of them the window's.
    std::map<std::string, int> RecordedOutcomes() {
        const std::vector<std::uint8_t> recorded = testing::ReadFile(folder.File("history.jsonl"));
        std::istringstream lines(std::string(recorded.begin(), recorded.end()));
        std::map<std::string, int> outcomes;
        const std::regex outcome(R"re("outcome": "([a-z]+)")re");
        std::smatch found;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_THAT(line, HasSubstr(R"("front_end": "station-window")"));
            if (std::regex_search(line, found, outcome)) {
                ++outcomes[found[1].str()];
            }
        }
        return outcomes;
    }

    // The byte counts every device has taken so far.
    std::vector<std::size_t> Taken() const {
        std::vector<std::size_t> taken;
        for (std::size_t index = 0; index < kPorts; ++index) {
            taken.push_back(usb->Traffic(index).bytes.size());
        }
        return taken;
    }

    // Every device got a correct start of the stream, and no more than it.
    void ExpectEveryDeviceGotAPrefix() const {
        for (std::size_t index = 0; index < kPorts; ++index) {
            const std::vector<std::uint8_t> got = usb->Traffic(index).bytes;
            ASSERT_LE(got.size(), stream.size()) << PortName(index);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), stream.begin())) << PortName(index) << " got other bytes";
        }
    }

    static constexpr std::uint32_t kWireRate = 1'200'000;
    test::TempDir folder;
    std::optional<test::EmulatedUsb> usb;
    std::vector<std::uint8_t> stream;
    std::optional<test::ChildProcess> station;
};

TEST_F(StationWindow, FourCradlesOneUnpluggedMidwayAndATallyTheHistoryBearsOut) {
    Open(kPayload, kUnplugged);
    for (std::size_t index = 0; index < kPorts; ++index) {
        if (index != kUnplugged) {
            EXPECT_TRUE(usb->WaitForBytes(index, stream.size(), 30s)) << PortName(index);
        }
    }
    const std::string oneComplete = "complete 1, failed 0";
    const std::string removeIt = "complete: remove the device";
    std::vector<std::string> shown = WaitUntilShown(
        station->pid(), {Row(0, 1, removeIt, oneComplete, 100), Row(2, 1, removeIt, oneComplete, 100),
                         Row(3, 1, removeIt, oneComplete, 100)});
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::string& line) {
        return line.starts_with("row: " + PortName(kUnplugged) + "  EMU-0002 |") &&
               line.find("| failed: the device went away | complete 0, failed 1 |") != std::string::npos;
    })) << ::testing::PrintToString(shown);

    EXPECT_THAT(shown, Contains("label: complete 3, failed 1"));
    for (std::size_t index = 0; index < kPorts; ++index) {
        EXPECT_THAT(shown, Contains("bar: " + PortName(index)));
    }
    ExpectEveryDeviceGotAPrefix();
    for (std::size_t index = 0; index < kPorts; ++index) {
        if (index != kUnplugged) {
            EXPECT_EQ(usb->Traffic(index).bytes.size(), stream.size()) << PortName(index) << " got less";
        }
    }

    // No unit is sending: the window closes without asking, once the run
    // has ended and recorded everything.
    ExpectItClosesWithStatusZero();
    EXPECT_EQ(RecordedOutcomes(), (std::map<std::string, int>{{"complete", 3}, {"dropped", 1}}));
}

// Closing while four units send asks first, and No keeps them going. Stop
// lets them go on; Stop again ends each within a second of wire after its
// current piece, and the tally shown is the history's.
TEST_F(StationWindow, ClosingAsksFirstAndTwoStopsEndEveryTransfer) {
    Open(6'000'000);
    for (std::size_t index = 0; index < kPorts; ++index) {
        ASSERT_TRUE(usb->WaitForBytes(index, 200'000, 30s)) << PortName(index);
    }
    const std::map<std::string, int> early = BarValues(station->pid());
    ASSERT_TRUE(AskWindowTitledToClose(kTitle));
    ASSERT_TRUE(WaitForWindowTitled("tarnwick-station", 10s)) << "no question before closing";
    ASSERT_TRUE(FocusWindowTitled("tarnwick-station"));
    // No is the question's default.
    wxUIActionSimulator().Char(WXK_RETURN);
    EXPECT_FALSE(station->Wait(1s).has_value()) << "the window closed while units were sent";

    ASSERT_TRUE(PressButton(station->pid(), "Stop"));
    const std::vector<std::size_t> afterFirstStop = Taken();
    for (std::size_t index = 0; index < kPorts; ++index) {
        EXPECT_TRUE(usb->WaitForBytes(index, afterFirstStop[index] + kWireRate / 2, 10s))
            << PortName(index) << " stopped at the first Stop";
    }
    // Every bar rose while its transfer went on.
    const std::map<std::string, int> later = BarValues(station->pid());
    for (std::size_t index = 0; index < kPorts; ++index) {
        const std::string port = PortName(index);
        ASSERT_TRUE(early.contains(port) && later.contains(port)) << port << " has no bar";
        EXPECT_GT(later.at(port), early.at(port)) << port << "'s bar did not rise";
    }
    ASSERT_TRUE(PressButton(station->pid(), "Stop"));
    const std::vector<std::size_t> atSecondStop = Taken();
    const std::vector<std::string> shown = WaitUntilShown(station->pid(), {"label: complete 0, failed 4"});
    EXPECT_THAT(shown, Contains("label: complete 0, failed 4"));
    const std::vector<std::size_t> ended = Taken();
    for (std::size_t index = 0; index < kPorts; ++index) {
        EXPECT_LT(ended[index], stream.size()) << PortName(index) << " was not stopped";
        EXPECT_LE(ended[index] - atSecondStop[index], kWireRate) << PortName(index) << " went on for over a second";
    }
    ExpectEveryDeviceGotAPrefix();
    ExpectItClosesWithStatusZero();
    EXPECT_EQ(RecordedOutcomes(), (std::map<std::string, int>{{"stopped", 4}}));
}

struct WrongLine {
    std::vector<std::string> arguments;
    std::string fault;  // as the message names it
};

class WrongCommandLine : public ::testing::TestWithParam<WrongLine> {};

// Said with the argument at fault, and status 64 before any window opens.
TEST_P(WrongCommandLine, IsRefusedWithStatus64) {
    const auto result = test::RunProgram(test::BinPath("tarnwick-station"), GetParam().arguments);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exitCode, 64) << result->output;
    EXPECT_THAT(result->output, HasSubstr("Wrong option or value: " + GetParam().fault + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongCommandLine,
                         ::testing::Values(WrongLine{{"--usb", "12:34"}, "--usb 12:34"},
                                           WrongLine{{"--ports=1-4.1,1-4.1"}, "--ports 1-4.1,1-4.1"},
                                           WrongLine{{"--ports", "4"}, "--ports 4"},
                                           WrongLine{{"--count", "-1"}, "--count -1"},
                                           WrongLine{{"--count"}, "--count"},
                                           WrongLine{{"a.rad", "b.rad"}, "b.rad"},
                                           WrongLine{{"--yes"}, "--yes"}));

}  // namespace
}  // namespace tarnwick::gui_test
