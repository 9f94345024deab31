#pragma once
// One port of a station over a hub: the unit cycle of a station, run on a
// thread of its own, independently of the other ports: wait for a device
// on this port, send it the image from the block all ports share, report,
// and wait for it to go before arming for the next. A device left attached
// is never sent the image twice, and a unit that fails, drops or stalls
// here touches no other port.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/device_link.h"
#include "device/presence_monitor.h"
#include "platform/system.h"
#include "station/hub_run.h"
#include "transfer/shared_progress.h"
#include "transfer/transfer_thread.h"
#include "transfer/upgrade_command.h"

namespace tarnwick {

struct StationSetup;

class PortCycle final : private UpgradeSeam {
public:
    // `setup` names the link (the bus and the devices' IDs, or the maker's
    // library), and how transfers are recorded; it and `image` outlive the
    // cycle. The library's one cradle has the empty port.
    PortCycle(HubRun& run, const PreparedImage& image, const StationSetup& setup, os::System& system,
              std::string port);

    // The port's units, until the run ends. On a thread of its own.
    void Run();

private:
    // What SendPrepared asks of its front end.
    std::optional<std::string> ChooseImageFile() override { return std::nullopt; }
    void StoreImagePath(const std::string&) override {}
    void ShowImageKind(const ImageStatus&) override {}
    bool DevicePresent() override;
    bool ConfirmSend(const ImageFacts&) override { return true; }
    void Refuse(Refusal refusal, std::string_view) override { refusal_ = refusal; }
    bool StopRequested() override { return run_.stoppingTransfers(); }
    bool StartTransfer(TransferState state, const ImageFacts& facts) override;
    void RearmPresenceTimer(std::chrono::milliseconds) override {}
    std::optional<RecordOrigin> RecordAs() override;

    // Until a device is there (`attached`) or proved gone; false when the
    // run ends first, or the port cannot be used.
    bool WaitFor(bool attached);
    enum class UnitEnd {
        Sent,      // it was sent to, or tried: the device is to be removed next
        NotThere,  // the device went before its pipe was opened: it is waited for again
        Over,      // the run is over, or this port cannot be used
    };
    UnitEnd SendUnit();
    TransferOutcome Follow();
    void ReportEnd(const TransferOutcome& outcome);
    // An event of this port and its unit.
    StationEvent Event(StationEvent::Kind kind) const;
    void Show(PortView::State state);

    HubRun& run_;
    const PreparedImage& image_;
    const StationSetup& setup_;
    os::System& system_;
    const std::string port_;
    std::unique_ptr<DeviceLink> link_;
    PresenceMonitor presence_;
    UpgradeCommand command_;
    std::optional<Refusal> refusal_;
    std::uint64_t unit_ = 1;
    HubTally tally_;
    // What the views keep of the last unit until the next one sends.
    std::string serial_;
    std::string lastEnd_;
    bool lastComplete_ = false;
    std::uint64_t lastUnit_ = 0;
    std::uint64_t payload_ = 0;
    std::chrono::steady_clock::time_point started_{};
    // When `sent` last changed, so that a device taking nothing shows.
    std::uint64_t lastSent_ = 0;
    std::chrono::steady_clock::time_point lastProgress_{};
    std::chrono::steady_clock::time_point lastProgressEvent_{};
    // Declared before the thread that reports to it, so that it outlives it.
    SharedProgress progress_;
    TransferThread transfer_;
};

}  // namespace tarnwick
