// The USB bus through libusb: one context for looking at the bus, made
// when it is first asked, and one for each pipe, which the pipe keeps
// alive so that it may outlive the bus.

#include "platform/usb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include <unistd.h>

#include "platform/usb/libusb_owners.h"
#include "platform/usb/libusb_pipe.h"

namespace tarnwick::os {
namespace {

// The transfers each pipe keeps in flight: TARNWICK_USB_QUEUE_DEPTH (1 to
// 64) when it is set, for comparing one depth with another, else the
// default.
std::size_t QueueDepth() {
    const char* given = std::getenv("TARNWICK_USB_QUEUE_DEPTH");
    if (given == nullptr) {
        return usb::kDefaultQueueDepth;
    }
    char* end = nullptr;
    const unsigned long depth = std::strtoul(given, &end, 10);
    return *end == '\0' && depth >= 1 && depth <= 64 ? depth : usb::kDefaultQueueDepth;
}

using usb::ConfigDescriptor;
using usb::DeviceList;
using usb::SharedContext;

constexpr std::uint8_t kVendorSpecific = 0xff;
// A chain of hubs is at most 7 deep.
constexpr int kMaxPortDepth = 7;

// As sysfs names the device: "1-4", "1-4.2"; a root hub is "usb1".
std::string PortName(libusb_device* device) {
    std::uint8_t ports[kMaxPortDepth];
    const int depth = libusb_get_port_numbers(device, ports, kMaxPortDepth);
    const std::string bus = std::to_string(libusb_get_bus_number(device));
    if (depth <= 0) {
        return "usb" + bus;
    }
    std::string name = bus;
    for (int i = 0; i < depth; ++i) {
        name += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    }
    return name;
}

UsbEndpoint EndpointOf(const libusb_endpoint_descriptor& endpoint) {
    return {endpoint.bEndpointAddress, endpoint.bmAttributes, endpoint.wMaxPacketSize};
}

// Interface 0 and whether any interface is vendor-specific with a bulk OUT
// endpoint, from the descriptors libusb read when it found the device:
// nothing is asked of the device itself.
void DescribeInterfaces(libusb_device* device, UsbDevice& described) {
    libusb_config_descriptor* raw = nullptr;
    if (libusb_get_active_config_descriptor(device, &raw) != LIBUSB_SUCCESS) {
        return;
    }
    const ConfigDescriptor config(raw);
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        for (int alternate = 0; alternate < interface.num_altsetting; ++alternate) {
            const libusb_interface_descriptor& setting = interface.altsetting[alternate];
            std::vector<UsbEndpoint> endpoints;
            for (int e = 0; e < setting.bNumEndpoints; ++e) {
                endpoints.push_back(EndpointOf(setting.endpoint[e]));
            }
            if (setting.bInterfaceNumber == 0 && setting.bAlternateSetting == 0) {
                described.interfaceClass = setting.bInterfaceClass;
                described.endpoints = endpoints;
            }
            if (setting.bInterfaceClass == kVendorSpecific) {
                for (const UsbEndpoint& endpoint : endpoints) {
                    described.vendorBulkOut = described.vendorBulkOut || endpoint.IsBulkOut();
                }
            }
        }
    }
}

// Whether the device's node refuses this user, told by its permissions
// alone. A node that cannot be looked at (no /dev/bus/usb, as where libusb
// finds devices through sysfs only) refuses nothing: opening it will say.
bool NodeRefusesUser(libusb_device* device) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", unsigned{libusb_get_bus_number(device)},
                  unsigned{libusb_get_device_address(device)});
    return access(node, R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM);
}

UsbDevice Describe(libusb_device* device, const libusb_device_descriptor& descriptor) {
    UsbDevice described;
    described.vendor = descriptor.idVendor;
    described.product = descriptor.idProduct;
    described.port = PortName(device);
    DescribeInterfaces(device, described);
    described.permissionDenied = NodeRefusesUser(device);
    return described;
}

std::string ReadString(libusb_device_handle* device, std::uint8_t index) {
    if (index == 0) {
        return {};
    }
    // As ASCII: a non-ASCII character comes as '?', so the text is valid
    // UTF-8 wherever it goes.
    unsigned char text[256];
    const int length = libusb_get_string_descriptor_ascii(device, index, text, sizeof text);
    if (length <= 0) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

void ReadStrings(libusb_device* device, const libusb_device_descriptor& descriptor, UsbDevice& described) {
    libusb_device_handle* raw = nullptr;
    if (libusb_open(device, &raw) != LIBUSB_SUCCESS) {
        return;
    }
    const usb::OpenDevice opened(raw);
    described.manufacturer = ReadString(raw, descriptor.iManufacturer);
    described.productName = ReadString(raw, descriptor.iProduct);
    described.serial = ReadString(raw, descriptor.iSerialNumber);
}

// What an endpoint is, in the words of a person reading a report:
// "bulk IN endpoint 0x81".
std::string EndpointText(const UsbEndpoint& endpoint) {
    static const char* const kKinds[] = {"control", "isochronous", "bulk", "interrupt"};
    char address[8];
    std::snprintf(address, sizeof address, "0x%02x", endpoint.address);
    return std::string(kKinds[endpoint.attributes & 0x03]) + ((endpoint.address & 0x80) != 0 ? " IN" : " OUT") +
           " endpoint " + address;
}

UsbOpenFailure FromOpenError(int error) {
    switch (error) {
        case LIBUSB_ERROR_ACCESS:
            return UsbOpenFailure::NoPermission;
        case LIBUSB_ERROR_BUSY:
            return UsbOpenFailure::Busy;
        case LIBUSB_ERROR_NO_DEVICE:
            return UsbOpenFailure::Gone;
        default:
            return UsbOpenFailure::Other;
    }
}

UsbOpening Refused(UsbOpenFailure failure, std::string detail, UsbEndpoint endpoint = {}) {
    UsbOpening opening;
    opening.failure = failure;
    opening.detail = std::move(detail);
    opening.endpoint = endpoint;
    return opening;
}

UsbOpening RefusedByLibusb(int error) { return Refused(FromOpenError(error), libusb_strerror(error)); }

// The devices of `devices` with these IDs, each with its descriptor.
std::vector<std::pair<libusb_device*, libusb_device_descriptor>> WithIds(const DeviceList& devices,
                                                                         std::uint16_t vendor, std::uint16_t product) {
    std::vector<std::pair<libusb_device*, libusb_device_descriptor>> matching;
    for (libusb_device* device : devices.devices()) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS && descriptor.idVendor == vendor &&
            descriptor.idProduct == product) {
            matching.emplace_back(device, descriptor);
        }
    }
    return matching;
}

