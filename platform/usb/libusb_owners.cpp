/*
 * Makes the libusb owners: a context that libusb_exit ends when its last holder lets go, and a
 * device list freed with each device's reference dropped.
 */
#include "platform/usb/libusb_owners.h"

namespace tarnwick::os::usb {

SharedContext MakeContext() {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) {
        return nullptr;
    }
    return SharedContext(context, [](libusb_context* made) { libusb_exit(made); });
}

DeviceList::DeviceList(libusb_context* context) {
    const ssize_t count = libusb_get_device_list(context, &devices_);
    // A negative count is a libusb error; count_ then stays zero, so devices() is empty.
    if (count > 0) {
        count_ = static_cast<std::size_t>(count);
    }
}

DeviceList::~DeviceList() {
    if (devices_ != nullptr) {
        libusb_free_device_list(devices_, 1);
    }
}

}  // namespace tarnwick::os::usb
