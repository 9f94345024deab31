#include "station_app/station_options.h"

#include <algorithm>

namespace tarnwick {
namespace {

// "all" (an empty list), or ports as sysfs spells them, each named once.
std::optional<std::vector<std::string>> ParsePorts(const std::string& text) {
    std::vector<std::string> ports;
    if (text == "all") {
        return ports;
    }
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string port = text.substr(start, comma - start);
        if (!IsPortName(port) || std::find(ports.begin(), ports.end(), port) != ports.end()) {
            return std::nullopt;
        }
        ports.push_back(std::move(port));
        start = comma + 1;
    }
    return ports;
}

// Digits only: a sign or a blank is no count.
std::optional<std::uint64_t> ParseCount(const std::string& text) {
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
        if (name.starts_with("--") && name.find('=') != std::string::npos) {
            value = name.substr(name.find('=') + 1);
            name = name.substr(0, name.find('='));
        }
        const bool takesValue = name == "--usb" || name == "--ports" || name == "--count";
        if (!takesValue) {
            if (name.starts_with("-") || value || options.image) {
                return WrongArgument{arguments[index]};
            }
            options.image = name;
            continue;
        }
        if (!value) {
            if (index + 1 == arguments.size()) {
                return WrongArgument{name};
            }
            value = arguments[++index];
        }
        const WrongArgument wrong{name + " " + *value};
        if (name == "--usb") {
            if (options.usb || !(options.usb = ParseUsbId(*value))) {
                return wrong;
            }
        } else if (name == "--ports") {
            const std::optional<std::vector<std::string>> ports = ParsePorts(*value);
            if (portsGiven || !ports) {
                return wrong;
            }
            portsGiven = true;
            options.ports = *ports;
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