class LibusbBus final : public UsbBus {
public:
    std::string Version() override {
        if (Context() == nullptr) {
            return {};
        }
        const libusb_version* version = libusb_get_version();
        return "libusb " + std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
               std::to_string(version->micro);
    }

    std::vector<UsbDevice> List() override {
        std::vector<UsbDevice> listed;
        const SharedContext context = Context();
        if (context == nullptr) {
            return listed;
        }
        const DeviceList devices(context.get());
        for (libusb_device* device : devices.devices()) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS) {
                listed.push_back(Describe(device, descriptor));
                ReadStrings(device, descriptor, listed.back());
            }
        }
        return listed;
    }

    std::vector<UsbDevice> Find(std::uint16_t vendor, std::uint16_t product) override {
        std::vector<UsbDevice> found;
        const SharedContext context = Context();
        if (context == nullptr) {
            return found;
        }
        const DeviceList devices(context.get());
        for (const auto& [device, descriptor] : WithIds(devices, vendor, product)) {
            found.push_back(Describe(device, descriptor));
        }
        return found;
    }

    bool Attached(const std::string& port) override {
        const SharedContext context = Context();
        if (context == nullptr) {
            return false;
        }
        const DeviceList devices(context.get());
        return std::ranges::any_of(devices.devices(), [&port](libusb_device* device) { return PortName(device) == port; });
    }

    // Each pipe has a context of its own, whose events only the thread
    // that writes to it handles: with one context for many pipes, every
    // transfer's end would wait for whichever thread holds the events and
    // hand over to its writer, and a port would be slowed by the others.
    UsbOpening Open(std::uint16_t vendor, std::uint16_t product, const std::string& port) override {
        SharedContext context = usb::MakeContext();
        if (context == nullptr) {
            return Refused(UsbOpenFailure::Other, "libusb could not start");
        }
        const DeviceList devices(context.get());
        for (const auto& [device, descriptor] : WithIds(devices, vendor, product)) {
            if (PortName(device) == port) {
                return OpenPipe(std::move(context), device, descriptor);
            }
        }
        return Refused(UsbOpenFailure::Gone, "no such device at port " + port);
    }

private:
    SharedContext Context() {
        std::call_once(made_, [this] { context_ = usb::MakeContext(); });
        return context_;
    }

    // The endpoint is looked at before the device is opened: a device this
    // tool cannot send to is named as such, whoever may open it.
    static UsbOpening OpenPipe(SharedContext context, libusb_device* device,
                               const libusb_device_descriptor& descriptor) {
        const UsbDevice described = Describe(device, descriptor);
        if (described.endpoints.empty()) {
            return Refused(UsbOpenFailure::NotBulkOut, "missing (interface 0 has no endpoint)");
        }
        const UsbEndpoint endpoint = described.endpoints.front();
        if (!endpoint.IsBulkOut()) {
            return Refused(UsbOpenFailure::NotBulkOut, EndpointText(endpoint), endpoint);
        }
        libusb_device_handle* raw = nullptr;
        if (const int opened = libusb_open(device, &raw); opened != LIBUSB_SUCCESS) {
            return RefusedByLibusb(opened);
        }
        usb::OpenDevice handle(raw);
        // A kernel driver bound to interface 0 is let go of while we hold
        // it, and bound again when we release it.
        libusb_set_auto_detach_kernel_driver(raw, 1);
        if (const int claimed = libusb_claim_interface(raw, 0); claimed != LIBUSB_SUCCESS) {
            return RefusedByLibusb(claimed);
        }
        usb::InterfaceZeroClaim claim(raw);
        std::vector<usb::Transfer> transfers;
        for (std::size_t count = QueueDepth(); transfers.size() < count;) {
            transfers.emplace_back(libusb_alloc_transfer(0));
            if (!transfers.back().valid()) {
                return Refused(UsbOpenFailure::Other, "no memory for a transfer");
            }
        }
        UsbOpening opening;
        opening.endpoint = endpoint;
        opening.serial = ReadString(raw, descriptor.iSerialNumber);
        opening.pipe = std::make_unique<usb::LibusbPipe>(std::move(context), std::move(handle), std::move(claim),
                                                         std::move(transfers), endpoint.address);
        return opening;
    }

    std::once_flag made_;
    SharedContext context_;
};

}  // namespace

UsbBus* TheUsbBus() {
    static LibusbBus bus;
    return &bus;
}

}  // namespace tarnwick::os
