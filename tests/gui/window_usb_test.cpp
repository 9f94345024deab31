// The window on the direct USB link, named by TARNWICK_USB as a person on
// Linux would name it: its status line follows an emulated device that is
// unplugged and plugged in again. The program runs under umockdev's
// preload, so the libusb the window uses sees the emulated bus.

#include <cstdlib>

#include <gtest/gtest.h>

#include "resources/resource_ids.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/emulated_usb.h"

namespace tarnwick::gui_test {
namespace {

using namespace std::chrono_literals;

TEST(WindowOnUsb, StatusLineFollowsUnplugAndPlug) {
    test::EmulatedUsb usb({test::EmulatedUsbDevice{}});
    ASSERT_TRUE(usb.ready()) << usb.error();
    setenv("TARNWICK_USB", "1234:5678", 1);
    WindowFixture fixture;
    fixture.WriteLangIni("[message]\n1024=T1024\n1025=T1025\n");
    CTarnwickDlg& window = fixture.Open();
    auto statusBecomes = [&fixture](const char* text, std::chrono::milliseconds within) {
        return WindowFixture::PumpUntil([&] { return fixture.LabelOf(res::kDeviceStatusId) == text; }, within);
    };
    EXPECT_TRUE(statusBecomes("T1024", 2000ms));
    EXPECT_TRUE(window.DevicePresent());
    usb.Unplug(0);
    EXPECT_TRUE(statusBecomes("T1025", 2200ms));
    usb.Plug(0);
    EXPECT_TRUE(statusBecomes("T1024", 2200ms));
    unsetenv("TARNWICK_USB");
}

}  // namespace
}  // namespace tarnwick::gui_test
