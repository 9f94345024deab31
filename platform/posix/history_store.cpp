// The history lives where the XDG base directories put a user's state, and
// every record is one write() with O_APPEND: the kernel places each such
// write whole at the end of the file, whoever else appends at once.
//
// Only absolute places count: a relative one would move the history with
// the current folder, so that `history` run elsewhere reads another file.

#include "platform/posix/posix_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/posix/descriptor.h"

namespace tarnwick::os::posix {
namespace {

std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : "";
}

// $HOME, else the home the user database gives (a service or a cron job
// may run without HOME).
std::string HomeFolder() {
    if (std::string home = AbsoluteVariable("HOME"); !home.empty()) {
        return home;
    }
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

// Room for at least one record on the file system `path` would be written
// to, asked of the nearest folder on its way that exists.
bool HasRoomFor(const std::string& path) {
    constexpr unsigned long long kOneRecord = 4096;
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos; slash = path.rfind('/', slash - 1)) {
        struct statvfs space {};
        if (statvfs(slash == 0 ? "/" : path.substr(0, slash).c_str(), &space) == 0) {
            return static_cast<unsigned long long>(space.f_bavail) * space.f_frsize >= kOneRecord;
        }
        if (slash == 0) {
            break;
        }
    }
    return true;
}

bool LockBriefly(int fd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        usleep(10'000);
    }
    return false;
}

// A record a full disk cut short leaves the file without its last line
// feed; the next record then starts with one, so that it stands on a line
// of its own instead of being glued to the cut one.
bool EndsWithoutLineFeed(int fd) {
    struct stat info {};
    char last = '\n';
    return fstat(fd, &info) == 0 && info.st_size > 0 && pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

// Every folder on the way to `path`'s own, made private where it is new.
bool MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string XdgHistoryStore::Path() {
    if (std::string named = AbsoluteVariable("TARNWICK_HISTORY"); !named.empty()) {
        return named;
    }
    if (const std::string state = AbsoluteVariable("XDG_STATE_HOME"); !state.empty()) {
        return state + "/tarnwick/history.jsonl";
    }
    if (const std::string home = HomeFolder(); !home.empty()) {
        return home + "/.local/state/tarnwick/history.jsonl";
    }
    return {};
}

bool XdgHistoryStore::Append(const std::string& path, std::string_view line) {
    if (path.empty() || !MakeFolders(path)) {
        return false;
    }
    const Descriptor file(open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
    if (!file.valid()) {
        return false;
    }
    // Appenders of ours take turns over the look at the last byte and the
    // write, so that one never sees another's write half done; one that
    // holds on too long (a stopped process) is not waited for.
    const bool locked = LockBriefly(file.get());
    std::string whole;
    if (EndsWithoutLineFeed(file.get())) {
        whole.reserve(line.size() + 1);
        whole.push_back('\n');
        whole.append(line.begin(), line.end());
        line = whole;
    }
    const ssize_t written = write(file.get(), line.data(), line.size());
    if (written > 0 && static_cast<std::size_t>(written) < line.size()) {
        // A full disk took part of it: the line is ended where the disk
        // still lets it, so that only this record is lost; where it does not,
        // the next append ends it.
        [[maybe_unused]] const ssize_t ended = write(file.get(), "\n", 1);
    }
    if (locked) {
        flock(file.get(), LOCK_UN);
    }
    return written == static_cast<ssize_t>(line.size());
}

bool XdgHistoryStore::Writable(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    if (!HasRoomFor(path)) {
        return false;
    }
    if (access(path.c_str(), F_OK) == 0) {
        return access(path.c_str(), W_OK) == 0;
    }
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat info {};
        if (stat(folder.c_str(), &info) == 0) {
            return S_ISDIR(info.st_mode) && access(folder.c_str(), W_OK | X_OK) == 0;
        }
    }
    return false;
}

std::string XdgHistoryStore::UtcNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec / 1'000'000);
    return text;
}

}  // namespace tarnwick::os::posix
