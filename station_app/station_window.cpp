/*
 * Runs the station window. The constructor resolves the USB link, prepares any image named on the
 * command line and starts a 250 ms timer. Start builds a StationRun from the prepared image and
 * the options. On each tick, Poll takes the run's events into per-port RowFacts and holders,
 * redraws the rows and the tally, and ends the run once it is over. Rows, facts and holders are
 * keyed by port name and cleared together by ForgetRows when a new run starts. A close during a
 * run stops the transfers and waits for the run to end.
 */
#include "station_app/station_window.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "device/link_choice.h"
#include "platform/usb.h"
#include "ui/file_filter.h"
#include "ui/wx_colour.h"
#include "ui/wx_text.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kPollPeriod = 250ms;
constexpr const char* kFrontEnd = "station-window";

// A .rad file dropped on the window becomes its image while no run is on.
class StationDropTarget final : public wxFileDropTarget {
public:
    explicit StationDropTarget(StationWindow& window) : window_(window) {}
    // Only the first name with an image extension is taken, and false is returned when none has
    // one. UseImage, which may show a message box, runs later from the event loop rather than
    // inside the drop handler.
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        for (const wxString& name : names) {
            std::string path = ToFileSystemPath(name);
            if (HasImageExtension(path)) {
                window_.CallAfter([window = &window_, path = std::move(path)] { window->UseImage(path); });
                return true;
            }
        }
        return false;
    }

private:
    StationWindow& window_;
};

// Groups digits in threes from the right with spaces: for 1234567, a space is inserted at 4, then
// at 1, giving "1 234 567". Three digits or fewer stay as they are.
wxString SizeText(std::uint64_t bytes) {
    std::string digits = std::to_string(bytes);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), " ");
    }
    return ToWxText(digits);
}

}  // namespace

StationWindow::StationWindow(os::System& system, const StationWindowOptions& options)
    : wxDialog(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMINIMIZE_BOX),
      system_(system),
      options_(options),
      lookup_(system.process, system.profiles),
      texts_(lookup_),
      timer_(this) {
    SetTitle(texts_("2000"));
    BuildControls();
    // With --usb given, the settings are not consulted and resolved keeps no problem; otherwise
    // ResolveLinkChoice reads the link settings and the files.
    ResolvedChoice resolved;
    if (options.usb) {
        resolved.choice.usb = options.usb;
    } else {
        resolved = ResolveLinkChoice(std::nullopt, system.linkSettings, system.files);
    }
    usb_ = resolved.choice.usb;
    link_ = MakeLink(resolved.choice, system, os::TheUsbBus());
    // A choice that cannot be used is never quietly taken as the library.
    if (resolved.problemKind != ResolvedChoice::Problem::None) {
        ShowStatus(texts_.In("message", "1045"), true);
    } else if (!usb_ && !options.ports.empty()) {
        ShowStatus(texts_("2015"), true);
    } else {
        linkUsable_ = true;
    }
    // The image is prepared only after link_ exists, since PrepareStationImage takes the link.
    if (options.image) {
        UseImage(*options.image);
    }
    UpdateCommands();
    SetDropTarget(new StationDropTarget(*this));
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Poll(); });
    Bind(wxEVT_CLOSE_WINDOW, &StationWindow::OnClose, this);
    // The framework scales the fonts to a new DPI (the tally's among them)
    // and then the window is sized for them, not merely scaled.
    Bind(wxEVT_DPI_CHANGED, [this](wxDPIChangedEvent& event) {
        event.Skip();
        CallAfter([this] {
            Layout();
            Fit();
        });
    });
    // Poll runs on every tick, whether or not a run is on, so that due bells still ring; the
    // destructor stops the timer.
    timer_.Start(static_cast<int>(kPollPeriod.count()));
    // Before the window shows, so that a Return pressed the moment it
    // appears starts the station rather than opening the file chooser.
    startButton_->SetFocus();
}

