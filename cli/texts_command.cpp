// tarnwick-cli texts [--ini PATH] [--json]: every text the tool reads, as a
// given lang.ini gives it, for translators, and whether each fits the
// control it is shown in.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "text/text_fit.h"
#include "text/text_keys.h"
#include "text/text_lookup.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "platform/profile_rules.h"
#include "support/json_text.h"

namespace tarnwick::cli {
namespace {

// The exit code when a text does not fit its control: the file's content
// is at fault (EX_DATAERR, as for an image that cannot be sent).
constexpr int kExitTextTooLong = kExitNotAnImage;

// One ShownText per entry of kTextKeys, built in that order by the callback. key points at an
// element of kTextKeys. fit is filled only when the text is present and FitOf gives one for that
// key.
struct ShownText {
    const TextKey* key;
    std::optional<std::string> text;  // nullopt when the key is missing
    std::optional<TextFit> fit;       // for a present text shown in a control
};

// A missing text, or one with no fit, never counts as too long. The summary count, the stderr
// warnings and the exit code all use this one test.
bool TooLong(const ShownText& shown) { return shown.fit && !shown.fit->Fits(); }

// A width in dialog units, with the hundredths it has: "98", "105.5".
std::string DialogUnits(int width) {
    // Widths are integers of 1/kWidthPerDialogUnit dialog unit. If that constant is 100, as the
    // two printed digits assume, width 9807 gives "98.07" and 10550 gives "105.5".
    std::string text = std::to_string(width / kWidthPerDialogUnit);
    if (const int hundredths = width % kWidthPerDialogUnit; hundredths != 0) {
        text += '.';
        text += static_cast<char>('0' + hundredths / 10);
        // The tens digit of the hundredths is always written, and the units digit only when it is
        // not zero. So 50 hundredths print as ".5" and 5 print as ".05".
        if (hundredths % 10 != 0) {
            text += static_cast<char>('0' + hundredths % 10);
        }
    }
    return text;
}

std::string FitText(const TextFit& fit) {
    return DialogUnits(fit.width) + " of " + DialogUnits(fit.room) + " dialog units of control " +
           std::to_string(fit.control);
}

// The text in quotes, with control characters spelled out so that blanks,
// tabs and stray bytes are visible on a terminal.
std::string Quoted(std::string_view text) {
    // Quotes and backslashes are prefixed with a backslash. Bytes below 0x20, and 0x7F, become
    // \xNN in lowercase hex, so a tab shows as \x09. Bytes from 0x80 up pass through, so UTF-8
    // text stays readable.
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            // Five bytes hold the four characters of \xNN and the terminating null.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void WarnUnreadable(const std::string& path) {
    // An empty path, whether given as --ini "" or because no location was found, is reported as
    // lang.ini.
    std::cerr << "tarnwick-cli: cannot read " << (path.empty() ? "lang.ini" : path)
              << ": it is missing, not a file, or you may not read it, so every text would be empty. "
                 "Put a lang.ini beside the program, or name one with --ini PATH.\n";
}

void WarnTooLong(const std::vector<ShownText>& texts) {
    for (const ShownText& shown : texts) {
        if (TooLong(shown)) {
            std::cerr << "tarnwick-cli: [" << shown.key->section << "] " << shown.key->key
                      << " does not fit its control: " << FitText(*shown.fit)
                      << ", so the window cuts it. Shorten it.\n";
        }
    }
}

// A first pass counts missing and too-long texts, so the summary line can come before the per-key
// lines. The whole report is built in a string stream and written to stdout at once.
void PrintText(const std::string& path, const std::vector<ShownText>& texts) {
    std::ostringstream out;
    std::size_t missing = 0;
    std::size_t tooLong = 0;
    for (const ShownText& shown : texts) {
        missing += shown.text ? 0 : 1;
        tooLong += TooLong(shown) ? 1 : 0;
    }
    out << "Texts read from " << (path.empty() ? "(no usable path)" : path) << ": " << texts.size() << " keys, "
        << missing << " missing, " << tooLong << " too long\n";
    for (const ShownText& shown : texts) {
        // Each key gets a header line with its shownAs. The indented lines below it hold the
        // quoted text, and then the fit when one was measured.
        out << '[' << shown.key->section << "] " << shown.key->key << " - " << shown.key->shownAs << "\n  ";
        if (shown.text) {
            out << Quoted(*shown.text) << '\n';
            if (shown.fit) {
                out << "  " << (shown.fit->Fits() ? "fits: " : "TOO LONG: ") << FitText(*shown.fit) << '\n';
            }
        } else {
            out << "MISSING: the tool shows an empty text\n";
        }
    }
    std::cout << out.str();
}

// The last element gets no comma, so the array stays valid JSON even when empty. A missing key
// still appears, with text "" and present false, so it can be told apart from an empty value.
void PrintJson(const std::vector<ShownText>& texts) {
    std::ostringstream out;
    out << "[\n";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const ShownText& shown = texts[i];
        JsonObject object;
        object.Add("section", shown.key->section)
            .Add("key", shown.key->key)
            .Add("text", shown.text.value_or(""))
            .AddBool("present", shown.text.has_value());
        if (shown.fit) {
            object.AddNumber("control", shown.fit->control)
                .AddRaw("width", DialogUnits(shown.fit->width))
                .AddRaw("room", DialogUnits(shown.fit->room))
                .AddBool("fits", shown.fit->Fits());
        }
        out << "  " << object.Text() << (i + 1 < texts.size() ? ",\n" : "\n");
    }
    out << "]\n";
    std::cout << out.str();
}

}  // namespace

