#pragma once
// The status line of a window that reaches its device on USB names the
// device: the looked-up text, then its port and IDs as the system spells
// them. With the maker's library the texts are shown as they are.

#include <string>
#include <string_view>

namespace tarnwick {

// Status line keys, in section "message".
inline constexpr std::string_view kUsbDeviceFoundKey = "1040";
inline constexpr std::string_view kUsbNoDeviceKey = "1041";
// $TARNWICK_USB or the settings file holds no usable choice.
inline constexpr std::string_view kUsbChoiceUnusableKey = "1045";

struct UsbStatus {
    std::string_view key;
    std::string after;  // written after the key's text: " 1-4 (1234:5678)."
};

// The status line for what the presence monitor decided (`presenceKey`),
// for the device with IDs `id` at `port` (empty when it is not known).
UsbStatus UsbStatusOf(std::string_view presenceKey, const std::string& port, const std::string& id);

// `text` then `after`, cut to what a text may hold. Never a format.
std::string ComposeStatusText(std::string_view text, std::string_view after);

}  // namespace tarnwick
