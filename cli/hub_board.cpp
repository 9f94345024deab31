/*
 * Builds the lines of a per-port table and paints them in place on a terminal with ANSI cursor
 * escapes. BoardLines turns each PortView into a Row of text cells and widens every column to its
 * widest cell over the header and all ports. RowLine then pads each row, cuts it to the screen
 * width with FitColumns, and only after that wraps the last unit's outcome in colour escapes.
 * HubBoard keeps the count of lines it last drew: Draw moves the cursor up that many lines and
 * rewrites them. Print erases the board, writes its own line and resets the count, so the next
 * Draw starts below that line.
 */
#include "cli/hub_board.h"

#include <algorithm>
#include <cstdio>

#include "cli/progress_line.h"
#include "transfer/transfer_worker.h"
#include "platform/console.h"

namespace tarnwick::cli {
namespace {

// Colour escapes placed around an outcome; kPlain resets the attributes so the rest of the line
// keeps the terminal's colour.
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kPlain = "\x1b[0m";
constexpr std::string_view kGap = "  ";
// Longer serial numbers show their end, where units of a batch differ.
constexpr std::size_t kSerialColumns = 12;

// Words from a device or the system, in plain ASCII: a control character
// would act on the terminal, and each byte takes one column.
std::string Printable(std::string text) {
    for (char& c : text) {
        // Every byte of a multi-byte UTF-8 character is above 0x7E, so each such byte becomes its
        // own '?'.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            c = '?';
        }
    }
    return text;
}

std::string SerialCell(const std::string& serial) {
    // An unknown serial shows "-", so the cell is never blank.
    if (serial.empty()) {
        return "-";
    }
    std::string printable = Printable(serial);
    if (printable.size() > kSerialColumns) {
        // A 20-character serial becomes "~" plus its last 11 characters, which is exactly
        // kSerialColumns (12) columns.
        printable = "~" + printable.substr(printable.size() - (kSerialColumns - 1));
    }
    return printable;
}

// What a port does; its first `outcomeLength` bytes tell how the last unit
// ended, which is what colour marks.
struct StateCell {
    std::string words;
    std::size_t outcomeLength = 0;
    bool complete = false;
};

std::string SendingWords(const PortView& view, std::chrono::steady_clock::time_point now) {
    char percent[16];
    // The value is right-aligned in three places, so 7 gives "  7%" and the cell keeps its width
    // as it grows.
    std::snprintf(percent, sizeof percent, "%3d%%", ProgressPosition(view.sent, view.payload));
    std::string words = "sending " + std::string(percent);
    const auto quiet = view.noProgressFor(now);
    // Once the device has been quiet for kNoProgressShownAfter, the silence replaces the rate;
    // duration_cast truncates, so 7.9 s reads "no progress for 7 s".
    if (quiet >= kNoProgressShownAfter) {
        words += "  no progress for " +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(quiet).count()) + " s";
    } else if (view.seconds > 0) {
        words += "  " + FormatBytes(static_cast<std::uint64_t>(view.rate())) + "/s";
    }
    return words;
}

StateCell StateOf(const PortView& view, std::chrono::steady_clock::time_point now) {
    StateCell cell;
    std::string next;
    // A sending port carries no outcome: any earlier outcome is dropped here, so its state cell is
    // never coloured.
    switch (view.state) {
        case PortView::State::Sending:
            cell.words = SendingWords(view, now);
            return cell;
        case PortView::State::Waiting:
            // Waiting with no kept outcome means no unit on this port has ended yet.
            next = view.lastEnd.empty() ? "waiting for a device" : "attach next";
            break;
        case PortView::State::Removing:
            next = "remove it";
            break;
        case PortView::State::Ended:
            next = "done";
            break;
    }
    if (view.lastEnd.empty()) {
        cell.words = next;
        return cell;
    }
    cell.words = std::string(view.lastComplete ? "OK (" : "FAILED (") + view.lastEnd + ")";
    // The outcome length is taken before "; next" is added, so colour marks only the outcome: "OK
    // (complete)" gives 13.
    cell.outcomeLength = cell.words.size();
    cell.complete = view.lastComplete;
    cell.words += "; " + next;
    return cell;
}

struct Row {
    std::string port;
    std::string serial;
    std::string unit;
    StateCell state;
    std::string complete;
    std::string failed;
};

// Each field is the largest byte length of its column over all rows; for ASCII text a byte is one
// column.
struct Widths {
    std::size_t port = 0, serial = 0, unit = 0, state = 0, complete = 0, failed = 0;

