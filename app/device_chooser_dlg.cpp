/*
 * Shows a DeviceChooserPage as a list of rows, an optional note, a udev rule line with a copy
 * button, and OK and Cancel buttons. Each change of selection runs ShowRowDetails, which shows the
 * rule parts only for a row that has a rule and enables OK only for a row that can be chosen.
 * page_ is a reference, so the page must outlive the dialog.
 */
#include "app/device_chooser_dlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/wx_text.h"

namespace tarnwick {

CDeviceChooserDlg::CDeviceChooserDlg(wxWindow* parent, const DeviceChooserPage& page)
    : wxDialog(parent, wxID_ANY, ToWxText(page.caption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      page_(page) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    const int gap = FromDIP(8);

    list_ = new wxListBox(this, wxID_ANY);
    // Rows are appended in page order, so a list index is the page's row index and the chooser's
    // entry index.
    for (const DeviceChooserRow& row : page_.rows) {
        list_->Append(ToWxText(row.text));
    }
    list_->SetMinSize(FromDIP(wxSize(440, 140)));
    column->Add(list_, 1, wxEXPAND | wxALL, gap);

    // The note is present only when the page has one, that is when the variable names the device.
    if (!page_.note.empty()) {
        auto* note = new wxStaticText(this, wxID_ANY, ToWxText(page_.note));
        note->Wrap(FromDIP(440));
        column->Add(note, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
    }

    ruleLead_ = new wxStaticText(this, wxID_ANY, ToWxText(page_.ruleLead));
    column->Add(ruleLead_, 0, wxLEFT | wxRIGHT, gap);
    auto* ruleLine = new wxBoxSizer(wxHORIZONTAL);
    // Read-only, so the rule can be selected and copied but not edited.
    rule_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    ruleLine->Add(rule_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    copy_ = new wxButton(this, wxID_ANY, ToWxText(page_.copyLabel));
    ruleLine->Add(copy_, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(ruleLine, 0, wxEXPAND | wxALL, gap);

    auto* buttons = new wxStdDialogButtonSizer();
    // wxID_OK, so pressing it ends ShowModal with OK.
    choose_ = new wxButton(this, wxID_OK, ToWxText(page_.chooseLabel));
    buttons->AddButton(choose_);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, ToWxText(page_.closeLabel)));
    buttons->Realize();
    column->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    // Wide enough for the widest rule line of any row, and sized with it
    // shown, so that selecting a row never cuts the rule or makes the
    // window grow under the pointer.
    int ruleWidth = 0;
    for (const DeviceChooserRow& row : page_.rows) {
        // Rows without a rule measure as an empty text, so only rows that have one widen the
        // field.
        ruleWidth = std::max(ruleWidth, rule_->GetSizeFromText(ToWxText(row.udevRule)).x);
    }
    rule_->SetMinSize(wxSize(ruleWidth, -1));
    // Fitting happens before ShowRowDetails runs, while the rule parts are all still shown.
    SetSizerAndFit(column);

    list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { ShowRowDetails(); });
    list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnDoubleClick(); });
    copy_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CopyRule(); });

    // A preselection out of range is ignored, leaving no row selected and OK disabled.
    if (page_.preselected && *page_.preselected < page_.rows.size()) {
        list_->SetSelection(static_cast<int>(*page_.preselected));
    }
    // Called directly because SetSelection sends no wxEVT_LISTBOX event.
    ShowRowDetails();
    CentreOnParent();
}

// wxNOT_FOUND when no row is selected.
std::optional<std::size_t> CDeviceChooserDlg::SelectedRow() const {
    const int selection = list_->GetSelection();
    if (selection == wxNOT_FOUND) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(selection);
}

void CDeviceChooserDlg::SelectRow(std::size_t row) {
    // Like the constructor, it runs ShowRowDetails itself, since SetSelection raises no event;
    // `row` must be below the row count.
    list_->SetSelection(static_cast<int>(row));
    ShowRowDetails();
}

wxString CDeviceChooserDlg::ShownRule() const { return rule_->IsShown() ? rule_->GetValue() : wxString(); }

// With no row selected, the rule parts are hidden and OK is disabled.
void CDeviceChooserDlg::ShowRowDetails() {
    const std::optional<std::size_t> row = SelectedRow();
    const DeviceChooserRow* shown = row ? &page_.rows[*row] : nullptr;
    const bool hasRule = shown != nullptr && !shown->udevRule.empty();
    rule_->SetValue(hasRule ? ToWxText(shown->udevRule) : wxString());
    for (wxWindow* part : {static_cast<wxWindow*>(ruleLead_), static_cast<wxWindow*>(rule_),
                           static_cast<wxWindow*>(copy_)}) {
        part->Show(hasRule);
    }
    choose_->Enable(shown != nullptr && shown->choosable);
    // Hidden parts give up their space inside the fitted window.
    Layout();
}

void CDeviceChooserDlg::OnDoubleClick() {
    // A double-click on a row that cannot be chosen does nothing; otherwise it ends with OK, as
    // the button would.
    if (choose_->IsEnabled()) {
        EndModal(wxID_OK);
    }
}

void CDeviceChooserDlg::CopyRule() {
    // Opens the clipboard for this scope and closes it on return; nothing is copied when it cannot
    // be opened.
    const wxClipboardLocker clipboard;
    if (!clipboard) {
        return;
    }
    // The clipboard takes the text object over.
    wxTheClipboard->SetData(new wxTextDataObject(rule_->GetValue()));
}

}  // namespace tarnwick
