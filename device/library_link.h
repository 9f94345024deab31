#pragma once
// The device through the maker's library: "open_dev" probes, "open_file"
// opens the pipe, and the handle it gives is written as any handle is.

#include "device/device_link.h"

namespace tarnwick {

class LibraryLink final : public DeviceLink {
public:
    // `loader` and `io` must outlive an "open_file" left running after a
    // stop (the system's own do).
    LibraryLink(os::LibraryLoader& loader, os::HandleIo& io, std::string name = kDeviceLibraryName)
        : loader_(loader), io_(io), library_(loader, name), name_(std::move(name)) {}

    DeviceCall Probe() override { return library_.OpenDev(); }
    void CloseProbe(os::Handle handle) override { io_.Close(handle); }
    std::optional<PipeOpening> OpenPipe(const std::function<bool()>& stopRequested) override;
    std::string ClaimName() override { return kLibraryDeviceClaim; }
    LinkIdentity Identity() const override { return {"library", libraryPath_, {}, {}, {}}; }

private:
    os::LibraryLoader& loader_;
    os::HandleIo& io_;
    DeviceLibrary library_;
    const std::string name_;
    std::string libraryPath_;
};

}  // namespace tarnwick
