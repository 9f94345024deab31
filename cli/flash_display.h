#pragma once
// What `tarnwick-cli flash` shows while the worker sends: the progress as
// one line redrawn on a terminal or a line at each quarter elsewhere. The
// worker's reports reach the main thread through transfer/shared_progress.h.

#include <cstdint>
#include <string>

#include "cli/progress_line.h"

namespace tarnwick::cli {

// The progress as the user sees it on standard output.
class ProgressDisplay {
public:
    ProgressDisplay(bool shown, bool terminal, std::uint64_t payload) : shown_(shown), terminal_(terminal), payload_(payload) {}

    // While sending: the redrawn line, or the next quarter's line.
    void Show(std::uint64_t sent, Seconds elapsed);
    // At the end: the redrawn line one last time, left standing.
    void Finish(std::uint64_t sent, Seconds elapsed);
    // Before a message on stderr: the redrawn line is ended, so that the
    // message stands on a line of its own.
    void EndLineInPlace();

private:
    // Redraws the one line in place; blanks cover what a longer line left.
    void DrawLine(const std::string& line);

    const bool shown_;
    const bool terminal_;
    const std::uint64_t payload_;
    PlainProgress plain_;
    std::size_t drawnWidth_ = 0;
    bool lineOpen_ = false;
};

}  // namespace tarnwick::cli
