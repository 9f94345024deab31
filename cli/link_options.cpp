/*
 * Registers --usb and --usb-port on a command and turns what was given into one LinkChoice.
 * ChooseLink first checks the form of each option given. It then hands the result to
 * ResolveLinkChoice with the system's link settings and files. Any problem is printed to standard
 * error under the command's name and returned as an exit status in place of a choice.
 * UnusableLinkText gives the words for a chosen link that cannot be used.
 */
#include "cli/link_options.h"

#include <cstdio>

#include "cli/exit_codes.h"
#include "device/library_diagnosis.h"

namespace tarnwick::cli {

void AddLinkOptions(CLI::App& command, LinkOptions& options) {
    command.add_option("--usb", options.usb,
                       "reach the device directly on USB, by its IDs (VID:PID, four hex digits each) instead of "
                       "through the maker's library ($TARNWICK_USB and `usb use` name one too)");
    command.add_option("--usb-port", options.port,
                       "the USB device at this port, as sysfs spells it (1-4, 1-4.2), when several match");
}

// Prints its own message, so callers only turn false into an exit status.
bool CheckPortOption(const std::string& port, const char* option, const char* command) {
    if (IsPortName(port)) {
        return true;
    }
    std::fprintf(stderr,
                 "tarnwick-cli %s: %s takes a port as sysfs spells it, the bus and the port on each hub (1-4, "
                 "1-4.2), not \"%s\"\n",
                 command, option, port.c_str());
    return false;
}

std::variant<LinkChoice, int> ChooseLink(const LinkOptions& options, const char* command, os::System& system) {
    std::optional<LinkChoice> given;
    if (options.usb) {
        const std::optional<UsbId> id = ParseUsbId(*options.usb);
        if (!id) {
            std::fprintf(stderr, "tarnwick-cli %s: --usb needs VID:PID, four hex digits each (as lsusb shows them)\n",
                         command);
            return kExitUsage;
        }
        given = LinkChoice{id, std::nullopt, "--usb"};
    }
    if (options.port) {
        if (!CheckPortOption(*options.port, "--usb-port", command)) {
            return kExitUsage;
        }
        // --usb-port alone starts an empty choice so the port reaches resolution; with --usb given
        // too, the port is added to that choice.
        given = given.value_or(LinkChoice{});
        given->port = options.port;
    }
    // When neither option was given, given stays nullopt and the choice is left wholly to the
    // settings.
    const ResolvedChoice resolved = ResolveLinkChoice(given, system.linkSettings, system.files);
    if (resolved.problemKind != ResolvedChoice::Problem::None) {
        std::fprintf(stderr, "tarnwick-cli %s: %s\n", command, resolved.problem.c_str());
        // Only a settings file that cannot be read gets its own exit status; every other problem
        // is a usage error.
        return resolved.problemKind == ResolvedChoice::Problem::Unreadable ? kExitCannotRead : kExitUsage;
    }
    // Checked after resolution because the IDs may come from the settings rather than --usb; a
    // port with no IDs from anywhere is refused.
    if (resolved.choice.port && !resolved.choice.usb) {
        std::fprintf(stderr, "tarnwick-cli %s: --usb-port picks among USB devices: name their IDs with --usb\n",
                     command);
        return kExitUsage;
    }
    return resolved.choice;
}

std::string UnusableLinkText(const LinkChoice& choice, os::System& system) {
    // For a USB choice the text tells a system with no USB bus apart from one whose link failed to
    // start; otherwise the device library is diagnosed for the cause.
    if (choice.usb) {
        return os::TheUsbBus() == nullptr
                   ? "this system has no USB link: here the device is reached through " +
                         std::string(kDeviceLibraryName)
                   : "the USB link could not be started (libusb)";
    }
    return CauseText(DiagnoseLibrary(system.libraries, system.files, kDeviceLibraryName), kDeviceLibraryName);
}

}  // namespace tarnwick::cli
