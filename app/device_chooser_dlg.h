#pragma once
// The device chooser's window: shows a DeviceChooserPage and hands back the
// row picked (OK, or a double-click on a row that can be chosen). What the
// rows are and what choosing writes is decided in device_chooser.h.

#include <cstddef>
#include <optional>

#include <wx/dialog.h>

#include "app/device_chooser.h"

class wxButton;
class wxListBox;
class wxStaticText;
class wxTextCtrl;

namespace tarnwick {

class CDeviceChooserDlg : public wxDialog {
public:
    CDeviceChooserDlg(wxWindow* parent, const DeviceChooserPage& page);

    // The row selected now, whatever selected it.
    std::optional<std::size_t> SelectedRow() const;
    // Selects `row` as a click on it would, with what it shows beside it.
    void SelectRow(std::size_t row);
    // The udev rule shown for the selected row; empty when none is.
    wxString ShownRule() const;

private:
    void ShowRowDetails();
    void OnDoubleClick();
    void CopyRule();

    const DeviceChooserPage& page_;
    wxListBox* list_;
    wxStaticText* ruleLead_;
    wxTextCtrl* rule_;
    wxButton* copy_;
    wxButton* choose_;
};

}  // namespace tarnwick
