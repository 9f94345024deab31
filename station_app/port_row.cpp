/*
 * Builds and refreshes one cradle's row. The constructor lays five fixed-width controls out left
 * to right in a horizontal sizer. Show turns a PortView and the window's RowFacts into words,
 * colour and a bar position through LookOf, and writes a control only when its text, colour or
 * position differs, so repeated calls with the same view change nothing on screen. TallyText gives
 * each row's tally and the window's large tally the same wording.
 */
#include "station_app/port_row.h"

#include <wx/sizer.h>

#include "ui/bar_accessibility.h"
#include "ui/wx_colour.h"
#include "ui/wx_text.h"

namespace tarnwick {
namespace {

// The main window's bar, as app/ configures it.
void ConfigureAsMainBar(CGradientProgressCtrl& bar) {
    // Percent limits: every position Show passes comes from LookOf, which keeps it between 0 and
    // 100.
    bar.SetLimits(0, 100);
    bar.SetPercentVisible(true);
    bar.SetLeftColor(0x808000);
    bar.SetRightColor(0x800000);
    bar.SetPercentColor(0x008000);
    // A new row's bar is empty until its first Show.
    bar.SetPosition(0);
}

// Comparing first leaves an unchanged label untouched, since Show calls this for every label on
// every refresh.
void SetIfChanged(wxStaticText& label, const wxString& text) {
    if (label.GetLabel() != text) {
        label.SetLabel(text);
    }
}

}  // namespace

// Counts go through std::to_string with no grouping: complete 3 and failed 1 give key 2012's text,
// " 3, ", key 2013's text, " 1".
wxString TallyText(const HubTally& tally, const StationTexts& texts) {
    return texts("2012") + " " + std::to_string(tally.complete) + ", " + texts("2013") + " " +
           std::to_string(tally.failed);
}

// Fixed widths in DIP with wxST_NO_AUTORESIZE give every row the same column widths, so stacked
// rows line up whatever their text.
PortRow::PortRow(wxWindow* parent, const wxString& name)
    : wxPanel(parent, wxID_ANY),
      name_(name),
      portLabel_(new wxStaticText(this, wxID_ANY, name, wxDefaultPosition, FromDIP(wxSize(170, -1)),
                                  wxST_NO_AUTORESIZE)),
      unitLabel_(new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(80, -1)), wxST_NO_AUTORESIZE)),
      bar_(new CGradientProgressCtrl(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(240, 22)))),
      stateLabel_(new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(330, -1)), wxST_NO_AUTORESIZE)),
      tallyLabel_(new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(200, -1)), wxST_NO_AUTORESIZE)) {
    ConfigureAsMainBar(*bar_);
    NameBar(*bar_, std::string(name.utf8_str()));
    stateLabel_->SetFont(stateLabel_->GetFont().Bold());
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    const int gap = FromDIP(8);
    sizer->Add(portLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    sizer->Add(unitLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    sizer->Add(bar_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    sizer->Add(stateLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    sizer->Add(tallyLabel_, 0, wxALIGN_CENTER_VERTICAL);
    SetSizer(sizer);
}

void PortRow::Show(const PortView& view, const RowFacts& facts, const std::string& holder,
                   const StationTexts& texts) {
    const RowLook look = LookOf(view, facts);
    // With a serial the label is the port, two spaces, then the serial, e.g. "1-2.3  A1B2"; an
    // empty serial shows the port alone.
    SetIfChanged(*portLabel_, view.serial.empty() ? name_ : name_ + "  " + ToWxText(view.serial));
    // A port held by another process has no unit of the station's, so its unit column is blanked.
    SetIfChanged(*unitLabel_, facts.heldByAnother ? wxString() : texts("2011") + " " + std::to_string(view.unit));
    wxString state = texts(look.stateKey);
    // LookOf chooses what follows the state words; Rate turns view.rate() into MB/s with one
    // decimal, e.g. 12345678 bytes a second shows "12.3" and key 2024's text.
    switch (look.detail) {
        case RowLook::Detail::Rate:
            state += " " + ToWxText(MegabytesPerSecond(view.rate())) + " " + texts("2024");
            break;
        case RowLook::Detail::Reason:
            state += " " + texts(look.reasonKey);
            break;
        case RowLook::Detail::Holder:
            state += " " + ToWxText(holder);
            break;
        case RowLook::Detail::None:
            break;
    }
    SetIfChanged(*stateLabel_, state);
    // The colour is compared too, and the label is refreshed so that the new colour is drawn.
    if (stateLabel_->GetForegroundColour() != ToWxColour(look.colour)) {
        stateLabel_->SetForegroundColour(ToWxColour(look.colour));
        stateLabel_->Refresh();
    }
    SetIfChanged(*tallyLabel_, TallyText(view.tally, texts));
    // The bar's own position is the reference, so an unchanged percentage leaves the bar alone.
    if (bar_->Position() != look.position) {
        bar_->SetPosition(look.position);
    }
}

}  // namespace tarnwick
