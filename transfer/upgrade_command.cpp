/*
 * Carries one chosen image from the front end's pick to a started transfer, or to a single
 * refusal. Run and Prepare both go through CheckChosen, which fills the caller's path, check and
 * optional Loaded block. Run hands those straight to Send; Prepare packs them into a
 * PreparedImage, which SendPrepared turns back into a Loaded for Send on each unit. Send loads the
 * block if no one has yet, and OpenAndStart opens the pipe, writes the history's began line and
 * moves block and pipe into a TransferState handed to the seam. Each early end goes through
 * Refused.
 */
#include "transfer/upgrade_command.h"

#include <utility>

#include "device/device_library.h"
#include "device/library_diagnosis.h"
#include "image/image_check.h"
#include "transfer/transfer_worker.h"
#include "support/sha256.h"

namespace tarnwick {
namespace {

// Turns a whole-file load into a refusal, or nullopt when the bytes may be sent: an oversized file
// keeps its own refusal, and every other read failure becomes CannotLoad.
std::optional<Refusal> LoadRefusalOf(const os::LoadedFile& file, const ImageCheck& checked) {
    switch (file.status) {
        case os::FileStatus::Ok:
            break;
        case os::FileStatus::TooLarge:
            return Refusal::TooLarge;
        case os::FileStatus::CannotOpen:
        case os::FileStatus::ReadError:
        case os::FileStatus::NoMemory:
            return Refusal::CannotLoad;
    }
    // The file may have changed since its header was checked (and the user
    // was shown its kind): what is sent must be what was checked.
    if (file.data == nullptr || !IsFileChecked(checked, {file.data.get(), static_cast<std::size_t>(file.size)})) {
        return Refusal::CannotLoad;
    }
    return std::nullopt;
}

// Tells the seam once, with the refusal's message key, and builds the matching result, so no
// refusal path can end without the front end hearing of it.
UpgradeRun Refused(UpgradeSeam& seam, Refusal refusal) {
    seam.Refuse(refusal, RefusalMessageKey(refusal));
    return {UpgradeEnd::Refused, refusal};
}

// The payload is what lies past the header area, floored at zero so that the unsigned subtraction
// cannot wrap: a 1024-byte header area and a 5000-byte file give 3976.
ImageFacts FactsOf(const std::string& path, const ImageCheck& check, std::uint64_t fileSize) {
    return {path, *check.header, fileSize, fileSize > kHeaderAreaSize ? fileSize - kHeaderAreaSize : 0};
}

}  // namespace

UpgradeCommand::UpgradeCommand(os::FileReader& files, DeviceLink& link, os::HistoryStore* history)
    : files_(files), link_(link), history_(history) {}

UpgradeRun UpgradeCommand::Run(UpgradeSeam& seam) {
    std::string path;
    ImageCheck check;
    std::optional<Loaded> loaded;
    // Digests::None means nothing is loaded here unless the seam expects a digest; Send then loads
    // after the user has confirmed.
    if (const std::optional<UpgradeRun> ended = CheckChosen(seam, path, check, loaded, Digests::None)) {
        return *ended;
    }
    return Send(seam, path, check, std::move(loaded));
}

std::optional<PreparedImage> UpgradeCommand::Prepare(UpgradeSeam& seam) {
    std::string path;
    ImageCheck check;
    std::optional<Loaded> loaded;
    // Both digests are asked for, so `loaded` is always filled whenever CheckChosen returns
    // nullopt, which the dereference below relies on.
    if (CheckChosen(seam, path, check, loaded, Digests::WholeAndPayload)) {
        return std::nullopt;
    }
    // The facts take the size of the bytes actually loaded, not the size seen at check time.
    return PreparedImage{check, FactsOf(path, check, loaded->size), loaded->block, loaded->sha256,
                         loaded->payloadSha256};
}

UpgradeRun UpgradeCommand::SendPrepared(UpgradeSeam& seam, const PreparedImage& image) {
    // Copying the shared pointer lets each unit's transfer hold its own reference, while the
    // PreparedImage keeps the block alive from unit to unit.
    return Send(seam, image.facts.path, image.check,
                Loaded{image.block, image.facts.fileSize, image.sha256, image.payloadSha256});
}

// Returns a run when it ends here and nullopt to go on; `path` and `check` are filled as soon as
// they are known, and `loaded` only when a load happened.
std::optional<UpgradeRun> UpgradeCommand::CheckChosen(UpgradeSeam& seam, std::string& path, ImageCheck& check,
                                                      std::optional<Loaded>& loaded, Digests load) {
    const std::optional<std::string> chosen = seam.ChooseImageFile();
    if (!chosen) {
        return UpgradeRun{UpgradeEnd::Cancelled, std::nullopt};
    }
    path = *chosen;
    seam.StoreImagePath(path);

    check = CheckImageFile(files_, path);
    if (check.status) {
        seam.ShowImageKind(*check.status);
    }
    if (check.refusal) {
        return Refused(seam, *check.refusal);
    }
    // Reached only when the check reported no refusal, on which basis the header is read here.
    if (AnnouncedLargerSize(*check.header, check.fileSize) && seam.RefusesCutImages()) {
        return Refused(seam, Refusal::CutShort);
    }
    // An expected digest raises None to Whole so the file is hashed before the device is touched;
    // an existing request for both digests is kept.
    const std::optional<std::string> expected = seam.ExpectedSha256();
    if (expected && load == Digests::None) {
        load = Digests::Whole;
    }
    // With no digest wanted, loading is left to Send, after confirmation.
    if (load == Digests::None) {
        return std::nullopt;
    }
    std::variant<Loaded, Refusal> loading = Load(path, check, load);
    if (const Refusal* refusal = std::get_if<Refusal>(&loading)) {
        return Refused(seam, *refusal);
    }
    loaded = std::get<Loaded>(std::move(loading));
    // Shown before the comparison, so the user sees the digest the file really has even when it is
    // then refused.
    seam.ShowImageDigest(loaded->sha256);
    // Plain string comparison: a difference in any character, letter case included, refuses.
    if (expected && *expected != loaded->sha256) {
        return Refused(seam, Refusal::DigestMismatch);
    }
    return std::nullopt;
}

std::variant<UpgradeCommand::Loaded, Refusal> UpgradeCommand::Load(const std::string& path, const ImageCheck& check,
                                                                  Digests digests) {
    os::LoadedFile file = files_.LoadWhole(path, kImageSizeLimit);
    if (const auto refusal = LoadRefusalOf(file, check)) {
        return *refusal;
    }
    Loaded loaded{std::move(file.data), file.size, {}, {}};
    const std::span<const std::uint8_t> whole(loaded.block.get(), static_cast<std::size_t>(loaded.size));
    if (digests != Digests::None) {
        loaded.sha256 = Sha256::HexDigestOf(whole);
    }
    if (digests == Digests::WholeAndPayload) {
        // The payload digest covers only the bytes after the header area.
        loaded.payloadSha256 = Sha256::HexDigestOf(whole.subspan(kHeaderAreaSize));
    }
    return loaded;
}

UpgradeRun UpgradeCommand::Send(UpgradeSeam& seam, const std::string& path, const ImageCheck& check,
                                std::optional<Loaded> loaded) {
    if (!seam.DevicePresent()) {
        return Refused(seam, Refusal::NoDevice);
    }
    if (!seam.ClaimDevice()) {
        return Refused(seam, Refusal::DeviceBusy);
    }
    // The confirmation shows the size seen at check time, because a Run may not have loaded
    // anything yet.
    if (!seam.ConfirmSend(FactsOf(path, check, check.fileSize))) {
        return {UpgradeEnd::Declined, std::nullopt};
    }
    // Loaded before the pipe is opened: a device is never handed an empty
    // connection for a file that then cannot be loaded.
    if (!loaded) {
        std::variant<Loaded, Refusal> loading = Load(path, check, Digests::None);
        if (const Refusal* refusal = std::get_if<Refusal>(&loading)) {
            return Refused(seam, *refusal);
        }
        loaded = std::get<Loaded>(std::move(loading));
    }
    // Rebuilt from the loaded size, which the transfer and history use from here on.
    const ImageFacts facts = FactsOf(path, check, loaded->size);
    // The last stop check before the pipe; while it opens, the predicate given to OpenPipe takes
    // over.
    if (seam.StopRequested()) {
        return {UpgradeEnd::Stopped, std::nullopt};
    }
    return OpenAndStart(seam, path, check, std::move(*loaded), facts);
}

UpgradeRun UpgradeCommand::OpenAndStart(UpgradeSeam& seam, const std::string& path, const ImageCheck& check,
                                        Loaded loaded, const ImageFacts& facts) {
    // A nullopt from OpenPipe is taken as the stop predicate having fired.
    std::optional<PipeOpening> opening = link_.OpenPipe([&seam] { return seam.StopRequested(); });
    if (!opening) {
        return {UpgradeEnd::Stopped, std::nullopt};
    }
    // NotOpened passes through so that it is recorded in the history before the refusal; the other
    // failures refuse without any record.
    switch (opening->failure) {
        case LinkFailure::None:
        case LinkFailure::NotOpened:
            break;
        case LinkFailure::Unusable:
            return Refused(seam, Refusal::LibraryUnusable);
        case LinkFailure::NoDevice:
            return Refused(seam, Refusal::NoDevice);
        case LinkFailure::SeveralDevices:
            return Refused(seam, Refusal::SeveralDevices);
        case LinkFailure::NoPermission:
            return Refused(seam, Refusal::NoPermission);
    }
    // Built only once the pipe outcome is known, so ends before this point leave no history at
    // all.
    std::optional<HistoryEntry> history = HistoryFor(seam, path, check, loaded);
    // Captures the entry by reference and writes an end line only when there is one; the reason
    // comes from the link's last problem.
    auto recordEnd = [this, &history, &facts](TransferFailure failure) {
        if (history) {
            TransferOutcome outcome;
            outcome.failure = failure;
            outcome.payload = facts.payloadSize;
            outcome.reason = link_.problem();
            AppendEnded(*history, outcome);
        }
    };
    if (opening->failure == LinkFailure::NotOpened) {
        recordEnd(TransferFailure::PipeNotOpened);
        return Refused(seam, Refusal::DeviceUnreachable);
    }
    TransferState state;
    state.pipe = std::move(opening->pipe);
    if (history) {
        // Must come before the copy into the state below, so that the transfer carries whether its
        // began line was lost.
        history->beganLost = !AppendBegan(*history);
    }
    state.image = std::move(loaded.block);
    state.imageSize = loaded.size;
    state.sent = 0;
    state.payloadSha256 = std::move(loaded.payloadSha256);
    state.history = history;
    // On false the front end has given back block and pipe; the end is recorded as having no
    // writer.
    if (!seam.StartTransfer(std::move(state), facts)) {
        recordEnd(TransferFailure::NoWriter);
        return Refused(seam, Refusal::CannotStart);
    }
    seam.RearmPresenceTimer(kPresencePeriodAfterStart);
    return {UpgradeEnd::Started, std::nullopt};
}

// Nullopt when there is no history store or the seam names no origin.
std::optional<HistoryEntry> UpgradeCommand::HistoryFor(UpgradeSeam& seam, const std::string& path,
                                                      const ImageCheck& check, const Loaded& loaded) {
    std::optional<RecordOrigin> origin = seam.RecordAs();
    if (history_ == nullptr || !origin) {
        return std::nullopt;
    }
    HistoryEntry entry{history_, history_->Path(), NewRecordId(), {}};
    TransferRecordStart& start = entry.start;
    start.origin = std::move(*origin);
    start.time = history_->UtcNow();
    start.imagePath = path;
    start.imageSize = loaded.size;
    // Empty when a Run loaded the file without any digest.
    start.imageSha256 = loaded.sha256;
    start.imageKind = FlashTypeName(check.header->flashType);
    if (check.status && check.status->withDate) {
        start.imageDate = DateText(*check.status);
    }
    start.link = link_.Identity();
    // The library digest is taken only when the link names a library path and that file can be
    // read; otherwise it stays unset.
    if (!start.link.libraryPath.empty()) {
        if (const std::optional<LibraryFile> library = ReadLibraryFile(files_, start.link.libraryPath)) {
            start.librarySha256 = library->sha256;
        }
    }
    return entry;
}

}  // namespace tarnwick
