#include "transfer/history_reader.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "transfer/transfer_record.h"
#include "support/json_value.h"

namespace tarnwick {
namespace {

// The bounds a record's numbers are held to before any is shown. Sizes and
// counts are those of a 32-bit device's flash; a unit number is whatever
// the writer's signed 64 bits hold.
constexpr std::uint64_t kLargestCount = 0xFFFFFFFF;
constexpr std::uint64_t kLargestUnit = 0x7FFFFFFFFFFFFFFF;
constexpr double kLongestSeconds = 10.0 * 366 * 24 * 60 * 60;
// Well above a whole 4 GiB payload in a microsecond, and still exact in a
// double.
constexpr double kFastestBytesPerSecond = 9007199254740992.0;
constexpr std::size_t kIdDigits = 16;

enum class LineKind {
    Whole,  // a record of the whole transfer, written before transfers had two lines
    Began,
    Ended,
};

bool IsString(const JsonValue& value) { return value.kind() == JsonValue::Kind::String; }

bool IsNumberIn(const JsonValue& value, double most) {
    if (value.kind() != JsonValue::Kind::Number) {
        return false;
    }
    const double number = value.AsNumber();
    return std::isfinite(number) && number >= 0 && number <= most;
}

bool IsId(const JsonValue& value) {
    const std::string& id = value.AsString();
    return IsString(value) && id.size() == kIdDigits &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<LineKind> KindOf(const JsonValue& record) {
    if (!record.Has("id") && !record.Has("phase")) {
        return LineKind::Whole;
    }
    const JsonValue& phase = record["phase"];
    if (!IsId(record["id"]) || !IsString(phase)) {
        return std::nullopt;
    }
    if (phase.AsString() == "began") {
        return LineKind::Began;
    }
    if (phase.AsString() == "ended") {
        return LineKind::Ended;
    }
    return std::nullopt;
}

// What every line holds: what the transfer was to send, and from where.
bool StartIsSound(const JsonValue& record) {
    const JsonValue& unit = record["unit"];
    return record["v"].AsUnsignedIn(kRecordVersion) == static_cast<std::uint64_t>(kRecordVersion) &&
           IsString(record["time"]) && IsString(record["image"]) && IsString(record["image_kind"]) &&
           IsString(record["image_sha256"]) && record["image_size"].AsUnsignedIn(kLargestCount) &&
           (unit.kind() == JsonValue::Kind::Null || unit.AsUnsignedIn(kLargestUnit).value_or(0) > 0);
}

// What only a transfer that ended holds.
bool EndIsSound(const JsonValue& record) {
    static const std::unordered_set<std::string> kOutcomes = {"complete", "failed", "stopped", "dropped"};
    const JsonValue& failure = record["failure"];
    const std::optional<std::uint64_t> sent = record["sent"].AsUnsignedIn(kLargestCount);
    const std::optional<std::uint64_t> payload = record["payload"].AsUnsignedIn(kLargestCount);
    return IsString(record["outcome"]) && kOutcomes.count(record["outcome"].AsString()) != 0 &&
           (failure.kind() == JsonValue::Kind::Null || IsString(failure)) && sent && payload && *sent <= *payload &&
           IsNumberIn(record["seconds"], kLongestSeconds) &&
           IsNumberIn(record["bytes_per_second"], kFastestBytesPerSecond);
}

HistoryTransfer StartOf(const JsonValue& record) {
    HistoryTransfer transfer;
    transfer.time = record["time"].AsString();
    transfer.image = record["image"].AsString();
    transfer.imageSha256 = record["image_sha256"].AsString();
    // Records of the library, and those older than the USB link, have no port.
    if (IsString(record["port"])) {
        transfer.port = record["port"].AsString();
    }
    if (IsString(record["serial"])) {
        transfer.serial = record["serial"].AsString();
    }
    return transfer;
}

HistoryTransfer Finished(const JsonValue& record, std::string_view line) {
    HistoryTransfer transfer = StartOf(record);
    transfer.outcome = record["outcome"].AsString();
    transfer.sent = record["sent"].AsUnsigned();
    transfer.payload = record["payload"].AsUnsigned();
    transfer.seconds = record["seconds"].AsNumber();
    transfer.json = line;
    return transfer;
}

// `line` is a strictly parsed object without "outcome": the field goes in
// before its closing brace.
HistoryTransfer Interrupted(const JsonValue& record, std::string_view line) {
    HistoryTransfer transfer = StartOf(record);
    transfer.outcome = "interrupted";
    const std::size_t brace = line.find_last_of('}');
    transfer.json = std::string(line.substr(0, brace)) + ", \"outcome\": \"interrupted\"}";
    return transfer;
}

// Collects transfers from lines given newest first, until it has enough.
class TransferCollector {
public:
    explicit TransferCollector(std::size_t wanted) : wanted_(wanted) {}

    bool Full() const { return newestFirst_.size() >= wanted_; }
    std::size_t skipped() const { return skipped_; }
    void SkipUnread() { ++skipped_; }

    void Take(std::string_view line) {
        if (line.empty()) {
            return;
        }
        const std::optional<JsonValue> record = JsonValue::Parse(std::string(line));
        const std::optional<LineKind> kind =
            record && record->kind() == JsonValue::Kind::Object ? KindOf(*record) : std::nullopt;
        if (!kind || !StartIsSound(*record)) {
            ++skipped_;
            return;
        }
        if (*kind == LineKind::Began) {
            if (record->Has("outcome")) {
                ++skipped_;
            } else if (endedIds_.count((*record)["id"].AsString()) == 0) {
                newestFirst_.push_back(Interrupted(*record, line));
            }
            return;
        }
        if (!EndIsSound(*record)) {
            ++skipped_;
            return;
        }
        if (*kind == LineKind::Ended) {
            endedIds_.insert((*record)["id"].AsString());
        }
        newestFirst_.push_back(Finished(*record, line));
    }

    std::vector<HistoryTransfer> OldestFirst() && {
        std::reverse(newestFirst_.begin(), newestFirst_.end());
        return std::move(newestFirst_);
    }

private:
    std::size_t wanted_;
    std::size_t skipped_ = 0;
    std::vector<HistoryTransfer> newestFirst_;
    // Only those of transfers collected, so as many as are wanted at most.
    std::unordered_set<std::string> endedIds_;
};

// Hands the lines of a file to a collector from the last to the first, read
// chunk by chunk from `end` backwards. What it keeps is one chunk and the
// part of one line that lies after it, never more than a record's bound.
class BackwardLines {
public:
    BackwardLines(TransferCollector& collector, std::size_t longestLine)
        : collector_(collector), longestLine_(longestLine) {}

    // Every line the chunk ends, newest first, then keeps its start: the
    // end of a line that began in an earlier chunk.
    void TakeChunk(std::string_view chunk) {
        std::size_t lineEnd = chunk.size();
        while (!collector_.Full() && lineEnd > 0) {
            const std::size_t feed = chunk.rfind('\n', lineEnd - 1);
            if (feed == std::string_view::npos) {
                break;
            }
            EndLine(chunk.substr(feed + 1, lineEnd - feed - 1));
            lineEnd = feed;
        }
        KeepStart(chunk.substr(0, lineEnd));
    }

    // The file's first line, which no line feed comes before.
    void TakeFileStart() { EndLine({}); }

private:
    void EndLine(std::string_view start) {
        if (torn_) {
            torn_ = false;
        } else if (tooLong_ || start.size() + rest_.size() > longestLine_) {
            collector_.SkipUnread();
        } else if (rest_.empty()) {
            collector_.Take(start);
        } else {
            rest_.insert(0, start);
            collector_.Take(rest_);
        }
        rest_.clear();
        tooLong_ = false;
    }

    void KeepStart(std::string_view bytes) {
        if (tooLong_) {
            return;
        }
        if (bytes.size() + rest_.size() > longestLine_) {
            tooLong_ = true;
            rest_.clear();
            return;
        }
        rest_.insert(0, bytes);
    }

    TransferCollector& collector_;
    std::size_t longestLine_;
    std::string rest_;   // the end of the line being read, whose start lies before
    bool tooLong_ = false;  // that line is already past the bound: its bytes are dropped
    bool torn_ = true;      // the bytes after the file's last line feed, still being written
};

}  // namespace

HistoryTail ReadHistoryTail(os::FileReader& files, const std::string& path, std::size_t wanted,
                            const HistoryReadLimits& limits) {
    HistoryTail tail;
    // Appends after this size are the next reading's.
    const os::FilePrefix opened = files.ReadSlice(path, 0, 0);
    tail.status = opened.status;
    if (opened.status != os::FileStatus::Ok) {
        return tail;
    }
    TransferCollector collector(wanted);
    BackwardLines lines(collector, limits.longestLine);
    const std::size_t chunkBytes = std::max<std::size_t>(limits.chunkBytes, 1);
    std::uint64_t at = opened.fileSize;
    while (at > 0 && !collector.Full()) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(at, chunkBytes));
        at -= count;
        const os::FilePrefix slice = files.ReadSlice(path, at, count);
        if (slice.status != os::FileStatus::Ok || slice.bytes.size() != count) {
            tail.status = os::FileStatus::ReadError;
            break;
        }
        lines.TakeChunk(slice.bytes);
    }
    if (at == 0 && tail.status == os::FileStatus::Ok && !collector.Full()) {
        lines.TakeFileStart();
    }
    tail.skipped = collector.skipped();
    tail.transfers = std::move(collector).OldestFirst();
    return tail;
}

}  // namespace tarnwick