void AddTextsCommand(CLI::App& app, int& exitCode) {
    struct Options {
        std::string iniPath;
        bool json = false;
    };
    // The options sit behind a shared_ptr captured by the callback. CLI11 writes into their
    // members by reference, and the callback runs after this function has returned.
    auto options = std::make_shared<Options>();
    CLI::App* texts = app.add_subcommand(
        "texts", "List every text the tool shows, exactly as a lang.ini gives it, and mark the missing ones and those too "
        "long for their control.");
    CLI::Option* iniOption = texts->add_option("--ini", options->iniPath, "The lang.ini to read (default: the one beside this program)");
    texts->add_flag("--json", options->json,
                    "Print one JSON array of {section, key, text, present}, and for a text shown in a control "
                    "{control, width, room, fits}");
    texts->footer(
        "Each text shown on one line of a control is measured in the dialog's font, in dialog units, against the "
        "room its control has (with what the window adds after it, such as a date); a longer one is cut when "
        "shown.\n"
        "Exit codes: 0 the file was read and every text fits, 64 usage error, 65 a text does not fit its control "
        "(each is named on stderr), 66 the file cannot be read.");
    texts->callback([options, iniOption, &exitCode] {
        os::System& system = os::RealSystem();
        // An explicit --ini wins, even an empty one. Otherwise TextLookup supplies the default
        // location.
        const std::string path = iniOption->count() > 0 ? options->iniPath
                                                         : TextLookup(system.process, system.profiles).IniPath();
        // Whether the file can be read at all is asked apart: the reader
        // says only "missing" for a file it cannot read.
        const bool readable = !path.empty() && system.files.ReadText(path, os::kIniSizeLimit).has_value();
        std::vector<ShownText> shown;
        for (const TextKey& key : kTextKeys) {
            // When the file is unreadable, every key is recorded as missing without asking the
            // profile reader.
            std::optional<std::string> text =
                readable ? system.profiles.Find(path, key.section, key.key) : std::nullopt;
            std::optional<TextFit> fit = text ? FitOf(key, *text) : std::nullopt;
            shown.push_back({&key, std::move(text), fit});
        }
        // The report is printed before the exit is decided, so it appears even for an unreadable
        // file, with every key missing. Warnings follow it on stderr.
        if (options->json) {
            PrintJson(shown);
        } else {
            PrintText(path, shown);
        }
        // An unreadable file takes precedence over too-long texts and gives kExitCannotRead, 66 in
        // the footer. With no text read, no fit exists anyway.
        if (!readable) {
            WarnUnreadable(path);
            exitCode = kExitCannotRead;
            return;
        }
        WarnTooLong(shown);
        // Every too-long text has been named on stderr before the exit becomes kExitTextTooLong,
        // which shares its value with kExitNotAnImage.
        exitCode = std::ranges::any_of(shown, TooLong) ? kExitTextTooLong : kExitOk;
    });
}

}  // namespace tarnwick::cli
