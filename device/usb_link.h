#pragma once
// The device reached directly on USB, where no maker's library exists: the
// device with these vendor and product IDs (and, when given, at this port),
// its pipe being interface 0's first endpoint, bulk OUT.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_link.h"
#include "platform/usb.h"

namespace tarnwick {

struct UsbId {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};

// "1234:5678", four hex digits each, in either case; nullopt for anything
// else.
std::optional<UsbId> ParseUsbId(std::string_view text);
// Lower-case, as lsusb and udev spell it.
std::string UsbIdText(UsbId id);
// The udev rule line that lets the person at the machine open such devices.
std::string UdevRuleLine(UsbId id);
// A port as sysfs spells it: the bus, a dash, then the port on each hub on
// the way, separated by dots ("1-4", "1-4.2"), at most seven deep.
bool IsPortName(std::string_view text);
// What a port hangs from: the hub at "1-4" for "1-4.2", the bus's root hub
// ("usb1") for "1-4". A port whose parent is not attached cannot be there.
std::string PortParent(std::string_view port);

// A list of ports as --ports takes it: "all" (no port named: every port
// where a matching device is or comes), or ports separated by commas, each
// named once.
struct PortList {
    enum class Problem { None, Empty, NotAPort, NamedTwice };
    std::vector<std::string> ports;
    Problem problem = Problem::None;
    std::string port;  // the port that is not one, or is named twice
};
PortList ParsePortList(const std::string& text);

class UsbLink final : public DeviceLink {
public:
    // `bus` may be null where the system has no USB link; every probe then
    // says the link is unusable.
    UsbLink(os::UsbBus* bus, UsbId id, std::optional<std::string> port);

    DeviceCall Probe() override;
    void CloseProbe(os::Handle) override {}
    std::optional<PipeOpening> OpenPipe(const std::function<bool()>& stopRequested) override;
    std::string ClaimName() override;
    LinkIdentity Identity() const override { return opened_; }
    std::string AbsenceText() override;

    // The devices this link would use: those with its IDs, at its port
    // when one was given.
    std::vector<os::UsbDevice> Matching();
    // Why the last OpenPipe gave no pipe, in words a person can act on:
    // the ports when several devices match, the udev rule when permission
    // is missing, what the device is when it is not one.
    std::string problem() const override { return problem_; }
    ProbeFinding LastFinding() const override { return found_; }
    UsbId id() const { return id_; }
    const std::optional<std::string>& port() const { return port_; }
    os::UsbBus* bus() const { return bus_; }

private:
    os::UsbBus* bus_;
    UsbId id_;
    std::optional<std::string> port_;
    LinkIdentity opened_;
    std::string problem_;
    ProbeFinding found_;
};

}  // namespace tarnwick
