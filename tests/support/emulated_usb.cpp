// The bus is a umockdev testbed: sysfs entries that libusb enumerates, and
// for each device a node whose usbfs ioctls come to this process over
// umockdev's socket, where Bus::Handle answers them as the kernel would for
// a device at the other end of a cable. That runs on umockdev's own thread,
// which serves every device and so never waits; transfers to a rate-limited
// device end on a timer thread of the bus's own when they are due.
//
// A child's libusb polls a device's node and asks for ended transfers when
// it is ready, as usbfs makes it once one has ended. The node is therefore
// a FIFO the bus keeps full while nothing has ended, so that a child waiting
// for a slow or stalled transfer sleeps in poll rather than spinning a core,
// and wakes the moment the transfer ends or is cancelled.

#include "tests/support/emulated_usb.h"

#include <umockdev.h>

#include <linux/ioctl.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <arpa/inet.h>
#include <endian.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <string_view>
#include <thread>

#include "platform/posix/descriptor.h"

namespace tarnwick::test {
namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectOwner = std::unique_ptr<T, GObjectUnref>;

struct IoctlDataUnref {
    void operator()(UMockdevIoctlData* data) const { umockdev_ioctl_data_unref(data); }
};
// A piece of the child's memory as umockdev copied it here; what is
// updated in it is written back when the ioctl that holds it completes.
using ChildData = std::unique_ptr<UMockdevIoctlData, IoctlDataUnref>;

ChildData Resolve(UMockdevIoctlData* parent, std::size_t offset, std::size_t length) {
    return ChildData(umockdev_ioctl_data_resolve(parent, offset, length, nullptr));
}

usbdevfs_urb& UrbOf(const ChildData& data) { return *reinterpret_cast<usbdevfs_urb*>(data->data); }

void SetInt(const ChildData& data, std::size_t offset, int value) {
    umockdev_ioctl_data_update(data.get(), offset, reinterpret_cast<guint8*>(&value), sizeof value);
}

void Finish(const ChildData& urb, int status, int actualLength) {
    SetInt(urb, offsetof(usbdevfs_urb, status), status);
    SetInt(urb, offsetof(usbdevfs_urb, actual_length), actualLength);
}

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kBulkOut = 0x01;
constexpr std::uint8_t kBulkIn = 0x81;
constexpr std::uint16_t kRootHubVendor = 0x1d6b;
constexpr std::uint16_t kRootHubProduct = 0x0002;
constexpr std::uint16_t kHubVendor = 0xfffe;
constexpr std::uint16_t kHubProduct = 0x0009;

int BusOf(const std::string& port) { return std::atoi(port.substr(0, port.find('-')).c_str()); }

// "1-4.2" is /sys/devices/usb1/1-4/1-4.2: each hub on the way is a folder.
std::string SysPathOf(const std::string& port) {
    std::string path = "/sys/devices/usb" + std::to_string(BusOf(port));
    for (std::size_t dot = port.find('.'); dot != std::string::npos; dot = port.find('.', dot + 1)) {
        path += "/" + port.substr(0, dot);
    }
    return path + "/" + port;
}

std::string RootHubSysPath(int bus) { return "/sys/devices/usb" + std::to_string(bus); }

std::string NodeOf(int bus, int number) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, number);
    return node;
}

void AppendLittleEndian16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::vector<std::uint8_t> DeviceDescriptor(std::uint8_t deviceClass, std::uint16_t vendor, std::uint16_t product,
                                           bool hasStrings) {
    std::vector<std::uint8_t> bytes = {18, USB_DT_DEVICE, 0x00, 0x02, deviceClass, 0, 0, 64};
    AppendLittleEndian16(bytes, vendor);
    AppendLittleEndian16(bytes, product);
    const std::uint8_t strings = hasStrings ? 1 : 0;
    bytes.insert(bytes.end(), {0x00, 0x01, strings, static_cast<std::uint8_t>(2 * strings),
                               static_cast<std::uint8_t>(3 * strings), 1});
    return bytes;
}

