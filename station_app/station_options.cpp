/*
 * Parses the window's arguments in one pass. "--name=value" is split at the first '=', and the
 * three value options otherwise take the next argument as their value. A lone argument that is not
 * an option becomes the image. The first problem returns a WrongArgument naming what was wrong,
 * and nothing read before it is kept.
 */
#include "station_app/station_options.h"

#include <algorithm>

namespace tarnwick {
namespace {

// Digits only: a sign or a blank is no count.
std::optional<std::uint64_t> ParseCount(const std::string& text) {
    // At most 18 digits keeps the value below 10^18, well inside 64 bits, so stoull gets only
    // digits and fits; "007" gives 7, while "-1", "+1" and "" are refused.
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        })) {
        return std::nullopt;
    }
    return std::stoull(text);
}

}  // namespace

std::variant<StationWindowOptions, WrongArgument> ParseStationOptions(const std::vector<std::string>& arguments) {
    StationWindowOptions options;
    bool portsGiven = false;
    bool countGiven = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string name = arguments[index];
        std::optional<std::string> value;
        // Only arguments beginning "--" are split, so an image path such as "a=b.rad" stays whole.
        if (name.starts_with("--") && name.find('=') != std::string::npos) {
            value = name.substr(name.find('=') + 1);
            name = name.substr(0, name.find('='));
        }
        const bool takesValue = name == "--usb" || name == "--ports" || name == "--count";
        if (!takesValue) {
            // An unknown dash option, an unknown "--x=y" or a second image makes the command line
            // wrong.
            if (name.starts_with("-") || value || options.image) {
                return WrongArgument{arguments[index]};
            }
            options.image = name;
            continue;
        }
        if (!value) {
            // A value option given last has no value and is reported by its name alone.
            if (index + 1 == arguments.size()) {
                return WrongArgument{name};
            }
            value = arguments[++index];
        }
        // Names the option and its value, e.g. "--count 1x".
        const WrongArgument wrong{name + " " + *value};
        if (name == "--usb") {
            // A repeated --usb is refused even when both values parse; the assignment both stores
            // the parsed id and tests it.
            if (options.usb || !(options.usb = ParseUsbId(*value))) {
                return wrong;
            }
        } else if (name == "--ports") {
            PortList ports = ParsePortList(*value);
            if (portsGiven || ports.problem != PortList::Problem::None) {
                return wrong;
            }
            portsGiven = true;
            options.ports = std::move(ports.ports);
        } else {
            const std::optional<std::uint64_t> count = ParseCount(*value);
            if (countGiven || !count) {
                return wrong;
            }
            countGiven = true;
            options.count = *count;
        }
    }
    return options;
}

}  // namespace tarnwick