StationWindow::~StationWindow() { timer_.Stop(); }

void StationWindow::BuildControls() {
    const int gap = FromDIP(8);
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* imageSizer = new wxBoxSizer(wxHORIZONTAL);
    chooseButton_ = new wxButton(this, wxID_ANY, texts_("2001"));
    imageLine_ = new wxStaticText(this, wxID_ANY, texts_("2005"));
    imageSizer->Add(chooseButton_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    imageSizer->Add(imageLine_, 1, wxALIGN_CENTER_VERTICAL);
    top->Add(imageSizer, 0, wxEXPAND | wxALL, gap);

    status_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    top->Add(status_, 0, wxEXPAND | wxLEFT | wxRIGHT, gap);

    rowsSizer_ = new wxBoxSizer(wxVERTICAL);
    top->Add(rowsSizer_, 0, wxEXPAND | wxALL, gap);

    // Read from across the line, three metres away.
    tally_ = new wxStaticText(this, wxID_ANY, TallyText({}, texts_));
    tally_->SetFont(wxFont(wxFontInfo(36).Bold()));
    top->Add(tally_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, gap);

    auto* commands = new wxBoxSizer(wxHORIZONTAL);
    sound_ = new wxCheckBox(this, wxID_ANY, texts_("2004"));
    sound_->SetValue(true);
    startButton_ = new wxButton(this, wxID_ANY, texts_("2002"));
    stopButton_ = new wxButton(this, wxID_ANY, texts_("2003"));
    // The close button is bound to Close, so closing always goes through OnClose and its checks.
    auto* closeButton = new wxButton(this, wxID_CANCEL, texts_.In("control", "1001"));
    commands->Add(sound_, 1, wxALIGN_CENTER_VERTICAL);
    commands->Add(startButton_, 0, wxLEFT, gap);
    commands->Add(stopButton_, 0, wxLEFT, gap);
    commands->Add(closeButton, 0, wxLEFT, gap);
    top->Add(commands, 0, wxEXPAND | wxALL, gap);
    // As the default button, Start takes a Return pressed anywhere in the window.
    startButton_->SetDefault();

    chooseButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        wxFileDialog chooser(this, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString,
                             ToWxText(ImageFileFilter()), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (chooser.ShowModal() == wxID_OK) {
            UseImage(ToFileSystemPath(chooser.GetPath()));
        }
    });
    startButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Start(); });
    stopButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Stop(); });
    closeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    SetSizerAndFit(top);
}

void StationWindow::ShowStatus(const wxString& text, bool trouble) {
    status_->SetForegroundColour(trouble ? ToWxColour(MakeColour(0xC0, 0, 0)) : GetForegroundColour());
    status_->SetLabel(text);
    // Wraps the status to the client width less 16 DIP, the two 8-DIP gaps at its sides.
    status_->Wrap(GetClientSize().GetWidth() - FromDIP(16));
    Layout();
}

void StationWindow::UpdateCommands() {
    chooseButton_->Enable(!Running());
    // Start needs no run, a prepared image and a usable link; Stop is offered for at most two
    // presses.
    startButton_->Enable(!Running() && image_.image && linkUsable_);
    stopButton_->Enable(Running() && stopsPressed_ < 2);
}

