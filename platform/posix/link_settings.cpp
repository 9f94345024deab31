// The settings file lives where the XDG base directories put a user's
// configuration.

#include "platform/posix/posix_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/descriptor.h"

namespace tarnwick::os::posix {
namespace {

std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : "";
}

}  // namespace

std::optional<std::string> XdgLinkSettings::UsbVariable() {
    const char* value = std::getenv("TARNWICK_USB");
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::string XdgLinkSettings::Path() {
    if (const std::string config = AbsoluteVariable("XDG_CONFIG_HOME"); !config.empty()) {
        return config + "/tarnwick/usb";
    }
    std::string home = AbsoluteVariable("HOME");
    if (home.empty()) {
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr && found->pw_dir[0] == '/') {
            home = found->pw_dir;
        }
    }
    return home.empty() ? std::string() : home + "/.config/tarnwick/usb";
}

// Written to a new file beside it and renamed over it, so that a reader
// never sees half a choice.
bool XdgLinkSettings::Save(const std::string& path, const std::string& text) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    const std::string fresh = path + ".new";
    {
        const Descriptor file(open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600));
        if (!file.valid() || write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            unlink(fresh.c_str());
            return false;
        }
    }
    return rename(fresh.c_str(), path.c_str()) == 0;
}

bool XdgLinkSettings::Forget(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

// Only "no such file" (or a folder on the way that is a file) says there is
// none; a place that may not be looked into may hold one.
bool XdgLinkSettings::Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

}  // namespace tarnwick::os::posix
