/*
 * Builds the JSON text of each event a command prints. Every function starts from Event, so each
 * object carries an "event" field naming it, then adds its own fields and returns the object's
 * text. AddSource is shared by the events of one unit. An event with no unit or port set carries
 * neither key. ImageEvent and ErrorEvent instead write explicit nulls for fields they lack, so
 * those keys are always present.
 */
#include "cli/json_events.h"

#include "image/image_header.h"
#include "transfer/transfer_record.h"
#include "support/json_text.h"

namespace tarnwick::cli {
namespace {

JsonObject Event(std::string_view name) {
    JsonObject event;
    event.Add("event", name);
    return event;
}

// An absent unit or port adds no key at all, not a null, unlike the date and sha256 fields of
// ImageEvent.
void AddSource(JsonObject& event, const EventSource& source) {
    if (source.unit) {
        event.AddNumber("unit", static_cast<std::int64_t>(*source.unit));
    }
    if (source.port) {
        event.Add("port", *source.port);
    }
}

}  // namespace

std::string ImageEvent(const ImageFacts& facts, const std::optional<ImageStatus>& status, const std::string& sha256) {
    JsonObject event = Event("image");
    event.Add("path", facts.path)
        .AddNumber("size", static_cast<std::int64_t>(facts.fileSize))
        .AddNumber("payload", static_cast<std::int64_t>(facts.payloadSize))
        .Add("kind", FlashTypeName(facts.header.flashType));
    // A date is written only when a status exists and says it has one; both a missing status and a
    // status without a date give null.
    if (status && status->withDate) {
        event.Add("date", DateText(*status));
    } else {
        event.AddNull("date");
    }
    // An empty hash becomes null, never an empty string, so a reader needs to test for null alone.
    if (sha256.empty()) {
        event.AddNull("sha256");
    } else {
        event.Add("sha256", sha256);
    }
    return event.Text();
}

std::string WaitingEvent(std::string_view what, const EventSource& source) {
    JsonObject event = Event("waiting");
    event.Add("for", what);
    AddSource(event, source);
    return event.Text();
}

std::string StartEvent(std::uint64_t payload, const EventSource& source) {
    JsonObject event = Event("start");
    event.AddNumber("payload", static_cast<std::int64_t>(payload));
    AddSource(event, source);
    return event.Text();
}

// The percent comes from ProgressPosition of the same two counts written beside it, so the three
// fields of one event always agree.
std::string ProgressEvent(std::uint64_t sent, std::uint64_t payload, const EventSource& source) {
    JsonObject event = Event("progress");
    AddSource(event, source);
    event.AddNumber("sent", static_cast<std::int64_t>(sent))
        .AddNumber("payload", static_cast<std::int64_t>(payload))
        .AddNumber("percent", ProgressPosition(sent, payload));
    return event.Text();
}

std::string EndEvent(const TransferOutcome& outcome, const EventSource& source) {
    JsonObject event = Event("end");
    AddSource(event, source);
    event.Add("payload_sha256", outcome.payloadSha256);
    // End and unit events share the outcome fields through AddOutcomeFields; only the end event
    // also carries the payload hash.
    AddOutcomeFields(event, outcome);
    return event.Text();
}

std::string UnitEvent(const EventSource& source, const TransferOutcome& outcome) {
    JsonObject event = Event("unit");
    AddSource(event, source);
    AddOutcomeFields(event, outcome);
    return event.Text();
}

std::string TallyEvent(std::uint64_t complete, std::uint64_t failed) {
    JsonObject event = Event("tally");
    event.AddNumber("complete", static_cast<std::int64_t>(complete))
        .AddNumber("failed", static_cast<std::int64_t>(failed));
    return event.Text();
}

// A command with no text key for this error gets a null key, so every error event has the same
// three fields after its name.
std::string ErrorEvent(int status, std::optional<std::string_view> key, const std::string& message) {
    JsonObject event = Event("error");
    event.AddNumber("status", status);
    if (key) {
        event.Add("key", *key);
    } else {
        event.AddNull("key");
    }
    event.Add("message", message);
    return event.Text();
}

}  // namespace tarnwick::cli
