// The device chooser behind the window's seam, where there is a USB link to
// choose.

#include "app/device_chooser_dlg.h"
#include "app/user_prompts.h"

namespace tarnwick {

std::optional<std::size_t> WxPrompts::ChooseDevice(wxWindow* owner, const DeviceChooserPage& page) {
    CDeviceChooserDlg chooser(owner, page);
    if (chooser.ShowModal() != wxID_OK) {
        return std::nullopt;
    }
    return chooser.SelectedRow();
}

}  // namespace tarnwick
