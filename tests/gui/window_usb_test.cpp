// The window on the direct USB link, named by TARNWICK_USB, by the
// settings file or through the window's device chooser, as a person on
// Linux would name it: its status line follows an emulated device that is
// unplugged and plugged in again, and a choice changed while the window is
// open; a device that cannot be sent to counts as none. The program runs under umockdev's preload, so the libusb the
// window uses sees the emulated bus.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "app/device_chooser_dlg.h"
#include "resources/resource_ids.h"
#include "tests/gui/window_fixture.h"
#include "tests/image/image_bytes.h"
#include "tests/support/emulated_usb.h"

namespace tarnwick::gui_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTexts =
    "[message]\n1021=T1021\n1024=T1024\n1025=T1025\n1027=T1027\n1030=T1030\n"
    "1040=T1040\n1041=T1041\n1042=T1042\n";

// One bus for the whole program: libusb inside it hears of devices coming
// and going only on the first bus it saw. Device 0 is one to send to;
// device 1 lists its bulk IN endpoint first.
test::EmulatedUsb& Bus() {
    static test::EmulatedUsb usb([] {
        test::EmulatedUsbDevice inFirst;
        inFirst.product = 0x5679;
        inFirst.port = "1-5";
        inFirst.inEndpointFirst = true;
        return std::vector{test::EmulatedUsbDevice{}, inFirst};
    }());
    return usb;
}

TEST(WindowOnUsb, StatusLineFollowsUnplugAndPlug) {
    test::EmulatedUsb& usb = Bus();
    ASSERT_TRUE(usb.ready()) << usb.error();
    setenv("TARNWICK_USB", "1234:5678", 1);
    WindowFixture fixture;
    fixture.WriteLangIni(kTexts);
    CTarnwickDlg& window = fixture.Open();
    auto statusBecomes = [&fixture](const char* text, std::chrono::milliseconds within) {
        return WindowFixture::PumpUntil([&] { return fixture.LabelOf(res::kDeviceStatusId) == text; }, within);
    };
    EXPECT_TRUE(statusBecomes("T1040 1-4 (1234:5678).", 2000ms));
    EXPECT_TRUE(window.DevicePresent());
    usb.Unplug(0);
    EXPECT_TRUE(statusBecomes("T1041 (1234:5678).", 2200ms));
    usb.Plug(0);
    EXPECT_TRUE(statusBecomes("T1040 1-4 (1234:5678).", 2200ms));
    unsetenv("TARNWICK_USB");
}

struct ChoiceCase {
    const char* name;
    const char* chosenAtOpen;  // the settings file's text when the window opens; null: no file
    const char* statusAtOpen;
    const char* chosenLater;   // written while the window is open
    const char* statusLater;
    std::size_t device;        // the bus's device that choice names
    bool sends;
};

// The settings file in a folder of the test's own, and no TARNWICK_USB.
template <typename Case>
class WithUsbSettings : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        unsetenv("TARNWICK_USB");
        setenv("XDG_CONFIG_HOME", fixture.folder.File("config").c_str(), 1);
        std::filesystem::create_directories(fixture.folder.File("config/tarnwick"));
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    std::string SettingsFile() { return fixture.folder.File("config/tarnwick/usb"); }
    void Choose(const std::string& text) { std::ofstream(SettingsFile()) << text; }
    bool StatusBecomes(const char* text) {
        // Two ticks at most: one that finds the choice changed, one that probes.
        return WindowFixture::PumpUntil([&] { return fixture.LabelOf(res::kDeviceStatusId) == text; }, 2500ms);
    }

    WindowFixture fixture;
};

using WindowFollowsUsbChoice = WithUsbSettings<ChoiceCase>;

