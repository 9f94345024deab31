// `tarnwick-cli station IMAGE`: one image, checked and loaded once, sent to
// device after device. Each unit is waited for, sent to, reported, and
// waited for again until it is removed, so that a device left attached is
// never sent the image twice.

#include <cstdio>
#include <limits>
#include <memory>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/hub_station.h"
#include "cli/json_events.h"
#include "cli/link_options.h"
#include "cli/progress_line.h"
#include "cli/send_front_end.h"
#include "cli/send_options.h"
#include "transfer/upgrade_command.h"
#include "platform/console.h"
#include "platform/system.h"

namespace tarnwick::cli {
namespace {

// CLI11 reads "-1" into an unsigned count as a huge one; a count is written
// without a sign.
const CLI::Validator NoSign(
    [](const std::string& text) { return text.find_first_of("+-") == std::string::npos ? "" : "a count has no sign"; },
    "");

struct StationOptions {
    SendOptions send;
    std::string sha256;
    std::uint64_t count = 0;  // 0 (not given): no end but a stop
    bool stopOnFailure = false;
    // Rung where someone may hear it (standard error, where it is written,
    // a terminal) unless --no-bell; --bell rings it anywhere. The last of
    // the two given counts.
    std::optional<bool> bellAsked;
    bool bell = false;
    std::optional<std::string> ports;  // "all" or a list: one station over many cradles
    unsigned maxParallel = 0;
};

// The ports of --ports; nullopt, once said why, for what names none.
std::optional<std::vector<std::string>> ParsePorts(const std::string& text) {
    PortList list = ParsePortList(text);
    switch (list.problem) {
        case PortList::Problem::None:
            return std::move(list.ports);
        case PortList::Problem::Empty:
            std::fprintf(stderr, "tarnwick-cli station: --ports is empty: give `all` or ports such as 1-1,1-2\n");
            break;
        case PortList::Problem::NotAPort:
            CheckPortOption(list.port, "--ports", "station");
            break;
        case PortList::Problem::NamedTwice:
            std::fprintf(stderr, "tarnwick-cli station: --ports names port %s twice\n", list.port.c_str());
            break;
    }
    return std::nullopt;
}

struct Tally {
    std::uint64_t complete = 0;
    std::uint64_t failed = 0;
};

class Station {
public:
    Station(const StationOptions& options, os::System& system)
        : options_(options),
          frontEnd_(options.send, system, "station"),
          command_(system.files, frontEnd_.link(), &system.history) {}

    int Run() {
        // One station drives the device from its first unit to its last, so
        // that no other process of ours sends to a unit it has not seen go.
        if (!frontEnd_.ClaimForTheRun()) {
            frontEnd_.EmitRefusal();
            return frontEnd_.refusalExitCode();
        }
        const std::optional<PreparedImage> image = command_.Prepare(frontEnd_);
        if (!image) {
            frontEnd_.EmitRefusal();
            return frontEnd_.refusalExitCode();
        }
        frontEnd_.ShowImage(image->facts);
        if (!Agreed()) {
            frontEnd_.Say("Nothing was sent.");
            return kExitDeclined;
        }
        // From here on a stop request ends the run at once between units,
        // and as `flash` answers it during one.
        frontEnd_.CountStopRequests();
        const int status = SendToUnits(*image);
        frontEnd_.Say(TallyLine());
        frontEnd_.Emit(TallyEvent(tally_.complete, tally_.failed));
        frontEnd_.EmitRefusal();
        return status;
    }

private:
    int SendToUnits(const PreparedImage& image) {
        for (std::uint64_t unit = 1;;) {
            frontEnd_.SetUnit(unit);
            if (const std::optional<int> ended = WaitFor(true, unit)) {
                return *ended;
            }
            const UpgradeRun run = command_.SendPrepared(frontEnd_, image);
            if (run.end == UpgradeEnd::Stopped) {
                return frontEnd_.StoppedBeforeSending();
            }
            if (run.end == UpgradeEnd::Refused && frontEnd_.EndsTheCommand(*run.refusal)) {
                return frontEnd_.refusalExitCode();
            }
            if (run.end == UpgradeEnd::Refused && run.refusal == Refusal::NoDevice) {
                // It went again before its pipe was opened: nothing was
                // sent, and the same unit is waited for.
                continue;
            }
            // A pipe that would not open is a failed unit, reported and
            // recorded as every other.
            const SentUnit sent = run.end == UpgradeEnd::Started
                                      ? frontEnd_.FollowTransfer()
                                      : frontEnd_.ReportUnopenedPipe(image.facts.payloadSize);
            const bool complete = sent.outcome.result == TransferResult::Complete;
            ++(complete ? tally_.complete : tally_.failed);
            Report(unit, sent, complete);
            if (sent.stopped) {
                return sent.exitCode;
            }
            if ((!complete && options_.stopOnFailure) || (options_.count > 0 && tally_.complete >= options_.count)) {
                return Status();
            }
            if (const std::optional<int> ended = WaitFor(false, unit)) {
                return *ended;
            }
            ++unit;
        }
    }

    // Until a device is attached (`attached`) or removed; the exit status
    // when a stop request or an unusable library ends the run first. A
    // Ctrl-C pressed once during a unit let that unit finish, and ends the
    // run here.
    std::optional<int> WaitFor(bool attached, std::uint64_t unit) {
        const std::string announcement =
            "unit " + std::to_string(unit) + (attached ? ": waiting for a device" : ": remove the device");
        switch (frontEnd_.WaitForDevice(attached, std::nullopt, announcement)) {
            case WaitEnd::Reached:
            case WaitEnd::TimedOut:
                return std::nullopt;
            case WaitEnd::Stopped:
                return ExitCodeForStop(frontEnd_.stops()->Ending());
            case WaitEnd::LinkUnusable:
                break;
        }
        frontEnd_.Refuse(Refusal::LibraryUnusable, RefusalMessageKey(Refusal::LibraryUnusable));
        return frontEnd_.refusalExitCode();
    }

