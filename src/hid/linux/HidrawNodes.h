// What the hidraw layer reads of sysfs: the present hidraw nodes and the
// version number of the USB device behind a node. Both take the sysfs root
// (and the device directory), so that a tree of plain files can stand in for
// them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hidraw {

// The device nodes of the present hidraw devices, by their number (hidraw2
// before hidraw10): the entries of <sys>/class/hidraw as nodes in <dev>.
// Empty when the class is not there (no hidraw driver); nothing when its
// directory cannot be read.
std::optional<std::vector<std::string>> listHidrawNodes(const std::string& sys, const std::string& dev);

// bcdDevice of the nearest USB device (subsystem usb, DEVTYPE usb_device) at
// or above the character device `device` in <sys>/devices; 0 when there is
// none, as for uhid, I2C or a Bluetooth device on no USB adapter, or when it
// cannot be read.
std::uint16_t usbVersionNumber(const std::string& sys, dev_t device);

}  // namespace hidraw
