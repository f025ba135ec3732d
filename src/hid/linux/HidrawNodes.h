// What the hidraw layer reads of sysfs: the present hidraw nodes and the
// version number of the USB device behind a node. Both take the sysfs root
// (and the device directory), so that a tree of plain files can stand in for
// them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hidraw {

// The device nodes of the present hidraw devices, by their number (hidraw2
// before hidraw10): the entries of <sys>/class/hidraw as nodes in <dev>.
// Empty when the class is not there (no hidraw driver); nothing when its
// directory cannot be read.
std::optional<std::vector<std::string>> listHidrawNodes(const std::string& sys, const std::string& dev);

// The vendor and product ID of the HID device behind the character device
// `device` (a hidraw node), from the HID_ID of its uevent in sysfs, which
// anyone may read; nothing when it cannot be read.
struct HidIds {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};
std::optional<HidIds> hidIdsOf(const std::string& sys, dev_t device);

// The directory in <sys>/devices of the HID device behind the hidraw node
// `device` (the node's own directory is <hid>/hidraw/hidrawN); nothing when
// the node is not there.
std::optional<std::string> hidDeviceDirectory(const std::string& sys, dev_t device);

// The strings of the HID device in `hidDir`, as the kernel gives them
// (UTF-8): the serial number from its uevent's HID_UNIQ (for a USB device
// the USB serial number, for uhid the uniq field); the product and
// manufacturer from the files of the USB device above it, or, on no USB, the
// product from HID_NAME. Empty where there is none; nothing when the device
// is gone.
struct HidStrings {
    std::string serial;
    std::string product;
    std::string manufacturer;
};
std::optional<HidStrings> hidStringsOf(const std::string& sys, const std::string& hidDir);

// Where the HID device in `hidDir` is plugged in: the name of the USB device
// above it, its port path ("1-1.3"), or, on no USB, its uevent's HID_PHYS
// (uhid's phys field). Empty when there is none; nothing when the device is
// gone.
std::optional<std::string> placeOf(const std::string& sys, const std::string& hidDir);

// The version numbers of hidraw nodes' devices: bcdDevice of the nearest
// USB device (subsystem usb, DEVTYPE usb_device) at or above the node's device
// in <sys>/devices; 0 when there is none, as for uhid, I2C or a Bluetooth
// device on no USB adapter, or when it cannot be read.
//
// Each device is read once. It is known by where its node's entry in
// <sys>/dev/char leads, a path that names its HID device with a number the
// kernel gives only once, so a device plugged in later under the same node
// number is read afresh.
class UsbVersionNumbers {
public:
    explicit UsbVersionNumbers(std::string sys) : sys_(std::move(sys)) {}
    std::uint16_t of(dev_t device);

private:
    std::string sys_;
    std::map<std::string, std::uint16_t> known_;
};

}  // namespace hidraw
