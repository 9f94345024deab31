#pragma once
// The transfer history read back from its end: the last transfers, each
// checked field by field before anything of it is shown, in memory that
// does not grow with the file.
//
// A transfer writes a "began" line when the device pipe opens and an
// "ended" line with the same id when it ends; older files hold one whole
// record per transfer, without id or phase. A began line whose end never
// came is a transfer that was cut off (the process killed, the power
// lost): it is shown as "interrupted". An ended line whose began line was
// lost (a full disk) stands on its own. Transfers are ordered by their last
// line in the file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace tarnwick {

// One transfer, every field range- and kind-checked.
struct HistoryTransfer {
    std::string time;
    std::string outcome;  // "complete", "failed", "stopped", "dropped" or "interrupted"
    std::string image;
    std::string imageSha256;
    std::string port;  // the USB port that carried it; empty for the library
    std::string serial;  // the USB device's serial number; empty when it had none
    // Unknown for an interrupted transfer.
    std::optional<std::uint64_t> sent;
    std::optional<std::uint64_t> payload;
    std::optional<double> seconds;
    // The transfer as one line of strict JSON: its record as written, or
    // for an interrupted one its began record with "outcome": "interrupted".
    std::string json;
};

struct HistoryReadLimits {
    std::size_t chunkBytes = std::size_t{64} << 10;
    // A line longer than this is no record; it is skipped unread.
    std::size_t longestLine = std::size_t{1} << 20;
};

struct HistoryTail {
    // Ok; CannotOpen; or ReadError, with what was found before it kept.
    os::FileStatus status = os::FileStatus::CannotOpen;
    std::vector<HistoryTransfer> transfers;  // oldest first
    std::size_t skipped = 0;                 // lines read that are not records
};

// The last `wanted` transfers of the history at `path`, read backwards in
// chunks from the end the file had when the reading began, stopping as soon
// as they are found. A last line still without its line feed is one being
// written, and is left for the next reading.
HistoryTail ReadHistoryTail(os::FileReader& files, const std::string& path, std::size_t wanted,
                            const HistoryReadLimits& limits = {});

}  // namespace tarnwick