    void Take(const Row& row) {
        port = std::max(port, row.port.size());
        serial = std::max(serial, row.serial.size());
        unit = std::max(unit, row.unit.size());
        state = std::max(state, row.state.words.size());
        complete = std::max(complete, row.complete.size());
        failed = std::max(failed, row.failed.size());
    }
};

// The width comes from Widths over these same rows, so it is never smaller than the text.
std::string Left(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }
std::string Right(const std::string& text, std::size_t width) { return std::string(width - text.size(), ' ') + text; }

// The row cut to the screen, then its outcome coloured: escapes added after
// the cut take no column and are never cut apart.
std::string RowLine(const Row& row, const Widths& widths, const BoardLook& look) {
    const std::string before = Left(row.port, widths.port) + std::string(kGap) + Left(row.serial, widths.serial) +
                               std::string(kGap) + Right(row.unit, widths.unit) + std::string(kGap);
    const std::string whole = before + Left(row.state.words, widths.state) + std::string(kGap) +
                              Right(row.complete, widths.complete) + std::string(kGap) +
                              Right(row.failed, widths.failed);
    // The cut happens before any escape is added, so escapes take no column and are never cut
    // apart.
    std::string line(FitColumns(whole, look.columns));
    // A line uncoloured by choice, without an outcome, or cut before its state cell is returned as
    // it is.
    if (!look.colours || row.state.outcomeLength == 0 || line.size() <= before.size()) {
        return line;
    }
    // If the cut fell inside the outcome, the reset goes at the line's end.
    const std::size_t outcomeEnd = std::min(line.size(), before.size() + row.state.outcomeLength);
    // The reset is inserted first, at the later position, so inserting the colour earlier in the
    // line does not shift where the reset belongs.
    line.insert(outcomeEnd, kPlain);
    line.insert(before.size(), row.state.complete ? kGreen : kRed);
    return line;
}

}  // namespace

std::string TallyText(const HubTally& tally) {
    return std::to_string(tally.complete) + " complete, " + std::to_string(tally.failed) + " failed";
}

std::string_view FitColumns(std::string_view text, std::size_t columns) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // UTF-8 continuation bytes (10xxxxxx) add no character. With columns 3, "abcd" stops at
        // index 3 and returns "abc": the cut always lands before a lead byte. Characters are
        // counted, not display widths.
        const bool continues = (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
        if (!continues && ++characters > columns) {
            return text.substr(0, at);
        }
    }
    return text;
}

std::vector<std::string> BoardLines(const std::map<std::string, PortView>& views, const HubTally& total,
                                    const BoardLook& look) {
    std::vector<Row> rows;
    // The header row has an empty outcome, so it is never coloured, yet it still counts toward the
    // column widths.
    rows.push_back({"port", "serial", "unit", {"state"}, "ok", "failed"});
    // std::map iterates in key order, so rows are sorted by port name.
    for (const auto& [port, view] : views) {
        rows.push_back({Printable(port), SerialCell(view.serial), std::to_string(view.unit), StateOf(view, look.now),
                        std::to_string(view.tally.complete), std::to_string(view.tally.failed)});
    }
    Widths widths;
    for (const Row& row : rows) {
        widths.Take(row);
    }
    std::vector<std::string> lines;
    for (const Row& row : rows) {
        lines.push_back(RowLine(row, widths, look));
    }
    // The tally line is cut to the screen but not padded.
    lines.emplace_back(FitColumns("tally: " + TallyText(total), look.columns));
    return lines;
}

// Back to the board's first line, then each line cleared and written.
void HubBoard::Draw(const std::map<std::string, PortView>& views, const HubTally& total,
                    std::chrono::steady_clock::time_point now) {
    // The column count is read on every Draw, so a resized terminal is followed.
    const std::vector<std::string> lines = BoardLines(views, total, {os::OutputColumns(), colours_, now});
    if (drawnLines_ > 0) {
        // After the last "\n" the cursor sits below the board, so moving up drawnLines_ lines
        // lands on its first line.
        std::printf("\x1b[%zuA", drawnLines_);
    }
    for (const std::string& line : lines) {
        // "\r" returns to column 0 and "2K" erases the whole line, so a shorter line leaves
        // nothing of the old one behind.
        std::printf("\r\x1b[2K%s\n", line.c_str());
    }
    std::fflush(stdout);
    drawnLines_ = lines.size();
}

void HubBoard::Print(const std::string& line) {
    if (drawnLines_ > 0) {
        // After moving up, "J" clears from the cursor to the end of the screen, removing the whole
        // board. The count is reset so the next Draw does not climb over the printed line.
        std::printf("\x1b[%zuA\r\x1b[J", drawnLines_);
        drawnLines_ = 0;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace tarnwick::cli
