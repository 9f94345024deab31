// The board of a station over a hub, as a person at the bench reads it in
// 80 columns: four ports in one state at a time, with values as a day at
// the bench gives them and with the widest there can be. Every line fits,
// the state is said in words, and colour marks only a kept outcome and is
// always ended; the terminal's NO_COLOR and TERM=dumb turn colour off.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "cli/hub_board.h"
#include "platform/console.h"

namespace tarnwick::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// One hour past the clock's zero, so kNow minus the longest quiet spell of 12.4 s is still a time
// after time_point{}.
const Clock::time_point kNow = Clock::time_point{} + 1h;
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kPlain = "\x1b[0m";

// Removes only colour sequences (ESC, '[', digits or ';', then 'm'). Any other escape stays, so
// the per-line check can find it.
std::string WithoutColour(const std::string& line) {
    return std::regex_replace(line, std::regex("\x1b\\[[0-9;]*m"), "");
}

// Characters on the screen: every byte but UTF-8 continuation bytes.
std::size_t ScreenColumns(const std::string& line) {
    // Counts every byte that is not of the form 10xxxxxx, so "€" (three bytes) counts as one
    // column. Each character is taken to be one column wide.
    std::size_t columns = 0;
    for (const char c : WithoutColour(line)) {
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return columns;
}

// One state of the board: what every port shows, plus the words and colour each port line must
// carry.
struct StateCase {
    std::string name;
    PortView::State state;
    std::string lastEnd = {};  // empty: no unit ended yet
    bool lastComplete = false;
    Clock::duration quiet = 100ms;  // since the device last took bytes
    std::vector<std::string> words;
    std::string_view colour = {};  // of the kept outcome; empty for none
};

// Lets gtest print a case by its name.
std::ostream& operator<<(std::ostream& out, const StateCase& state) { return out << state.name; }

// Four ports in one state, each having sent 300000 of 600000 bytes in 0.5 s, which the board shows
// as 50% and 600000 / 1024 = 585.9 KiB/s. The widest values use the largest 64-bit unit, a serial
// that holds a non-colour escape and runs past forty characters, the largest 32-bit tallies, and
// long port names.
std::map<std::string, PortView> FourPorts(const StateCase& state, bool widest) {
    std::map<std::string, PortView> views;
    for (int index = 1; index <= 4; ++index) {
        PortView view;
        view.state = state.state;
        view.lastEnd = state.lastEnd;
        view.lastComplete = state.lastComplete;
        view.lastProgress = kNow - state.quiet;
        view.payload = 600'000;
        view.sent = 300'000;
        view.seconds = 0.5;
        view.unit = widest ? 18'446'744'073'709'551'615u : 12;
        view.serial = widest ? "\x1b[2J serial numbers of forty characters and more" : "SN26-0004711";
        view.tally = widest ? HubTally{4'294'967'295u, 4'294'967'295u} : HubTally{11, 2};
        // The map orders keys as strings, and the suffixes 1 to 4 keep the ports in order.
        views[(widest ? "3-10.4.3.2.1.7." : "1-4.") + std::to_string(index)] = view;
    }
    return views;
}

class HubBoardIn80Columns : public ::testing::TestWithParam<StateCase> {};

TEST_P(HubBoardIn80Columns, EveryLineFitsAndSaysTheStateInWordsAndColour) {
    const StateCase& state = GetParam();
    for (const bool widest : {false, true}) {
        for (const bool colours : {false, true}) {
            SCOPED_TRACE((widest ? "widest values, " : "values of a day at the bench, ") +
                         std::string(colours ? "colour" : "no colour"));
            // Six lines: a heading, the four ports in map order, and the hub tally of 44 complete
            // and 8 failed.
            const std::vector<std::string> lines =
                BoardLines(FourPorts(state, widest), {44, 8}, {80, colours, kNow});
            ASSERT_EQ(lines.size(), 6u);
            for (const std::string& line : lines) {
                EXPECT_LE(ScreenColumns(line), 80u) << line;
                // A non-colour escape, such as the one in the widest serial, must not reach the
                // terminal.
                EXPECT_EQ(WithoutColour(line).find('\x1b'), std::string::npos) << "an escape that is not a colour";
            }
            for (std::size_t port = 1; port <= 4; ++port) {
                const std::string& line = lines[port];
                // Colour appears only when it is on and the state has a kept outcome; otherwise a
                // port line must hold no escape at all.
                const bool coloured = colours && !state.colour.empty();
                EXPECT_EQ(line.find(coloured ? state.colour : "\x1b") != std::string::npos, coloured) << line;
                if (coloured) {
                    // The reset must come after the colour starts, so the rest of the terminal is
                    // not left coloured.
                    EXPECT_NE(line.find(kPlain, line.find(state.colour)), std::string::npos)
                        << "the colour is never ended: " << line;
                }
                if (!widest) {
                    for (const std::string& words : state.words) {
                        EXPECT_THAT(WithoutColour(line), HasSubstr(words));
                    }
                    EXPECT_THAT(line, HasSubstr("SN26-0004711"));
                    // The port's own tally, 11 and 2 from HubTally{11, 2}, ends the line in its
                    // columns.
                    EXPECT_THAT(line, testing::EndsWith("11       2"));
                }
            }
            // The tally line carries no colour, even with colour on.
            EXPECT_EQ(lines.back(), "tally: 44 complete, 8 failed");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, HubBoardIn80Columns,
    ::testing::Values(
        StateCase{.name = "Waiting", .state = PortView::State::Waiting, .words = {"waiting for a device"}},
        StateCase{.name = "Sending", .state = PortView::State::Sending, .words = {"sending  50%", "585.9 KiB/s"}},
        StateCase{.name = "NoProgress",
                  .state = PortView::State::Sending,
                  .quiet = 12s + 400ms,
                  .words = {"sending  50%", "no progress for 12 s"}},
        StateCase{.name = "CompleteKept",
                  .state = PortView::State::Waiting,
                  .lastEnd = "complete",
                  .lastComplete = true,
                  .words = {"OK (complete); attach next"},
                  .colour = kGreen},
        StateCase{.name = "FailedKept",
                  .state = PortView::State::Waiting,
                  .lastEnd = "device went away",
                  .words = {"FAILED (device went away); attach next"},
                  .colour = kRed},
        StateCase{.name = "Removing",
                  .state = PortView::State::Removing,
                  .lastEnd = "stalled",
                  .words = {"FAILED (stalled); remove it"},
                  .colour = kRed},
        StateCase{.name = "Ended",
                  .state = PortView::State::Ended,
                  .lastEnd = "complete",
                  .lastComplete = true,
                  .words = {"OK (complete); done"},
                  .colour = kGreen}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; });

// "port " is five columns and each "€" is one column of three bytes, so a width of six keeps one
// "€" whole; text that already fits comes back unchanged.
TEST(HubBoardCut, NeverEndsInsideACharacter) {
    EXPECT_EQ(FitColumns("port \xE2\x82\xAC\xE2\x82\xAC", 6), "port \xE2\x82\xAC");
    EXPECT_EQ(FitColumns("port", 80), "port");
}

// NO_COLOR set to anything turns colour off; TERM=dumb also the redrawing.
TEST(OutputTerminal, NoColourAndDumbTerminalsAreHonoured) {
    // The abilities expected for one TERM and NO_COLOR setting.
    struct Setting {
        const char* term;
        const char* noColour;  // null: unset
        bool redraws;
        bool colours;
    };
    // An empty NO_COLOR leaves colour on, as unset does. A non-empty one turns colour off but
    // keeps redrawing. TERM=dumb turns off both.
    for (const Setting& setting : {Setting{"xterm-256color", nullptr, true, true},
                                   Setting{"xterm-256color", "", true, true},
                                   Setting{"xterm-256color", "1", true, false},
                                   Setting{"dumb", nullptr, false, false}}) {
        ::setenv("TERM", setting.term, 1);
        if (setting.noColour != nullptr) {
            ::setenv("NO_COLOR", setting.noColour, 1);
        } else {
            ::unsetenv("NO_COLOR");
        }
        // The abilities are read from the process environment, so each setting is applied before
        // this call.
        const os::OutputTerminal terminal = os::OutputTerminalAbilities();
        EXPECT_EQ(terminal.redraws, setting.redraws) << setting.term;
        EXPECT_EQ(terminal.colours, setting.colours) << (setting.noColour ? setting.noColour : "(unset)");
    }
}

}  // namespace
}  // namespace tarnwick::cli
