// Windows reaches the device only through the maker's library: the window
// offers no device chooser there, and none is built.

#include "app/user_prompts.h"

namespace tarnwick {

std::optional<std::size_t> WxPrompts::ChooseDevice(wxWindow*, const DeviceChooserPage&) { return std::nullopt; }

}  // namespace tarnwick
