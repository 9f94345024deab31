#pragma once
// One owner for each thing libusb hands out, given back once: the context
// (shared, since every pipe keeps it alive), a device list, an open device,
// the claim on its interface 0, a transfer and a configuration descriptor.

#include <libusb.h>

#include <cstddef>
#include <memory>
#include <span>

#include "platform/unique_resource.h"

namespace tarnwick::os::usb {

// Null when libusb cannot start (no usbfs, no memory).
using SharedContext = std::shared_ptr<libusb_context>;
SharedContext MakeContext();

struct OpenDeviceTraits {
    using Value = libusb_device_handle*;
    static constexpr Value kNone = nullptr;
    static bool IsOpen(Value handle) { return handle != nullptr; }
    static void Close(Value handle) { libusb_close(handle); }
};
using OpenDevice = UniqueResource<OpenDeviceTraits>;

// Interface 0 claimed on an open device; released before the device closes,
// so it must be destroyed before the OpenDevice it was claimed on.
struct InterfaceZeroTraits {
    using Value = libusb_device_handle*;
    static constexpr Value kNone = nullptr;
    static bool IsOpen(Value handle) { return handle != nullptr; }
    static void Close(Value handle) { libusb_release_interface(handle, 0); }
};
using InterfaceZeroClaim = UniqueResource<InterfaceZeroTraits>;

// Freeing a transfer that is still in flight is not allowed: its owner
// waits for it to complete first.
struct TransferTraits {
    using Value = libusb_transfer*;
    static constexpr Value kNone = nullptr;
    static bool IsOpen(Value transfer) { return transfer != nullptr; }
    static void Close(Value transfer) { libusb_free_transfer(transfer); }
};
using Transfer = UniqueResource<TransferTraits>;

struct ConfigDescriptorRelease {
    void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};
using ConfigDescriptor = std::unique_ptr<libusb_config_descriptor, ConfigDescriptorRelease>;

// The devices attached now; each stays valid while the list lives (and
// while an OpenDevice made from it lives).
class DeviceList {
public:
    explicit DeviceList(libusb_context* context);
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    ~DeviceList();

    std::span<libusb_device* const> devices() const { return {devices_, count_}; }

private:
    libusb_device** devices_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace tarnwick::os::usb
