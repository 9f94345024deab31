#pragma once
// The pipe on a claimed bulk OUT endpoint: every Write is one bulk OUT
// transfer of exactly the bytes offered, sent straight from the caller's
// memory, with no timeout; what bounds it is Interrupt, which cancels it.

#include <cstdint>
#include <mutex>

#include "platform/system.h"
#include "platform/usb/libusb_owners.h"

namespace tarnwick::os::usb {

class LibusbPipe final : public DevicePipe {
public:
    LibusbPipe(SharedContext context, OpenDevice device, InterfaceZeroClaim claim, Transfer transfer,
               std::uint8_t endpoint);

    // Events are handled on the writer's own thread, inside Write: nothing
    // to bind.
    bool BindWriter() override { return true; }
    WriteResult Write(std::span<const std::uint8_t> bytes) override;
    void Interrupt() override;

private:
    // Declared in the order they were had, so that they are given back in
    // the reverse: the transfer, interface 0, the device, the context.
    const SharedContext context_;
    const OpenDevice device_;
    const InterfaceZeroClaim claim_;
    const Transfer transfer_;
    const std::uint8_t endpoint_;
    // Keeps a cancel from landing between filling and submitting the
    // transfer, or on one that is being filled again.
    std::mutex mutex_;
    bool inFlight_ = false;
};

}  // namespace tarnwick::os::usb
