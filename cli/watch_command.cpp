// `tarnwick-cli watch [--once] [--usb VID:PID]`: whether a device is
// attached, asked on the same schedule and with the same decisions as the
// window's status line, through the link the other commands would use.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/link_options.h"
#include "device/presence_monitor.h"
#include "platform/stop_requests.h"
#include "platform/system.h"

namespace tarnwick::cli {
namespace {

enum class Seen { Attached, Detached, LibraryMissing, EntryMissing };

// A library that could not be loaded, or that lacks its entry, is reported as such whatever the
// decision says. Only a call that ran is judged by decision.devicePresent.
Seen SeenBy(const PresenceMonitor::Tick& tick) {
    switch (tick.probe.status) {
        case LibraryStatus::NotLoadable:
            return Seen::LibraryMissing;
        case LibraryStatus::EntryMissing:
            return Seen::EntryMissing;
        case LibraryStatus::Called:
            break;
    }
    return tick.decision.devicePresent ? Seen::Attached : Seen::Detached;
}

// The same words as every other command for a link that cannot be used.
std::string Describe(Seen seen, const LinkChoice& choice) {
    // Both library failures fall through to UnusableLinkText, so watch words them as the other
    // commands do.
    switch (seen) {
        case Seen::Attached:
            return "device attached";
        case Seen::Detached:
            return "no device attached";
        case Seen::LibraryMissing:
        case Seen::EntryMissing:
            break;
    }
    return UnusableLinkText(choice, os::RealSystem());
}

// Local wall-clock time with milliseconds, as logs usually show it.
std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds come from the same now as the seconds, so both parts describe one instant. If
    // localtime fails, the date stays empty and only ".mmm" is printed.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char text[40] = "";
    if (const std::tm* local = std::localtime(&seconds)) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    }
    char withMillis[48];
    std::snprintf(withMillis, sizeof withMillis, "%s.%03d", text, static_cast<int>(millis));
    return withMillis;
}

int WatchOnce(PresenceMonitor& monitor, const LinkChoice& choice) {
    // One probe through OnTimer, the same path the window's timer takes. Only Attached goes to
    // stdout with exit 0. Every other outcome goes to stderr with kExitNoDevice, 69 in the --once
    // help.
    const PresenceMonitor::Tick tick = monitor.OnTimer(kDeviceTimerId);
    const Seen seen = SeenBy(tick);
    if (seen == Seen::Attached) {
        std::printf("%s\n", Describe(seen, choice).c_str());
        return kExitOk;
    }
    std::fprintf(stderr, "%s\n", Describe(seen, choice).c_str());
    return kExitNoDevice;
}

// Probes until stopped, with one line for each change of what is seen.
int WatchUntilStopped(PresenceMonitor& monitor, const LinkChoice& choice) {
    os::StopRequests stops;
    bool printedAny = false;
    // This initial value never hides the first line, because printedAny forces it to print.
    Seen last = Seen::Detached;
    while (stops.Count() == 0) {
        const Seen seen = SeenBy(monitor.OnTimer(kDeviceTimerId));
        if (!printedAny || seen != last) {
            std::printf("%s %s\n", Timestamp().c_str(), Describe(seen, choice).c_str());
            // The flush makes each line appear at once even when stdout is a pipe.
            std::fflush(stdout);
            printedAny = true;
            last = seen;
        }
        // The next probe waits one monitor period, matching the window's schedule. The loop ends
        // once a stop request has been counted, and watch then exits 0.
        stops.WaitBeyond(0, monitor.period());
    }
    return kExitOk;
}

}  // namespace

void AddWatchCommand(CLI::App& app, int& exitCode) {
    struct Options {
        bool once = false;
        LinkOptions link;
    };
    auto options = std::make_shared<Options>();
    CLI::App* watch = app.add_subcommand(
        "watch", "Report whether a device is attached: one timestamped line at each change, until Ctrl-C.");
    watch->add_flag("--once", options->once,
                    "Ask once: exit 0 when a device is attached, 69 when none is or the link is unusable");
    AddLinkOptions(*watch, options->link);
    watch->callback([options, &exitCode] {
        os::System& system = os::RealSystem();
        const std::variant<LinkChoice, int> choice = ChooseLink(options->link, "watch", system);
        // When the link options cannot be used, ChooseLink gives an exit code instead of a choice.
        // That code is passed through unchanged.
        if (const int* usage = std::get_if<int>(&choice)) {
            exitCode = *usage;
            return;
        }
        const LinkChoice& chosen = std::get<LinkChoice>(choice);
        const std::unique_ptr<DeviceLink> link = MakeLink(chosen, system, os::TheUsbBus());
        // The monitor holds the link by reference, so the link must outlive it. Both live until
        // the callback returns.
        PresenceMonitor monitor(*link);
        exitCode = options->once ? WatchOnce(monitor, chosen) : WatchUntilStopped(monitor, chosen);
    });
}

}  // namespace tarnwick::cli