// What sysfs's "descriptors" holds: the device descriptor, then the
// configuration with its interface and endpoints.
std::vector<std::uint8_t> HubDescriptors(std::uint16_t vendor, std::uint16_t product) {
    std::vector<std::uint8_t> bytes = DeviceDescriptor(USB_CLASS_HUB, vendor, product, false);
    bytes.insert(bytes.end(), {9, USB_DT_CONFIG, 25, 0, 1, 1, 0, 0xe0, 0,    //
                               9, USB_DT_INTERFACE, 0, 0, 1, USB_CLASS_HUB, 0, 0, 0,  //
                               7, USB_DT_ENDPOINT, 0x81, USB_ENDPOINT_XFER_INT, 4, 0, 12});
    return bytes;
}

std::vector<std::uint8_t> ReceiverDescriptors(const EmulatedUsbDevice& device) {
    std::vector<std::uint8_t> bytes = DeviceDescriptor(0, device.vendor, device.product, true);
    bytes.insert(bytes.end(), {9, USB_DT_CONFIG, 32, 0, 1, 1, 0, 0x80, 50,  //
                               9, USB_DT_INTERFACE, 0, 0, 2, USB_CLASS_VENDOR_SPEC, 0, 0, 0});
    const std::vector<std::uint8_t> out = {7, USB_DT_ENDPOINT, kBulkOut, USB_ENDPOINT_XFER_BULK, 0x00, 0x02, 0};
    const std::vector<std::uint8_t> in = {7, USB_DT_ENDPOINT, kBulkIn, USB_ENDPOINT_XFER_BULK, 0x00, 0x02, 0};
    for (const auto* endpoint : device.inEndpointFirst ? std::vector{&in, &out} : std::vector{&out, &in}) {
        bytes.insert(bytes.end(), endpoint->begin(), endpoint->end());
    }
    return bytes;
}

// A device as umockdev-record writes one: its sysfs folder, its node, its
// udev properties and attributes, and its descriptors in hex.
std::string DeviceRecord(const std::string& sysPath, int bus, int number,
                         const std::vector<std::uint8_t>& descriptors) {
    const std::string node = NodeOf(bus, number);  // /dev/bus/usb/BBB/NNN
    std::string hex;
    for (const std::uint8_t byte : descriptors) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return "P: " + sysPath.substr(4) + "\nN: " + node.substr(5) +
           "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: BUSNUM=" + node.substr(13, 3) +
           "\nE: DEVNUM=" + node.substr(17) +
           "\nE: DEVNAME=" + node + "\nA: busnum=" + std::to_string(bus) + "\\n\nA: devnum=" + std::to_string(number) +
           "\\n\nA: speed=480\\n\nA: bConfigurationValue=1\\n\nH: descriptors=" + hex + "\n";
}

// String 0 lists the languages (US English only); 1 to 3 are the
// manufacturer, the product and the serial number.
std::optional<std::vector<std::uint8_t>> StringDescriptor(const EmulatedUsbDevice& device, int index) {
    if (index == 0) {
        return std::vector<std::uint8_t>{4, USB_DT_STRING, 0x09, 0x04};
    }
    const std::string* const texts[] = {&device.manufacturer, &device.productName, &device.serial};
    if (index > 3) {
        return std::nullopt;
    }
    const std::string& text = *texts[index - 1];
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(2 + 2 * text.size()), USB_DT_STRING};
    for (const char c : text) {
        AppendLittleEndian16(bytes, static_cast<std::uint8_t>(c));
    }
    return bytes;
}

