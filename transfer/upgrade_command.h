#pragma once
// The upgrade command: from "the user wants to send an image" to a running
// transfer, or to one refusal. Any front end drives it through an
// UpgradeSeam: the window fills it with its file dialog, control 1004,
// message boxes and presence timer; tarnwick-cli with its command line and
// terminal; tests with fakes.
//
// One Run, in this order:
//  1. seam.ChooseImageFile(); nullopt (cancelled) ends the run, nothing changed.
//  2. seam.StoreImagePath(path); kept whatever the rest finds.
//  3. The header checks of CheckImageFile: open ("1020"), length ("1023"),
//     signature ("1022").
//  4. seam.ShowImageKind(status) when the image's type has a kind line.
//  5. UART image ("1022"); 4 GiB or more ("1022"); a file shorter than its
//     header announces, when the front end refuses such files ("1022").
//     5a. When the front end expects a whole-file SHA-256, the file is
//     loaded and hashed here, and any other digest refuses ("1022").
//  6. seam.DevicePresent(), read once; false refuses with "1021".
//  7. seam.ClaimDevice(): another process of ours sending to the device
//     refuses with "1021".
//  8. seam.ConfirmSend(); false ends the run (Declined), nothing taken.
//  9. The whole file is loaded into one block, before the device is
//     touched: 4 GiB or more refuses with "1022"; a file that cannot be
//     opened or read, that no block can hold, or that is no longer the file
//     checked in step 3 (its first 1028 bytes or its size differ, or the
//     checks fail on them) refuses with "1020".
// 10. A stop the front end was asked for by now ends the run (Stopped):
//     the pipe is never opened.
// 11. The pipe, through the device link: for the maker's library
//     "open_file"("PIPE00"), on a thread of its own so that a stop
//     meanwhile still ends the run at once (Stopped); the call is then left
//     to finish by itself. A library that cannot be loaded or lacks the
//     entry refuses with "1031"; a handle of -1 refuses with "1021" (the
//     device cannot be reached). A USB device this user may not open
//     refuses with "1031"; several matching devices, none named, with
//     "1021".
// 12. The history's began line, when seam.RecordAs() names a record; a
//     device that gave no pipe in step 11 is recorded as a transfer that
//     failed there.
// 13. seam.StartTransfer(state) hands the filled TransferState over. When
//     the front end cannot start its thread it returns false; the state it
//     was given has then given back the block and the pipe, and the run
//     refuses with "1032".
// 14. seam.RearmPresenceTimer(1000 ms).
//
// A station sends one image to unit after unit: Prepare checks and loads it
// once (steps 1 to 5, the load of step 9 and both digests), and
// SendPrepared runs steps 6 to 8 and 10 to 14 for each unit with a share of
// that block.
//
// Every refusal is one seam.Refuse() call, after which the run ends; no
// worker is started and the timer is not touched. The front end looks up
// the key in section "message" (the window) or maps the reason to its own
// text and exit code (the CLI).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "device/device_link.h"
#include "image/image_header.h"
#include "image/image_check.h"
#include "image/refusal.h"
#include "transfer/transfer_record.h"
#include "transfer/transfer_state.h"
#include "platform/system.h"

