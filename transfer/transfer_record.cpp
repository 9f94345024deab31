/*
 * Builds the two JSON lines of a transfer's history record and appends them. StartFields gives the
 * fields both lines share, and EndedLine adds the outcome through AddOutcomeFields. AppendBegan
 * and AppendEnded hand each line, line feed included, to the entry's store at its path and pass
 * back the store's result.
 */
#include "transfer/transfer_record.h"

#include <cstdio>
#include <random>

#include "transfer/transfer_worker.h"

namespace tarnwick {
namespace {

// Each optional start field is still written, as null when absent, so both lines carry the same
// keys in the same order.
JsonObject StartFields(const HistoryEntry& entry, std::string_view phase) {
    const TransferRecordStart& start = entry.start;
    JsonObject record;
    record.AddNumber("v", kRecordVersion)
        .Add("id", entry.id)
        .Add("phase", phase)
        .Add("time", start.time)
        .Add("tool", "tarnwick")
        .Add("version", TARNWICK_VERSION)
        .Add("front_end", start.origin.frontEnd);
    if (start.origin.unit) {
        record.AddNumber("unit", static_cast<std::int64_t>(*start.origin.unit));
    } else {
        record.AddNull("unit");
    }
    record.Add("image", start.imagePath)
        .AddNumber("image_size", static_cast<std::int64_t>(start.imageSize))
        .Add("image_sha256", start.imageSha256)
        .Add("image_kind", start.imageKind);
    if (start.imageDate) {
        record.Add("image_date", *start.imageDate);
    } else {
        record.AddNull("image_date");
    }
    // Fields of both links stand in every record, so that a reader finds
    // them in one place; those of the other link are empty.
    record.Add("link", start.link.link.empty() ? "library" : start.link.link)
        .Add("library", start.link.libraryPath)
        .Add("library_sha256", start.librarySha256)
        .Add("usb", start.link.usbId)
        .Add("port", start.link.port);
    if (start.link.serial.empty()) {
        record.AddNull("serial");
    } else {
        record.Add("serial", start.link.serial);
    }
    return record;
}

}  // namespace

std::string NewRecordId() {
    std::random_device source;
    // The first draw is shifted into the high 32 bits and the second is ORed into the low ones.
    // %016llx pads with zeros, so 0xabc prints as 0000000000000abc, which is always 16 digits in a
    // 17-byte buffer.
    const std::uint64_t value = std::uint64_t{source()} << 32 | source();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string_view OutcomeName(const TransferOutcome& outcome) {
    // Failed leaves the switch, so its failure alone chooses the name: PipeBroken gives "dropped",
    // and every other failure gives "failed".
    switch (outcome.result) {
        case TransferResult::Complete:
            return "complete";
        case TransferResult::Stopped:
            return "stopped";
        case TransferResult::Failed:
            break;
    }
    return outcome.failure == TransferFailure::PipeBroken ? "dropped" : "failed";
}

// None, and any value outside the listed ones, give an empty view; AddOutcomeFields writes null
// rather than this for None.
std::string_view FailureName(TransferFailure failure) {
    switch (failure) {
        case TransferFailure::None:
            return "";
        case TransferFailure::ImageTooSmall:
            return "image too small";
        case TransferFailure::HeaderNotTaken:
            return "header not taken";
        case TransferFailure::PieceNotTaken:
            return "piece not taken";
        case TransferFailure::Stalled:
            return "stalled";
        case TransferFailure::PipeBroken:
            return "device went away";
        case TransferFailure::WriteStuck:
            return "write could not be ended";
        case TransferFailure::NoWriter:
            return "no writer";
        case TransferFailure::PipeNotOpened:
            return "pipe not opened";
    }
    return "";
}

void AddOutcomeFields(JsonObject& fields, const TransferOutcome& outcome) {
    // Milliseconds are all a record needs.
    char secondsText[32];
    // With %.3f, 12.3456 s is written as 12.346, and AddRaw puts that text in unquoted.
    std::snprintf(secondsText, sizeof secondsText, "%.3f", outcome.seconds);
    fields.Add("outcome", OutcomeName(outcome));
    if (outcome.failure != TransferFailure::None) {
        fields.Add("failure", FailureName(outcome.failure));
    } else {
        fields.AddNull("failure");
    }
    // The rate is sent over seconds, truncated: 3,000,000 bytes in 2.5 s gives 1200000. Zero
    // seconds gives 0 rather than a division by zero.
    fields.AddNumber("sent", static_cast<std::int64_t>(outcome.sent))
        .AddNumber("payload", static_cast<std::int64_t>(outcome.payload))
        .AddRaw("seconds", secondsText)
        .AddNumber("bytes_per_second", outcome.seconds > 0 ? static_cast<std::int64_t>(
                                                                 static_cast<double>(outcome.sent) / outcome.seconds)
                                                           : 0);
    // Only when the link said why the pipe would not open.
    if (!outcome.reason.empty()) {
        fields.Add("reason", outcome.reason);
    }
}

// Each line repeats the shared fields, so it can be read alone.
std::string BeganLine(const HistoryEntry& entry) { return StartFields(entry, "began").Text() + "\n"; }

std::string EndedLine(const HistoryEntry& entry, const TransferOutcome& outcome) {
    JsonObject record = StartFields(entry, "ended");
    AddOutcomeFields(record, outcome);
    return record.Text() + "\n";
}

bool AppendBegan(const HistoryEntry& entry) { return entry.store->Append(entry.path, BeganLine(entry)); }

bool AppendEnded(const HistoryEntry& entry, const TransferOutcome& outcome) {
    return entry.store->Append(entry.path, EndedLine(entry, outcome));
}

}  // namespace tarnwick