// MurmurHash2, with which udev hashes a uevent's subsystem and device type
// into its header for the socket filters of its monitors.
std::uint32_t UdevHash(std::string_view text) {
    constexpr std::uint32_t kMix = 0x5bd1e995;
    std::uint32_t hash = static_cast<std::uint32_t>(text.size());
    std::size_t at = 0;
    for (; at + 4 <= text.size(); at += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, text.data() + at, 4);
        word *= kMix;
        word ^= word >> 24;
        word *= kMix;
        hash = (hash * kMix) ^ word;
    }
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[i])); };
    switch (text.size() - at) {
        case 3:
            hash ^= byte(at + 2) << 16;
            [[fallthrough]];
        case 2:
            hash ^= byte(at + 1) << 8;
            [[fallthrough]];
        case 1:
            hash ^= byte(at);
            hash *= kMix;
            break;
        default:
            break;
    }
    hash ^= hash >> 13;
    hash *= kMix;
    return hash ^ (hash >> 15);
}

// A FIFO in place of a device's node, with the bus's own end of it: poll
// finds the node ready for writing exactly while the FIFO is empty.
class Readiness {
public:
    // Leaves the node's permissions as they were; empty when it cannot.
    static std::optional<Readiness> InPlaceOf(const std::string& path) {
        struct stat made{};
        if (stat(path.c_str(), &made) != 0 || unlink(path.c_str()) != 0 || mkfifo(path.c_str(), 0) != 0 ||
            chmod(path.c_str(), made.st_mode & 07777) != 0) {
            return std::nullopt;
        }
        Readiness readiness(os::posix::Descriptor(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)));
        if (!readiness.fifo_.valid()) {
            return std::nullopt;
        }
        fcntl(readiness.fifo_.get(), F_SETPIPE_SZ, kFifoBytes);
        readiness.Set(false);
        return readiness;
    }

    void Set(bool ready) {
        char bytes[kFifoBytes] = {};
        if (ready) {
            while (read(fifo_.get(), bytes, sizeof bytes) > 0) {
            }
        } else {
            while (write(fifo_.get(), bytes, sizeof bytes) > 0) {
            }
        }
    }

private:
    static constexpr int kFifoBytes = 4096;  // the least a FIFO holds
    explicit Readiness(os::posix::Descriptor fifo) : fifo_(std::move(fifo)) {}
    os::posix::Descriptor fifo_;
};

// The header libudev's monitors expect before a uevent's properties.
struct UdevMessageHeader {
    char prefix[8] = "libudev";
    std::uint32_t magic = htonl(0xfeedcafe);
    std::uint32_t headerSize = sizeof(UdevMessageHeader);
    std::uint32_t propertiesOffset = sizeof(UdevMessageHeader);
    std::uint32_t propertiesLength = 0;
    std::uint32_t subsystemHash = 0;
    std::uint32_t deviceTypeHash = 0;
    std::uint32_t tagBloomHigh = 0;
    std::uint32_t tagBloomLow = 0;
};

}  // namespace

class EmulatedUsb::Bus {
public:
    explicit Bus(std::vector<EmulatedUsbDevice> devices)
        : devices_(std::move(devices)), testbed_(umockdev_testbed_new()), handler_(umockdev_ioctl_base_new()) {
        g_signal_connect(handler_.get(), "handle-ioctl", G_CALLBACK(OnIoctl), this);
        gchar* root = umockdev_testbed_get_root_dir(testbed_.get());
        root_ = root;
        g_free(root);
        current_.resize(devices_.size());
        std::lock_guard lock(mutex_);
        // The hubs are there from the start, as they are at a desk; the
        // devices come and go.
        for (const EmulatedUsbDevice& device : devices_) {
            AddRootHub(BusOf(device.port));
            AddHubsFor(device.port);
        }
        for (std::size_t index = 0; index < devices_.size(); ++index) {
            if (devices_[index].plugged) {
                PlugLocked(index);
            }
        }
        timer_ = std::jthread([this](std::stop_token stop) { EndWhenDue(stop); });
    }

    ~Bus() {
        // The timer first, then the testbed's thread, which ends with the
        // testbed, before the handler and the transfers it answered go.
        timer_.request_stop();
        timer_.join();
        testbed_.reset();
        handler_.reset();
    }

