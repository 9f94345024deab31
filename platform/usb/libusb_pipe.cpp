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

}  // namespace

LibusbPipe::LibusbPipe(SharedContext context, OpenDevice device, InterfaceZeroClaim claim, Transfer transfer,
                       std::uint8_t endpoint)
    : context_(std::move(context)),
      device_(std::move(device)),
      claim_(std::move(claim)),
      transfer_(std::move(transfer)),
      endpoint_(endpoint) {}

WriteResult LibusbPipe::Write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return {WriteStatus::Failed, 0};
    }
    libusb_transfer* const transfer = transfer_.get();
    int completed = 0;
    {
        std::lock_guard lock(mutex_);
        const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        // libusb takes one buffer type for both directions; an OUT transfer
        // only reads it.
        libusb_fill_bulk_transfer(transfer, device_.get(), endpoint_, const_cast<std::uint8_t*>(bytes.data()), length,
                                  MarkCompleted, &completed, 0);
        const int submitted = libusb_submit_transfer(transfer);
        if (submitted != LIBUSB_SUCCESS) {
            return {submitted == LIBUSB_ERROR_NO_DEVICE ? WriteStatus::Broken : WriteStatus::Failed, 0};
        }
        inFlight_ = true;
    }
    while (completed == 0) {
        // An error here (a signal that ended the wait) leaves the transfer
        // in flight: it is waited for again.
        libusb_handle_events_completed(context_.get(), &completed);
    }
    {
        std::lock_guard lock(mutex_);
        inFlight_ = false;
    }
    if (transfer->status == LIBUSB_TRANSFER_STALL) {
        // The device halted the endpoint; until it is cleared every later
        // transfer would stall at once.
        libusb_clear_halt(device_.get(), endpoint_);
    }
    if (transfer->actual_length > 0) {
        return {WriteStatus::Accepted, static_cast<std::size_t>(transfer->actual_length)};
    }
    return NothingTaken(transfer->status);
}

void LibusbPipe::Interrupt() {
    std::lock_guard lock(mutex_);
    if (inFlight_) {
        // Ends the transfer as cancelled, with the count the device took so
        // far; one that completed meanwhile is left as it is.
        libusb_cancel_transfer(transfer_.get());
    }
}

}  // namespace tarnwick::os::usb
