/*
 * Runs "open_file" on a detached thread and waits for it in kOpenStopCheck slices, asking
 * stopRequested between them. The Opening is shared, so whichever side finishes last frees it.
 * Under its mutex the thread either hands over its call or, once the waiter has marked it
 * abandoned, closes the handle itself.
 */
#include "device/pipe_opening.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tarnwick {
namespace {

struct Opening {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<DeviceCall> call;
    // Set under the mutex by a waiter that gave up; it tells the thread that nobody will read its
    // call.
    bool abandoned = false;
};

}  // namespace

std::optional<DeviceCall> OpenPipeUnlessStopped(os::LibraryLoader& loader, const std::string& libraryName,
                                                os::HandleIo& io, const std::function<bool()>& stopRequested) {
    auto opening = std::make_shared<Opening>();
    try {
        // loader and io are captured by reference, hence the rule that they outlive the call; the
        // name is copied.
        std::thread([opening, &loader, &io, libraryName] {
            DeviceCall call = DeviceLibrary(loader, libraryName).OpenFile(kPipeName);
            std::lock_guard lock(opening->mutex);
            if (opening->abandoned) {
                io.Close(call.handle);
                return;
            }
            opening->call = std::move(call);
            opening->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the call is made here, unbounded, as it
        // always could be.
        return DeviceLibrary(loader, libraryName).OpenFile(kPipeName);
    }
    std::unique_lock lock(opening->mutex);
    while (!opening->done.wait_for(lock, kOpenStopCheck, [&opening] { return opening->call.has_value(); })) {
        if (stopRequested()) {
            opening->abandoned = true;
            return std::nullopt;
        }
    }
    return std::move(opening->call);
}

}  // namespace tarnwick
