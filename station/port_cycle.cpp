/*
 * Runs one port's unit loop. It waits for a device, takes a place from the shared HubRun, and
 * sends the image through UpgradeCommand, with this object as its front end. It then follows the
 * transfer to its end, reports it, and waits for the device's removal. SendPrepared calls back
 * into the private seam methods: Refuse keeps the reason in refusal_, and StartTransfer starts the
 * transfer thread that feeds progress_. Each state change reaches the run as a PortView through
 * Show.
 */
#include "station/port_cycle.h"

#include "device/device_wait.h"
#include "station/station_run.h"
#include "transfer/transfer_record.h"

namespace tarnwick {

PortCycle::PortCycle(HubRun& run, const PreparedImage& image, const StationSetup& setup, os::System& system,
                     std::string port)
    : run_(run),
      image_(image),
      setup_(setup),
      system_(system),
      port_(std::move(port)),
      link_(MakeCradleLink(setup, system, port_)),
      presence_(*link_),
      command_(system.files, *link_, &system.history),
      transfer_(system.sleeper, system.clock) {}

void PortCycle::Run() {
    // unit_ advances only after the device sent to is gone, so a device that stays attached keeps
    // the loop in WaitFor(false).
    while (WaitFor(true)) {
        const UnitEnd end = SendUnit();
        if (end == UnitEnd::Over) {
            break;
        }
        if (end == UnitEnd::NotThere) {
            // The device left before its pipe opened, so one is waited for again under the same
            // unit number.
            continue;
        }
        if (!WaitFor(false)) {
            break;
        }
        ++unit_;
    }
    Show(PortView::State::Ended);
}

bool PortCycle::WaitFor(bool attached) {
    Show(attached ? PortView::State::Waiting : PortView::State::Removing);
    DeviceWait wait;
    wait.attached = attached;
    // HubRun::Pause ends the wait early once arming stops.
    wait.pause = [this](std::chrono::milliseconds period) { return run_.Pause(period); };
    wait.announce = [this, attached] {
        run_.Report(Event(attached ? StationEvent::Kind::WaitingForDevice : StationEvent::Kind::WaitingForRemoval));
    };
    const WaitEnd end = WaitForDevice(presence_, system_.clock, wait);
    if (end == WaitEnd::LinkUnusable) {
        run_.Report(Event(StationEvent::Kind::LinkUnusable));
    }
    return end == WaitEnd::Reached;
}

bool PortCycle::DevicePresent() { return presence_.OnTimer(kDeviceTimerId).decision.devicePresent; }

PortCycle::UnitEnd PortCycle::SendUnit() {
    if (!run_.BeginUnit()) {
        return UnitEnd::Over;
    }
    // Cleared so that an earlier unit's refusal is not read as this one's.
    refusal_.reset();
    const UpgradeRun sent = command_.SendPrepared(*this, image_);
    if (sent.end == UpgradeEnd::Started) {
        const TransferOutcome outcome = Follow();
        const bool complete = outcome.result == TransferResult::Complete;
        run_.EndUnit(true, complete);
        ReportEnd(outcome);
        // Once transfers are being stopped, this port's cycle ends after the transfer it followed.
        return run_.stoppingTransfers() ? UnitEnd::Over : UnitEnd::Sent;
    }
    // An unreachable device counts as a sent, failed unit with a PipeNotOpened outcome, so the
    // cycle next waits for its removal.
    if (sent.end == UpgradeEnd::Refused && refusal_ == Refusal::DeviceUnreachable) {
        TransferOutcome outcome;
        outcome.failure = TransferFailure::PipeNotOpened;
        outcome.payload = image_.facts.payloadSize;
        outcome.reason = link_->problem();
        serial_ = link_->Identity().serial;
        run_.EndUnit(true, false);
        ReportEnd(outcome);
        return UnitEnd::Sent;
    }
    // Any other end gives the place back without counting it.
    run_.EndUnit(false, false);
    if (sent.end == UpgradeEnd::Refused && refusal_ == Refusal::NoDevice) {
        return UnitEnd::NotThere;
    }
    if (sent.end == UpgradeEnd::Refused) {
        StationEvent unusable = Event(StationEvent::Kind::DeviceUnusable);
        unusable.problem = link_->problem();
        run_.Report(std::move(unusable));
    }
    return UnitEnd::Over;
}

bool PortCycle::StartTransfer(TransferState state, const ImageFacts& facts) {
    payload_ = facts.payloadSize;
    started_ = system_.clock.Now();
    lastSent_ = 0;
    lastProgress_ = started_;
    serial_ = link_->Identity().serial;
    lastEnd_.clear();
    progress_.Reset();
    // A stop asked for before the transfer starts is passed on at once.
    if (run_.stoppingTransfers()) {
        transfer_.RequestStop();
    }
    run_.Report(Event(StationEvent::Kind::UnitStarted));
    Show(PortView::State::Sending);
    return transfer_.Start(std::move(state), progress_);
}

std::optional<RecordOrigin> PortCycle::RecordAs() {
    if (!setup_.keepHistory) {
        return std::nullopt;
    }
    return RecordOrigin{setup_.frontEnd, unit_};
}

TransferOutcome PortCycle::Follow() {
    for (;;) {
        // WaitForEnd yields an outcome once the transfer has ended, and the thread is joined
        // before that outcome is returned.
        if (const std::optional<TransferOutcome> outcome = progress_.WaitForEnd(kPortReportInterval)) {
            transfer_.Join();
            return *outcome;
        }
        if (run_.stoppingTransfers()) {
            transfer_.RequestStop();
        }
        const auto now = system_.clock.Now();
        // lastProgress_ moves only when the byte count changes, so a stalled device shows a
        // growing noProgressFor.
        if (progress_.sent() != lastSent_) {
            lastSent_ = progress_.sent();
            lastProgress_ = now;
        }
        Show(PortView::State::Sending);
        if (now - lastProgressEvent_ >= kPortReportInterval) {
            lastProgressEvent_ = now;
            StationEvent progress = Event(StationEvent::Kind::UnitProgress);
            progress.sent = progress_.sent();
            run_.Report(std::move(progress));
        }
    }
}

void PortCycle::ReportEnd(const TransferOutcome& outcome) {
    lastComplete_ = outcome.result == TransferResult::Complete;
    lastUnit_ = unit_;
    ++(lastComplete_ ? tally_.complete : tally_.failed);
    const std::string_view failure = FailureName(outcome.failure);
    // A named failure is shown in preference to the outcome's name.
    lastEnd_ = failure.empty() ? OutcomeName(outcome) : failure;
    StationEvent ended = Event(StationEvent::Kind::UnitEnded);
    ended.outcome = outcome;
    ended.portTally = tally_;
    run_.Report(std::move(ended));
}

StationEvent PortCycle::Event(StationEvent::Kind kind) const {
    StationEvent event;
    event.kind = kind;
    event.port = port_;
    event.unit = unit_;
    event.payload = payload_;
    event.serial = serial_;
    return event;
}

void PortCycle::Show(PortView::State state) {
    PortView view;
    view.state = state;
    // A kept outcome is of the unit that ended, not of the one waited for.
    view.unit = lastEnd_.empty() ? unit_ : lastUnit_;
    view.serial = serial_;
    // Other states show 0 bytes sent.
    view.sent = state == PortView::State::Sending ? progress_.sent() : 0;
    view.payload = payload_;
    view.seconds = std::chrono::duration<double>(system_.clock.Now() - started_).count();
    view.lastProgress = lastProgress_;
    view.lastEnd = lastEnd_;
    view.lastComplete = lastComplete_;
    view.tally = tally_;
    run_.Show(port_, view);
}

}  // namespace tarnwick
