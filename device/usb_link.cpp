/*
 * Parses and prints USB IDs and sysfs-style port names, and implements the USB device link.
 * UsbLink finds its devices by IDs on the bus, narrowed to one port when a port is named. Probe
 * opens nothing and records in found_ why a found device could not be sent to; OpenPipe does the
 * real open, leaving a person's explanation in problem_ and the device's identity in opened_. Both
 * treat a null bus, or one whose version is empty, as no USB link.
 */
#include "device/usb_link.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tarnwick {
namespace {

// Exactly four hex digits in either case; checking before stoul keeps out signs, blanks and a 0x
// prefix that stoul would accept, so "12a" and "+123" both fail.
std::optional<std::uint16_t> ParseHex4(std::string_view text) {
    if (text.size() != 4 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoul(std::string(text), nullptr, 16));
}

std::string Hex4(std::uint16_t value) {
    // Four digits and the terminator; %04x pads with zeros, so 0x1a prints as 001a.
    char text[5];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// In order, so that the same devices are always named alike.
std::string Ports(const std::vector<os::UsbDevice>& devices) {
    // The names are sorted as a copy, which leaves the caller's device order alone.
    std::vector<std::string> names;
    for (const os::UsbDevice& device : devices) {
        names.push_back(device.port);
    }
    std::sort(names.begin(), names.end());
    std::string ports;
    for (const std::string& name : names) {
        ports += (ports.empty() ? "" : ", ") + name;
    }
    return ports;
}

}  // namespace

std::optional<UsbId> ParseUsbId(std::string_view text) {
    // Only the first colon splits, so "1234:abcd:ef" fails because its product part is seven
    // characters long.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint16_t> vendor = ParseHex4(text.substr(0, colon));
    const std::optional<std::uint16_t> product = ParseHex4(text.substr(colon + 1));
    if (!vendor || !product) {
        return std::nullopt;
    }
    return UsbId{*vendor, *product};
}

std::string UsbIdText(UsbId id) { return Hex4(id.vendor) + ":" + Hex4(id.product); }

std::string UdevRuleLine(UsbId id) {
    // Matches the two IDs in the form Hex4 prints and adds the uaccess tag, with which udev gives
    // the logged-in user access to the device node.
    return "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"" + Hex4(id.vendor) + "\", ATTRS{idProduct}==\"" +
           Hex4(id.product) + "\", TAG+=\"uaccess\"";
}

bool IsPortName(std::string_view text) {
    // At most seven dotted numbers after the bus, each of one to three digits; "1-4.2" has a bus
    // of 1 and two numbers after it.
    constexpr std::size_t kMaxDepth = 7;
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        return false;
    }
    auto isNumber = [](std::string_view part) {
        return !part.empty() && part.size() <= 3 &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!isNumber(text.substr(0, dash))) {
        return false;
    }
    std::size_t depth = 0;
    for (std::size_t start = dash + 1;; ++depth) {
        // With no further dot the part runs to the end; npos is clamped to the size so that dot -
        // start stays in range.
        const std::size_t dot = std::min(text.find('.', start), text.size());
        // An empty part fails here, as in "1-" or "1-4..2", and so does an eighth number.
        if (!isNumber(text.substr(start, dot - start)) || depth == kMaxDepth) {
            return false;
        }
        if (dot == text.size()) {
            return true;
        }
        start = dot + 1;
    }
}

std::string PortParent(std::string_view port) {
    // The parent of "1-4.2" is "1-4"; a port with no dot hangs off the root hub, so "1-4" gives
    // "usb1".
    if (const std::size_t dot = port.rfind('.'); dot != std::string_view::npos) {
        return std::string(port.substr(0, dot));
    }
    return "usb" + std::string(port.substr(0, port.find('-')));
}

PortList ParsePortList(const std::string& text) {
    PortList list;
    // "all" returns the list with no ports and no problem set here.
    if (text == "all") {
        return list;
    }
    if (text.empty()) {
        list.problem = PortList::Problem::Empty;
        return list;
    }
    // start may equal the size: a trailing comma leaves an empty last piece, which IsPortName
    // refuses, so "1-4," is NotAPort.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string port = text.substr(start, comma - start);
        if (!IsPortName(port) || std::find(list.ports.begin(), list.ports.end(), port) != list.ports.end()) {
            // A valid name that reaches here was named before, so "1-4,1-4" is NamedTwice with
            // port "1-4".
            list.problem = IsPortName(port) ? PortList::Problem::NamedTwice : PortList::Problem::NotAPort;
            list.port = std::move(port);
            return list;
        }
        list.ports.push_back(std::move(port));
        start = comma + 1;
    }
    return list;
}

UsbLink::UsbLink(os::UsbBus* bus, UsbId id, std::optional<std::string> port)
    : bus_(bus), id_(id), port_(std::move(port)) {}

std::vector<os::UsbDevice> UsbLink::Matching() {
    if (bus_ == nullptr) {
        return {};
    }
    std::vector<os::UsbDevice> devices = bus_->Find(id_.vendor, id_.product);
    if (port_) {
        // With a port named, devices at other ports are dropped, so two units with the same IDs
        // can be told apart.
        std::erase_if(devices, [this](const os::UsbDevice& device) { return device.port != *port_; });
    }
    return devices;
}

