/*
 * Runs the main dialog: the constructor builds the controls from the template, follows the current
 * link choice and starts the device timer. Each timer tick either follows a link choice that has
 * changed or lets the presence monitor update the status line and set the next period. The upgrade
 * and transfer go through TransferRunner, with both command buttons disabled until its end
 * callback releases the device claim and shows the result. LookupText returns a pointer into the
 * one shared textBuffer, which each later lookup overwrites.
 */
#include "app/tarnwick_dlg.h"

#include <algorithm>
#include <cstring>

#include <wx/button.h>
#include <wx/settings.h>

#include "app/about_dlg.h"
#include "app/app_icon.h"
#include "app/device_chooser.h"
#include "app/image_drop_target.h"
#include "app/system_command.h"
#include "app/template_builder.h"
#include "app/transfer_runner.h"
#include "app/usb_status_text.h"
#include "device/usb_candidates.h"
#include "ui/wx_text.h"
#include "resources/dialog_template.h"
#include "resources/resource_ids.h"

namespace tarnwick {

// Every menu id from kAboutCommandId up to that id with its low four bits set reaches
// OnSystemMenuCommand; RunSystemCommand decides which of them open the About box.
wxBEGIN_EVENT_TABLE(CTarnwickDlg, wxDialog)
    EVT_MENU_RANGE(res::kAboutCommandId, res::kAboutCommandId | 0xF, CTarnwickDlg::OnSystemMenuCommand)
    EVT_TIMER(kDeviceTimerId, CTarnwickDlg::OnDeviceTimer)
    EVT_BUTTON(res::kSystemDataButtonId, CTarnwickDlg::OnSystemDataClicked)
    EVT_BUTTON(res::kCancelId, CTarnwickDlg::OnCancel)
    EVT_CLOSE(CTarnwickDlg::OnClose)
wxEND_EVENT_TABLE()

namespace {

// The bar's colours: teal toward navy, with a green label.
constexpr Colour kBarLeftColour = 0x808000;
constexpr Colour kBarRightColour = 0x800000;
constexpr Colour kBarLabelColour = 0x008000;

// Whether two choices make the same link: where they came from does not
// matter.
bool SameLink(const ResolvedChoice& a, const ResolvedChoice& b) {
    // A vendor and product pair, or nullopt for the library, so two library choices compare equal.
    const auto ids = [](const LinkChoice& choice) {
        return choice.usb ? std::optional(std::pair(choice.usb->vendor, choice.usb->product)) : std::nullopt;
    };
    // Only whether a problem exists counts, not its text, so a reworded problem is not followed as
    // a change.
    return ids(a.choice) == ids(b.choice) && a.choice.port == b.choice.port && a.problem.empty() == b.problem.empty();
}

}  // namespace

// Members are built in declaration order: services before textLookup, which uses it, and
// progressBar before transferRunner, which is handed the bar and calls ShowTransferEnd when a
// transfer ends.
CTarnwickDlg::CTarnwickDlg(wxWindow* parent, const DialogServices& dialogServices)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      services(dialogServices),
      textLookup(services.system.process, services.system.profiles),
      windowIcon(AppIcon()),
      deviceTimer(this, static_cast<int>(kDeviceTimerId)),
      transferRunner(std::make_unique<TransferRunner>(
          services.system, progressBar,
          [this](const TransferOutcome& outcome) { ShowTransferEnd(outcome); })) {
    // The buffer holds an empty string until the first lookup.
    textBuffer[0] = '\0';
    InitialiseControls();
}

CTarnwickDlg::~CTarnwickDlg() = default;

void CTarnwickDlg::InitialiseControls() {
    // The template's custom control is created into the member progressBar rather than as a new
    // window, so the runner and the rest of the dialog can reach it by name.
    BuildFromTemplate(*this, res::MainDialogTemplate(),
                      [this](wxWindow* parent, wxWindowID id, const wxPoint& pos,
                             const wxSize& size) -> wxWindow* {
                          progressBar.Create(parent, id, pos, size);
                          return &progressBar;
                      });
    InitialiseSystemParts();
    SetIcon(windowIcon);

    SetTitle(ToWxText(LookupText("title", "100")));
    SetControlText(res::kSystemDataButtonId, LookupText("control", "1003"));
    SetControlText(res::kCancelId, LookupText("control", "1001"));
    // The link and its monitor exist, and the status line is set, before the timer first fires.
    FollowLinkChoice(ResolveLinkChoice(std::nullopt, services.system.linkSettings, services.system.files));

    progressBar.SetLimits(0, 100);
    progressBar.SetPosition(0);
    progressBar.SetPercentVisible(true);
    progressBar.SetLeftColor(kBarLeftColour);
    progressBar.SetRightColor(kBarRightColour);
    progressBar.SetPercentColor(kBarLabelColour);

    // The first probe comes after kFirstProbeDelay; later periods are set by the monitor's
    // decisions.
    deviceTimer.Start(static_cast<int>(kFirstProbeDelay.count()));

    // Escape presses Cancel (id 2), as on Windows.
    SetEscapeId(res::kCancelId);
    // The window takes ownership of the drop target.
    SetDropTarget(new ImageDropTarget(*this));
    CentreOnScreen();
    if (wxWindow* cancel = FindWindow(res::kCancelId)) {
        cancel->SetFocus();
    }
}

const char* CTarnwickDlg::LookupText(const char* section, const char* key) {
    const std::string text = textLookup.Lookup(section, key);
    // Texts longer than kMaxTextLength are cut to that length, and the end mark is written after
    // the copied bytes.
    const std::size_t length = std::min(text.size(), kMaxTextLength);
    std::memcpy(textBuffer.data(), text.data(), length);
    textBuffer[length] = '\0';
    return textBuffer.data();
}

void CTarnwickDlg::SetControlText(int id, const char* text) {
    // Template ids go through WxIdFor; an id with no control is ignored.
    if (wxWindow* control = FindWindow(WxIdFor(id))) {
        control->SetLabel(ToWxText(text));
    }
}

void CTarnwickDlg::ShowMessage(const char* key) {
    // The text is copied out of textBuffer before the box's own event loop
    // lets the presence monitor look up another.
    const std::string boxKey(textLookup.MessageBoxKey(key));
    services.prompts.ShowMessage(this, ToWxText(LookupText("message", boxKey.c_str())));
}

bool CTarnwickDlg::TransferRunning() const { return transferRunner->IsRunning(); }

void CTarnwickDlg::RunSystemCommand(unsigned id) {
    // Ids that do not open the About box do nothing.
    if (!OpensAboutBox(id)) {
        return;
    }
    CAboutDlg about(this);
    about.ShowModal();
}

void CTarnwickDlg::ChooseDevice() {
    os::UsbBus* bus = os::TheUsbBus();
    // No USB bus on this system: no chooser is offered.
    if (bus == nullptr) {
        return;
    }
    os::LinkSettings& settings = services.system.linkSettings;
    // The candidates and the choice in force are read at the moment the chooser opens.
    const DeviceChooser chooser(UsbCandidates(*bus), ResolveLinkChoice(std::nullopt, settings, services.system.files),
                                settings.UsbVariable().has_value());
    const DeviceChooserPage page = chooser.Page(
        [this](std::string_view section, std::string_view key) { return textLookup.Lookup(section, key); });
    // nullopt when the chooser is cancelled or the system offers none; nothing is written then.
    const std::optional<std::size_t> row = services.prompts.ChooseDevice(this, page);
    if (row && !chooser.Choose(*row, settings)) {
        ShowMessage(std::string(kChoiceNotSavedKey).c_str());
    }
}

void CTarnwickDlg::OnSystemMenuCommand(wxCommandEvent& event) {
    RunSystemCommand(static_cast<unsigned>(event.GetId()));
}

void CTarnwickDlg::FollowLinkChoice(ResolvedChoice resolved) {
    // The old monitor is dropped before the link it was built on is replaced.
    presenceMonitor.reset();
    deviceLink = MakeLink(resolved.choice, services.system, os::TheUsbBus());
    linkChoice = std::move(resolved);
    // An unusable choice keeps its link but gets no monitor, so DevicePresent is false and ticks
    // only look for a changed choice.
    if (!linkChoice.problem.empty()) {
        ShowDeviceStatus(kUsbChoiceUnusableKey, {});
        return;
    }
    presenceMonitor = std::make_unique<PresenceMonitor>(*deviceLink, PresenceRule::Usable);
    // The port shown is the one the choice names, empty when it names none.
    ShowDeviceStatus(kNoDeviceKey, linkChoice.choice.port.value_or(std::string()));
}

// Re-read on every tick: a small file and a variable, where `tarnwick-cli
// usb use` or an editor may have named another device since.
std::optional<ResolvedChoice> CTarnwickDlg::ChangedLinkChoice() {
    // While an upgrade or transfer uses the link, a change waits; a later tick picks it up.
    if (upgradesRunning > 0 || TransferRunning()) {
        return std::nullopt;
    }
    ResolvedChoice now = ResolveLinkChoice(std::nullopt, services.system.linkSettings, services.system.files);
    if (SameLink(now, linkChoice)) {
        return std::nullopt;
    }
    return now;
}

void CTarnwickDlg::ShowDeviceStatus(std::string_view key, const std::string& port) {
    // The library gets the plain message; a USB device gets a status composed with its ID text and
    // port.
    if (!linkChoice.choice.usb) {
        SetControlText(res::kDeviceStatusId, LookupText("message", std::string(key).c_str()));
        return;
    }
    const UsbStatus status = UsbStatusOf(key, port, UsbIdText(*linkChoice.choice.usb));
    // The pointer from LookupText is used at once, before any other lookup overwrites the buffer.
    const std::string text = ComposeStatusText(LookupText("message", std::string(status.key).c_str()), status.after);
    SetControlText(res::kDeviceStatusId, text.c_str());
}

void CTarnwickDlg::OnDeviceTimer(wxTimerEvent& event) {
    if (std::optional<ResolvedChoice> changed = ChangedLinkChoice()) {
        // A newly followed choice restarts probing from the first delay, as at start-up.
        FollowLinkChoice(std::move(*changed));
        deviceTimer.Start(static_cast<int>(kFirstProbeDelay.count()));
        return;
    }
    if (!presenceMonitor) {
        return;
    }
    const PresenceMonitor::Tick tick = presenceMonitor->OnTimer(static_cast<unsigned>(event.GetId()));
    if (tick.decision.statusKey) {
        // The port the probe found is preferred; without one, the port the choice names is used.
        const std::string port = tick.finding.port.empty() ? linkChoice.choice.port.value_or(std::string())
                                                            : tick.finding.port;
        ShowDeviceStatus(*tick.decision.statusKey, port);
    }
    // With no new period the timer keeps firing at the one last set, since wxTimer::Start repeats
    // by default.
    if (tick.decision.nextPeriod) {
        deviceTimer.Start(static_cast<int>(tick.decision.nextPeriod->count()));
    }
}

// No file given, so the upgrade opens its file chooser.
void CTarnwickDlg::OnSystemDataClicked(wxCommandEvent&) { RunUpgrade(std::nullopt); }

void CTarnwickDlg::OnCancel(wxCommandEvent&) {
    // Cancel is ignored while a transfer runs.
    if (TransferRunning()) {
        return;
    }
    EndModal(res::kCancelId);
}

void CTarnwickDlg::OnClose(wxCloseEvent& event) {
    // A window closed in the middle of a transfer would leave the device
    // half-written: closing waits until the transfer has ended.
    if (TransferRunning() && event.CanVeto()) {
        event.Veto();
        return;
    }
    // The window is always a local object of whoever runs it: it is never
    // destroyed from here.
    if (IsModal()) {
        // A close ends the modal loop with the same code as Cancel.
        EndModal(res::kCancelId);
    } else {
        Hide();
    }
}

void CTarnwickDlg::EnableCommands(bool enable) {
    // Only the upgrade and Cancel buttons are switched.
    for (const int id : {res::kSystemDataButtonId, res::kCancelId}) {
        if (wxWindow* button = FindWindow(WxIdFor(id))) {
            button->Enable(enable);
        }
    }
}

bool CTarnwickDlg::StartTransfer(TransferState state, std::unique_ptr<os::DeviceClaim> claim) {
    // The buttons are disabled before the start so that no command runs in between; a failed start
    // re-enables them, and the unstored claim is released on return.
    EnableCommands(false);
    if (!transferRunner->Start(std::move(state))) {
        EnableCommands(true);
        return false;
    }
    // The claim is kept only once the transfer has started.
    deviceClaim = std::move(claim);
    return true;
}

void CTarnwickDlg::ShowTransferEnd(const TransferOutcome& outcome) {
    // The claim is released first, so the device is free again before anything is shown.
    deviceClaim.reset();
    const std::string key(OutcomeMessageKey(outcome.result));
    SetControlText(res::kTransferEndId, LookupText("message", key.c_str()));
    progressBar.SetPosition(0);
    EnableCommands(true);
    // A complete transfer is shown only in the status label; any other result also gets a message
    // box.
    if (outcome.result != TransferResult::Complete) {
        ShowMessage(key.c_str());
    }
    if (wxWindow* cancel = FindWindow(res::kCancelId)) {
        cancel->SetFocus();
    }
}

}  // namespace tarnwick
