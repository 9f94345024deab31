#include "app/template_builder.h"

#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "app/app_icon.h"
#include "ui/wx_text.h"
#include "resources/resource_ids.h"

namespace tarnwick {
namespace {

// A control the template made, with the entry it was made from.
using PlacedControl = std::pair<wxWindow*, const res::ControlTemplate*>;

wxString LabelOf(const res::ControlTemplate& control) {
    const wxString text = ToWxText(control.text);
    return control.ampersands == res::Ampersands::Literal ? wxControl::EscapeMnemonics(text) : text;
}

// Where a control goes, in pixels for the dialog's present font.
wxRect PixelRect(const wxDialog& dialog, const res::ControlTemplate& control) {
    return {dialog.ConvertDialogToPixels(wxPoint(control.x, control.y)),
            dialog.ConvertDialogToPixels(wxSize(control.width, control.height))};
}

void SizeDialog(wxDialog& dialog, const res::DialogTemplate& layout) {
    dialog.SetClientSize(dialog.ConvertDialogToPixels(wxSize(layout.width, layout.height)));
}

wxWindow* CreateControl(wxDialog& dialog, const res::ControlTemplate& control,
                        const ProgressBarMaker& makeProgressBar) {
    const wxWindowID id = WxIdFor(control.id);
    const wxRect rect = PixelRect(dialog, control);
    const wxPoint pos = rect.GetPosition();
    const wxSize size = rect.GetSize();
    // Controls are children of the dialog, which destroys them with itself.
    switch (control.kind) {
    case res::ControlKind::PushButton:
        return new wxButton(&dialog, id, LabelOf(control), pos, size);
    case res::ControlKind::DefaultPushButton: {
        auto* button = new wxButton(&dialog, id, LabelOf(control), pos, size);
        button->SetDefault();
        return button;
    }
    case res::ControlKind::GroupBox:
        return new wxStaticBox(&dialog, id, LabelOf(control), pos, size);
    case res::ControlKind::Text:
        return new wxStaticText(&dialog, id, LabelOf(control), pos, size,
                                wxALIGN_LEFT | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    case res::ControlKind::ProgressBar:
        return makeProgressBar(&dialog, id, pos, size);
    case res::ControlKind::Icon: {
        if (control.iconId != res::kAppIconId) {
            return nullptr;
        }
        // Given as an icon, not as a bitmap bundle: the framework would scale
        // a bundle for the DPI once more, and size a masked one's control
        // for 96 DPI.
        auto* icon = new wxStaticBitmap(&dialog, id, wxBitmapBundle(), pos);
        icon->SetIcon(AppIconFor(dialog));
        return icon;
    }
    }
    return nullptr;
}

// Sizes the dialog and places its controls anew for the dialog's present
// font. When the window moves to a monitor of another DPI, the framework
// scales every font but leaves each control where it was in pixels.
void PlaceControls(wxDialog& dialog, const res::DialogTemplate& layout,
                   const std::vector<PlacedControl>& placed) {
    SizeDialog(dialog, layout);
    for (const auto& [window, control] : placed) {
        const wxRect rect = PixelRect(dialog, *control);
        if (control->kind == res::ControlKind::Icon) {
            // An icon's control takes the size of the icon.
            static_cast<wxStaticBitmap*>(window)->SetIcon(AppIconFor(dialog));
            window->Move(rect.GetPosition());
        } else {
            window->SetSize(rect);
        }
    }
    dialog.Refresh();
}

}  // namespace

wxWindowID WxIdFor(int templateId) {
    // Template ids are kept as they are. (wx's own ids for OK and Cancel
    // would bring stock labels with them, shown in place of an empty text.)
    return templateId == res::kStaticId ? wxID_ANY : templateId;
}

void BuildFromTemplate(wxDialog& dialog, const res::DialogTemplate& layout,
                       const ProgressBarMaker& makeProgressBar) {
    dialog.SetTitle(ToWxText(layout.caption));
    SizeDialog(dialog, layout);
    std::vector<PlacedControl> placed;
    for (const res::ControlTemplate& control : layout.controls) {
        if (wxWindow* window = CreateControl(dialog, control, makeProgressBar)) {
            placed.emplace_back(window, &control);
        }
    }
    // Handled, not skipped: the layout above is the window's size at the
    // new DPI, in place of the framework's scaled guess.
    dialog.Bind(wxEVT_DPI_CHANGED, [&dialog, &layout, placed](wxDPIChangedEvent&) {
        PlaceControls(dialog, layout, placed);
    });
}

}  // namespace tarnwick
