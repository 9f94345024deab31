// The main window's parts for GTK, which gives a dialog no system menu of
// its own: the About item lives in the window's context menu instead, with
// the same command id, beside the device chooser where there is a USB link. (GTK never paints a minimised window's client area;
// the handler keeps the Windows placement all the same.)

#include <string_view>

#include <wx/dcclient.h>
#include <wx/menu.h>

#include "app/device_chooser.h"
#include "app/icon_placement.h"
#include "app/tarnwick_dlg.h"
#include "ui/wx_text.h"
#include "resources/resource_ids.h"
#include "platform/usb.h"
#include "resources/resource_strings.h"

namespace tarnwick {

namespace {

// Outside the range of ids whose low bits the system may set.
constexpr int kDeviceCommandId = 0x20;

}  // namespace

void CTarnwickDlg::InitialiseSystemParts() {
    Bind(wxEVT_CONTEXT_MENU, &CTarnwickDlg::OnContextMenu, this);
    Bind(wxEVT_PAINT, &CTarnwickDlg::OnDialogPaint, this);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { ChooseDevice(); }, kDeviceCommandId);
}

void CTarnwickDlg::OnContextMenu(wxContextMenuEvent&) {
    wxMenu menu;
    // Without a USB link the maker's library is the only way, and there is
    // nothing to choose.
    if (os::TheUsbBus() != nullptr) {
        const std::string deviceText = textLookup.Lookup("message", kDeviceMenuKey);
        if (!deviceText.empty()) {
            menu.Append(kDeviceCommandId, ToWxText(deviceText));
        }
    }
    const std::string_view aboutText = res::LoadResourceString(res::kAboutMenuTextId);
    if (!aboutText.empty()) {
        menu.Append(static_cast<int>(res::kAboutCommandId), ToWxText(aboutText));
    }
    if (menu.GetMenuItemCount() > 0) {
        PopupMenu(&menu);
    }
}

void CTarnwickDlg::OnDialogPaint(wxPaintEvent& event) {
    if (!IsIconized()) {
        event.Skip();
        return;
    }
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    const wxSize client = GetClientSize();
    const IconOrigin origin = CentredIconOrigin(client.GetWidth(), client.GetHeight(),
                                                windowIcon.GetWidth(), windowIcon.GetHeight());
    dc.DrawIcon(windowIcon, origin.x, origin.y);
}

}  // namespace tarnwick
