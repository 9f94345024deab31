#pragma once
// USB devices reached directly, where no maker's library exists: on Linux
// through libusb, the one place that calls it. A device's "pipe" is the
// first endpoint of its interface 0, which must be bulk OUT; every write on
// it is one bulk OUT transfer of exactly that length.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system.h"

namespace tarnwick::os {

struct UsbEndpoint {
    std::uint8_t address = 0;     // bit 7 set: IN
    std::uint8_t attributes = 0;  // bits 0-1: 2 is bulk
    std::uint16_t maxPacket = 0;

    bool IsBulkOut() const { return (attributes & 0x03) == 0x02 && (address & 0x80) == 0; }
};

struct UsbDevice {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    // As sysfs spells it: bus, then the port on each hub on the way ("1-4",
    // "1-4.2").
    std::string port;
    // Read from the device when it can be opened; empty otherwise.
    std::string manufacturer;
    std::string productName;
    std::string serial;
    // Interface 0 (alternate setting 0) of the active configuration.
    std::uint8_t interfaceClass = 0;  // 0xff: vendor-specific
    std::vector<UsbEndpoint> endpoints;
    // Some interface of the device is vendor-specific with a bulk OUT
    // endpoint: the kind of device this tool may be meant for.
    bool vendorBulkOut = false;
    // Its node refuses this user, as far as the node's permissions tell
    // without opening it.
    bool permissionDenied = false;
};

enum class UsbOpenFailure {
    None,
    NoPermission,  // the device node may not be opened by this user
    Busy,          // another program or a driver that will not let go holds interface 0
    Gone,          // the device went away
    NotBulkOut,    // interface 0's first endpoint is not bulk OUT (or it has none)
    Other,         // anything else; `detail` says what
};

struct UsbOpening {
    // Interface 0 claimed (a kernel driver bound to it detached first), a
    // pipe on its first endpoint; null when it failed.
    std::unique_ptr<DevicePipe> pipe;
    UsbOpenFailure failure = UsbOpenFailure::None;
    std::string detail;  // the library's words, or what the endpoint is
    UsbEndpoint endpoint;
    // Read from the opened device; empty when it has none or it would not
    // say. No other device is opened to learn it.
    std::string serial;
};

class UsbBus {
public:
    virtual ~UsbBus() = default;
    // "libusb 1.0.26"; empty when the bus cannot be used at all.
    virtual std::string Version() = 0;
    // Every device attached now, with its strings where it can be opened.
    virtual std::vector<UsbDevice> List() = 0;
    // The devices with these IDs; cheap enough to be asked once a second
    // (no device is opened, no string read: endpoints come from the
    // descriptors read when the device was found, permission from its node).
    virtual std::vector<UsbDevice> Find(std::uint16_t vendor, std::uint16_t product) = 0;
    // Opens the device at `port` with these IDs for writing. The pipe keeps
    // the write contract of DevicePipe; releasing it releases the interface
    // and closes the device. A halted endpoint is cleared and the write
    // returns the count the device took; an unplugged device is Broken.
    virtual UsbOpening Open(std::uint16_t vendor, std::uint16_t product, const std::string& port) = 0;
    // Whether any device, a hub included, is attached at `port` ("usb1":
    // bus 1's root hub); as cheap as Find.
    virtual bool Attached(const std::string& port) = 0;
};

// The bus for this machine, alive for the whole process; null where the
// tool has no USB link (Windows, where the maker's library is the way).
UsbBus* TheUsbBus();

}  // namespace tarnwick::os
