#pragma once
// The one way the tool reaches a device, whichever way that is: the maker's
// library, loaded for every use as it always was (LibraryLink), or, where
// no such library exists, a direct USB bulk link (UsbLink). The presence
// monitor, the upgrade command, watch, station and doctor see only this.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/device_library.h"
#include "platform/system.h"

namespace tarnwick {

// What carried a transfer, for its record.
struct LinkIdentity {
    std::string link;         // "library" or "usb"
    std::string libraryPath;  // the library: the file the system loaded
    std::string usbId;        // USB: "1234:5678"
    std::string port;         // USB: "1-4.2"
    std::string serial;       // USB: the device's serial number, empty when it has none
};

// Why a link gave no pipe.
enum class LinkFailure {
    None,
    Unusable,        // the link cannot be used at all (the library missing or without its entry)
    NoDevice,        // no device is there any more
    SeveralDevices,  // more than one device matches, and none was named
    NoPermission,    // the device may not be opened by this user
    NotOpened,       // the device was asked for its pipe and gave none: a transfer that failed
                     // there, which the history records
};

struct PipeOpening {
    std::unique_ptr<os::DevicePipe> pipe;  // null when it failed
    LinkFailure failure = LinkFailure::None;
};

// Why a device that a probe found could not be sent to, as far as can be
// told without opening it.
enum class DeviceUnfit {
    None,
    NotBulkOut,      // interface 0's first endpoint is not bulk OUT
    NoPermission,    // its node refuses this user
    SeveralDevices,  // more than one device matches, and none was named
};

// What the last probe found, where the link can tell more than a handle.
struct ProbeFinding {
    std::string port;  // USB: the port of the one device found
    DeviceUnfit unfit = DeviceUnfit::None;
};

class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    // One presence probe, answered as "open_dev" answers: Called with a
    // handle (-1: no device), or why the link could not be asked.
    virtual DeviceCall Probe() = 0;
    // Gives back what a probe handed out.
    virtual void CloseProbe(os::Handle handle) = 0;
    // The device's pipe. Nullopt when `stopRequested` said yes first; a
    // call that was left running then finishes by itself and its pipe is
    // closed unwritten.
    virtual std::optional<PipeOpening> OpenPipe(const std::function<bool()>& stopRequested) = 0;
    // The name the device is claimed under while one program drives it.
    virtual std::string ClaimName() = 0;
    // What carried the pipe last opened.
    virtual LinkIdentity Identity() const = 0;
    // Why the last OpenPipe gave no pipe, in words a person can act on,
    // where the link knows more than its failure says; empty otherwise.
    virtual std::string problem() const { return {}; }
    // What the last Probe found besides its handle.
    virtual ProbeFinding LastFinding() const { return {}; }
    // Why no device is found, where the link can say more than that none
    // is there (a device at another port than the one named); empty
    // otherwise.
    virtual std::string AbsenceText() { return {}; }
};

}  // namespace tarnwick