// A device that is there stands as handle 0, which a probe's closing
// ignores: nothing was opened to find it. Whether it can be sent to is
// judged from what finding it told, so that presence stays cheap.
DeviceCall UsbLink::Probe() {
    DeviceCall call;
    // Cleared first so that a finding from an earlier probe never outlives it.
    found_ = {};
    // An empty version counts as no USB support; the probe then reports NotLoadable, which
    // DecidePresence takes as no change.
    if (bus_ == nullptr || bus_->Version().empty()) {
        call.status = LibraryStatus::NotLoadable;
        return call;
    }
    call.status = LibraryStatus::Called;
    const std::vector<os::UsbDevice> devices = Matching();
    call.handle = devices.empty() ? os::kInvalidHandle : 0;
    // Several matches are found but unfit, with no port recorded; a single match records its port
    // and the first unfitness that applies to it.
    if (devices.size() > 1) {
        found_.unfit = DeviceUnfit::SeveralDevices;
    } else if (devices.size() == 1) {
        const os::UsbDevice& device = devices.front();
        found_.port = device.port;
        if (device.endpoints.empty() || !device.endpoints.front().IsBulkOut()) {
            found_.unfit = DeviceUnfit::NotBulkOut;
        } else if (device.permissionDenied) {
            found_.unfit = DeviceUnfit::NoPermission;
        }
    }
    return call;
}

std::string UsbLink::AbsenceText() {
    // Only a search narrowed to a port can explain an absence, since the device may be plugged in
    // at another port.
    if (!port_ || bus_ == nullptr) {
        return {};
    }
    // Searched again without the port, to list where units with these IDs are instead.
    const std::vector<os::UsbDevice> elsewhere = bus_->Find(id_.vendor, id_.product);
    return "no " + UsbIdText(id_) + " at port " + *port_ +
           (elsewhere.empty() ? std::string() : "; found at " + Ports(elsewhere));
}

std::string UsbLink::ClaimName() {
    if (port_) {
        return "usb-" + *port_;
    }
    const std::vector<os::UsbDevice> devices = Matching();
    // Without a port the claim names the single device's port, so a unit keeps its name; with none
    // or several devices it falls back to the IDs, as in usb-1234-abcd.
    return devices.size() == 1 ? "usb-" + devices.front().port : "usb-" + Hex4(id_.vendor) + "-" + Hex4(id_.product);
}

std::optional<PipeOpening> UsbLink::OpenPipe(const std::function<bool()>& stopRequested) {
    // A stop that was asked for already opens nothing.
    if (stopRequested()) {
        return std::nullopt;
    }
    PipeOpening opening;
    // Cleared so that a problem from an earlier opening is never reported for this one.
    problem_.clear();
    if (bus_ == nullptr || bus_->Version().empty()) {
        opening.failure = LinkFailure::Unusable;
        problem_ = "there is no USB link on this system";
        return opening;
    }
    const std::vector<os::UsbDevice> devices = Matching();
    const std::string named = "the USB device " + UsbIdText(id_);
    if (devices.empty()) {
        // NoDevice leaves problem_ empty; AbsenceText is what can say where the device went.
        opening.failure = LinkFailure::NoDevice;
        return opening;
    }
    if (devices.size() > 1) {
        opening.failure = LinkFailure::SeveralDevices;
        problem_ = "several devices are " + UsbIdText(id_) + ", at ports " + Ports(devices) +
                   ": name one with --usb-port";
        return opening;
    }
    const os::UsbDevice& device = devices.front();
    const std::string where = named + " at port " + device.port;
    // A unit whose pipe will not open is recorded as this device's, not as
    // the one opened before it.
    opened_ = {"usb", {}, UsbIdText(id_), device.port, device.serial};
    // Open is given the port just found, so it opens the device that Matching chose even when no
    // port was named.
    os::UsbOpening opened = bus_->Open(id_.vendor, id_.product, device.port);
    switch (opened.failure) {
        case os::UsbOpenFailure::None:
            break;
        case os::UsbOpenFailure::NoPermission:
            opening.failure = LinkFailure::NoPermission;
            problem_ = "this user may not open " + where +
                       ". Add this line to a file in /etc/udev/rules.d/ (for instance 70-tarnwick.rules), then "
                       "plug the device in again:\n" +
                       UdevRuleLine(id_);
            return opening;
        case os::UsbOpenFailure::Gone:
            // The device went between the search and the open, and so counts as absent.
            opening.failure = LinkFailure::NoDevice;
            return opening;
        case os::UsbOpenFailure::Busy:
            opening.failure = LinkFailure::NotOpened;
            problem_ = where + " is held by another program, or by a driver that will not let go of it";
            return opening;
        case os::UsbOpenFailure::NotBulkOut:
            opening.failure = LinkFailure::NotOpened;
            problem_ = where + " is not a device this tool can send to: the first endpoint of its interface 0 is " +
                       opened.detail + ", not bulk OUT";
            return opening;
        case os::UsbOpenFailure::Other:
            opening.failure = LinkFailure::NotOpened;
            problem_ = where + " could not be opened: " + opened.detail;
            return opening;
    }
    // On success the serial is taken from the open rather than from the listing.
    opened_ = {"usb", {}, UsbIdText(id_), device.port, opened.serial};
    opening.pipe = std::move(opened.pipe);
    return opening;
}

}  // namespace tarnwick
