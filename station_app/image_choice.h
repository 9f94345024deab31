#pragma once
// The station window's image: checked, loaded and hashed once through the
// upgrade command's Prepare, as `tarnwick-cli station` prepares it, with a
// file shorter than its header announces refused. Plain code: the window
// shows what it found.

#include <optional>
#include <string>
#include <string_view>

#include "transfer/upgrade_command.h"

namespace tarnwick {

struct ImageChoice {
    std::optional<PreparedImage> image;
    std::optional<ImageStatus> kind;  // when the image's type has a kind line
    // The "message" key that says why the image was refused, when it was.
    std::string refusalKey;
};

// The device link is never touched: Prepare stops before the device.
ImageChoice PrepareStationImage(const std::string& path, os::FileReader& files, DeviceLink& link);

}  // namespace tarnwick