TEST_P(WindowFollowsUsbChoice, StatusAndSendFollowTheDeviceChosen) {
    const ChoiceCase& c = GetParam();
    test::EmulatedUsb& usb = Bus();
    ASSERT_TRUE(usb.ready()) << usb.error();
    fixture.WriteLangIni(kTexts);
    constexpr std::size_t kPayload = 4096 + 17;
    testing::ImageBytes header;
    header.Port(1).Flash(1).FileSize(1024 + kPayload);
    std::string image = header.AsString();
    image.resize(1024 + kPayload, '\x5a');
    const std::string imagePath = fixture.WriteFile("eflash.rad", image);
    if (c.chosenAtOpen != nullptr) {
        Choose(c.chosenAtOpen);
    }

    CTarnwickDlg& window = fixture.Open();
    EXPECT_TRUE(StatusBecomes(c.statusAtOpen)) << fixture.LabelOf(res::kDeviceStatusId);
    Choose(c.chosenLater);
    ASSERT_TRUE(StatusBecomes(c.statusLater)) << fixture.LabelOf(res::kDeviceStatusId);
    EXPECT_EQ(window.DevicePresent(), c.sends);

    const std::size_t takenBefore = usb.Traffic(c.device).bytes.size();
    window.RunUpgrade(imagePath);
    WindowFixture::PumpUntil([&] { return !window.TransferRunning(); });
    const std::vector<std::uint8_t> taken = usb.Traffic(c.device).bytes;
    if (c.sends) {
        EXPECT_EQ(fixture.LabelOf(res::kTransferEndId), "T1030");
        EXPECT_TRUE(fixture.prompts.messages().empty());
        ASSERT_GE(taken.size(), takenBefore + kPayload);
        EXPECT_TRUE(std::equal(image.end() - kPayload, image.end(), taken.end() - kPayload));
    } else {
        EXPECT_EQ(fixture.prompts.messages(), std::vector<wxString>{"T1021"});
        EXPECT_EQ(taken.size(), takenBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, WindowFollowsUsbChoice,
    ::testing::Values(
        ChoiceCase{"FileWrittenWhileOpen", nullptr, "T1025", "1234:5678\n", "T1040 1-4 (1234:5678).", 0, true},
        ChoiceCase{"FileChangedWhileOpen", "abcd:ef01\n", "T1041 (abcd:ef01).", "1234:5678 1-4\n",
                   "T1040 1-4 (1234:5678).", 0, true},
        ChoiceCase{"FirstEndpointInIsNoDevice", "1234:5678\n", "T1040 1-4 (1234:5678).", "1234:5679\n",
                   "T1042 1-5.", 1, false}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

struct ChooserCase {
    const char* name;
    const char* chosenAtOpen;  // null: no settings file
    const char* statusAtOpen;
    std::size_t preselected;   // the row of the choice in force
    std::size_t row;           // the row chosen: 0 the library, then the bus's devices by port
    const char* kept;          // the settings file after the choice; null: none
    const char* statusLater;
};

using WindowDeviceChooser = WithUsbSettings<ChooserCase>;

TEST_P(WindowDeviceChooser, ChoiceIsKeptAsUsbUseKeepsItAndTheStatusLineFollows) {
    const ChooserCase& c = GetParam();
    test::EmulatedUsb& usb = Bus();
    ASSERT_TRUE(usb.ready()) << usb.error();
    fixture.WriteLangIni(kTexts);
    if (c.chosenAtOpen != nullptr) {
        Choose(c.chosenAtOpen);
    }
    CTarnwickDlg& window = fixture.Open();
    ASSERT_TRUE(StatusBecomes(c.statusAtOpen)) << fixture.LabelOf(res::kDeviceStatusId);

    fixture.prompts.AnswerNextDeviceChooser(c.row);
    window.ChooseDevice();
    ASSERT_EQ(fixture.prompts.devicePages().size(), 1u);
    const DeviceChooserPage& page = fixture.prompts.devicePages().front();
    EXPECT_EQ(page.preselected, c.preselected);
    // The library, the device to send to, and the one whose first endpoint
    // is IN, which is shown but cannot be chosen.
    ASSERT_EQ(page.rows.size(), 3u);
    EXPECT_FALSE(page.rows[2].choosable);

    if (c.kept != nullptr) {
        std::ifstream file(SettingsFile());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.kept);
    } else {
        EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
    }
    EXPECT_TRUE(StatusBecomes(c.statusLater)) << fixture.LabelOf(res::kDeviceStatusId);
    EXPECT_TRUE(fixture.prompts.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, WindowDeviceChooser,
    ::testing::Values(ChooserCase{"UsbDevice", nullptr, "T1025", 0, 1, "1234:5678\n", "T1040 1-4 (1234:5678)."},
                      ChooserCase{"MakersLibrary", "1234:5678\n", "T1040 1-4 (1234:5678).", 1, 0, nullptr,
                                  "T1025"}),
    [](const ::testing::TestParamInfo<ChooserCase>& info) { return std::string(info.param.name); });

TEST(DeviceChooserWindow, SelectsTheChoiceInForceAndShowsTheRuleOnlyWhereOneIsNeeded) {
    WindowFixture fixture;
    CTarnwickDlg& window = fixture.Open();
    DeviceChooserPage page;
    page.rows = {{"library", true, ""}, {"may not be opened", true, "the rule"}, {"wrong kind", false, ""}};
    page.preselected = 0;
    CDeviceChooserDlg chooser(&window, page);
    EXPECT_EQ(chooser.SelectedRow(), 0u);
    EXPECT_TRUE(chooser.ShownRule().empty());
    chooser.SelectRow(2);
    EXPECT_FALSE(chooser.FindWindow(wxID_OK)->IsEnabled());
    chooser.SelectRow(1);
    EXPECT_TRUE(chooser.FindWindow(wxID_OK)->IsEnabled());
    EXPECT_EQ(chooser.ShownRule(), "the rule");
    EXPECT_EQ(chooser.SelectedRow(), 1u);
}

}  // namespace
}  // namespace tarnwick::gui_test
