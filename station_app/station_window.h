#pragma once
// The station's window for a production line: the image line, one row per
// cradle as its port joins, the tally in large type, Start, Stop and the
// sound at each unit's end. It runs station/station_run.h as
// `tarnwick-cli station` does; its threads never touch the window, which
// takes their events and views four times a second on its timer.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "device/device_link.h"
#include "platform/system.h"
#include "station/station_run.h"
#include "station_app/image_choice.h"
#include "station_app/port_row.h"
#include "station_app/row_look.h"
#include "station_app/station_options.h"
#include "station_app/station_texts.h"
#include "text/text_lookup.h"

namespace tarnwick {

class StationWindow final : public wxDialog {
public:
    StationWindow(os::System& system, const StationWindowOptions& options);
    ~StationWindow() override;

    // The image a file chooser, a drop or the command line names.
    void UseImage(const std::string& path);

private:
    void BuildControls();
    void ShowStatus(const wxString& text, bool trouble = false);
    void UpdateCommands();
    bool Running() const { return station_.has_value() && !ended_; }

    void Start();
    void Stop();
    void Poll();
    void Take(const StationEvent& event);
    PortRow& RowOf(const std::string& port);
    void ForgetRows();
    void EndRun();

    void OnClose(wxCloseEvent& event);

    os::System& system_;
    const StationWindowOptions options_;
    TextLookup lookup_;
    StationTexts texts_;
    std::optional<UsbId> usb_;  // none: the maker's library
    bool linkUsable_ = false;
    std::unique_ptr<DeviceLink> link_;
    ImageChoice image_;

    wxStaticText* imageLine_ = nullptr;
    wxButton* chooseButton_ = nullptr;
    wxButton* startButton_ = nullptr;
    wxButton* stopButton_ = nullptr;
    wxCheckBox* sound_ = nullptr;
    wxStaticText* status_ = nullptr;
    wxSizer* rowsSizer_ = nullptr;
    wxStaticText* tally_ = nullptr;

    std::map<std::string, PortRow*> rows_;  // parented by the window
    std::map<std::string, RowFacts> facts_;
    std::map<std::string, std::string> holders_;
    int stopsPressed_ = 0;
    int bellsDue_ = 0;
    bool ended_ = false;
    bool closeWhenEnded_ = false;
    wxTimer timer_;
    // Last: its threads are stopped and joined before anything above goes.
    std::optional<StationRun> station_;
};

}  // namespace tarnwick
