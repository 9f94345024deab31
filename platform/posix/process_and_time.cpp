/*
 * Gives the steady clock, the sleeper and the process facts on POSIX, and RealSystem, which builds
 * every implementation once as function-local statics that live until exit. GiveWayToOtherThreads
 * lowers only the calling thread to nice 19, since its id comes from gettid.
 */
#include "platform/posix/posix_system.h"
#include "platform/profile_rules.h"
#include "platform/thread_priority.h"

#include <climits>
#include <sys/resource.h>
#include <thread>
#include <sys/utsname.h>
#include <unistd.h>

namespace tarnwick::os::posix {

std::chrono::steady_clock::time_point SteadyClock::Now() { return std::chrono::steady_clock::now(); }

void ThreadSleeper::Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::string LinuxProcess::SystemVersion() {
    utsname name{};
    if (uname(&name) != 0) {
        return {};
    }
    // Joins sysname, release and machine with single spaces.
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::string LinuxProcess::ExecutablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no NUL terminator, and a length that fills the whole buffer may be cut short,
    // so only a strictly shorter result is trusted.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
        return {};
    }
    return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace tarnwick::os::posix

namespace tarnwick::os {

// On Linux a nice value belongs to the thread.
void GiveWayToOtherThreads() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19); }

System& RealSystem() {
    static posix::DlLibraryLoader libraries;
    static posix::FdHandleIo handles;
    static posix::PosixFileAccess fileAccess;
    // The statics are made in the order written, so fileAccess exists before files wraps it and
    // files exists before profiles; reordering these lines would bind a reference to an object not
    // yet built.
    static CheckedFileReader files(fileAccess);
    static RulesProfileStrings profiles(files);
    static posix::SteadyClock clock;
    static posix::ThreadSleeper sleeper;
    static posix::LinuxProcess process;
    static posix::XdgHistoryStore history;
    static posix::FlockDeviceClaims claims;
    static posix::XdgLinkSettings linkSettings;
    static System system{libraries, handles, files, profiles, clock, sleeper, process, history, claims, linkSettings};
    return system;
}

}  // namespace tarnwick::os
