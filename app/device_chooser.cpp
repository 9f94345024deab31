/*
 * Builds the device chooser's rows and decides which one is in force, without any window. The
 * constructor lays out entries_ with the maker's library first, one entry per attached candidate,
 * and at times one more for a chosen device that is not attached, then sets current_ to the
 * preselected index. Page turns the entries into looked-up texts in the same order, so a row index
 * the dialog hands back indexes entries_ directly. Choose then writes that row's settings text or
 * removes the file.
 */
#include "app/device_chooser.h"

#include "app/usb_status_text.h"
#include "device/usb_link.h"

namespace tarnwick {
namespace {

// Section of lang.ini holding the chooser's own keys; the close button's label is read from
// section "control" instead.
constexpr std::string_view kMessageSection = "message";

// Compares vendor and product only; the port is not part of the test.
bool SameIds(UsbId a, UsbId b) { return a.vendor == b.vendor && a.product == b.product; }

// Joins non-empty parts with two spaces and skips empty ones, so no doubled separator appears: ""
// then "A" gives "A", and then "B" gives "A  B".
void Append(std::string& text, const std::string& part) {
    if (!part.empty()) {
        text += (text.empty() ? "" : "  ") + part;
    }
}

// The ID text, port, manufacturer and product name, in that order; a part that is empty leaves no
// gap.
std::string CandidateText(const UsbCandidate& candidate) {
    std::string text;
    Append(text, UsbIdText(candidate.id));
    Append(text, candidate.device.port);
    Append(text, candidate.device.manufacturer);
    Append(text, candidate.device.productName);
    return text;
}

// "X" with reason "Y" gives "X (Y)"; an empty reason leaves the text unchanged.
std::string WithReason(std::string text, const std::string& reason) {
    return reason.empty() ? text : text + " (" + reason + ")";
}

}  // namespace

DeviceChooser::DeviceChooser(std::vector<UsbCandidate> candidates, const ResolvedChoice& current, bool variableSet)
    : candidates_(std::move(candidates)), variableSet_(variableSet) {
    // Entry 0 is always the library, so candidate i sits at entry i + 1.
    entries_.push_back({std::nullopt, std::nullopt});
    for (std::size_t index = 0; index < candidates_.size(); ++index) {
        const UsbCandidate& candidate = candidates_[index];
        // The port is kept only where it tells devices with the same IDs
        // apart, as `usb list` advises.
        std::optional<std::string> port;
        if (SharesIds(candidates_, candidate)) {
            port = candidate.device.port;
        }
        entries_.push_back({LinkChoice{candidate.id, std::move(port), {}}, index});
    }
    // A choice with a problem preselects nothing and adds no row for itself.
    if (!current.problem.empty()) {
        return;
    }
    const LinkChoice& chosen = current.choice;
    // No USB device in the choice means the library, which is entry 0.
    if (!chosen.usb) {
        current_ = 0;
        return;
    }
    bool idsAttached = false;
    for (std::size_t index = 0; index < candidates_.size(); ++index) {
        const UsbCandidate& candidate = candidates_[index];
        if (!SameIds(candidate.id, *chosen.usb)) {
            continue;
        }
        idsAttached = true;
        // With a port named, only the candidate at that port matches; with none named, a candidate
        // matches only when no other candidate shares its IDs.
        if (chosen.port ? *chosen.port == candidate.device.port : !SharesIds(candidates_, candidate)) {
            current_ = index + 1;
            return;
        }
    }
    // A device chosen but not attached stays in the list, so that the
    // choice in force is seen and can be kept. Several with its IDs and no
    // port named preselect none: none of them is the one in force.
    if (!idsAttached || chosen.port) {
        // The added entry goes after all candidates, and its missing candidate index marks it as
        // not attached.
        current_ = entries_.size();
        entries_.push_back({LinkChoice{chosen.usb, chosen.port, {}}, std::nullopt});
    }
}

DeviceChooserPage DeviceChooser::Page(const TextOf& text) const {
    const auto message = [&text](std::string_view key) { return text(kMessageSection, key); };
    DeviceChooserPage page;
    page.caption = message(kDeviceChooserCaptionKey);
    page.preselected = current_;
    page.note = variableSet_ ? message(kVariableComesFirstKey) : std::string();
    page.ruleLead = message(kUdevRuleLeadKey);
    page.copyLabel = message(kCopyRuleKey);
    page.chooseLabel = message(kUseDeviceKey);
    page.closeLabel = text("control", "1001");
    for (const Entry& entry : entries_) {
        DeviceChooserRow row;
        if (!entry.usb) {
            row.text = message(kLibraryRowKey);
        } else if (!entry.candidate) {
            // An absent device's row: its ID text, the port if one was named, then the no-device
            // reason.
            std::string absent = UsbIdText(*entry.usb->usb);
            Append(absent, entry.usb->port.value_or(std::string()));
            row.text = WithReason(absent, message(kUsbNoDeviceKey));
        } else {
            const UsbCandidate& candidate = candidates_[*entry.candidate];
            switch (candidate.why) {
                case UsbUnusable::No:
                    row.text = CandidateText(candidate);
                    break;
                case UsbUnusable::NotBulkOut:
                    row.text = WithReason(CandidateText(candidate), message(kWrongKindRowKey));
                    // Only a wrong-kind device is unchoosable; a device without permission can
                    // still be chosen and carries its udev rule.
                    row.choosable = false;
                    break;
                case UsbUnusable::NoPermission:
                    row.text = WithReason(CandidateText(candidate), message(kNoPermissionRowKey));
                    row.udevRule = UdevRuleLine(candidate.id);
                    break;
            }
        }
        page.rows.push_back(std::move(row));
    }
    return page;
}

std::optional<std::string> DeviceChooser::SettingsText(std::size_t row) const {
    // Gives nullopt both for a row out of range and for the library; Choose tests the range first,
    // so there nullopt means the library.
    if (row >= entries_.size() || !entries_[row].usb) {
        return std::nullopt;
    }
    return LinkChoiceText(*entries_[row].usb);
}

bool DeviceChooser::Choose(std::size_t row, os::LinkSettings& settings) const {
    if (row >= entries_.size()) {
        return false;
    }
    const Entry& entry = entries_[row];
    // Refused here as well as in the dialog, where such a row only disables the button.
    if (entry.candidate && candidates_[*entry.candidate].why == UsbUnusable::NotBulkOut) {
        return false;
    }
    const std::string path = settings.Path();
    // An empty path leaves nowhere to keep the choice.
    if (path.empty()) {
        return false;
    }
    const std::optional<std::string> text = SettingsText(row);
    // The library is chosen by removing the file; any other row writes its choice text. The result
    // is that of Save or Forget.
    return text ? settings.Save(path, *text) : settings.Forget(path);
}

}  // namespace tarnwick
