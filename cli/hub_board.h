#pragma once
// What a person at the line sees of a station over a hub on a terminal: a
// table with one line per port, redrawn in place (its device, its unit,
// what it does, its own tally), and below it the tally of the whole run.
// A unit's outcome stays on its port's line, in words and, where the
// terminal has them, in colour, until the next unit starts sending.

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "station/station_report.h"

namespace tarnwick::cli {

// A transfer whose device took nothing for this long says so on its line.
inline constexpr std::chrono::seconds kNoProgressShownAfter{5};

std::string TallyText(const HubTally& tally);

// Where the board is drawn.
struct BoardLook {
    std::size_t columns = 80;
    bool colours = false;
    std::chrono::steady_clock::time_point now{};
};

// The board's lines, header first and the run's tally last, none wider
// than `look.columns` on the screen (colour escapes take no room).
std::vector<std::string> BoardLines(const std::map<std::string, PortView>& views, const HubTally& total,
                                    const BoardLook& look);

// The longest start of `text` that takes at most `columns` on the screen,
// counted in characters and never ending inside one.
std::string_view FitColumns(std::string_view text, std::size_t columns);

// The board on standard output, a terminal that can move its cursor.
class HubBoard {
public:
    explicit HubBoard(bool colours) : colours_(colours) {}

    // Draws the board anew over the one drawn before.
    void Draw(const std::map<std::string, PortView>& views, const HubTally& total,
              std::chrono::steady_clock::time_point now);
    // A line of its own above the board: the board is cleared, the line
    // written, and the board drawn again below it at the next Draw.
    void Print(const std::string& line);

private:
    const bool colours_;
    std::size_t drawnLines_ = 0;
};

}  // namespace tarnwick::cli
