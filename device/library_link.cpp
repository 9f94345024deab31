/*
 * Opens the library's pipe so that a stop need not wait for it, and turns the call into a
 * PipeOpening: nullopt for a stop, Unusable when the library cannot be called, NotOpened for an
 * invalid handle, else the adopted handle.
 */
#include "device/library_link.h"

#include "device/pipe_opening.h"

namespace tarnwick {

std::optional<PipeOpening> LibraryLink::OpenPipe(const std::function<bool()>& stopRequested) {
    const std::optional<DeviceCall> call = OpenPipeUnlessStopped(loader_, name_, io_, stopRequested);
    if (!call) {
        return std::nullopt;
    }
    PipeOpening opening;
    if (call->status != LibraryStatus::Called) {
        opening.failure = LinkFailure::Unusable;
        return opening;
    }
    libraryPath_ = call->libraryPath;
    if (call->handle == os::kInvalidHandle) {
        opening.failure = LinkFailure::NotOpened;
        return opening;
    }
    opening.pipe = io_.Adopt(call->handle);
    return opening;
}

}  // namespace tarnwick
