#include "cli/hub_station.h"

#include <cstdio>
#include <optional>

#include "cli/exit_codes.h"
#include "cli/hub_board.h"
#include "cli/json_events.h"
#include "cli/progress_line.h"
#include "platform/console.h"
#include "platform/usb.h"
#include "station/station_run.h"
#include "transfer/transfer_record.h"
#include "transfer/upgrade_command.h"

namespace tarnwick::cli {
namespace {

class HubStation {
public:
    HubStation(const SendOptions& send, const HubOptions& hub, os::System& system)
        : send_(send),
          hub_(hub),
          system_(system),
          frontEnd_(send, system, "station"),
          command_(system.files, frontEnd_.link(), &system.history),
          abilities_(os::OutputTerminalAbilities()),
          terminal_(!send.json && os::IsTerminal(os::StandardStream::Output) && abilities_.redraws),
          board_(abilities_.colours) {}

    int Run() {
        if (!send_.link.usb) {
            std::fprintf(stderr, "tarnwick-cli station: --ports picks USB ports: name the devices' IDs with --usb "
                                 "VID:PID (or TARNWICK_USB)\n");
            return kExitUsage;
        }
        StationSetup setup;
        setup.bus = os::TheUsbBus();
        setup.id = *send_.link.usb;
        setup.ports = hub_.ports;
        setup.count = hub_.count;
        setup.maxParallel = hub_.maxParallel;
        setup.stopOnFailure = hub_.stopOnFailure;
        setup.keepHistory = !send_.noHistory;
        setup.frontEnd = "station";
        station_.emplace(system_, std::move(setup));
        const StationClaim claim = station_->ClaimPorts();
        switch (claim.end) {
            case StationClaim::End::PortHeld:
                return Refused("port " + claim.port + " is in use by " + claim.holder + "; nothing was sent");
            case StationClaim::End::LinkUnusable:
                return Refused(UnusableLinkText(send_.link, system_));
            case StationClaim::End::Claimed:
                break;
        }
        WarnOfMissingPorts();
        image_ = command_.Prepare(frontEnd_);
        if (!image_) {
            frontEnd_.EmitRefusal();
            return frontEnd_.refusalExitCode();
        }
        frontEnd_.ShowImage(image_->facts);
        if (!send_.yes && os::IsTerminal(os::StandardStream::Input) &&
            !AnswerIsYes("Send it to every device " + PortsText() +
                         " from now on? Once started, stopping part-way may leave a device unusable.")) {
            frontEnd_.Say("Nothing was sent.");
            return kExitDeclined;
        }
        frontEnd_.CountStopRequests();
        station_->Start(*image_);
        return Follow();
    }

private:
    // A port named on a hub or bus that is not attached is waited for all
    // the same, since the hub may come later; but a typing error would
    // otherwise look like a station waiting for its first unit.
    void WarnOfMissingPorts() {
        for (const MissingPort& missing : station_->MissingPorts()) {
            const std::string& parent = missing.parent;
            const std::string what = parent.starts_with("usb") ? "there is no USB bus " + parent.substr(3)
                                                               : "no hub is attached at " + parent;
            std::fprintf(stderr, "tarnwick-cli station: port %s does not exist now (%s); it is waited for all "
                                 "the same\n",
                         missing.port.c_str(), what.c_str());
        }
    }

    // The ports the question names: those given, or with `all` how they
    // are found.
    std::string PortsText() const {
        if (hub_.ports.empty()) {
            return "on every port where a " + UsbIdText(*send_.link.usb) + " appears";
        }
        std::string text = hub_.ports.size() == 1 ? "on port " : "on ports ";
        for (const std::string& port : hub_.ports) {
            text += (&port == &hub_.ports.front() ? "" : ", ") + port;
        }
        return text;
    }

    int Refused(const std::string& text) {
        std::fprintf(stderr, "tarnwick-cli station: %s\n", text.c_str());
        frontEnd_.Emit(ErrorEvent(kExitNoDevice, std::nullopt, text));
        return kExitNoDevice;
    }

    int Follow() {
        bool warned = false;
        for (;;) {
            AnswerStops(warned);
            Show();
            // With `all` the run waits for ports to come, until it is over.
            if (station_->Over()) {
                break;
            }
            frontEnd_.stops()->WaitBeyond(frontEnd_.stops()->Count(), kRedrawInterval);
        }
        station_->Wait();
        Show();
        const HubTally tally = station_->tally();
        const std::string line = "tally: " + TallyText(tally);
        if (!terminal_) {
            frontEnd_.Say(line);
        }
        frontEnd_.Emit(TallyEvent(tally.complete, tally.failed));
        return Status(tally);
    }

    // Ctrl-C first only stops arming: the transfers under way end by
    // themselves. A second one, or a request to end, stops them after
    // their current piece.
    void AnswerStops(bool& warned) {
        os::StopRequests& stops = *frontEnd_.stops();
        if (stops.Ending() || stops.Interrupts() >= 2) {
            if (!station_->stoppingTransfers()) {
                station_->StopTransfers();
                Print("stopping every transfer after its current piece.");
            }
            return;
        }
        if (stops.Interrupts() == 1 && !warned) {
            warned = true;
            station_->StopArming();
            Print("No further units. Stopping a transfer now may leave its device unusable until an image is sent "
                  "completely: press Ctrl-C again to stop them after their current piece.");
        }
    }

