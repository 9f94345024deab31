/*
 * Parses, prints and resolves the choice of link, then builds the link. A command line that names
 * IDs wins outright. Otherwise $TARNWICK_USB is parsed, and the settings file only when that
 * variable is unset; a parse failure or an unreadable file becomes a problem while the choice
 * stays on the library. A port from the command line is laid over whatever was resolved, and
 * MakeLink turns the result into a UsbLink or a LibraryLink.
 */
#include "device/link_choice.h"

#include "device/library_link.h"

namespace tarnwick {
namespace {

// The limit handed to the settings file read; a choice is one short line.
constexpr std::size_t kSettingsLimit = 4096;

// Strips line feeds, carriage returns and blanks from the end but only blanks from the front, so "
// 1d6b:0002\r\n" comes back as "1d6b:0002".
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return text;
}

}  // namespace

std::optional<LinkChoice> ParseLinkChoice(std::string_view text) {
    text = Trimmed(text);
    // A blank splits the IDs from the port; with no blank, substr(0, npos) takes the whole text as
    // IDs.
    const std::size_t blank = text.find(' ');
    const std::optional<UsbId> id = ParseUsbId(text.substr(0, blank));
    if (!id) {
        return std::nullopt;
    }
    LinkChoice choice{id, std::nullopt, {}};
    if (blank != std::string_view::npos) {
        // Trimming again lets several blanks stand between IDs and port; a trailing blank was
        // already stripped, so "1d6b:0002 " parses with no port.
        const std::string_view port = Trimmed(text.substr(blank + 1));
        if (!IsPortName(port)) {
            return std::nullopt;
        }
        choice.port = std::string(port);
    }
    return choice;
}

std::string LinkChoiceText(const LinkChoice& choice) {
    std::string text = choice.usb ? UsbIdText(*choice.usb) : std::string();
    if (choice.port) {
        text += " " + *choice.port;
    }
    return text + "\n";
}

ResolvedChoice ResolveLinkChoice(const std::optional<LinkChoice>& given, os::LinkSettings& settings,
                                 os::FileReader& files) {
    // A command line that names IDs needs nothing else, and its port, if it has one, comes with
    // it.
    if (given && given->usb) {
        return {*given, ResolvedChoice::Problem::None, {}};
    }
    ResolvedChoice resolved;
    auto take = [&](const std::string& text, const std::string& source) {
        if (std::optional<LinkChoice> named = ParseLinkChoice(text)) {
            resolved.choice = *named;
            resolved.choice.source = source;
        } else {
            resolved.problemKind = ResolvedChoice::Problem::NotAChoice;
            resolved.problem = source + " holds \"" + std::string(Trimmed(text)) +
                               "\", which names no USB device (VID:PID, four hex digits each, then a port such as "
                               "1-4.2 if need be)";
        }
    };
    // A variable that is set is taken even when it fails to parse; the settings file is then not
    // read at all.
    if (const std::optional<std::string> variable = settings.UsbVariable()) {
        take(*variable, "TARNWICK_USB");
    } else if (const std::string path = settings.Path(); !path.empty()) {
        if (const std::optional<std::string> saved = files.ReadText(path, kSettingsLimit)) {
            // An empty file is what an editor leaves of a choice taken back.
            if (!Trimmed(*saved).empty()) {
                take(*saved, path);
            }
        } else if (settings.Exists(path)) {
            resolved.problemKind = ResolvedChoice::Problem::Unreadable;
            resolved.problem = "the settings file " + path +
                               " cannot be read (is it a file, and may you read it?): remove it, or write it anew "
                               "with `tarnwick-cli usb use`";
        }
    }
    // A port given on the command line narrows whichever device is named.
    if (given && given->port) {
        resolved.choice.port = given->port;
    }
    return resolved;
}

std::unique_ptr<DeviceLink> MakeLink(const LinkChoice& choice, os::System& system, os::UsbBus* usb) {
    if (choice.usb) {
        // usb may be null here; the UsbLink then probes as not loadable and opens as Unusable.
        return std::make_unique<UsbLink>(usb, *choice.usb, choice.port);
    }
    return std::make_unique<LibraryLink>(system.libraries, system.handles);
}

}  // namespace tarnwick
