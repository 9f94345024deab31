// `tarnwick-cli flash IMAGE`: the window's checks in the window's order, then
// the same worker sending the same bytes, with progress on the terminal.

#include <memory>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/send_front_end.h"
#include "cli/send_options.h"
#include "transfer/upgrade_command.h"
#include "platform/system.h"

namespace tarnwick::cli {
namespace {

// Runs the same UpgradeCommand as the window, with the front end acting as its questions and
// reports. Only Started goes on to follow the worker's transfer. Refused and Stopped report
// through EmitRefusal. Declined exits 1 and Cancelled exits 0, and both say that nothing was sent.
int RunFlash(const SendOptions& options) {
    os::System& system = os::RealSystem();
    SendFrontEnd frontEnd(options, system, "flash");
    UpgradeCommand command(system.files, frontEnd.link(), &system.history);
    const UpgradeRun run = command.Run(frontEnd);
    switch (run.end) {
        case UpgradeEnd::Started:
            return frontEnd.FollowTransfer().exitCode;
        case UpgradeEnd::Refused:
            frontEnd.EmitRefusal();
            return frontEnd.refusalExitCode();
        case UpgradeEnd::Stopped: {
            // The status is taken from StoppedBeforeSending first; the refusal is emitted after
            // it.
            const int status = frontEnd.StoppedBeforeSending();
            frontEnd.EmitRefusal();
            return status;
        }
        case UpgradeEnd::Declined:
        case UpgradeEnd::Cancelled:
            break;
    }
    frontEnd.Say("Nothing was sent.");
    return run.end == UpgradeEnd::Declined ? kExitDeclined : kExitOk;
}

}  // namespace

// The Flash options live in a shared_ptr held by the callback, since CLI11 fills them while
// parsing and runs the callback afterwards.
void AddFlashCommand(CLI::App& app, int& exitCode) {
    struct Flash {
        SendOptions options;
        std::string sha256;
        int waitSeconds = 0;
    };
    auto flash = std::make_shared<Flash>();
    CLI::App* command = app.add_subcommand(
        "flash", "Check an image as the window does and send it to the device.");
    AddSendOptions(*command, flash->options, flash->sha256);
    // The "{-1}" gives a bare --wait the value -1, which the help text calls waiting until a
    // device comes. --wait=30 gives 30.
    CLI::Option* wait = command->add_flag(
        "--wait{-1}", flash->waitSeconds,
        "--wait[=SECONDS]: wait for a device instead of refusing when none is attached; after SECONDS "
        "without one, exit 69 (without SECONDS, wait until one comes)");
    command->footer(
        "Exit codes: 0 sent completely, 1 declined at the question (nothing sent), 64 usage error, 65 not a "
        "sendable image or not the expected one, 66 cannot be read, 69 no device, the device in use by another "
        "process, or the device library unusable, 74 transfer failed, 130 stopped by Ctrl-C, 143 by SIGTERM, 131 "
        "by SIGQUIT, 129 by SIGHUP.\n"
        "Before the first byte any stop request ends it at once, without opening the device pipe. Ctrl-C during "
        "a transfer first only warns; a second press stops after the current piece. SIGTERM, SIGQUIT and SIGHUP "
        "stop after the current piece at once.\n"
        "\"Sent\" counts the bytes the device pipe accepted; the device confirms nothing.");
    command->callback([flash, wait, &exitCode] {
        // The parsed value is copied only when --wait was given, so the options keep their own
        // default otherwise.
        if (wait->count() > 0) {
            flash->options.waitSeconds = flash->waitSeconds;
        }
        // A usage problem returns its code, and nothing is checked or sent.
        const std::optional<int> usage = CheckSendOptions(flash->options, flash->sha256, "flash");
        exitCode = usage ? *usage : RunFlash(flash->options);
    });
}

}  // namespace tarnwick::cli
