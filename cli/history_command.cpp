// `tarnwick-cli history [--last N] [--json]`: the most recent transfers from
// the history file, read from its end and never rewritten. A line that is
// not a record is skipped and counted in one warning.

#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/progress_line.h"
#include "transfer/history_reader.h"
#include "platform/system.h"

namespace tarnwick::cli {
namespace {

// Takes whatever follows the last '/' or '\', so a Windows or POSIX path both reduce to the file
// name. A path with no separator is returned whole.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file name may hold control characters; on a terminal they would act.
std::string Printable(std::string text) {
    // Only bytes 0x00–0x1F and 0x7F become '?'. Bytes of 0x80 and up are kept, so UTF-8 names
    // still show.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return text;
}

// Longer serial numbers show their end, where units of a batch differ,
// from the start of a character on.
std::string SerialCell(const std::string& serial) {
    // A serial longer than 12 bytes keeps its last 11 bytes behind a "~". For example,
    // "ABCD-0000-12345" (15 bytes) starts at byte 4 and shows "~-0000-12345". When the cut lands
    // inside a UTF-8 character, its continuation bytes (10xxxxxx) are skipped, so fewer bytes
    // show.
    constexpr std::size_t kColumns = 12;
    if (serial.empty()) {
        return "-";
    }
    if (serial.size() <= kColumns) {
        return serial;
    }
    std::size_t from = serial.size() - (kColumns - 1);
    while (from < serial.size() && (static_cast<unsigned char>(serial[from]) & 0xC0) == 0x80) {
        ++from;
    }
    return "~" + serial.substr(from);
}

// Sizes are below 4 GiB: ten digits at most.
std::string TableRow(const HistoryTransfer& transfer) {
    // The cell stays "-" unless both counts are known. Two 10-digit fields with " of " between
    // them fill exactly the 24-column "bytes sent" column.
    char bytes[64] = "-";
    if (transfer.sent && transfer.payload) {
        std::snprintf(bytes, sizeof bytes, "%10llu of %-10llu", static_cast<unsigned long long>(*transfer.sent),
                      static_cast<unsigned long long>(*transfer.payload));
    }
    const std::string seconds = transfer.seconds ? FormatDuration(Seconds(*transfer.seconds)) : "-";
    char row[512];
    // The widths match the header printed by ShowHistory. The image's SHA-256 is cut to its first
    // 12 characters.
    std::snprintf(row, sizeof row, "%-24s  %-11s  %-10s  %-12s  %-24s  %-12s  %24s  %10s",
                  Printable(transfer.time).c_str(), transfer.outcome.c_str(),
                  transfer.port.empty() ? "-" : Printable(transfer.port).c_str(),
                  Printable(SerialCell(transfer.serial)).c_str(), Printable(BaseName(transfer.image)).c_str(),
                  Printable(transfer.imageSha256.substr(0, 12)).c_str(),
                  bytes, seconds.c_str());
    return row;
}

// A history that cannot be opened is not an error: it says so on stderr and exits 0. A read that
// stopped early, or lines that were skipped, only add warnings, and whatever records were read are
// still printed. JSON mode prints each record's stored JSON text, with no header.
int ShowHistory(std::size_t last, bool json) {
    os::System& system = os::RealSystem();
    const std::string path = system.history.Path();
    const HistoryTail tail = ReadHistoryTail(system.files, path, last);
    if (tail.status == os::FileStatus::CannotOpen) {
        std::fprintf(stderr, "tarnwick-cli history: no history at %s yet, or it cannot be read\n",
                     path.empty() ? "(no place)" : path.c_str());
        return kExitOk;
    }
    if (tail.status != os::FileStatus::Ok) {
        std::fprintf(stderr, "tarnwick-cli history: warning: reading %s stopped early; older transfers are missing\n",
                     path.c_str());
    }
    if (tail.skipped > 0) {
        std::fprintf(stderr, "tarnwick-cli history: warning: %zu line%s of %s %s not a record and skipped\n",
                     tail.skipped, tail.skipped == 1 ? "" : "s", path.c_str(), tail.skipped == 1 ? "is" : "are");
    }
    if (!json) {
        std::printf("%-24s  %-11s  %-10s  %-12s  %-24s  %-12s  %24s  %10s\n", "time (UTC)", "outcome", "port",
                    "serial", "image", "sha256", "bytes sent", "seconds");
    }
    for (const HistoryTransfer& transfer : tail.transfers) {
        std::printf("%s\n", json ? transfer.json.c_str() : TableRow(transfer).c_str());
    }
    return kExitOk;
}

}  // namespace

void AddHistoryCommand(CLI::App& app, int& exitCode) {
    struct Options {
        std::size_t last = 20;
        bool json = false;
    };
    auto options = std::make_shared<Options>();
    CLI::App* history = app.add_subcommand(
        "history", "The most recent transfers, as every front end recorded them ($TARNWICK_HISTORY names the file).");
    // The count is passed to ReadHistoryTail, which reads only that many records back from the
    // end.
    history->add_option("--last", options->last, "how many of the most recent transfers (20)");
    history->add_flag("--json", options->json, "the records themselves, one JSON object per line");
    history->callback([options, &exitCode] { exitCode = ShowHistory(options->last, options->json); });
}

}  // namespace tarnwick::cli