namespace tarnwick {

inline constexpr std::chrono::milliseconds kPresencePeriodAfterStart{1000};

// What the file looked like when it was handed over, for front ends that
// say more than the window does (the CLI's confirmation and summary).
struct ImageFacts {
    std::string path;
    ImageHeader header;
    std::uint64_t fileSize = 0;
    std::uint64_t payloadSize = 0;  // fileSize - 1024
};

class UpgradeSeam {
public:
    virtual ~UpgradeSeam() = default;
    // The file to send, or nullopt when the user cancelled.
    virtual std::optional<std::string> ChooseImageFile() = 0;
    // The window keeps it as imagePath and refreshes its controls.
    virtual void StoreImagePath(const std::string& path) = 0;
    // Only called when the image's type has a kind line. The front end looks
    // up status.key in section "message" and composes the line with
    // ComposeImageStatusText.
    virtual void ShowImageKind(const ImageStatus& status) = 0;
    // Whether the presence monitor last saw a device. Read once per run.
    virtual bool DevicePresent() = 0;
    // The last chance to say no before the device pipe is opened. The window
    // does not ask, but says no when a transfer already runs; the CLI may
    // ask on a terminal.
    virtual bool ConfirmSend(const ImageFacts& facts) = 0;
    // Reports the one refusal that ends this run.
    virtual void Refuse(Refusal refusal, std::string_view messageKey) = 0;
    // Claims the device for this process, before anything is asked of it,
    // and holds the claim until the transfer has ended; false when another
    // process of ours drives it (the front end knows who, for its refusal).
    virtual bool ClaimDevice() { return true; }
    // Whether the user or the system asked the front end to stop. Looked at
    // until the pipe is open; from then on the transfer's stop flag rules.
    virtual bool StopRequested() { return false; }
    // Whether a file shorter than its header announces is refused.
    virtual bool RefusesCutImages() { return false; }
    // Starts TransferWorker::Run(std::move(state), ...) on a thread of the
    // front end's own, or returns false when it cannot. Must not block on
    // the transfer.
    virtual bool StartTransfer(TransferState state, const ImageFacts& facts) = 0;
    // Re-arms the presence timer (timer 1) with this period.
    virtual void RearmPresenceTimer(std::chrono::milliseconds period) = 0;
    // How this front end's transfers are named in the history; nullopt
    // keeps none.
    virtual std::optional<RecordOrigin> RecordAs() { return std::nullopt; }
    // The whole file's SHA-256 (lower-case hex) the image must have.
    virtual std::optional<std::string> ExpectedSha256() { return std::nullopt; }
    // The whole file's SHA-256, whenever it was taken before the device was
    // touched.
    virtual void ShowImageDigest(const std::string& /*sha256*/) {}
};

// An image checked and loaded once, for a station.
struct PreparedImage {
    ImageCheck check;
    ImageFacts facts;
    std::shared_ptr<const std::uint8_t[]> block;
    std::string sha256;         // of the whole file
    std::string payloadSha256;  // of the payload alone
};

enum class UpgradeEnd {
    Cancelled,  // no file chosen
    Refused,    // seam.Refuse was called with `refusal`
    Declined,   // seam.ConfirmSend said no
    Started,    // the transfer runs on the front end's thread
    Stopped,    // seam.StopRequested() said yes before the pipe was opened
};

struct UpgradeRun {
    UpgradeEnd end = UpgradeEnd::Cancelled;
    std::optional<Refusal> refusal;
};

class UpgradeCommand {
public:
    // `link` reaches the device; `history` is where transfers are recorded
    // (none without it).
    UpgradeCommand(os::FileReader& files, DeviceLink& link, os::HistoryStore* history = nullptr);

    UpgradeRun Run(UpgradeSeam& seam);

    // For a station: the image chosen, checked and loaded, its digest
    // taken; nullopt when the run ended (a refusal, or no file chosen).
    std::optional<PreparedImage> Prepare(UpgradeSeam& seam);
    UpgradeRun SendPrepared(UpgradeSeam& seam, const PreparedImage& image);

private:
    struct Loaded {
        std::shared_ptr<const std::uint8_t[]> block;
        std::uint64_t size = 0;
        std::string sha256;         // empty until taken
        std::string payloadSha256;  // empty until taken
    };
    enum class Digests { None, Whole, WholeAndPayload };

    // Steps 1 to 5, and 5a when the front end expects a digest; `loaded` is
    // filled by 5a, or with `load` digests when `load` is not None.
    std::optional<UpgradeRun> CheckChosen(UpgradeSeam& seam, std::string& path, ImageCheck& check,
                                          std::optional<Loaded>& loaded, Digests load);
    std::variant<Loaded, Refusal> Load(const std::string& path, const ImageCheck& check, Digests digests);
    // Steps 6 to 14.
    UpgradeRun Send(UpgradeSeam& seam, const std::string& path, const ImageCheck& check,
                    std::optional<Loaded> loaded);
    std::optional<HistoryEntry> HistoryFor(UpgradeSeam& seam, const std::string& path, const ImageCheck& check,
                                           const Loaded& loaded);
    // Steps 11 to 14, once the image is loaded.
    UpgradeRun OpenAndStart(UpgradeSeam& seam, const std::string& path, const ImageCheck& check, Loaded loaded,
                            const ImageFacts& facts);

    os::FileReader& files_;
    DeviceLink& link_;
    os::HistoryStore* history_;
};

}  // namespace tarnwick