    void Show() {
        for (const StationEvent& event : station_->TakeEvents()) {
            Tell(event);
        }
        if (terminal_ && !send_.quiet) {
            board_.Draw(station_->Views(), station_->tally(), system_.clock.Now());
        }
    }

    // An event of a port as a line for people and an event for scripts.
    void Tell(const StationEvent& event) {
        const EventSource source(event.unit, event.port);
        switch (event.kind) {
            case StationEvent::Kind::PortJoined:
                return;
            case StationEvent::Kind::PortLeftOut:
                Print("port " + event.port + " is in use by " + event.holder + "; it is left out");
                return;
            case StationEvent::Kind::WaitingForDevice:
                Tell(PortLine(event, "waiting for a device"), WaitingEvent("device", source));
                return;
            case StationEvent::Kind::WaitingForRemoval:
                Tell(PortLine(event, "remove the device"), WaitingEvent("removal", source));
                return;
            case StationEvent::Kind::LinkUnusable:
                Tell(PortLine(event, "the USB link cannot be used; this port is left"), {}, true);
                return;
            case StationEvent::Kind::DeviceUnusable:
                Tell(PortLine(event, event.problem.empty() ? "the device cannot be used; this port is left"
                                                           : event.problem),
                     {}, true);
                return;
            case StationEvent::Kind::UnitStarted:
                Tell(PortLine(event, "sending"), StartEvent(event.payload, source));
                return;
            case StationEvent::Kind::UnitProgress:
                Tell({}, ProgressEvent(event.sent, event.payload, source));
                return;
            case StationEvent::Kind::UnitEnded:
                Tell({}, EndEvent(*event.outcome, source));
                Tell(PortLine(event, EndWords(*event.outcome, event.portTally)), UnitEvent(source, *event.outcome),
                     true, event.outcome->result == TransferResult::Complete);
                return;
        }
    }

    // A line and an event, either possibly empty. A unit's end or a port's
    // trouble (`notable`) a terminal keeps above the board; the rest the
    // board itself shows. A unit's end rings the bell when asked.
    void Tell(const std::string& line, const std::string& event, bool notable = false,
              std::optional<bool> unitComplete = std::nullopt) {
        if (!event.empty()) {
            frontEnd_.Emit(event);
        }
        if (!line.empty() && (notable || !terminal_)) {
            Print(line);
        }
        if (hub_.bell && unitComplete) {
            std::fputs(*unitComplete ? "\a" : "\a\a\a", stderr);
            std::fflush(stderr);
        }
    }

    static std::string PortLine(const StationEvent& event, const std::string& words) {
        return "port " + event.port + ": unit " + std::to_string(event.unit) + ": " + words;
    }

    // How a unit ended, what was sent at what rate, why it failed, and the
    // port's tally with it.
    static std::string EndWords(const TransferOutcome& outcome, const HubTally& portTally) {
        const std::string_view failure = FailureName(outcome.failure);
        std::string line = std::string(OutcomeName(outcome));
        if (!failure.empty()) {
            line += " (" + std::string(failure) + ")";
        }
        line += ", sent " + std::to_string(outcome.sent) + " of " + std::to_string(outcome.payload) + " bytes in " +
                FormatDuration(Seconds(outcome.seconds));
        if (outcome.seconds > 0) {
            line += " (" +
                    FormatBytes(static_cast<std::uint64_t>(static_cast<double>(outcome.sent) / outcome.seconds)) +
                    "/s)";
        }
        if (!outcome.reason.empty()) {
            line += "; " + outcome.reason;
        }
        return line + "; port tally: " + std::to_string(portTally.complete) + " complete, " +
               std::to_string(portTally.failed) + " failed";
    }

    // A line for people: above the board on a terminal, else as station
    // lines go (standard error under --json).
    void Print(const std::string& line) {
        if (terminal_) {
            board_.Print(line);
        } else {
            frontEnd_.Say(line);
        }
    }

    int Status(const HubTally& tally) {
        if (frontEnd_.stops()->Count() > 0) {
            return ExitCodeForStop(frontEnd_.stops()->Ending());
        }
        if (tally.failed > 0) {
            return kExitTransferFailed;
        }
        return tally.complete > 0 ? kExitOk : kExitNoDevice;
    }

    const SendOptions& send_;
    const HubOptions& hub_;
    os::System& system_;
    SendFrontEnd frontEnd_;
    UpgradeCommand command_;
    std::optional<PreparedImage> image_;
    // A terminal that cannot move its cursor gets lines, as a file does.
    const os::OutputTerminal abilities_;
    const bool terminal_;
    HubBoard board_;
    // Last: its threads end first, while everything above still exists.
    std::optional<StationRun> station_;
};

}  // namespace

int RunHubStation(const SendOptions& send, const HubOptions& hub, os::System& system) {
    return HubStation(send, hub, system).Run();
}

}  // namespace tarnwick::cli
