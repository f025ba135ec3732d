#include "usb-gadget/UsbGadget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace usbgadget {
namespace {

const std::string gadgetRoot = "/sys/kernel/config/usb_gadget";

bool writeFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t written = ::write(fd, text.data(), text.size());
    const int err = errno;
    ::close(fd);
    errno = err;
    return written == static_cast<ssize_t>(text.size());
}

std::string readLine(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char chunk[256];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

}  // namespace

std::string missingPiece(const std::string& controller) {
    if (::geteuid() != 0)
        return "it needs root: a USB gadget is set up through configfs, which only root may change.";
    if (!exists(gadgetRoot))
        return "there is no " + gadgetRoot +
               ": load the kernel's libcomposite module (modprobe libcomposite) and mount configfs "
               "(mount -t configfs none /sys/kernel/config).";
    if (!exists("/sys/class/udc/" + controller))
        return "there is no USB device controller " + controller +
               ": load the kernel's dummy_hcd module (modprobe dummy_hcd) for a virtual one, or name "
               "another (ls /sys/class/udc).";
    const std::string holder = readLine("/sys/class/udc/" + controller + "/function");
    if (!holder.empty()) return "the controller " + controller + " already serves the gadget " + holder + ".";
    return {};
}

Gadget::Gadget(const std::string& name) : path_(gadgetRoot + "/" + name) {}

Gadget::~Gadget() {
    unbind();
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
        const bool removed =
            made->link ? ::unlink(made->path.c_str()) == 0 : ::rmdir(made->path.c_str()) == 0;
        if (!removed)
            std::fprintf(stderr, "cannot remove %s: %s\n", made->path.c_str(), std::strerror(errno));
    }
}

bool Gadget::create(const Identity& identity) {
    const std::string descriptor(identity.reportDescriptor.begin(), identity.reportDescriptor.end());
    if (!(folder("") && set("idVendor", hex4(identity.vendorId)) &&
          set("idProduct", hex4(identity.productId)) && set("bcdDevice", hex4(identity.version)) &&
          set("bcdUSB", "0x0200") && folder("strings/0x409") &&
          set("strings/0x409/manufacturer", identity.manufacturer) &&
          set("strings/0x409/product", identity.product) &&
          set("strings/0x409/serialnumber", identity.serialNumber) && folder("configs/c.1") &&
          set("configs/c.1/MaxPower", "100") && folder("configs/c.1/strings/0x409") &&
          set("configs/c.1/strings/0x409/configuration", "HID")))
        return false;
    if (!folder("functions/hid.usb0")) {
        error_ += " (is the kernel's usb_f_hid module loaded? modprobe usb_f_hid)";
        return false;
    }
    return set("functions/hid.usb0/protocol", "0") && set("functions/hid.usb0/subclass", "0") &&
           set("functions/hid.usb0/report_length", std::to_string(identity.reportLength)) &&
           set("functions/hid.usb0/report_desc", descriptor) &&
           link("functions/hid.usb0", "configs/c.1/hid.usb0");
}

bool Gadget::bind(const std::string& controller) {
    if (!set("UDC", controller)) return false;
    bound_ = true;
    return true;
}

bool Gadget::unbind() {
    if (!bound_) return true;
    // An empty name unbinds: the controller drops its pull-up, and the host
    // sees the device disconnected.
    if (!writeFile(path_ + "/UDC", "\n")) return fail("cannot unbind " + path_);
    bound_ = false;
    return true;
}

std::string Gadget::node() const {
    const std::string number = readLine(path_ + "/functions/hid.usb0/dev");
    DIR* dir = number.empty() ? nullptr : ::opendir("/sys/class/hidg");
    if (dir == nullptr) return {};
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (readLine(std::string("/sys/class/hidg/") + entry->d_name + "/dev") == number) {
            found = std::string("/dev/") + entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return exists(found) ? found : std::string();
}

bool Gadget::folder(const std::string& relative) {
    const std::string full = relative.empty() ? path_ : path_ + "/" + relative;
    if (::mkdir(full.c_str(), 0755) != 0) return fail("cannot make " + full);
    made_.push_back({full, false});
    return true;
}

bool Gadget::link(const std::string& target, const std::string& relative) {
    const std::string full = path_ + "/" + relative;
    if (::symlink((path_ + "/" + target).c_str(), full.c_str()) != 0) return fail("cannot link " + full);
    made_.push_back({full, true});
    return true;
}

bool Gadget::set(const std::string& relative, const std::string& value) {
    if (!writeFile(path_ + "/" + relative, value)) return fail("cannot write " + path_ + "/" + relative);
    return true;
}

bool Gadget::fail(const std::string& what) {
    error_ = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace usbgadget
