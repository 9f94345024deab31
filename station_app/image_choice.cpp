#include "station_app/image_choice.h"

namespace tarnwick {
namespace {

class PrepareSeam final : public UpgradeSeam {
public:
    PrepareSeam(const std::string& path, ImageChoice& choice) : path_(path), choice_(choice) {}

    std::optional<std::string> ChooseImageFile() override { return path_; }
    void StoreImagePath(const std::string&) override {}
    void ShowImageKind(const ImageStatus& status) override { choice_.kind = status; }
    bool DevicePresent() override { return false; }
    bool ConfirmSend(const ImageFacts&) override { return false; }
    void Refuse(Refusal, std::string_view messageKey) override { choice_.refusalKey = messageKey; }
    // A station sends one image to many devices: one that may be an
    // incomplete download would make every one of them a failed unit.
    bool RefusesCutImages() override { return true; }
    bool StartTransfer(TransferState, const ImageFacts&) override { return false; }
    void RearmPresenceTimer(std::chrono::milliseconds) override {}

private:
    const std::string& path_;
    ImageChoice& choice_;
};

}  // namespace

ImageChoice PrepareStationImage(const std::string& path, os::FileReader& files, DeviceLink& link) {
    ImageChoice choice;
    PrepareSeam seam(path, choice);
    UpgradeCommand command(files, link);
    choice.image = command.Prepare(seam);
    return choice;
}

}  // namespace tarnwick
