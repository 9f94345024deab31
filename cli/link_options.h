#pragma once
// --usb VID:PID and --usb-port PORT, which flash, station, watch and doctor
// share, and the link they choose with $TARNWICK_USB and the settings file
// of `usb use`.

#include <CLI/CLI.hpp>
#include <string>
#include <variant>

#include "device/link_choice.h"
#include "platform/system.h"

namespace tarnwick::cli {

struct LinkOptions {
    std::string usb;
    std::string port;
};

void AddLinkOptions(CLI::App& command, LinkOptions& options);

// The link chosen, or the exit status of a usage error once it was said.
std::variant<LinkChoice, int> ChooseLink(const LinkOptions& options, const char* command, os::System& system);

// Why `choice`'s link cannot be used at all, in the words every command
// uses for it.
std::string UnusableLinkText(const LinkChoice& choice, os::System& system);

}  // namespace tarnwick::cli
