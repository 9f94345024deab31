// The real tarnwick-station over four emulated cradles at USB full speed,
// started as a person starts it and driven with the keyboard: Start arms
// it, every device gets the image byte for byte, a device unplugged in the
// middle shows as failed on its own row while the others complete, the
// tally the window shows is what the history recorded, under the window's
// own name, and closing the window ends the run first. The rows are read as
// a screen reader reads them.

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

std::string Row(std::size_t index, int unit, const std::string& state, const std::string& tally, int value) {
    return "row: " + PortName(index) + "  EMU-000" + std::to_string(index + 1) + " | unit " + std::to_string(unit) +
           " | " + state + " | " + tally + " | " + std::to_string(value);
}

TEST(StationWindow, FourCradlesOneUnpluggedMidwayAndATallyTheHistoryBearsOut) {
    std::vector<test::EmulatedUsbDevice> devices(kPorts);
    for (std::size_t index = 0; index < kPorts; ++index) {
        devices[index].port = PortName(index);
        devices[index].serial = "EMU-000" + std::to_string(index + 1);
        devices[index].bytesPerSecond = 1'200'000;
    }
    devices[kUnplugged].unplugAt = 20 + 200'000 + 1024;
    test::EmulatedUsb usb(devices);
    ASSERT_TRUE(usb.ready()) << usb.error();

    test::TempDir folder;
    const auto file = testing::PatternImage(kPayload);
    const auto stream = testing::ExpectedStream(file);
    const std::string image = folder.File("image.rad");
    testing::WriteFile(image, file);
    const std::string history = folder.File("history.jsonl");
    std::ofstream(folder.File("leaks.supp")) << kDesktopLibraryLeaks;
    std::vector<std::string> environment = testing::ToolEnvironment(usb.Environment());
    environment.push_back("TARNWICK_HISTORY=" + history);
    environment.push_back("LSAN_OPTIONS=suppressions=" + folder.File("leaks.supp"));

    // The virtual display now and then refuses a new client; the program
    // then exits 1 at once and is started again.
    std::optional<test::ChildProcess> station;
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

    for (std::size_t index = 0; index < kPorts; ++index) {
        if (index != kUnplugged) {
            EXPECT_TRUE(usb.WaitForBytes(index, stream.size(), 30s)) << PortName(index);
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
    for (std::size_t index = 0; index < kPorts; ++index) {
        const std::vector<std::uint8_t> got = usb.Traffic(index).bytes;
        if (index == kUnplugged) {
            ASSERT_LT(got.size(), stream.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), stream.begin())) << PortName(index) << " got other bytes";
        } else {
            EXPECT_TRUE(got == stream) << PortName(index) << " did not get the image exactly";
        }
    }

    // No unit is sending: the window closes without asking, once the run
    // has ended and recorded everything.
    ASSERT_TRUE(AskWindowTitledToClose(kTitle));
    const std::optional<int> status = station->Wait(10s);
    std::ifstream log(folder.File("output.log"));
    ASSERT_TRUE(status.has_value()) << "the window did not close";
    EXPECT_EQ(*status, 0) << log.rdbuf();

    const std::vector<std::uint8_t> recorded = testing::ReadFile(history);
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
    EXPECT_EQ(outcomes, (std::map<std::string, int>{{"complete", 3}, {"dropped", 1}}));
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
