#pragma once
// Which link reaches the device: a USB device named by its IDs (and its
// port, when several are attached), or the maker's library when none is
// named. Named, in this order, by the command line, by $TARNWICK_USB, or by
// the settings file that `tarnwick-cli usb use` writes; the window reads no
// command line and so takes the other two.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/device_link.h"
#include "device/usb_link.h"
#include "platform/link_settings.h"
#include "platform/system.h"
#include "platform/usb.h"

namespace tarnwick {

struct LinkChoice {
    std::optional<UsbId> usb;         // none: the maker's library
    std::optional<std::string> port;  // "1-4.2", as sysfs spells it
    std::string source;               // where the choice came from, for a person's report
};

// "VID:PID", optionally followed by a blank and a port: what TARNWICK_USB
// and the settings file hold. Nullopt for anything else.
std::optional<LinkChoice> ParseLinkChoice(std::string_view text);
// The same, as the settings file keeps it, with its line feed.
std::string LinkChoiceText(const LinkChoice& choice);

struct ResolvedChoice {
    LinkChoice choice;
    enum class Problem {
        None,
        NotAChoice,  // $TARNWICK_USB or the settings file holds what names no device
        Unreadable,  // the settings file is there but cannot be read
    };
    // The library is then used; a command line says `problem` and refuses,
    // the window says that the choice cannot be used.
    Problem problemKind = Problem::None;
    std::string problem;
};

// `given` (from a command line) first, then $TARNWICK_USB, then the
// settings file; the library when none names a device.
ResolvedChoice ResolveLinkChoice(const std::optional<LinkChoice>& given, os::LinkSettings& settings,
                                 os::FileReader& files);

// The link `choice` names. `usb` may be null where the system has none.
std::unique_ptr<DeviceLink> MakeLink(const LinkChoice& choice, os::System& system, os::UsbBus* usb);

}  // namespace tarnwick
