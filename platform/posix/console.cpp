/*
 * Answers the console questions on POSIX: isatty and TIOCGWINSZ on the standard descriptors, TERM
 * and NO_COLOR from the environment, and no conversion for output or arguments.
 */
#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tarnwick::os {
namespace {

int DescriptorOf(StandardStream stream) {
    switch (stream) {
        case StandardStream::Input:
            return STDIN_FILENO;
        case StandardStream::Output:
            return STDOUT_FILENO;
        case StandardStream::Error:
            break;
    }
    return STDERR_FILENO;
}

}  // namespace

bool IsTerminal(StandardStream stream) { return isatty(DescriptorOf(stream)) == 1; }

std::size_t OutputColumns() {
    winsize size{};
    // A terminal that reports zero columns also gets 80.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return 80;
    }
    return size.ws_col;
}

OutputTerminal OutputTerminalAbilities() {
    const char* term = std::getenv("TERM");
    const char* noColour = std::getenv("NO_COLOR");
    const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
    // An unset TERM counts as not dumb; a NO_COLOR that is set but empty leaves colours on.
    return {!dumb, !dumb && (noColour == nullptr || *noColour == '\0')};
}

// A POSIX terminal takes the bytes as they are, and the locale says how it
// shows them.
void UseUtf8Output() {}

// The bytes are taken as they are, with no conversion.
std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace tarnwick::os