void StationWindow::UseImage(const std::string& path) {
    if (Running()) {
        return;
    }
    // A refused image replaces one that was accepted before, so Start stays disabled until a good
    // image is chosen.
    image_ = PrepareStationImage(path, system_.files, *link_);
    const wxString name = wxFileName(ToWxText(path)).GetFullName();
    if (!image_.image) {
        // The refusal key is turned into a key of the "message" section through MessageBoxKey.
        const wxString refusal = texts_.In("message", lookup_.MessageBoxKey(image_.refusalKey));
        imageLine_->SetLabel(name + ": " + refusal);
        imageLine_->SetForegroundColour(ToWxColour(MakeColour(0xC0, 0, 0)));
        UpdateCommands();
        wxMessageBox(refusal, wxTheApp->GetAppName(), wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    const PreparedImage& image = *image_.image;
    wxString line = name;
    if (image_.kind) {
        const std::string key(image_.kind->key);
        line += ", " + ToWxText(ComposeImageStatusText(lookup_.Lookup("message", key), *image_.kind));
    }
    // The digest on a line of its own keeps the window narrower than a screen.
    line += ", " + SizeText(image.facts.fileSize) + " " + texts_("2006") + "\nSHA-256 " + ToWxText(image.sha256);
    imageLine_->SetForegroundColour(GetForegroundColour());
    imageLine_->SetLabel(line);
    Layout();
    Fit();
    UpdateCommands();
}

void StationWindow::Start() {
    if (Running() || !image_.image || !linkUsable_) {
        return;
    }
    // A new run starts with rows of its own.
    station_.reset();
    ForgetRows();
    StationSetup setup;
    // Without a USB id the library's cradle is used, and the default UsbId plays no part.
    setup.library = !usb_;
    setup.bus = os::TheUsbBus();
    setup.id = usb_.value_or(UsbId{});
    setup.ports = options_.ports;
    setup.count = options_.count;
    setup.frontEnd = kFrontEnd;
    station_.emplace(system_, std::move(setup));
    const StationClaim claim = station_->ClaimPorts();
    if (claim.end != StationClaim::End::Claimed) {
        // A refused claim drops the run at once; the status names the port and its holder, or says
        // the link cannot be used, prefixed "USB: " or with the library's name.
        station_.reset();
        ShowStatus(claim.end == StationClaim::End::PortHeld
                       ? ToWxText(claim.port) + ": " + texts_("2014") + " " + ToWxText(claim.holder)
                       : (usb_ ? "USB: " : texts_("2030") + ": ") + texts_("2019"),
                   true);
        return;
    }
    station_->Start(*image_.image);
    ShowStatus(texts_("2021"));
    UpdateCommands();
}

// The first Stop ends new units and lets the transfers under way finish;
// the second ends those after their current piece.
void StationWindow::Stop() {
    if (!Running()) {
        return;
    }
    // Stop is disabled after the second press; OnClose sets the count to 2 for the same reason.
    ++stopsPressed_;
    if (stopsPressed_ == 1) {
        station_->StopArming();
        ShowStatus(texts_("2017"));
    } else {
        station_->StopTransfers();
        ShowStatus(texts_("2018"), true);
    }
    UpdateCommands();
}

void StationWindow::Poll() {
    // One bell a tick, so that three of them are heard as three.
    if (bellsDue_ > 0) {
        --bellsDue_;
        wxBell();
    }
    if (!Running()) {
        return;
    }
    // Over is read once, before the events are taken, so on the last tick the events and views are
    // taken after Wait, and EndRun comes only after they are shown.
    const bool over = station_->Over();
    if (over) {
        // What is taken and viewed after the wait is final.
        station_->Wait();
    }
    for (const StationEvent& event : station_->TakeEvents()) {
        Take(event);
    }
    // RowOf makes a row for any port first seen in the views.
    for (const auto& [port, view] : station_->Views()) {
        RowOf(port).Show(view, facts_[port], holders_[port], texts_);
    }
    // Rows of ports held by another process are drawn again here from their facts, with an empty
    // PortView, so that the holder's state is what shows.
    for (const auto& [port, row] : rows_) {
        if (holders_.contains(port) && facts_[port].heldByAnother) {
            row->Show(PortView{}, facts_[port], holders_[port], texts_);
        }
    }
    const wxString tally = TallyText(station_->tally(), texts_);
    if (tally_->GetLabel() != tally) {
        tally_->SetLabel(tally);
        Layout();
    }
    if (over) {
        EndRun();
    }
}

void StationWindow::Take(const StationEvent& event) {
    // facts_[port] makes an entry for the port of any event.
    RowFacts& facts = facts_[event.port];
    switch (event.kind) {
        case StationEvent::Kind::PortJoined:
            RowOf(event.port);
            break;
        case StationEvent::Kind::PortLeftOut:
            RowOf(event.port);
            facts.heldByAnother = true;
            holders_[event.port] = event.holder;
            break;
        case StationEvent::Kind::UnitStarted:
            facts.lastOutcome.reset();
            break;
        case StationEvent::Kind::UnitEnded:
            facts.lastOutcome = event.outcome;
            if (sound_->GetValue()) {
                // One bell for a complete unit and three for any other end; Poll rings them one
                // per tick.
                bellsDue_ += event.outcome->result == TransferResult::Complete ? 1 : 3;
            }
            break;
        case StationEvent::Kind::LinkUnusable:
        case StationEvent::Kind::DeviceUnusable:
            facts.unusable = true;
            break;
        case StationEvent::Kind::WaitingForDevice:
        case StationEvent::Kind::WaitingForRemoval:
        case StationEvent::Kind::UnitProgress:
            break;
    }
}

PortRow& StationWindow::RowOf(const std::string& port) {
    auto found = rows_.find(port);
    if (found == rows_.end()) {
        // The library's one cradle has no port to name it by.
        auto* row = new PortRow(this, port.empty() ? texts_("2030") : ToWxText(port));
        found = rows_.emplace(port, row).first;
        // In the order of the ports' names, whatever order they joined in.
        const auto position = std::distance(rows_.begin(), found);
        rowsSizer_->Insert(static_cast<std::size_t>(position), row, 0, wxBOTTOM, FromDIP(4));
        Layout();
        Fit();
    }
    return *found->second;
}

void StationWindow::ForgetRows() {
    for (auto& [port, row] : rows_) {
        // Detached first, so that the sizer holds no row that is being destroyed.
        rowsSizer_->Detach(row);
        row->Destroy();
    }
    rows_.clear();
    facts_.clear();
    holders_.clear();
    // Per-run state is reset here so that the next run starts with Stop available and no close
    // pending.
    stopsPressed_ = 0;
    ended_ = false;
    closeWhenEnded_ = false;
}

void StationWindow::EndRun() {
    ended_ = true;
    ShowStatus(texts_("2020"));
    UpdateCommands();
    // A close vetoed during the run completes now that the run has ended.
    if (closeWhenEnded_) {
        Close();
    }
}

// A window closed while units run never leaves a transfer unrecorded: the
// transfers are stopped after their current piece, the run is waited for
// (its records written), and only then does the window go.
void StationWindow::OnClose(wxCloseEvent& event) {
    if (Running()) {
        const auto views = station_->Views();
        const bool sending = std::any_of(views.begin(), views.end(), [](const auto& entry) {
            return entry.second.state == PortView::State::Sending;
        });
        // The window asks only when a port is sending and the close can be vetoed; any answer but
        // Yes leaves the window and the run as they are.
        if (event.CanVeto() && sending &&
            wxMessageBox(texts_("2016"), wxTheApp->GetAppName(), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION,
                         this) != wxYES) {
            event.Veto();
            return;
        }
        stopsPressed_ = 2;
        station_->StopTransfers();
        ShowStatus(texts_("2018"), true);
        UpdateCommands();
        // When the close can be vetoed, it is put off until EndRun through closeWhenEnded_, and
        // the window keeps polling; otherwise Wait blocks here until every thread of the run has
        // ended.
        if (event.CanVeto()) {
            closeWhenEnded_ = true;
            event.Veto();
            return;
        }
        station_->Wait();
    }
    // main shows the window with ShowModal, so it is ended through EndModal; otherwise it is
    // destroyed.
    if (IsModal()) {
        EndModal(wxID_CANCEL);
    } else {
        Destroy();
    }
}

}  // namespace tarnwick