    bool ready() const {
        std::lock_guard lock(mutex_);
        return error_.empty();
    }
    std::string error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }
    const std::string& root() const { return root_; }

    void Plug(std::size_t index) {
        std::lock_guard lock(mutex_);
        PlugLocked(index);
    }

    void Unplug(std::size_t index) {
        std::lock_guard lock(mutex_);
        if (Session* session = Current(index); session != nullptr && session->attached) {
            UnplugLocked(*session);
        }
    }

    UsbTraffic Traffic(std::size_t index) const {
        std::lock_guard lock(mutex_);
        const Session* session = Current(index);
        return session != nullptr ? session->traffic : UsbTraffic{};
    }

    bool WaitForBytes(std::size_t index, std::uint64_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return took_.wait_for(lock, timeout, [&] {
            const Session* session = Current(index);
            return session != nullptr && session->traffic.bytes.size() >= count;
        });
    }

private:
    struct HeldUrb {
        ChildData urb;
        int taken = 0;
    };

    // A bulk OUT transfer to a rate-limited device, taken when it is due.
    struct ScheduledUrb {
        ChildData urb;
        ChildData buffer;
        Clock::time_point due;
    };

    // One device from its plugging in to its going away, on a node of its
    // own; a child that still holds the node of a device that went away
    // gets what the kernel gives for one.
    struct Session {
        std::size_t device = 0;
        std::string sysPath;
        std::string node;
        bool attached = true;
        bool halted = false;
        bool haltUsed = false;
        UsbTraffic traffic;
        Clock::time_point busyUntil;         // when a rate-limited device has taken what it was given
        std::deque<ScheduledUrb> scheduled;  // in the order they are due
        std::deque<HeldUrb> held;            // accepted and not ended
        std::deque<ChildData> ended;         // ended, for the child to reap
        std::optional<Readiness> readiness;
        // Ready for the child to reap, as usbfs is once a transfer ended
        // or the device went away.
        void ShowReadiness() {
            if (readiness) {
                readiness->Set(!ended.empty() || !attached);
            }
        }
    };

    // Device 1 on its bus.
    void AddRootHub(int bus) {
        if (nextDeviceNumber_.emplace(bus, 2).second) {
            Add(DeviceRecord(RootHubSysPath(bus), bus, 1, HubDescriptors(kRootHubVendor, kRootHubProduct)));
        }
    }

    // Counting up on each bus, as the kernel gives them.
    int NextDeviceNumber(int bus) { return nextDeviceNumber_.at(bus)++; }

    // What udev tells its monitors when a device comes or goes. The
    // preload library turns a child's udev monitor into a socket named
    // event<N> in the emulation's folder; umockdev's own sender asks this
    // process's libudev about the device, which sees the machine's sysfs,
    // not the emulated one.
    void Announce(const char* action, const std::string& sysPath, const std::string& node) {
        std::string properties;
        for (const std::string& property :
             {"ACTION=" + std::string(action), "DEVPATH=" + sysPath.substr(4), std::string("SUBSYSTEM=usb"),
              "SEQNUM=" + std::to_string(++uevents_), "DEVNAME=" + node, std::string("DEVTYPE=usb_device")}) {
            properties.append(property).push_back('\0');
        }
        UdevMessageHeader header;
        header.propertiesLength = static_cast<std::uint32_t>(properties.size());
        header.subsystemHash = htonl(UdevHash("usb"));
        header.deviceTypeHash = htonl(UdevHash("usb_device"));
        iovec parts[] = {{&header, sizeof header}, {properties.data(), properties.size()}};
        const os::posix::Descriptor sender(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(root_, ignored)) {
            const std::string path = entry.path().string();
            const bool monitor = entry.path().filename().string().rfind("event", 0) == 0;
            if (!monitor || path.size() >= sizeof(sockaddr_un::sun_path)) {
                continue;
            }
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            msghdr message{};
            message.msg_name = &address;
            message.msg_namelen = sizeof address;
            message.msg_iov = parts;
            message.msg_iovlen = 2;
            // A monitor whose child has gone refuses it; that is no matter.
            sendmsg(sender.get(), &message, MSG_NOSIGNAL);
        }
    }

    void Add(const std::string& record) {
        GError* failure = nullptr;
        if (!umockdev_testbed_add_from_string(testbed_.get(), record.c_str(), &failure)) {
            error_ += std::string(failure != nullptr ? failure->message : "a device could not be added") + "\n";
            g_clear_error(&failure);
        }
    }

    Session* Current(std::size_t index) {
        const auto found = sessions_.find(current_.at(index));
        return found != sessions_.end() ? &found->second : nullptr;
    }
    const Session* Current(std::size_t index) const {
        const auto found = sessions_.find(current_.at(index));
        return found != sessions_.end() ? &found->second : nullptr;
    }

    // The hubs between the root hub and `port` that are not there yet.
    void AddHubsFor(const std::string& port) {
        for (std::size_t dot = port.find('.'); dot != std::string::npos; dot = port.find('.', dot + 1)) {
            const std::string hub = port.substr(0, dot);
            if (hubs_.insert(hub).second) {
                const std::string sysPath = SysPathOf(hub);
                const int bus = BusOf(port);
                const int number = NextDeviceNumber(bus);
                Add(DeviceRecord(sysPath, bus, number, HubDescriptors(kHubVendor, kHubProduct)));
                Announce("add", sysPath, NodeOf(bus, number));
            }
        }
    }

    void PlugLocked(std::size_t index) {
        if (const Session* session = Current(index); session != nullptr && session->attached) {
            return;
        }
        const EmulatedUsbDevice& device = devices_.at(index);
        AddHubsFor(device.port);
        const int bus = BusOf(device.port);
        const int number = NextDeviceNumber(bus);
        const std::string node = NodeOf(bus, number);
        Session& session = sessions_[node];
        session.device = index;
        session.sysPath = SysPathOf(device.port);
        session.node = node;
        // Answered before the device is seen, so no child finds it unanswered.
        GError* failure = nullptr;
        if (!umockdev_testbed_attach_ioctl(testbed_.get(), node.c_str(), handler_.get(), &failure)) {
            error_ += std::string(failure != nullptr ? failure->message : "no ioctl socket") + "\n";
            g_clear_error(&failure);
        }
        Add(DeviceRecord(session.sysPath, bus, number, ReceiverDescriptors(device)));
        session.readiness = Readiness::InPlaceOf(root_ + node);
        if (!session.readiness) {
            error_ += "no FIFO in place of " + node + "\n";
        }
        if (device.rootOnly) {
            chmod((root_ + node).c_str(), 0);
        }
        current_[index] = node;
        Announce("add", session.sysPath, node);
    }

    // As the kernel does: transfers under way end with ESHUTDOWN, the
    // device leaves sysfs and udev says so; its node answers ENODEV.
    void UnplugLocked(Session& session) {
        session.attached = false;
        for (ScheduledUrb& scheduled : session.scheduled) {
            Finish(scheduled.urb, -ESHUTDOWN, 0);
            session.ended.push_back(std::move(scheduled.urb));
        }
        session.scheduled.clear();
        for (HeldUrb& held : session.held) {
            Finish(held.urb, -ESHUTDOWN, held.taken);
            session.ended.push_back(std::move(held.urb));
        }
        session.held.clear();
        session.ShowReadiness();
        Announce("remove", session.sysPath, session.node);
        umockdev_testbed_remove_device(testbed_.get(), session.sysPath.c_str());
    }

    // Once the node shows what this request left, so that a child polling
    // next finds it so.
    static void Complete(Session& session, UMockdevIoctlClient* client, long result, int error) {
        session.ShowReadiness();
        umockdev_ioctl_client_complete(client, result, error);
    }

    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer bus) {
        static_cast<Bus*>(bus)->Handle(client);
        return TRUE;
    }

    void Handle(UMockdevIoctlClient* client) {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(umockdev_ioctl_client_get_devnode(client));
        if (found == sessions_.end()) {
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return;
        }
        Session& session = found->second;
        EndDue(session, Clock::now());
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
        // Transfers that ended are reaped after the device went away too.
        if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
            Reap(session, client, argument);
            return;
        }
        if (request == USBDEVFS_DISCARDURB) {
            Discard(session, client, *reinterpret_cast<const gulong*>(argument->data));
            return;
        }
        if (!session.attached) {
            Complete(session, client, -1, ENODEV);
            return;
        }
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                const ChildData capabilities = Resolve(argument, 0, sizeof(guint32));
                if (!capabilities) {
                    Complete(session, client, -1, EFAULT);
                    return;
                }
                SetInt(capabilities, 0,
                       USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                           USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET);
                Complete(session, client, 0, 0);
                return;
            }
            case USBDEVFS_CLEAR_HALT:
                session.halted = false;
                Complete(session, client, 0, 0);
                return;
            case USBDEVFS_CLAIMINTERFACE:
            case USBDEVFS_RELEASEINTERFACE:
            case USBDEVFS_DISCONNECT_CLAIM:
            case USBDEVFS_SETCONFIGURATION:
            case USBDEVFS_RESET:
            case USBDEVFS_RESETEP:
                Complete(session, client, 0, 0);
                return;
            case USBDEVFS_GETDRIVER:
            case USBDEVFS_IOCTL:
                // No kernel driver is bound to let go of or to bind again.
                Complete(session, client, -1, ENODATA);
                return;
            case USBDEVFS_SUBMITURB: {
                ChildData urb = Resolve(argument, 0, sizeof(usbdevfs_urb));
                const int length = urb ? UrbOf(urb).buffer_length : -1;
                ChildData buffer = length > 0 ? Resolve(urb.get(), offsetof(usbdevfs_urb, buffer), length) : nullptr;
                if (length < 0 || (length > 0 && !buffer)) {
                    Complete(session, client, -1, length < 0 ? EINVAL : EFAULT);
                    return;
                }
                Submit(session, std::move(urb), std::move(buffer));
                Complete(session, client, 0, 0);
                return;
            }
            default:
                Complete(session, client, -1, ENOTTY);
                return;
        }
    }

    // `buffer` is null only for a transfer of no bytes.
    void Submit(Session& session, ChildData urb, ChildData buffer) {
        const usbdevfs_urb& asked = UrbOf(urb);
        if (asked.type == USBDEVFS_URB_TYPE_CONTROL) {
            AnswerControl(devices_.at(session.device), urb, buffer);
            session.ended.push_back(std::move(urb));
        } else if (asked.type == USBDEVFS_URB_TYPE_BULK && asked.endpoint == kBulkOut) {
            const std::uint64_t rate = devices_.at(session.device).bytesPerSecond;
            if (rate == 0 || session.halted) {
                TakeBulkOut(session, std::move(urb), buffer);
            } else {
                Schedule(session, std::move(urb), std::move(buffer), rate);
            }
        } else {
            // Nothing ever comes IN from this device, nor goes anywhere but
            // its bulk OUT endpoint: held until cancelled.
            session.held.push_back({std::move(urb), 0});
        }
    }

    // The wire carries a transfer at the device's rate from when it is
    // submitted or when the one before it ended, whichever is later. The
    // device takes nothing ahead: time the wire spent waiting for the host
    // is lost.
    void Schedule(Session& session, ChildData urb, ChildData buffer, std::uint64_t rate) {
        const auto timeFor = [rate](double bytes) {
            return std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(bytes / static_cast<double>(rate)));
        };
        session.busyUntil = std::max(Clock::now(), session.busyUntil) + timeFor(UrbOf(urb).buffer_length);
        session.scheduled.push_back({std::move(urb), std::move(buffer), session.busyUntil});
        if (session.busyUntil < timerWakesAt_) {
            timerWakesAt_ = session.busyUntil;
            wakeTimer_.notify_one();
        }
    }

    void EndDue(Session& session, Clock::time_point now) {
        while (!session.scheduled.empty() && session.scheduled.front().due <= now) {
            ScheduledUrb due = std::move(session.scheduled.front());
            session.scheduled.pop_front();
            TakeBulkOut(session, std::move(due.urb), due.buffer);
        }
    }

    // The timer thread: ends rate-limited transfers when they are due.
    void EndWhenDue(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = now + std::chrono::hours(1);
            for (auto& [node, session] : sessions_) {
                EndDue(session, now);
                session.ShowReadiness();
                if (!session.scheduled.empty()) {
                    next = std::min(next, session.scheduled.front().due);
                }
            }
            timerWakesAt_ = next;
            wakeTimer_.wait_until(lock, stop, next, [&] { return timerWakesAt_ < next; });
        }
    }

    // String descriptors; any other request is refused with a stall.
    static void AnswerControl(const EmulatedUsbDevice& device, const ChildData& urb, const ChildData& buffer) {
        const std::size_t bufferLength = static_cast<std::size_t>(buffer ? buffer->data_len : 0);
        if (bufferLength < sizeof(usb_ctrlrequest)) {
            Finish(urb, -EPIPE, 0);
            return;
        }
        const auto& setup = *reinterpret_cast<const usb_ctrlrequest*>(buffer->data);
        const int value = le16toh(setup.wValue);
        if (setup.bRequest != USB_REQ_GET_DESCRIPTOR || (value >> 8) != USB_DT_STRING) {
            Finish(urb, -EPIPE, 0);
            return;
        }
        std::optional<std::vector<std::uint8_t>> found = StringDescriptor(device, value & 0xff);
        if (!found) {
            Finish(urb, -EPIPE, 0);
            return;
        }
        std::vector<std::uint8_t>& reply = *found;
        reply.resize(std::min<std::size_t>({reply.size(), le16toh(setup.wLength), bufferLength - sizeof setup}));
        umockdev_ioctl_data_update(buffer.get(), sizeof setup, reply.data(), static_cast<gint>(reply.size()));
        Finish(urb, 0, static_cast<int>(reply.size()));
    }

    // The first fault at or after `taken`, and how many bytes are left
    // before it.
    struct Limit {
        std::uint64_t room = UINT64_MAX;
        enum { None, Stall, Unplug, Halt } fault = None;
    };
    static Limit LimitAfter(const Session& session, const EmulatedUsbDevice& device, std::uint64_t taken) {
        Limit limit;
        auto consider = [&](const std::optional<std::uint64_t>& at, decltype(Limit::fault) fault) {
            if (at && *at >= taken && *at - taken < limit.room) {
                limit = {*at - taken, fault};
            }
        };
        consider(device.unplugAt, Limit::Unplug);
        consider(device.stallAt, Limit::Stall);
        if (!session.haltUsed) {
            consider(device.haltAt, Limit::Halt);
        }
        return limit;
    }

    void TakeBulkOut(Session& session, ChildData urb, const ChildData& buffer) {
        const std::size_t length = static_cast<std::size_t>(UrbOf(urb).buffer_length);
        if (session.halted) {
            Finish(urb, -EPIPE, 0);
            session.ended.push_back(std::move(urb));
            return;
        }
        const Limit limit = LimitAfter(session, devices_.at(session.device), session.traffic.bytes.size());
        const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(length, limit.room));
        if (taken > 0) {
            session.traffic.transferLengths.push_back(length);
            session.traffic.bytes.insert(session.traffic.bytes.end(), buffer->data, buffer->data + taken);
            took_.notify_all();
        }
        if (taken == length || limit.fault == Limit::None) {
            Finish(urb, 0, static_cast<int>(taken));
            session.ended.push_back(std::move(urb));
            return;
        }
        if (limit.fault == Limit::Halt) {
            session.halted = true;
            session.haltUsed = true;
            Finish(urb, -EPIPE, static_cast<int>(taken));
            session.ended.push_back(std::move(urb));
            return;
        }
        session.held.push_back({std::move(urb), static_cast<int>(taken)});
        if (limit.fault == Limit::Unplug) {
            UnplugLocked(session);
        }
    }

    static void Reap(Session& session, UMockdevIoctlClient* client, UMockdevIoctlData* argument) {
        if (session.ended.empty()) {
            Complete(session, client, -1, session.attached ? EAGAIN : ENODEV);
            return;
        }
        const ChildData pointer = Resolve(argument, 0, sizeof(gpointer));
        if (!pointer) {
            Complete(session, client, -1, EFAULT);
            return;
        }
        umockdev_ioctl_data_set_ptr(pointer.get(), 0, session.ended.front().get());
        session.ended.pop_front();
        Complete(session, client, 0, 0);
    }

    // A cancelled transfer ends with ENOENT and what the device took of it;
    // one that already ended is not found.
    static void Discard(Session& session, UMockdevIoctlClient* client, gulong childAddress) {
        const auto held = std::find_if(session.held.begin(), session.held.end(),
                                       [&](const HeldUrb& urb) { return urb.urb->client_addr == childAddress; });
        const auto scheduled =
            std::find_if(session.scheduled.begin(), session.scheduled.end(),
                         [&](const ScheduledUrb& urb) { return urb.urb->client_addr == childAddress; });
        if (held != session.held.end()) {
            Finish(held->urb, -ENOENT, held->taken);
            session.ended.push_back(std::move(held->urb));
            session.held.erase(held);
        } else if (scheduled != session.scheduled.end()) {
            Finish(scheduled->urb, -ENOENT, 0);
            session.ended.push_back(std::move(scheduled->urb));
            session.scheduled.erase(scheduled);
        } else {
            Complete(session, client, -1, EINVAL);
            return;
        }
        Complete(session, client, 0, 0);
    }

    const std::vector<EmulatedUsbDevice> devices_;
    mutable std::mutex mutex_;
    mutable std::condition_variable took_;
    std::string error_;
    std::string root_;
    std::map<int, int> nextDeviceNumber_;  // by bus
    unsigned long long uevents_ = 0;
    std::set<std::string> hubs_;
    std::map<std::string, Session> sessions_;  // by node
    std::vector<std::string> current_;         // each device's latest node
    Clock::time_point timerWakesAt_ = Clock::time_point::max();
    std::condition_variable_any wakeTimer_;
    GObjectOwner<UMockdevTestbed> testbed_;
    GObjectOwner<UMockdevIoctlBase> handler_;
    std::jthread timer_;
};

EmulatedUsb::EmulatedUsb(std::vector<EmulatedUsbDevice> devices) : bus_(std::make_unique<Bus>(std::move(devices))) {}

EmulatedUsb::~EmulatedUsb() = default;

bool EmulatedUsb::ready() const { return bus_->ready(); }
std::string EmulatedUsb::error() const { return bus_->error(); }

std::vector<std::string> EmulatedUsb::Environment() const {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=libumockdev-preload.so.0", "UMOCKDEV_DIR=" + bus_->root(),
            "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? std::string(sanitizer) + ":" : "") +
                "verify_asan_link_order=0"};
}

void EmulatedUsb::Plug(std::size_t index) { bus_->Plug(index); }
void EmulatedUsb::Unplug(std::size_t index) { bus_->Unplug(index); }
UsbTraffic EmulatedUsb::Traffic(std::size_t index) const { return bus_->Traffic(index); }
bool EmulatedUsb::WaitForBytes(std::size_t index, std::uint64_t count, std::chrono::milliseconds timeout) const {
    return bus_->WaitForBytes(index, count, timeout);
}

}  // namespace tarnwick::test
