// A claim is an flock on a file in the user's runtime folder: the kernel
// gives it back when the process ends, whatever ends it (SIGKILL too), so a
// crashed tool never leaves a device claimed. The file names the holder.

#include "platform/posix/posix_system.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/descriptor.h"

namespace tarnwick::os::posix {
namespace {

class FlockClaim final : public DeviceClaim {
public:
    explicit FlockClaim(Descriptor file) : file_(std::move(file)) {}
    // Emptied before the lock goes with the descriptor, so that a reader
    // never names a holder that has let go.
    ~FlockClaim() override { [[maybe_unused]] const int ignored = ftruncate(file_.get(), 0); }

private:
    Descriptor file_;
};

// Granted where there is no private folder to keep claims in.
class UnheldClaim final : public DeviceClaim {};

// A folder only this user can write to: $XDG_RUNTIME_DIR/tarnwick, else
// /tmp/tarnwick-UID, which must then be this user's own real folder, not a
// link someone else planted.
std::string ClaimFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime != nullptr && runtime[0] == '/' ? std::string(runtime) + "/tarnwick"
                                                                 : "/tmp/tarnwick-" + std::to_string(getuid());
    mkdir(folder.c_str(), 0700);
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 0077) != 0) {
        return {};
    }
    return folder;
}

std::string HolderOf(int fd) {
    char text[256];
    const ssize_t length = pread(fd, text, sizeof text - 1, 0);
    std::string holder = length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
    while (!holder.empty() && holder.back() == '\n') {
        holder.pop_back();
    }
    return holder;
}

}  // namespace

ClaimAttempt FlockDeviceClaims::Claim(const std::string& name) {
    const std::string folder = ClaimFolder();
    if (folder.empty()) {
        return {std::make_unique<UnheldClaim>(), {}};
    }
    const std::string path = folder + "/" + name + ".lock";
    Descriptor file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!file.valid()) {
        return {std::make_unique<UnheldClaim>(), {}};
    }
    if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            return {std::make_unique<UnheldClaim>(), {}};
        }
        return {nullptr, HolderOf(file.get())};
    }
    const std::string holder =
        "process " + std::to_string(getpid()) + " (" + program_invocation_short_name + ")\n";
    if (ftruncate(file.get(), 0) == 0) {
        [[maybe_unused]] const ssize_t ignored = pwrite(file.get(), holder.data(), holder.size(), 0);
    }
    return {std::make_unique<FlockClaim>(std::move(file)), {}};
}

}  // namespace tarnwick::os::posix
