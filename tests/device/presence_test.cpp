// Presence decisions, table by table, and one monitor tick against a fake
// library and fake handles.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "device/library_link.h"
#include "device/presence_monitor.h"
#include "tests/support/fake_library.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Checks how device presence follows a probe: first as a table fed straight to DecidePresence,
// then through a PresenceMonitor wired to a fake loader and to handles that record what is closed.
// Each table row gives the timer id, the probe result, the presence before and how the device is
// unfit, and expects the presence after, the status key, the next period and whether the handle is
// closed. The fixture chains loader, handles, link and monitor. OfferOpenDev makes the fake
// library's open_dev answer with a handle held in a global, so each test sets that answer before
// it ticks the monitor.
DeviceCall Called(os::Handle handle) { return {LibraryStatus::Called, handle, {}}; }

// Rows that leave unfit out describe a device with no DeviceUnfit reason.
struct DecisionCase {
    const char* what;
    unsigned timerId;
    DeviceCall probe;
    bool presentBefore;
    bool presentAfter;
    std::optional<std::string_view> key;
    std::optional<std::chrono::milliseconds> period;
    bool close;
    DeviceUnfit unfit = DeviceUnfit::None;
};

// A handle of -1 means no device, and 0 counts as a device. Timers 0 and 2 change nothing.
// NotLoadable and EntryMissing keep the earlier presence, with no key or period. An unfit device
// that answered still has its handle closed but counts as absent.
const DecisionCase kDecisionCases[] = {
    {"device found while absent", 1, Called(5), false, true, "1024", 1000ms, true},
    {"device found while present", 1, Called(5), true, true, "1024", 1000ms, true},
    {"handle zero is a device", 1, Called(0), false, true, "1024", 1000ms, true},
    {"no device while present", 1, Called(-1), true, false, "1025", 800ms, false},
    {"no device while absent", 1, Called(-1), false, false, "1025", 800ms, false},
    {"library missing keeps present", 1, {LibraryStatus::NotLoadable, -1, {}}, true, true,
     std::nullopt, std::nullopt, false},
    {"library missing keeps absent", 1, {LibraryStatus::NotLoadable, -1, {}}, false, false,
     std::nullopt, std::nullopt, false},
    {"entry missing is like library missing", 1, {LibraryStatus::EntryMissing, -1, {}}, true, true,
     std::nullopt, std::nullopt, false},
    {"other timer changes nothing", 2, Called(-1), true, true, std::nullopt, std::nullopt,
     false},
    {"timer zero changes nothing", 0, Called(5), false, false, std::nullopt, std::nullopt,
     false},
    {"a device that is not bulk OUT is none", 1, Called(0), true, false, "1042", 800ms, true,
     DeviceUnfit::NotBulkOut},
    {"a device that may not be opened is none", 1, Called(0), false, false, "1043", 800ms, true,
     DeviceUnfit::NoPermission},
    {"several devices without a port are none", 1, Called(0), true, false, "1044", 800ms, true,
     DeviceUnfit::SeveralDevices},
    {"unfit or not, no device is no device", 1, Called(-1), true, false, "1025", 800ms, false,
     DeviceUnfit::NotBulkOut},
};

TEST(DecidePresence, FollowsTheProbe) {
    for (const DecisionCase& c : kDecisionCases) {
        // Every row runs inside this one test, so each failure is tagged with its row's text.
        SCOPED_TRACE(c.what);
        const PresenceDecision decision = DecidePresence(c.timerId, c.probe, c.presentBefore, c.unfit);
        EXPECT_EQ(decision.devicePresent, c.presentAfter);
        EXPECT_EQ(decision.statusKey, c.key);
        EXPECT_EQ(decision.nextPeriod, c.period);
        EXPECT_EQ(decision.closeHandle, c.close);
    }
}

// Handles closed through the fake, in order.
class RecordingHandles final : public os::HandleIo {
public:
    // A presence probe only ever closes the handle it got.
    std::unique_ptr<os::DevicePipe> Adopt(os::Handle) override {
        ADD_FAILURE() << "a probe's handle was adopted for writing";
        return nullptr;
    }
    void Close(os::Handle handle) override { closed.push_back(handle); }

    std::vector<os::Handle> closed;
};

// This is a global because the offered entry is a plain function without state. It starts invalid,
// so an unprimed call reports no device.
os::Handle g_nextDevHandle = os::kInvalidHandle;
os::Handle OpenDev() { return g_nextDevHandle; }

