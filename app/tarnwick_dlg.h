#pragma once
// The main window: one modal dialog built from template 102. It owns what
// the rest of the tool shares (the icon, whether a device is present, the
// progress bar, the chosen image's path and the text buffer) and turns
// window events into calls of the core:
//   timer 1            -> OnDeviceTimer       (presence probe)
//   button 1000        -> OnSystemDataClicked (upgrade command)
//   About item (0x10)  -> OnSystemMenuCommand -> RunSystemCommand
//   Device item        -> ChooseDevice        (GTK's context menu only)
// Everything here runs on the UI thread. The transfer worker runs on a
// thread of the window's own and reaches the window only through the bar's
// position and a posted end-of-transfer report.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/timer.h>

#include "text/text_lookup.h"
#include "app/user_prompts.h"
#include "device/device_link.h"
#include "device/link_choice.h"
#include "device/presence_monitor.h"
#include "transfer/transfer_worker.h"
#include "platform/system.h"
#include "ui/gradient_progress_ctrl.h"

namespace tarnwick {

class TransferRunner;

// What the window works with: the operating system (files, device library,
// handles, clock, the executable's own path) and the user's boxes.
struct DialogServices {
    os::System& system;
    UserPrompts& prompts;
};

class CTarnwickDlg : public wxDialog {
public:
    CTarnwickDlg(wxWindow* parent, const DialogServices& services);
    ~CTarnwickDlg() override;

    // The value lang.ini has for `key` in `section`, or "", in textBuffer.
    // Valid until the next lookup; use it at once.
    const char* LookupText(const char* section, const char* key);

    // The upgrade command, as button 1000 runs it; with `imageFile` (a file
    // dropped on the window) in place of the file chooser.
    void RunUpgrade(std::optional<std::string> imageFile);

    bool TransferRunning() const;
    // Whether the last presence probe found a device that can be sent to;
    // the presence monitor keeps it. Never while the USB choice is unusable.
    bool DevicePresent() const { return presenceMonitor != nullptr && presenceMonitor->devicePresent(); }
    const std::string& ImagePath() const { return imagePath; }
    const CGradientProgressCtrl& ProgressBar() const { return progressBar; }

    // The system-menu command `id`: ids 0x10..0x1F open the About box.
    void RunSystemCommand(unsigned id);
    // The device chooser, where the system has a USB link: the row chosen
    // there is kept as `tarnwick-cli usb use` keeps it, and the status line
    // follows it at the next presence tick.
    void ChooseDevice();

private:
    class UpgradeSeamImpl;

    // Builds the controls from template 102 and gives them their texts,
    // colours and timer, once, at construction.
    void InitialiseControls();
    void SetControlText(int id, const char* text);
    void ShowMessage(const char* key);
    void EnableCommands(bool enable);
    // Starts the transfer, holding `claim` on the device until it ends.
    bool StartTransfer(TransferState state, std::unique_ptr<os::DeviceClaim> claim);
    void ShowTransferEnd(const TransferOutcome& outcome);
    // Makes the link and its presence monitor for `resolved`, and shows
    // that no device has been found on it yet.
    void FollowLinkChoice(ResolvedChoice resolved);
    // The choice as $TARNWICK_USB and the settings file name it now, when
    // it differs from the one followed and nothing uses the link.
    std::optional<ResolvedChoice> ChangedLinkChoice();
    void ShowDeviceStatus(std::string_view key, const std::string& port);

    void OnSystemMenuCommand(wxCommandEvent& event);
    void OnDeviceTimer(wxTimerEvent& event);
    void OnSystemDataClicked(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    // Where each system keeps the About item, and the icon painted while
    // the window is minimised (tarnwick_dlg_msw.cpp, tarnwick_dlg_gtk.cpp).
    void InitialiseSystemParts();
#ifdef __WXMSW__
    const wxIcon& OnDragIconQuery() const { return windowIcon; }
    void PaintMinimised();
    WXLRESULT MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam) override;
#else
    void OnContextMenu(wxContextMenuEvent& event);
    void OnDialogPaint(wxPaintEvent& event);
#endif

    DialogServices services;
    TextLookup textLookup;
    // The maker's library, or the USB device that $TARNWICK_USB or the
    // settings file of `tarnwick-cli usb use` names: the window reads no
    // command line, and follows a change of either while nothing uses the
    // link. No monitor while the choice cannot be used.
    ResolvedChoice linkChoice;
    std::unique_ptr<DeviceLink> deviceLink;
    std::unique_ptr<PresenceMonitor> presenceMonitor;
    // Upgrade commands running: each holds the link from its start until
    // the transfer starts (its file chooser and message boxes let the timer
    // run meanwhile).
    int upgradesRunning = 0;

    wxIcon windowIcon;
    CGradientProgressCtrl progressBar;
    std::string imagePath;
    std::array<char, kTextBufferSize> textBuffer;  // UI thread only

    wxTimer deviceTimer;
    // Held from the start of a transfer until its end is shown, so that no
    // other process of ours sends to the device meanwhile.
    std::unique_ptr<os::DeviceClaim> deviceClaim;
    // Declared after progressBar: destroyed first, so a running worker is
    // stopped and joined while the bar still exists.
    std::unique_ptr<TransferRunner> transferRunner;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace tarnwick
