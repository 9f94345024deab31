#include "cli/hub_board.h"

#include <cstdio>

#include "cli/progress_line.h"
#include "image/transfer_worker.h"

namespace tarnwick::cli {

std::string TallyText(const HubTally& tally) {
    return std::to_string(tally.complete) + " complete, " + std::to_string(tally.failed) + " failed";
}

std::string PortLine(const std::string& port, const PortView& view) {
    std::string doing;
    switch (view.state) {
        case PortView::State::Waiting:
            doing = "waiting for a device";
            break;
        case PortView::State::Sending:
            doing = "sending " + std::to_string(ProgressPosition(view.sent, view.payload)) + "%";
            if (view.seconds > 0) {
                doing += " (" + FormatBytes(static_cast<std::uint64_t>(static_cast<double>(view.sent) / view.seconds)) +
                         "/s)";
            }
            break;
        case PortView::State::Removing:
            doing = view.lastEnd + "; remove the device";
            break;
        case PortView::State::Ended:
            doing = view.lastEnd.empty() ? "done" : "done; last " + view.lastEnd;
            break;
    }
    char line[256];
    std::snprintf(line, sizeof line, "port %-10s unit %-4llu %-48s tally: %s", port.c_str(),
                  static_cast<unsigned long long>(view.unit), doing.c_str(), TallyText(view.tally).c_str());
    return line;
}

// Back to the board's first line, then each line cleared and written.
void HubBoard::Draw(const std::map<std::string, PortView>& views, const HubTally& total) {
    if (drawnLines_ > 0) {
        std::printf("\x1b[%zuA", drawnLines_);
    }
    for (const auto& [port, view] : views) {
        std::printf("\r\x1b[2K%s\n", PortLine(port, view).c_str());
    }
    std::printf("\r\x1b[2Ktally: %s\n", TallyText(total).c_str());
    std::fflush(stdout);
    drawnLines_ = views.size() + 1;
}

void HubBoard::Print(const std::string& line) {
    if (drawnLines_ > 0) {
        std::printf("\x1b[%zuA\r\x1b[J", drawnLines_);
        drawnLines_ = 0;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace tarnwick::cli
