/*
 * Shows transfer progress only when told to. On a terminal it redraws one line with a carriage
 * return. Elsewhere it prints the lines PlainProgress hands out. Finish draws a final line only on
 * a terminal. EndLineInPlace closes any open line.
 */
#include "cli/flash_display.h"

#include <algorithm>
#include <cstdio>


namespace tarnwick::cli {

void ProgressDisplay::Show(std::uint64_t sent, Seconds elapsed) {
    if (!shown_) {
        return;
    }
    if (terminal_) {
        DrawLine(ProgressLine(sent, payload_, elapsed));
    } else if (const auto line = plain_.Next(sent, payload_, elapsed)) {
        std::printf("%s\n", line->c_str());
        std::fflush(stdout);
    }
}

void ProgressDisplay::Finish(std::uint64_t sent, Seconds elapsed) {
    if (shown_ && terminal_) {
        DrawLine(ProgressLine(sent, payload_, elapsed));
        EndLineInPlace();
    }
}

void ProgressDisplay::EndLineInPlace() {
    if (lineOpen_) {
        std::printf("\n");
        std::fflush(stdout);
        lineOpen_ = false;
        drawnWidth_ = 0;
    }
}

void ProgressDisplay::DrawLine(const std::string& line) {
    // Pads to the wider of the new line and the last one drawn. For example, a 25-character line
    // after a 30-character one gets 5 trailing blanks.
    std::printf("\r%-*s", static_cast<int>(std::max(line.size(), drawnWidth_)), line.c_str());
    std::fflush(stdout);
    drawnWidth_ = line.size();
    lineOpen_ = true;
}

}  // namespace tarnwick::cli
