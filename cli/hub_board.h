#pragma once
// What a person at the line sees of a station over a hub on a terminal: one
// line per port, redrawn in place (its unit, what it does, its own tally),
// and below them one line with the tally of the whole run.

#include <cstddef>
#include <map>
#include <string>

#include "cli/hub_run.h"

namespace tarnwick::cli {

// The line of one port.
std::string PortLine(const std::string& port, const PortView& view);
std::string TallyText(const HubTally& tally);

class HubBoard {
public:
    // Draws the board anew over the one drawn before.
    void Draw(const std::map<std::string, PortView>& views, const HubTally& total);
    // A line of its own above the board: the board is cleared, the line
    // written, and the board drawn again below it at the next Draw.
    void Print(const std::string& line);

private:
    std::size_t drawnLines_ = 0;
};

}  // namespace tarnwick::cli