    void Report(std::uint64_t unit, const SentUnit& sent, bool complete) {
        const TransferOutcome& outcome = sent.outcome;
        std::string line = "unit " + std::to_string(unit) + ": " + std::string(OutcomeName(outcome));
        if (outcome.failure != TransferFailure::None) {
            line += " (" + std::string(FailureName(outcome.failure)) + ")";
        }
        line += ", sent " + std::to_string(outcome.sent) + " of " + std::to_string(outcome.payload) + " bytes in " +
                FormatDuration(Seconds(outcome.seconds));
        if (outcome.seconds > 0) {
            line += " (" + FormatBytes(static_cast<std::uint64_t>(static_cast<double>(outcome.sent) / outcome.seconds)) +
                    "/s)";
        }
        if (!outcome.reason.empty()) {
            line += "; " + outcome.reason;
        }
        frontEnd_.Say(line + "; " + TallyLine());
        frontEnd_.Emit(UnitEvent(EventSource(unit), outcome));
        if (options_.bell) {
            std::fputs(complete ? "\a" : "\a\a\a", stderr);
            std::fflush(stderr);
        }
    }

    std::string TallyLine() const {
        return "tally: " + std::to_string(tally_.complete) + " complete, " + std::to_string(tally_.failed) + " failed";
    }

    // A failed unit outweighs the complete ones; a run that ended without
    // any unit has nothing to show for itself.
    int Status() const {
        if (tally_.failed > 0) {
            return kExitTransferFailed;
        }
        return tally_.complete > 0 ? kExitOk : kExitNoDevice;
    }

    // Asked once, before the first unit, and only on a terminal.
    bool Agreed() {
        if (options_.send.yes || !os::IsTerminal(os::StandardStream::Input)) {
            return true;
        }
        return AnswerIsYes("Send it to every device attached from now on, one after another? Once started, "
                           "stopping part-way may leave a device unusable.");
    }

    const StationOptions& options_;
    SendFrontEnd frontEnd_;
    UpgradeCommand command_;
    Tally tally_;
};

}  // namespace

void AddStationCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<StationOptions>();
    CLI::App* station = app.add_subcommand(
        "station", "Send one image to device after device: each is waited for, sent to, and waited for again "
                   "until it is removed.");
    AddSendOptions(*station, options->send, options->sha256);
    station->add_option("--count", options->count, "end after this many complete units (1 or more)")
        ->check(CLI::Range(std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max()))
        ->check(NoSign);
    station->add_flag("--stop-on-failure", options->stopOnFailure, "end after the first failed unit");
    station->add_flag(
        "--bell,!--no-bell", options->bellAsked,
        "ring the terminal bell at the end of each unit: once when complete, three times when not; by default "
        "when standard error is a terminal, never with --no-bell");
    station->add_option("--ports", options->ports,
                        "one station over many cradles on the USB link: `all` (every port on which a device with "
                        "the --usb IDs is or comes) or ports as sysfs spells them, separated by commas (1-1,1-2); "
                        "each port runs its own units");
    station->add_option("--max-parallel", options->maxParallel, "with --ports: at most this many transfers at once")
        ->check(CLI::Range(1u, 1024u));
    station->footer(
        "Exit codes: 0 every unit complete (at least one), 74 a unit failed, 130 stopped by Ctrl-C, 143 by "
        "SIGTERM, 131 by SIGQUIT, 129 by SIGHUP (a stop outweighs a failed unit; the tally says how many "
        "failed), 1 declined at the question, 64 usage error, 65 not a sendable image or not the expected one, 66 "
        "cannot be read, 69 the device library is unusable or the device is in use by another process.\n"
        "A device counts as removed once every probe for 2 s has said so. Between units Ctrl-C, SIGTERM, SIGQUIT "
        "and SIGHUP end at once; during a unit they act as in flash. The last line is the tally.");
    station->callback([options, &exitCode] {
        options->bell = options->bellAsked.value_or(os::IsTerminal(os::StandardStream::Error));
        // Every option is checked before the device, or the bus, is touched.
        std::optional<std::vector<std::string>> ports;
        if (options->ports) {
            if (options->send.linkOptions.port) {
                std::fprintf(stderr, "tarnwick-cli station: --ports and --usb-port cannot go together: name the "
                                     "ports with --ports alone\n");
                exitCode = kExitUsage;
                return;
            }
            if (!(ports = ParsePorts(*options->ports))) {
                exitCode = kExitUsage;
                return;
            }
        }
        if (!ports && options->maxParallel > 0) {
            std::fprintf(stderr, "tarnwick-cli station: --max-parallel limits the ports of --ports: give --ports too\n");
            exitCode = kExitUsage;
            return;
        }
        if (const std::optional<int> usage = CheckSendOptions(options->send, options->sha256, "station")) {
            exitCode = *usage;
            return;
        }
        if (!ports) {
            exitCode = Station(*options, os::RealSystem()).Run();
            return;
        }
        const HubOptions hub{*ports, options->count, options->maxParallel, options->stopOnFailure, options->bell};
        exitCode = RunHubStation(options->send, hub, os::RealSystem());
    });
}

}  // namespace tarnwick::cli
