#pragma once
// The history record of one transfer, by every front end alike: two JSON
// objects ("v":1), each on a line of its own, sharing an "id". The first,
// "phase":"began", is appended as soon as the device pipe is open; the
// second, "phase":"ended", whatever the end, with the outcome. A process
// that is killed, or a machine that loses power, so still leaves the began
// line, which `history` shows as interrupted. README lists every field.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/device_link.h"
#include "platform/system.h"
#include "support/json_text.h"

namespace tarnwick {

struct TransferOutcome;
enum class TransferFailure;

inline constexpr int kRecordVersion = 1;

// Which front end sent: "window", "flash", or "station" with the unit's
// number.
struct RecordOrigin {
    std::string frontEnd;
    std::optional<std::uint64_t> unit;
};

// What is known of a transfer before it starts.
struct TransferRecordStart {
    RecordOrigin origin;
    std::string time;  // UTC, ISO 8601 with milliseconds
    std::string imagePath;
    std::uint64_t imageSize = 0;
    std::string imageSha256;  // the whole file's; taken beside the send when empty
    std::string imageKind;
    std::optional<std::string> imageDate;
    LinkIdentity link;          // what carried it: the library, or a USB device
    std::string librarySha256;  // the library's, when the library carried it
};

// Where a transfer's record goes; set on the TransferState by the upgrade
// command when the front end keeps a history.
struct HistoryEntry {
    os::HistoryStore* store = nullptr;
    std::string path;
    std::string id;  // 16 hex digits, the same on both lines
    TransferRecordStart start;
    bool beganLost = false;  // the began line could not be written
};

// A fresh id for a transfer's two lines.
std::string NewRecordId();

// "complete", "stopped", "dropped" (the device went away) or "failed".
std::string_view OutcomeName(const TransferOutcome& outcome);
// The failure's name ("stalled", "header not taken", ...), empty for none.
std::string_view FailureName(TransferFailure failure);

// The outcome's fields as the record and the CLI's end event both give
// them: "outcome", "failure", "sent", "payload", "seconds", "bytes_per_second",
// and "reason" when the outcome has one.
void AddOutcomeFields(JsonObject& object, const TransferOutcome& outcome);

// The two lines, each with its line feed.
std::string BeganLine(const HistoryEntry& entry);
std::string EndedLine(const HistoryEntry& entry, const TransferOutcome& outcome);
// Append them; false when the line was lost.
bool AppendBegan(const HistoryEntry& entry);
bool AppendEnded(const HistoryEntry& entry, const TransferOutcome& outcome);

}  // namespace tarnwick
