#pragma once
// The window's device chooser, decided without a window: which rows it
// offers (the maker's library, then every USB device `tarnwick-cli usb list`
// lists), which one is in force now, and what choosing a row keeps in the
// settings file, written exactly as `tarnwick-cli usb use` writes it. The
// wx dialog only shows a DeviceChooserPage and hands back the row picked.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/link_choice.h"
#include "device/usb_candidates.h"
#include "platform/link_settings.h"

namespace tarnwick {

// Texts of the chooser, in section "message".
inline constexpr std::string_view kDeviceMenuKey = "1050";
inline constexpr std::string_view kDeviceChooserCaptionKey = "1051";
inline constexpr std::string_view kLibraryRowKey = "1052";
inline constexpr std::string_view kWrongKindRowKey = "1053";
inline constexpr std::string_view kNoPermissionRowKey = "1054";
inline constexpr std::string_view kUdevRuleLeadKey = "1055";
inline constexpr std::string_view kCopyRuleKey = "1056";
inline constexpr std::string_view kVariableComesFirstKey = "1057";
inline constexpr std::string_view kChoiceNotSavedKey = "1058";
inline constexpr std::string_view kUseDeviceKey = "1059";

struct DeviceChooserRow {
    std::string text;
    // A device whose interface cannot take an image is shown, never chosen.
    bool choosable = true;
    // For a device this user may not open: the udev rule line that lets
    // the person at the machine open it.
    std::string udevRule;
};

// Every text the dialog shows, already looked up.
struct DeviceChooserPage {
    std::string caption;
    std::vector<DeviceChooserRow> rows;
    std::optional<std::size_t> preselected;
    // Set when $TARNWICK_USB names the device: a choice made here is kept,
    // but takes effect only once the variable is gone.
    std::string note;
    std::string ruleLead;
    std::string copyLabel;
    std::string chooseLabel;
    std::string closeLabel;
};

// A text of lang.ini by section and key ("" when it has none).
using TextOf = std::function<std::string(std::string_view section, std::string_view key)>;

class DeviceChooser {
public:
    // `candidates` as UsbCandidates lists them; `current` the choice in
    // force now; `variableSet` whether $TARNWICK_USB made it.
    DeviceChooser(std::vector<UsbCandidate> candidates, const ResolvedChoice& current, bool variableSet);

    DeviceChooserPage Page(const TextOf& text) const;
    // Keeps the choice of `row`; false when the file could not be written
    // or removed, or `row` cannot be chosen.
    bool Choose(std::size_t row, os::LinkSettings& settings) const;

private:
    // The settings file's text for `row`; nullopt for the maker's library,
    // which is chosen by removing the file.
    std::optional<std::string> SettingsText(std::size_t row) const;

    struct Entry {
        std::optional<LinkChoice> usb;           // none: the maker's library
        std::optional<std::size_t> candidate;  // none: the library, or a chosen device not attached
    };

    std::vector<UsbCandidate> candidates_;
    std::vector<Entry> entries_;
    std::optional<std::size_t> current_;
    bool variableSet_;
};

}  // namespace tarnwick
