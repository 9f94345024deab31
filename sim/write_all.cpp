/*
 * Writes all of a buffer to a descriptor, looping over partial writes and retrying interrupted
 * ones.
 */
#include "sim/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace tarnwick::sim {

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A zero write would leave count unchanged and loop for ever, so it fails like an error.
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace tarnwick::sim
