#include "platform/usb/libusb_pipe.h"

#include <algorithm>
#include <climits>

namespace tarnwick::os::usb {
namespace {

extern "C" void LIBUSB_CALL MarkCompleted(libusb_transfer* transfer) {
    *static_cast<int*>(transfer->user_data) = 1;
}

// A transfer that took nothing. One that took bytes is Accepted whatever
// ended it: those bytes are the device's, and the caller must not send
// them again.
WriteResult NothingTaken(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_CANCELLED:
            return {WriteStatus::Interrupted, 0};
        case LIBUSB_TRANSFER_NO_DEVICE:
            return {WriteStatus::Broken, 0};
        default:
            // A halt that was cleared, an error on the wire: the next
            // attempt may well pass.
            return {WriteStatus::Failed, 0};
    }
}

const std::uint8_t* EndOf(const libusb_transfer* transfer) { return transfer->buffer + transfer->length; }

}  // namespace

LibusbPipe::LibusbPipe(SharedContext context, OpenDevice device, InterfaceZeroClaim claim,
                       std::vector<Transfer> transfers, std::uint8_t endpoint)
    : context_(std::move(context)),
      device_(std::move(device)),
      claim_(std::move(claim)),
      slots_(transfers.size()),
      endpoint_(endpoint) {
    for (std::size_t index = 0; index < transfers.size(); ++index) {
        slots_[index].transfer = std::move(transfers[index]);
        idle_.push_back(&slots_[index]);
    }
}

LibusbPipe::~LibusbPipe() {
    std::lock_guard lock(mutex_);
    CancelAll();
}

void LibusbPipe::Upcoming(std::span<const std::uint8_t> following, std::size_t pieceSize) {
    std::lock_guard lock(mutex_);
    following_ = following;
    pieceSize_ = pieceSize;
}

WriteResult LibusbPipe::Write(std::span<const std::uint8_t> bytes) {
    if (gap_) {
        return {WriteStatus::Broken, 0};
    }
    if (bytes.empty()) {
        return {WriteStatus::Failed, 0};
    }
    Slot* head = nullptr;
    {
        std::lock_guard lock(mutex_);
        const bool queued = !inFlight_.empty() && inFlight_.front()->transfer.get()->buffer == bytes.data() &&
                            static_cast<std::size_t>(inFlight_.front()->transfer.get()->length) == bytes.size();
        if (!queued) {
            // The caller went its own way: nothing queued may go ahead of it.
            if (CancelAll() > 0) {
                gap_ = true;
            }
            if (gap_) {
                return {WriteStatus::Broken, 0};
            }
            int error = LIBUSB_SUCCESS;
            if (!Submit(bytes, error)) {
                return {error == LIBUSB_ERROR_NO_DEVICE ? WriteStatus::Broken : WriteStatus::Failed, 0};
            }
        }
        TopUp();
        head = inFlight_.front();
    }
    WaitFor(*head);
    std::lock_guard lock(mutex_);
    inFlight_.pop_front();
    idle_.push_back(head);
    const libusb_transfer* const transfer = head->transfer.get();
    if (transfer->status == LIBUSB_TRANSFER_COMPLETED && transfer->actual_length == transfer->length) {
        return {WriteStatus::Accepted, static_cast<std::size_t>(transfer->actual_length)};
    }
    // The head ended short: those behind it cannot have been taken before
    // it, and must not be once the halt is cleared, or bytes would be
    // skipped. Should one have been taken all the same, the stream has a
    // gap, and no later write can mend it.
    if (CancelAll() > 0) {
        gap_ = true;
    }
    if (transfer->status == LIBUSB_TRANSFER_STALL) {
        // The device halted the endpoint; until it is cleared every later
        // transfer would stall at once.
        libusb_clear_halt(device_.get(), endpoint_);
    }
    if (transfer->actual_length > 0) {
        return {WriteStatus::Accepted, static_cast<std::size_t>(transfer->actual_length)};
    }
    return gap_ ? WriteResult{WriteStatus::Broken, 0} : NothingTaken(transfer->status);
}

std::size_t LibusbPipe::Settle() {
    std::lock_guard lock(mutex_);
    following_ = {};
    return CancelAll();
}

void LibusbPipe::Interrupt() {
    std::lock_guard lock(mutex_);
    CancelNewestFirst();
}

// Ends each transfer as cancelled, with the count the device took so far;
// one that completed meanwhile is left as it is. The newest goes first: a
// transfer cancelled while one behind it is still queued would let that
// one go out after a gap.
void LibusbPipe::CancelNewestFirst() {
    for (auto slot = inFlight_.rbegin(); slot != inFlight_.rend(); ++slot) {
        libusb_cancel_transfer((*slot)->transfer.get());
    }
}

bool LibusbPipe::Submit(std::span<const std::uint8_t> bytes, int& error) {
    Slot* slot = idle_.back();
    const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    slot->completed = 0;
    // libusb takes one buffer type for both directions; an OUT transfer only
    // reads it.
    libusb_fill_bulk_transfer(slot->transfer.get(), device_.get(), endpoint_, const_cast<std::uint8_t*>(bytes.data()),
                              length, MarkCompleted, &slot->completed, 0);
    error = libusb_submit_transfer(slot->transfer.get());
    if (error != LIBUSB_SUCCESS) {
        return false;
    }
    idle_.pop_back();
    inFlight_.push_back(slot);
    return true;
}

void LibusbPipe::TopUp() {
    if (pieceSize_ == 0 || following_.empty()) {
        return;
    }
    const std::uint8_t* next = EndOf(inFlight_.back()->transfer.get());
    while (!idle_.empty() && next >= following_.data() && next < following_.data() + following_.size()) {
        const std::size_t left = static_cast<std::size_t>(following_.data() + following_.size() - next);
        int error = LIBUSB_SUCCESS;
        // One refused now is tried again as the head of a later Write, which
        // then says what is wrong.
        if (!Submit({next, std::min(left, pieceSize_)}, error)) {
            return;
        }
        next = EndOf(inFlight_.back()->transfer.get());
    }
}

void LibusbPipe::WaitFor(Slot& slot) {
    while (slot.completed == 0) {
        // An error here (a signal that ended the wait) leaves the transfer
        // in flight: it is waited for again.
        libusb_handle_events_completed(context_.get(), &slot.completed);
    }
}

std::size_t LibusbPipe::CancelAll() {
    CancelNewestFirst();
    std::size_t taken = 0;
    bool inOrder = true;
    while (!inFlight_.empty()) {
        Slot* slot = inFlight_.front();
        WaitFor(*slot);
        inFlight_.pop_front();
        idle_.push_back(slot);
        const libusb_transfer* const transfer = slot->transfer.get();
        if (inOrder) {
            taken += static_cast<std::size_t>(transfer->actual_length);
            inOrder = transfer->actual_length == transfer->length;
        } else if (transfer->actual_length > 0) {
            gap_ = true;
        }
    }
    return taken;
}

}  // namespace tarnwick::os::usb
