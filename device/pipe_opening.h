#pragma once
// "open_file" called so that a stop is never held up by it: a maker's
// library may take many seconds to open its pipe (or never return), and a
// person who asks to stop before anything was sent must be obeyed within a
// second. The call runs on a thread of its own; when a stop comes first,
// that call is left to finish by itself, and the handle it then gives is
// closed unwritten.

#include <chrono>
#include <functional>
#include <optional>

#include "device/device_library.h"
#include "platform/system.h"

namespace tarnwick {

// How often a stop is looked for while "open_file" runs.
inline constexpr std::chrono::milliseconds kOpenStopCheck{50};

// The call's result, or nullopt when `stopRequested` said yes first.
// `loader` and `io` must outlive a call that was left running (the
// system's own do).
std::optional<DeviceCall> OpenPipeUnlessStopped(os::LibraryLoader& loader, const std::string& libraryName,
                                                os::HandleIo& io, const std::function<bool()>& stopRequested);

}  // namespace tarnwick
