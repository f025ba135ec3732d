// A USB HID device made through the kernel's gadget configfs: the device's
// identity, strings and report descriptor, one configuration with one HID
// function, bound to a USB device controller. While it is bound, the host
// side of the controller sees the device plugged in; unbinding it is a USB
// disconnect. The function's /dev/hidgN node carries the reports: a read
// gives one output report the host sent, a write sends one input report.
// Needs root, configfs at /sys/kernel/config and the kernel's libcomposite
// and usb_f_hid modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace usbgadget {

struct Identity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t version = 0;  // bcdDevice
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    std::vector<std::uint8_t> reportDescriptor;
    std::size_t reportLength = 8;  // the interrupt endpoints' packet size
};

// The controller that dummy_hcd gives, with its host beside it.
inline const std::string virtualController = "dummy_udc.0";

// Why no gadget can be bound to `controller` here, as a sentence that says
// what to do; empty when one can.
std::string missingPiece(const std::string& controller);

// One gadget, named `name` in configfs; everything made for it is removed,
// in the reverse order of its making, when the object goes, also after a
// failure half way through.
class Gadget {
public:
    explicit Gadget(const std::string& name);
    Gadget(const Gadget&) = delete;
    Gadget& operator=(const Gadget&) = delete;
    ~Gadget();

    bool create(const Identity& identity);
    bool bind(const std::string& controller);
    bool unbind();
    bool bound() const { return bound_; }
    // The function's node, /dev/hidgN; it exists while the gadget is bound.
    std::string node() const;
    // What the last failed call could not do, and why.
    const std::string& error() const { return error_; }

private:
    struct Made {
        std::string path;
        bool link;
    };
    bool folder(const std::string& relative);
    bool link(const std::string& target, const std::string& relative);
    bool set(const std::string& relative, const std::string& value);
    bool fail(const std::string& what);

    std::string path_;
    std::vector<Made> made_;
    bool bound_ = false;
    std::string error_;
};

}  // namespace usbgadget
