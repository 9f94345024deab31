/*
 * Registers the options `flash` and `station` share on a CLI11 command, then checks them once
 * parsing is done. `AddSendOptions` binds most values straight into `SendOptions`, but --sha256
 * goes into a separate string so that `CheckSendOptions` can validate it and store its lower-case
 * form in `expectedSha256`. `CheckSendOptions` also makes the image path absolute, chooses the
 * link and refuses a --json run that would have to ask. It must run after parsing and before any
 * device is touched.
 */
#include "cli/send_options.h"

#include <cstdio>
#include <filesystem>

#include "cli/exit_codes.h"
#include "platform/console.h"

namespace tarnwick::cli {

void AddSendOptions(CLI::App& command, SendOptions& options, std::string& sha256) {
    command.add_option("IMAGE", options.image, "the .rad image file")->required();
    command.add_flag("--yes,-y", options.yes, "do not ask before sending (only asked on a terminal)");
    command.add_flag("--quiet,-q", options.quiet, "no image line and no progress; errors and the end line only");
    command.add_flag("--json", options.json,
                     "one JSON event per line on standard output and nothing else there; the human lines go to "
                     "standard error (never asks: needs --yes on a terminal)");
    command.add_option("--sha256", sha256,
                       "the whole file's SHA-256 as sha256sum prints it: any other file is refused (exit 65) "
                       "before the device is touched");
    command.add_flag("--no-history", options.noHistory, "do not record this run's transfers in the history");
    AddLinkOptions(command, options.linkOptions);
    command.add_flag("--strict", options.strict,
                     "refuse (exit 65) an image whose header announces more bytes than the file has, instead of "
                     "warning of it");
}

std::optional<int> CheckSendOptions(SendOptions& options, const std::string& sha256, const char* command) {
    // The history names the image wherever it is read later. The path is
    // UTF-8 on every system, and so it stays.
    std::error_code unknown;
    // The path's bytes are taken as UTF-8 rather than in the narrow locale encoding.
    const std::u8string given(options.image.begin(), options.image.end());
    // If the path cannot be made absolute, the image keeps the path as given.
    if (const std::filesystem::path absolute = std::filesystem::absolute(given, unknown); !unknown) {
        const std::u8string spelled = absolute.u8string();
        options.image.assign(spelled.begin(), spelled.end());
    }
    // An empty string means --sha256 was not given, and `expectedSha256` stays empty.
    if (!sha256.empty()) {
        const std::optional<std::string> normal = NormalizedSha256(sha256);
        if (!normal) {
            std::fprintf(stderr, "tarnwick-cli %s: --sha256 needs 64 hexadecimal digits, as sha256sum prints them\n",
                         command);
            return kExitUsage;
        }
        options.expectedSha256 = *normal;
    }
    const std::variant<LinkChoice, int> link = ChooseLink(options.linkOptions, command, os::RealSystem());
    // A link that cannot be chosen yields an exit status, the error already reported.
    if (const int* usage = std::get_if<int>(&link)) {
        return *usage;
    }
    options.link = std::get<LinkChoice>(link);
    // Only a terminal on standard input would make `ConfirmSend` ask, so --json without --yes is
    // allowed when input comes from a pipe or file.
    if (options.json && !options.yes && os::IsTerminal(os::StandardStream::Input)) {
        std::fprintf(stderr, "tarnwick-cli %s: --json never asks: give --yes as well\n", command);
        return kExitUsage;
    }
    return std::nullopt;
}

}  // namespace tarnwick::cli
