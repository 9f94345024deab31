// On Windows the maker's library is the way to the device: no USB link of
// our own.

#include "platform/usb.h"

namespace tarnwick::os {

UsbBus* TheUsbBus() { return nullptr; }

}  // namespace tarnwick::os
