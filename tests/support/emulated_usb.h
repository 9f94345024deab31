#pragma once
// A USB bus emulated with umockdev, for programs a test runs as children
// under umockdev's preload library (Environment() says how): a root hub,
// the hubs the ports need, and devices of the kind this tool sends to:
// interface 0 vendor-specific with bulk OUT 0x01 first, then bulk IN 0x81,
// 512-byte packets. Every device records each bulk OUT transfer and what it
// took, can stall, halt or go away at a given byte, can refuse users
// without root's capabilities, and can be plugged and unplugged while a
// child runs.
//
// The device's side runs on umockdev's own thread and on a timer thread of
// the bus's own that ends rate-limited transfers when they are due; the
// test reads what arrived from its own; the object keeps them apart.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test {

struct EmulatedUsbDevice {
    std::uint16_t vendor = 0x1234;
    std::uint16_t product = 0x5678;
    // As sysfs names it ("1-4", "1-4.2"); the hubs on the way are made.
    std::string port = "1-4";
    std::string manufacturer = "Tarnwick Test";
    std::string productName = "Emulated receiver";
    std::string serial = "EMU-0001";
    bool plugged = true;
    // Interface 0 lists its bulk IN endpoint first: not a device to send to.
    bool inEndpointFirst = false;
    // Its node has no permissions at all: only a process with the
    // capability to override them opens it.
    bool rootOnly = false;
    // Bulk OUT bytes are taken no faster than this, one transfer after the
    // other (0: as fast as they come). Full speed gives about 1.2 MB/s.
    std::uint64_t bytesPerSecond = 0;

    // Faults, each at a count of bytes taken over bulk OUT, the header
    // packet included; a transfer that reaches the count takes the bytes
    // before it.
    // From here on the device takes nothing and answers nothing: transfers
    // are accepted and never end unless cancelled.
    std::optional<std::uint64_t> stallAt;
    // Here the device is unplugged: the transfer ends as the kernel ends
    // one for a device that went away, and every later call fails.
    std::optional<std::uint64_t> unplugAt;
    // Here the endpoint halts once, until the host clears the halt.
    std::optional<std::uint64_t> haltAt;
};

// What one device got since it was last plugged in.
struct UsbTraffic {
    std::vector<std::uint8_t> bytes;           // every byte taken, in order
    std::vector<std::size_t> transferLengths;  // the length of each bulk OUT transfer that carried bytes
};

class EmulatedUsb {
public:
    explicit EmulatedUsb(std::vector<EmulatedUsbDevice> devices);
    EmulatedUsb(const EmulatedUsb&) = delete;
    EmulatedUsb& operator=(const EmulatedUsb&) = delete;
    ~EmulatedUsb();

    // False when the bus could not be built; error() says why.
    bool ready() const;
    std::string error() const;

    // What a child needs to see this bus instead of the machine's: the
    // preload library, the emulation's folder, and an AddressSanitizer
    // runtime told not to insist on coming first.
    std::vector<std::string> Environment() const;

    // Device `index` (in the order given) arrives as a new device, with a
    // device number of its own and nothing received yet, or goes away.
    void Plug(std::size_t index);
    void Unplug(std::size_t index);

    UsbTraffic Traffic(std::size_t index) const;
    // Waits until device `index` has taken at least `count` bytes.
    bool WaitForBytes(std::size_t index, std::uint64_t count, std::chrono::milliseconds timeout) const;

private:
    class Bus;
    std::unique_ptr<Bus> bus_;
};

}  // namespace tarnwick::test
