#pragma once
// One cradle's row in the station window: its port and the serial number
// of the device in it, the unit number, the main window's gradient bar, the
// state in words and colour, and the port's own tally. A panel of its own,
// so that assistive technology finds each row's parts together.

#include <string>

#include <wx/panel.h>
#include <wx/stattext.h>

#include "station/station_report.h"
#include "station_app/row_look.h"
#include "station_app/station_texts.h"
#include "ui/gradient_progress_ctrl.h"

namespace tarnwick {

class PortRow final : public wxPanel {
public:
    // `name` is the port, or what stands for the cradle that has none.
    PortRow(wxWindow* parent, const wxString& name);
    void Show(const PortView& view, const RowFacts& facts, const std::string& holder, const StationTexts& texts);

private:
    const wxString name_;
    wxStaticText* portLabel_;
    wxStaticText* unitLabel_;
    CGradientProgressCtrl* bar_;
    wxStaticText* stateLabel_;
    wxStaticText* tallyLabel_;
};

// "complete 3, failed 1", in the texts of lang.ini.
wxString TallyText(const HubTally& tally, const StationTexts& texts);

}  // namespace tarnwick
