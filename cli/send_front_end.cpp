/*
 * Runs the upgrade command for a terminal or a script as an `UpgradeSeam`: the upgrade command
 * calls its overrides, and a station also calls its public helpers between units. Human lines go
 * through `Say` and JSON events through `Emit`, so under --json standard output holds events only.
 * Presence comes from a `PresenceMonitor` ticked once per probe, and `libraryUsable_`, set by the
 * latest probe or wait, turns a `NoDevice` refusal into `LibraryUnusable`. Once
 * `CountStopRequests` has run, `stops_` counts Ctrl-C and end requests, which the waits,
 * `StartTransfer` and `AnswerStopRequests` consult. A refusal that ends the command waits in
 * `pendingError_` until `EmitRefusal`.
 */
#include "cli/send_front_end.h"

#include <cctype>
#include <cstdio>
#include <iostream>

#include "cli/exit_codes.h"
#include "cli/json_events.h"
#include "device/presence_monitor.h"
#include "image/image_check.h"
#include "platform/console.h"

namespace tarnwick::cli {
namespace {

// The flash type name, with ", dated …" appended only when `ShowImageKind` stored a status that
// carries a date.
std::string KindText(const ImageFacts& facts, const std::optional<ImageStatus>& status) {
    std::string kind = FlashTypeName(facts.header.flashType);
    if (status && status->withDate) {
        kind += ", dated " + DateText(*status);
    }
    return kind;
}

}  // namespace

// Any length other than 64 is refused before a character is looked at; a 64-character string with
// one non-hex character is refused too.
std::optional<std::string> NormalizedSha256(const std::string& text) {
    if (text.size() != 64) {
        return std::nullopt;
    }
    std::string lower;
    for (const char c : text) {
        // Casting to unsigned char keeps `isxdigit` and `tolower` defined for bytes above 127,
        // which would otherwise be negative chars.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// The prompt has no newline, so stdout is flushed first or it could stay buffered while `getline`
// blocks.
bool AnswerIsYes(const std::string& question) {
    std::printf("%s [y/N] ", question.c_str());
    std::fflush(stdout);
    std::string answer;
    // End of input or a read error counts as no; the newline keeps the next output off the prompt
    // line.
    if (!std::getline(std::cin, answer)) {
        std::printf("\n");
        return false;
    }
    // Only these four exact spellings agree: "YES", " y" or an empty line are all no.
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// Members are built in their declaration order, so `link_` exists before `presence_` takes a
// reference to it.
SendFrontEnd::SendFrontEnd(const SendOptions& options, os::System& system, std::string frontEnd)
    : options_(options),
      system_(system),
      frontEnd_(std::move(frontEnd)),
      link_(MakeLink(options.link, system, os::TheUsbBus())),
      presence_(*link_),
      transfer_(system.sleeper, system.clock) {}

void SendFrontEnd::Say(const std::string& line) {
    // Under --json standard output is kept for events, so human lines move to standard error.
    std::FILE* stream = options_.json ? stderr : stdout;
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

void SendFrontEnd::Emit(const std::string& event) {
    if (options_.json) {
        std::printf("%s\n", event.c_str());
        std::fflush(stdout);
    }
}

void SendFrontEnd::ShowImage(const ImageFacts& facts) {
    // The warning goes to standard error even under --quiet; the hint about --strict is left out
    // when --strict is already given.
    if (const std::optional<std::uint64_t> announced = AnnouncedLargerSize(facts.header, facts.fileSize)) {
        std::fprintf(stderr,
                     "tarnwick-cli %s: warning: the header of %s announces %llu bytes, but the file has %llu: it may "
                     "be an incomplete download%s\n",
                     frontEnd_.c_str(), facts.path.c_str(), static_cast<unsigned long long>(*announced),
                     static_cast<unsigned long long>(facts.fileSize),
                     options_.strict ? "" : " (--strict refuses such a file)");
    }
    // Without a prior `ShowImageKind`, `status_` is empty and the line shows no date.
    std::string line = "image " + facts.path + ": " + KindText(facts, status_) + ", USB, payload " +
                       std::to_string(facts.payloadSize) + " bytes";
    // The digest appears only once `ShowImageDigest` has stored it.
    if (!imageSha256_.empty()) {
        line += ", SHA-256 " + imageSha256_;
    }
    if (!options_.quiet) {
        Say(line);
    }
    // The image event is emitted under --quiet as well; only the human line is silenced.
    Emit(ImageEvent(facts, status_, imageSha256_));
}

bool SendFrontEnd::ProbeOnce() {
    const PresenceMonitor::Tick tick = presence_.OnTimer(kDeviceTimerId);
    // An unusable library changes nothing for the monitor; here it is no device.
    libraryUsable_ = tick.probe.status == LibraryStatus::Called;
    return libraryUsable_ && tick.decision.devicePresent;
}

WaitEnd SendFrontEnd::WaitForDevice(bool attached, std::optional<std::chrono::seconds> limit,
                                    const std::string& announcement) {
    // A stop already counted ends the wait without a single probe.
    if (stops_ && stops_->Count() > 0) {
        return WaitEnd::Stopped;
    }
    DeviceWait wait;
    wait.attached = attached;
    wait.limit = limit;
    // Before stop requests are counted, the pause is a plain sleep that always goes on; afterwards
    // it waits for the count to rise beyond 0, and the wait ends as soon as any stop has come.
    wait.pause = [this](std::chrono::milliseconds period) {
        if (!stops_) {
            system_.sleeper.Sleep(period);
            return true;
        }
        return stops_->WaitBeyond(0, period) == 0;
    };
    // `announcement` is captured by reference; the wait below runs to its end before this method
    // returns, so it stays valid.
    wait.announce = [this, attached, &announcement] {
        if (!announcement.empty()) {
            Say(announcement);
        }
        Emit(WaitingEvent(attached ? "device" : "removal", unit_));
    };
    const WaitEnd end = tarnwick::WaitForDevice(presence_, system_.clock, wait);
    // Any end but `LinkUnusable` marks the library usable, so a later `NoDevice` refusal is
    // reported as an absent device.
    libraryUsable_ = end != WaitEnd::LinkUnusable;
    return end;
}

bool SendFrontEnd::DevicePresent() {
    // Without --wait a single probe decides.
    if (!options_.waitSeconds) {
        return ProbeOnce();
    }
    const int seconds = *options_.waitSeconds;
    std::string announcement;
    if (!options_.quiet) {
        // For example, --wait 30 announces "waiting up to 30 s for a device" with a 30 s limit,
        // while --wait -1 waits with no limit.
        announcement = seconds < 0 ? "waiting for a device" : "waiting up to " + std::to_string(seconds) + " s for a device";
    }
    const std::optional<std::chrono::seconds> limit =
        seconds < 0 ? std::nullopt : std::optional(std::chrono::seconds(seconds));
    // `TimedOut`, `Stopped` and `LinkUnusable` all count as no device.
    return WaitForDevice(true, limit, announcement) == WaitEnd::Reached;
}

bool SendFrontEnd::EndsTheCommand(Refusal refusal) const {
    // With no unit (flash) every refusal ends the command; with a unit, only an unreachable
    // device, or an absent one while the library worked, lets the station go on.
    const bool unitOnly =
        refusal == Refusal::DeviceUnreachable || (refusal == Refusal::NoDevice && libraryUsable_);
    return !unit_ || !unitOnly;
}

bool SendFrontEnd::ConfirmSend(const ImageFacts& facts) {
    // A station shows its image once before its units, so only flash shows it here.
    if (!unit_) {
        ShowImage(facts);
    }
    // A station asks once before its first unit, so only flash asks, and only without --yes and
    // with a terminal on standard input; otherwise it sends without asking.
    if (!options_.yes && !unit_ && os::IsTerminal(os::StandardStream::Input) &&
        !AnswerIsYes("Send it to the device? Once started, stopping part-way may leave the device unusable.")) {
        return false;
    }
    // From here on the device pipe may be open: Ctrl-C no longer ends the
    // process, it is answered by FollowTransfer.
    CountStopRequests();
    return true;
}

void SendFrontEnd::CountStopRequests() {
    if (!stops_) {
        stops_.emplace();
    }
}

bool SendFrontEnd::ClaimDevice() {
    // Claiming is idempotent: once a station holds the claim for the run, each later unit's claim
    // returns true at once.
    if (claim_) {
        return true;
    }
    os::ClaimAttempt attempt = system_.claims.Claim(link_->ClaimName());
    // The holder's name is kept even when the claim fails, for the `DeviceBusy` text.
    claimHolder_ = std::move(attempt.holder);
    claim_ = std::move(attempt.claim);
    return claim_ != nullptr;
}

bool SendFrontEnd::ClaimForTheRun() {
    if (ClaimDevice()) {
        return true;
    }
    Refuse(Refusal::DeviceBusy, RefusalMessageKey(Refusal::DeviceBusy));
    return false;
}

void SendFrontEnd::Refuse(Refusal refusal, std::string_view messageKey) {
    // A probe that could not use the library is the library's refusal, in
    // every command alike.
    if (refusal == Refusal::NoDevice && !libraryUsable_) {
        refusal = Refusal::LibraryUnusable;
        messageKey = RefusalMessageKey(refusal);
    }
    // The exit code is recorded even for a refusal the station goes past.
    refusalExitCode_ = ExitCodeFor(refusal);
    const std::string text = RefusalText(refusal);
    std::fprintf(stderr, "tarnwick-cli %s: %s\n", frontEnd_.c_str(), text.c_str());
    // A refusal the station goes past is only written to standard error, so it leaves no pending
    // error event.
    if (EndsTheCommand(refusal)) {
        pendingError_ = ErrorEvent(refusalExitCode_, messageKey, text);
    }
}

void SendFrontEnd::EmitRefusal() {
    // The pending event is emitted once and then cleared, so a second call emits nothing.
    if (!pendingError_.empty()) {
        Emit(pendingError_);
        pendingError_.clear();
    }
}

int SendFrontEnd::StoppedBeforeSending() {
    // With no end request recorded, the stop is taken as Ctrl-C.
    const std::optional<os::EndRequest> ending = stops_ ? stops_->Ending() : std::nullopt;
    const int status = ExitCodeForStop(ending);
    const std::string text = "stopped by " + std::string(ending ? os::EndRequestName(*ending) : "Ctrl-C") +
                             " before anything was sent; the device pipe was not opened";
    std::fprintf(stderr, "tarnwick-cli %s: %s\n", frontEnd_.c_str(), text.c_str());
    // No message key: this is a stop, not one of the refusals.
    pendingError_ = ErrorEvent(status, std::nullopt, text);
    return status;
}

std::string SendFrontEnd::RefusalText(Refusal refusal) const {
    const std::string& path = options_.image;
    switch (refusal) {
        case Refusal::CannotOpen:
            return "cannot open or read " + path;
        case Refusal::TooShort:
            return path + " is too short to be an image (an image has at least 1028 bytes)";
        case Refusal::NoSignature:
            return path + " is not an image (its first byte is not '$')";
        case Refusal::UartImage:
            return path + " is a UART image; only USB images can be sent";
        case Refusal::TooLarge:
            return path + " is 4 GiB or larger, too large to be an image";
        case Refusal::NoDevice:
            // With the library unusable, an absent device falls through to the library's own text.
            if (libraryUsable_) {
                const std::string absence = link_->AbsenceText();
                return absence.empty() ? "no device is connected" : absence;
            }
            [[fallthrough]];
        case Refusal::LibraryUnusable:
            return UnusableLinkText(options_.link, system_);
        case Refusal::DeviceUnreachable:
            // The link's own problem text is preferred when it has one.
            if (const std::string problem = link_->problem(); !problem.empty()) {
                return problem;
            }
            return "the device library could not open the device pipe";
        case Refusal::NoPermission:
        case Refusal::SeveralDevices:
            return link_->problem();
        case Refusal::CannotLoad:
            return path + " could not be loaded whole as it was checked (changed, unreadable, or too big for memory)";
        case Refusal::DigestMismatch:
            return path + " is not the expected image: its SHA-256 is " + imageSha256_ + ", not " +
                   options_.expectedSha256 + "; nothing was sent";
        case Refusal::DeviceBusy:
            return "the device is in use by " + (claimHolder_.empty() ? std::string("another process") : claimHolder_) +
                   "; nothing was sent";
        case Refusal::CutShort:
            return CutShortText();
        case Refusal::CannotStart:
            // `CannotStart` shares the fallback text after the switch.
            break;
    }
    return "the transfer could not be started";
}

std::string SendFrontEnd::CutShortText() const {
    // The file is checked again because only the path is at hand; if its header can no longer be
    // read, the announced size shows as 0.
    const ImageCheck check = CheckImageFile(system_.files, options_.image);
    const std::optional<std::uint64_t> announced =
        check.header ? AnnouncedLargerSize(*check.header, check.fileSize) : std::nullopt;
    return options_.image + " is shorter than its header announces (" +
           std::to_string(announced.value_or(0)) + " bytes announced, " + std::to_string(check.fileSize) +
           " in the file): it may be an incomplete download; nothing was sent (--strict)";
}

bool SendFrontEnd::StartTransfer(TransferState state, const ImageFacts& facts) {
    // Progress counters are reset for each unit, so a station's second unit counts from 0 again.
    payload_ = facts.payloadSize;
    started_ = system_.clock.Now();
    lastProgressSent_ = 0;
    Emit(StartEvent(payload_, unit_));
    progress_.Reset();
    // A stop that came while the pipe was opened: the worker closes it
    // without writing a byte.
    if (StopRequested()) {
        transfer_.RequestStop();
    }
    return transfer_.Start(std::move(state), progress_);
}

std::optional<RecordOrigin> SendFrontEnd::RecordAs() {
    // --no-history records nothing; otherwise the record names the front end and, for a station,
    // the unit.
    if (options_.noHistory) {
        return std::nullopt;
    }
    return RecordOrigin{frontEnd_, unit_};
}

std::optional<std::string> SendFrontEnd::ExpectedSha256() {
    if (options_.expectedSha256.empty()) {
        return std::nullopt;
    }
    return options_.expectedSha256;
}

SentUnit SendFrontEnd::FollowTransfer() {
    // The display draws nothing under --quiet or --json.
    ProgressDisplay display(!options_.quiet && !options_.json, os::IsTerminal(os::StandardStream::Output), payload_);
    const TransferOutcome outcome = ShowUntilEnd(display);
    // The worker is joined before the display finishes and the end is reported, so no further
    // progress can arrive afterwards.
    transfer_.Join();
    display.Finish(outcome.sent, Seconds(outcome.seconds));
    return ReportEnd(outcome);
}

SentUnit SendFrontEnd::ReportUnopenedPipe(std::uint64_t payload) {
    TransferOutcome outcome;
    outcome.failure = TransferFailure::PipeNotOpened;
    outcome.payload = payload;
    // No transfer ran, so the reason is the link's problem text; going through `ReportEnd` keeps
    // the summary, event and exit code the same as for any failed unit.
    outcome.reason = link_->problem();
    return ReportEnd(outcome);
}

SentUnit SendFrontEnd::ReportEnd(const TransferOutcome& outcome) {
    SentUnit unit;
    unit.outcome = outcome;
    unit.ending = stops_ ? stops_->Ending() : std::nullopt;
    // A stop that was asked for outweighs how the transfer then ended (a
    // write that could not be ended fails it), so that the caller learns
    // it was stopped and stops too.
    const bool complete = outcome.result == TransferResult::Complete;
    unit.stopped = !complete && (outcome.result == TransferResult::Stopped || transfer_.StopRequested());
    if (unit.stopped) {
        unit.exitCode = ExitCodeForStop(unit.ending);
    } else {
        // Without a stop, only a complete transfer exits 0; any other result is a transfer
        // failure.
        unit.exitCode = complete ? kExitOk : kExitTransferFailed;
    }
    if (complete) {
        // The last progress event is forced so the events show the full count even when it came
        // inside a redraw interval.
        EmitProgress(outcome.sent, true);
    }
    const std::string_view stoppedBy = unit.ending ? os::EndRequestName(*unit.ending) : std::string_view("Ctrl-C");
    Say(SummaryLine(outcome, Seconds(outcome.seconds), outcome.payloadSha256, stoppedBy));
    Emit(EndEvent(outcome, unit_));
    // The history warning is given once per front end, so a station with many units warns only
    // once.
    if (outcome.recordLost && !historyWarned_) {
        historyWarned_ = true;
        const std::string path = system_.history.Path();
        std::fprintf(stderr, "tarnwick-cli %s: warning: the history could not be written %s; the outcome above stands\n",
                     frontEnd_.c_str(),
                     path.empty() ? "(it has no place: set TARNWICK_HISTORY to an absolute path, or HOME)"
                                  : ("to " + path).c_str());
    }
    return unit;
}

TransferOutcome SendFrontEnd::ShowUntilEnd(ProgressDisplay& display) {
    bool warned = false;
    for (;;) {
        // Each round waits up to one redraw interval for the end; stop requests are answered
        // before the end is checked, so one that arrives in the final round is still acknowledged.
        const std::optional<TransferOutcome> outcome = progress_.WaitForEnd(kRedrawInterval);
        AnswerStopRequests(display, warned);
        if (outcome) {
            return *outcome;
        }
        display.Show(progress_.sent(), system_.clock.Now() - started_);
        EmitProgress(progress_.sent(), false);
    }
}

// At most one event per redraw, and one at the end when all was sent.
void SendFrontEnd::EmitProgress(std::uint64_t sent, bool last) {
    // An unchanged count is never emitted again, even as the last event.
    if (sent == lastProgressSent_) {
        return;
    }
    const auto now = system_.clock.Now();
    // Between redraws only the last event may skip the interval check.
    if (!last && now - lastProgressEvent_ < kRedrawInterval) {
        return;
    }
    lastProgressEvent_ = now;
    lastProgressSent_ = sent;
    Emit(ProgressEvent(sent, payload_));
}

// Ctrl-C warns first and stops at the second press; a request to end
// (SIGTERM, SIGHUP) comes from something that cannot be asked twice, and
// stops at once.
void SendFrontEnd::AnswerStopRequests(ProgressDisplay& display, bool& warned) {
    // Once a stop is requested there is nothing more to answer, and before stop requests are
    // counted there is nothing to read.
    if (transfer_.StopRequested() || !stops_) {
        return;
    }
    if (const auto ending = stops_->Ending()) {
        transfer_.RequestStop();
        display.EndLineInPlace();
        std::fprintf(stderr, "%s: stopping after the current piece.\n",
                     std::string(os::EndRequestName(*ending)).c_str());
        return;
    }
    const int presses = stops_->Interrupts();
    // `warned` is shared across rounds, so the warning is printed at most once per transfer.
    if (presses >= 1 && !warned) {
        warned = true;
        display.EndLineInPlace();
        std::fprintf(stderr,
                     "Stopping now may leave the device unusable until an image is sent "
                     "completely. Press Ctrl-C again to stop after the current piece.\n");
    }
    // At two presses the stop is requested; from the next round the early return above keeps this
    // message from repeating.
    if (presses >= 2) {
        transfer_.RequestStop();
        std::fprintf(stderr, "Stopping after the current piece.\n");
    }
}

}  // namespace tarnwick::cli
