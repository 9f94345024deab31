#pragma once
// --usb VID:PID and --usb-port PORT, which flash, station, watch and doctor
// share, and the link they choose with $TARNWICK_USB and the settings file
// of `usb use`.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <variant>

#include "device/link_choice.h"
#include "platform/system.h"

namespace tarnwick::cli {

// Nullopt when not given: a value given empty is a usage error, never the
// same as none.
struct LinkOptions {
    std::optional<std::string> usb;
    std::optional<std::string> port;
};

void AddLinkOptions(CLI::App& command, LinkOptions& options);

// Whether `port` is a port as sysfs spells it; says why not for `option`
// when it is not.
bool CheckPortOption(const std::string& port, const char* option, const char* command);

// The link chosen, or the exit status of a usage error (or of a settings
// file that cannot be read) once it was said.
std::variant<LinkChoice, int> ChooseLink(const LinkOptions& options, const char* command, os::System& system);

// Why `choice`'s link cannot be used at all, in the words every command
// uses for it.
std::string UnusableLinkText(const LinkChoice& choice, os::System& system);

}  // namespace tarnwick::cli
