/*
 * Runs one port of a station in a loop. It waits for a device, sends the prepared image, reports
 * the outcome, waits for removal, then moves to the next unit. This repeats until the shared
 * HubRun or the link ends it. SendPrepared receives the cycle itself. StartTransfer resets the
 * per-transfer fields that Follow, Report and Show then read. Every text line and JSON event goes
 * out through run_.Say. Every state is drawn through run_.Show under the port's name.
 */
#include "cli/port_cycle.h"

#include "cli/device_wait.h"
#include "cli/json_events.h"
#include "cli/progress_line.h"
#include "image/transfer_record.h"

namespace tarnwick::cli {

// link_ is given port_ rather than port, which has already been moved from; members initialize in
// declaration order, so port_ must stay declared before link_.
PortCycle::PortCycle(HubRun& run, const PreparedImage& image, bool keepHistory, os::System& system, os::UsbBus* bus,
                     UsbId id, std::string port)
    : run_(run),
      image_(image),
      keepHistory_(keepHistory),
      system_(system),
      port_(std::move(port)),
      link_(bus, id, port_),
      presence_(link_),
      command_(system.files, link_, &system.history),
      transfer_(system.sleeper, system.clock) {}

// A unit found not there goes back to waiting for attachment without a removal wait or a new
// number; only a sent unit that was then removed moves unit_ on.
void PortCycle::Run() {
    while (WaitFor(true)) {
        const UnitEnd end = SendUnit();
        if (end == UnitEnd::Over) {
            break;
        }
        if (end == UnitEnd::NotThere) {
            continue;
        }
        if (!WaitFor(false)) {
            break;
        }
        ++unit_;
    }
    // Reached by every way out of the loop, so the port's view always ends as Ended.
    Show(PortView::State::Ended);
}

bool PortCycle::WaitFor(bool attached) {
    Show(attached ? PortView::State::Waiting : PortView::State::Removing);
    DeviceWait wait;
    wait.attached = attached;
    wait.pause = [this](std::chrono::milliseconds period) { return run_.Pause(period); };
    wait.announce = [this, attached] {
        Say(attached ? "waiting for a device" : "remove the device",
            WaitingEvent(attached ? "device" : "removal", EventSource(unit_, port_)));
    };
    const WaitEnd end = WaitForDevice(presence_, system_.clock, wait);
    if (end == WaitEnd::LinkUnusable) {
        Say("the USB link cannot be used; this port is left", {}, true);
    }
    // Only Reached continues; an unusable link leaves the port after a notable line, and any other
    // end leaves it silently.
    return end == WaitEnd::Reached;
}

bool PortCycle::DevicePresent() { return presence_.OnTimer(kDeviceTimerId).decision.devicePresent; }

PortCycle::UnitEnd PortCycle::SendUnit() {
    if (!run_.BeginUnit()) {
        return UnitEnd::Over;
    }
    // Cleared so a refusal seen for the previous unit cannot decide this one.
    refusal_.reset();
    const UpgradeRun sent = command_.SendPrepared(*this, image_);
    if (sent.end == UpgradeEnd::Started) {
        const TransferOutcome outcome = Follow();
        const bool complete = outcome.result == TransferResult::Complete;
        // The unit counts as tried; a stop is checked only after the outcome is reported, so a
        // stopped transfer still has its end line.
        run_.EndUnit(true, complete);
        Report(outcome);
        return run_.stoppingTransfers() ? UnitEnd::Over : UnitEnd::Sent;
    }
    // A device that cannot be reached counts as a failed unit with PipeNotOpened and the link's
    // problem as reason, and the cycle then waits for its removal like any sent unit.
    if (sent.end == UpgradeEnd::Refused && refusal_ == Refusal::DeviceUnreachable) {
        TransferOutcome outcome;
        outcome.failure = TransferFailure::PipeNotOpened;
        outcome.payload = image_.facts.payloadSize;
        outcome.reason = link_.problem();
        serial_ = link_.Identity().serial;
        run_.EndUnit(true, false);
        Report(outcome);
        return UnitEnd::Sent;
    }
    // Every other end counts no tried unit; NoDevice goes back to waiting, and anything else
    // leaves the port.
    run_.EndUnit(false, false);
    if (sent.end == UpgradeEnd::Refused && refusal_ == Refusal::NoDevice) {
        return UnitEnd::NotThere;
    }
    if (sent.end == UpgradeEnd::Refused) {
        Say(link_.problem().empty() ? "the device cannot be used; this port is left" : link_.problem(), {}, true);
    }
    return UnitEnd::Over;
}

bool PortCycle::StartTransfer(TransferState state, const ImageFacts& facts) {
    // Reset before the worker starts, so Follow and Show never read the previous unit's counts,
    // times or end.
    payload_ = facts.payloadSize;
    started_ = system_.clock.Now();
    lastSent_ = 0;
    lastProgress_ = started_;
    serial_ = link_.Identity().serial;
    lastEnd_.clear();
    progress_.Reset();
    // A stop already under way is handed to the worker before it starts rather than only at
    // Follow's first check.
    if (run_.stoppingTransfers()) {
        transfer_.RequestStop();
    }
    Say("sending", StartEvent(payload_, EventSource(unit_, port_)));
    Show(PortView::State::Sending);
    return transfer_.Start(std::move(state), progress_);
}

std::optional<RecordOrigin> PortCycle::RecordAs() {
    if (!keepHistory_) {
        return std::nullopt;
    }
    return RecordOrigin{"station", unit_};
}

TransferOutcome PortCycle::Follow() {
    for (;;) {
        // Waits at most one redraw interval for an outcome, and joins the transfer before
        // returning it.
        if (const std::optional<TransferOutcome> outcome = progress_.WaitForEnd(kRedrawInterval)) {
            transfer_.Join();
            return *outcome;
        }
        if (run_.stoppingTransfers()) {
            transfer_.RequestStop();
        }
        const auto now = system_.clock.Now();
        // lastProgress_ moves only when the sent count changes, so the view can show how long the
        // device has taken nothing.
        if (progress_.sent() != lastSent_) {
            lastSent_ = progress_.sent();
            lastProgress_ = now;
        }
        Show(PortView::State::Sending);
        // Progress events are limited to one per redraw interval, while the view is redrawn on
        // every pass.
        if (now - lastProgressEvent_ >= kRedrawInterval) {
            lastProgressEvent_ = now;
            run_.Say({{}, ProgressEvent(progress_.sent(), payload_, EventSource(unit_, port_)), false, std::nullopt});
        }
    }
}

void PortCycle::Report(const TransferOutcome& outcome) {
    lastComplete_ = outcome.result == TransferResult::Complete;
    lastUnit_ = unit_;
    ++(lastComplete_ ? tally_.complete : tally_.failed);
    const std::string_view failure = FailureName(outcome.failure);
    // The kept end names the failure when there is one, else the outcome.
    lastEnd_ = failure.empty() ? OutcomeName(outcome) : failure;
    std::string line = std::string(OutcomeName(outcome));
    if (!failure.empty()) {
        line += " (" + std::string(failure) + ")";
    }
    line += ", sent " + std::to_string(outcome.sent) + " of " +
                       std::to_string(outcome.payload) + " bytes in " + FormatDuration(Seconds(outcome.seconds));
    // The rate is left out at zero seconds to avoid dividing by zero; 2048 bytes in 2 s give "1.0
    // KiB/s".
    if (outcome.seconds > 0) {
        line += " (" + FormatBytes(static_cast<std::uint64_t>(static_cast<double>(outcome.sent) / outcome.seconds)) +
                "/s)";
    }
    if (!outcome.reason.empty()) {
        line += "; " + outcome.reason;
    }
    line += "; port tally: " + std::to_string(tally_.complete) + " complete, " + std::to_string(tally_.failed) +
            " failed";
    // The end event goes out with no text line; the text line travels with the unit event, marked
    // notable, together with whether the unit completed.
    run_.Say({{}, EndEvent(outcome, EventSource(unit_, port_))});
    run_.Say({Line(line), UnitEvent(EventSource(unit_, port_), outcome), true,
              outcome.result == TransferResult::Complete});
}

std::string PortCycle::Line(const std::string& words) const {
    return "port " + port_ + ": unit " + std::to_string(unit_) + ": " + words;
}

void PortCycle::Say(const std::string& words, std::string event, bool notable) {
    run_.Say({Line(words), std::move(event), notable, std::nullopt});
}

void PortCycle::Show(PortView::State state) {
    PortView view;
    view.state = state;
    // A kept outcome is of the unit that ended, not of the one waited for.
    view.unit = lastEnd_.empty() ? unit_ : lastUnit_;
    view.serial = serial_;
    // Only Sending shows a sent count; other states show 0 but keep the payload, times, last end
    // and tally.
    view.sent = state == PortView::State::Sending ? progress_.sent() : 0;
    view.payload = payload_;
    view.seconds = std::chrono::duration<double>(system_.clock.Now() - started_).count();
    view.lastProgress = lastProgress_;
    view.lastEnd = lastEnd_;
    view.lastComplete = lastComplete_;
    view.tally = tally_;
    run_.Show(port_, view);
}

}  // namespace tarnwick::cli