class PresenceMonitorTest : public ::testing::Test {
protected:
    void OfferOpenDev(os::Handle answer) {
        g_nextDevHandle = answer;
        // The fake loader gives out this function's address as the library's open_dev entry.
        loader.Offer("open_dev", reinterpret_cast<void*>(&OpenDev));
    }
    int Loads() const {
        int loads = 0;
        for (const std::string& event : loader.events()) {
            // rfind at position 0 tests for a prefix, so only events that begin with "load " are
            // counted.
            loads += event.rfind("load ", 0) == 0;
        }
        return loads;
    }

    test::FakeLibraryLoader loader;
    RecordingHandles handles;
    // Members are built in declaration order, so the loader and handles exist before the link
    // takes them, and the link exists before the monitor.
    LibraryLink link{loader, handles};
    PresenceMonitor monitor{link};
};

TEST_F(PresenceMonitorTest, StartsAbsentWithTheFirstProbeDelay) {
    EXPECT_FALSE(monitor.devicePresent());
    // 100 ms is the delay before the first probe.
    EXPECT_EQ(monitor.period(), 100ms);
}

TEST_F(PresenceMonitorTest, ADeviceIsClosedOnceAndMakesThePeriodASecond) {
    OfferOpenDev(42);

    const PresenceMonitor::Tick tick = monitor.OnTimer(kDeviceTimerId);

    EXPECT_EQ(handles.closed, std::vector<os::Handle>{42});
    EXPECT_TRUE(monitor.devicePresent());
    EXPECT_EQ(monitor.period(), 1000ms);
    EXPECT_EQ(tick.decision.statusKey, kDeviceFoundKey);
}

TEST_F(PresenceMonitorTest, HandleZeroIsClosedToo) {
    OfferOpenDev(0);

    monitor.OnTimer(kDeviceTimerId);

    EXPECT_EQ(handles.closed, std::vector<os::Handle>{0});
    EXPECT_TRUE(monitor.devicePresent());
}

TEST_F(PresenceMonitorTest, DeviceGoneClosesNothingAndShortensThePeriod) {
    OfferOpenDev(42);
    monitor.OnTimer(kDeviceTimerId);
    OfferOpenDev(os::kInvalidHandle);

    monitor.OnTimer(kDeviceTimerId);

    // The list still holds only 42, because the -1 answer on the second tick is never closed.
    EXPECT_EQ(handles.closed, std::vector<os::Handle>{42});
    EXPECT_FALSE(monitor.devicePresent());
    EXPECT_EQ(monitor.period(), 800ms);
}

TEST_F(PresenceMonitorTest, LibraryGoingMissingKeepsTheLastStateAndPeriod) {
    OfferOpenDev(42);
    monitor.OnTimer(kDeviceTimerId);
    loader.SetLoadable(false);

    const PresenceMonitor::Tick tick = monitor.OnTimer(kDeviceTimerId);

    EXPECT_EQ(tick.probe.status, LibraryStatus::NotLoadable);
    EXPECT_FALSE(tick.decision.statusKey.has_value());
    EXPECT_TRUE(monitor.devicePresent());
    EXPECT_EQ(monitor.period(), 1000ms);
}

TEST_F(PresenceMonitorTest, LibraryMissingFromTheStartKeepsProbingAtTheFirstDelay) {
    loader.SetLoadable(false);

    for (int tick = 0; tick < 5; ++tick) {
        monitor.OnTimer(kDeviceTimerId);
    }

    // Five ticks give five loads: a library that cannot be loaded is tried again on every tick.
    EXPECT_EQ(Loads(), 5);
    EXPECT_FALSE(monitor.devicePresent());
    EXPECT_EQ(monitor.period(), 100ms);
    EXPECT_TRUE(handles.closed.empty());
}

TEST_F(PresenceMonitorTest, AForeignTimerDoesNotProbe) {
    OfferOpenDev(42);

    const PresenceMonitor::Tick tick = monitor.OnTimer(kDeviceTimerId + 1);

    // No load at all shows that a foreign timer stops before the library is touched.
    EXPECT_EQ(Loads(), 0);
    EXPECT_TRUE(handles.closed.empty());
    EXPECT_FALSE(tick.decision.statusKey.has_value());
    EXPECT_EQ(monitor.period(), 100ms);
}

}  // namespace
}  // namespace tarnwick
