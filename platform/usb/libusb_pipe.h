#pragma once
// The pipe on a claimed bulk OUT endpoint: every Write is one bulk OUT
// transfer of exactly the bytes offered, sent straight from the caller's
// memory, with no timeout; what bounds it is Interrupt, which cancels it.
//
// Up to `depth` transfers are kept in flight: the one a Write waits for and
// the pieces Upcoming named after it, so that the host controller has the
// next transfer when one ends and the wire never waits for this program.
// Each is still one piece, never merged, never split. A Write returns only
// the transfer at the head of the queue, in order; when that one ends short
// (a halt, a cancel, an unplug), those behind it are cancelled and reaped
// before Write returns, so the next Write starts again from the exact byte
// the device took.

#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "platform/system.h"
#include "platform/usb/libusb_owners.h"

namespace tarnwick::os::usb {

// How many transfers a pipe keeps in flight unless told otherwise.
inline constexpr std::size_t kDefaultQueueDepth = 4;

class LibusbPipe final : public DevicePipe {
public:
    // `transfers` holds the queue's transfers, `depth` of them at least one.
    LibusbPipe(SharedContext context, OpenDevice device, InterfaceZeroClaim claim, std::vector<Transfer> transfers,
               std::uint8_t endpoint);
    // Cancels and reaps whatever is still in flight before anything goes.
    ~LibusbPipe() override;

    // Events are handled on the writer's own thread, inside Write: nothing
    // to bind.
    bool BindWriter() override { return true; }
    WriteResult Write(std::span<const std::uint8_t> bytes) override;
    void Interrupt() override;
    void Upcoming(std::span<const std::uint8_t> following, std::size_t pieceSize) override;
    std::size_t Settle() override;

private:
    struct Slot {
        Transfer transfer;
        int completed = 0;  // set by libusb's callback, on the writer's thread
    };

    // Submits `bytes` as one transfer at the tail; false when libusb would
    // not take it, with its error in `error`.
    bool Submit(std::span<const std::uint8_t> bytes, int& error);
    // Submits the pieces that follow the tail, while there is room.
    void TopUp();
    void WaitFor(Slot& slot);
    void CancelNewestFirst();
    // Cancels every transfer in flight, waits for each, and gives the bytes
    // the device took of them in order; one taken after a gap marks the
    // pipe as having one.
    std::size_t CancelAll();

    // Declared in the order they were had, so that they are given back in
    // the reverse: the transfers, interface 0, the device, the context.
    const SharedContext context_;
    const OpenDevice device_;
    const InterfaceZeroClaim claim_;
    std::vector<Slot> slots_;
    const std::uint8_t endpoint_;
    // Keeps a cancel from landing between filling and submitting a
    // transfer, or on one that is being filled again.
    std::mutex mutex_;
    std::deque<Slot*> inFlight_;  // oldest first
    std::vector<Slot*> idle_;
    std::span<const std::uint8_t> following_;
    std::size_t pieceSize_ = 0;
    // The device took bytes after some it did not take: nothing can be
    // written on this pipe any more.
    bool gap_ = false;
};

}  // namespace tarnwick::os::usb
