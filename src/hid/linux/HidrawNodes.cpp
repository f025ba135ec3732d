#include "hid/linux/HidrawNodes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

namespace hidraw {
namespace {

// The contents of a small sysfs file, or nothing.
std::optional<std::string> readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[4096];
    ssize_t got = 0;
    do {
        got = ::read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got < 0) return std::nullopt;
    // An empty file gives an empty string, not nullopt; content past 4096 bytes is cut off, as
    // there is one successful read.
    return std::string(buffer, static_cast<std::size_t>(got));
}

std::optional<std::string> readLink(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    // readlink() cuts a long target silently, so a completely filled buffer counts as failure.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

// base/relative with "." and ".." taken out by their names. Sysfs links are
// relative and lead through plain directories, so this is where they lead.
std::string joinLexically(const std::string& base, std::string_view relative) {
    // With base /sys/dev/char, the target ../../devices/a/b drops char, then dev, and ends as
    // /sys/devices/a/b.
    std::string path = base;
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string_view part = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            const std::size_t last = path.rfind('/');
            // At the top level the leading slash stays: /sys becomes /, and a further .. leaves it
            // at /.
            path.erase(last == std::string::npos || last == 0 ? std::min<std::size_t>(path.size(), 1) : last);
        } else {
            if (path.empty() || path.back() != '/') path += '/';
            path += part;
        }
    }
    return path;
}

std::string_view lastPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool hasLine(std::string_view text, std::string_view line) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Whole lines are compared, so a longer line that merely contains the text does not match.
        // The last line needs no newline.
        if (text.substr(0, end) == line) return true;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return false;
}

// The directory in <sys>/devices of the character device `device`.
std::optional<std::string> deviceDirectory(const std::string& sys, dev_t device) {
    const std::string linkDir = sys + "/dev/char";
    const auto target =
        readLink(linkDir + "/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    if (!target) return std::nullopt;
    return joinLexically(linkDir, *target);
}

// The nearest USB device (subsystem usb, DEVTYPE usb_device) at or above
// dir in <sys>/devices.
std::optional<std::string> usbDeviceAbove(const std::string& sys, std::string dir) {
    const std::string top = sys + "/devices/";
    for (; dir.starts_with(top); dir.erase(dir.rfind('/'))) {
        const auto subsystem = readLink(dir + "/subsystem");
        if (!subsystem || lastPart(*subsystem) != "usb") continue;
        const auto uevent = readSmallFile(dir + "/uevent");
        if (uevent && hasLine(*uevent, "DEVTYPE=usb_device")) return dir;
    }
    return std::nullopt;
}

// The value of KEY=value in a uevent; empty when it is not there.
std::string ueventValue(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

// A one-line sysfs attribute without its newline; empty when it cannot be read.
std::string attribute(const std::string& path) {
    std::string text = readSmallFile(path).value_or("");
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::uint16_t usbVersionAbove(const std::string& sys, const std::string& dir) {
    const auto usb = usbDeviceAbove(sys, dir);
    if (!usb) return 0;
    const auto bcd = readSmallFile(*usb + "/bcdDevice");
    if (!bcd) return 0;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(bcd->data(), bcd->data() + bcd->size(), value, 16);
    return error == std::errc{} && value <= 0xFFFF ? static_cast<std::uint16_t>(value) : 0;
}

}  // namespace

std::optional<std::string> hidDeviceDirectory(const std::string& sys, dev_t device) {
    auto dir = deviceDirectory(sys, device);
    if (!dir) return std::nullopt;
    // <hid>/hidraw/hidrawN
    for (int up = 0; up < 2; ++up) {
        const std::size_t slash = dir->rfind('/');
        if (slash == std::string::npos || slash == 0) return std::nullopt;
        dir->erase(slash);
    }
    return dir;
}

std::optional<HidStrings> hidStringsOf(const std::string& sys, const std::string& hidDir) {
    const auto uevent = readSmallFile(hidDir + "/uevent");
    if (!uevent) return std::nullopt;
    HidStrings strings;
    strings.serial = ueventValue(*uevent, "HID_UNIQ");
    if (const auto usb = usbDeviceAbove(sys, hidDir)) {
        strings.product = attribute(*usb + "/product");
        strings.manufacturer = attribute(*usb + "/manufacturer");
    } else {
        strings.product = ueventValue(*uevent, "HID_NAME");
    }
    return strings;
}

std::optional<std::string> placeOf(const std::string& sys, const std::string& hidDir) {
    const auto uevent = readSmallFile(hidDir + "/uevent");
    if (!uevent) return std::nullopt;
    if (const auto usb = usbDeviceAbove(sys, hidDir)) return std::string(lastPart(*usb));
    return ueventValue(*uevent, "HID_PHYS");
}

std::optional<std::vector<std::string>> listHidrawNodes(const std::string& sys, const std::string& dev) {
    DIR* dir = ::opendir((sys + "/class/hidraw").c_str());
    if (dir == nullptr) {
        // Without the class directory there are simply no nodes: an empty list. Other errors give
        // nullopt, which SetupDiGetClassDevsA reports as a failure.
        if (errno == ENOENT) return std::vector<std::string>{};
        return std::nullopt;
    }
    std::vector<std::pair<unsigned long, std::string>> nodes;
    constexpr std::string_view prefix = "hidraw";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        unsigned long number = 0;
        const char* digits = name.data() + prefix.size();
        const auto [end, error] = std::from_chars(digits, name.data() + name.size(), number);
        // The rest of the name must be a number to its end, so hidraw1x is skipped, as is a number
        // that overflows.
        if (error != std::errc{} || end != name.data() + name.size()) continue;
        nodes.emplace_back(number, dev + "/" + std::string(name));
    }
    ::closedir(dir);
    // Sorting by number puts hidraw2 before hidraw10, which sorting by name would not.
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::string> paths;
    paths.reserve(nodes.size());
    for (auto& node : nodes) paths.push_back(std::move(node.second));
    return paths;
}

std::optional<HidIds> hidIdsOf(const std::string& sys, dev_t device) {
    const auto dir = deviceDirectory(sys, device);
    if (!dir) return std::nullopt;
    const auto uevent = readSmallFile(*dir + "/device/uevent");
    if (!uevent) return std::nullopt;
    // HID_ID=<bus>:<vendor>:<product>, each in hexadecimal.
    constexpr std::string_view key = "HID_ID=";
    const std::size_t at = uevent->find(key);
    // The key counts only at the start of a line, and only its first occurrence is looked at.
    if (at == std::string::npos || (at > 0 && (*uevent)[at - 1] != '\n')) return std::nullopt;
    const char* p = uevent->data() + at + key.size();
    const char* end = uevent->data() + uevent->size();
    unsigned long parts[3] = {};
    for (int k = 0; k < 3; ++k) {
        const auto [next, error] = std::from_chars(p, end, parts[k], 16);
        if (error != std::errc{} || (k < 2 && (next == end || *next != ':'))) return std::nullopt;
        p = next + 1;
    }
    // The fields may be wider than 16 bits: 0003:00001234:0000ABCD passes as vendor 0x1234 and
    // product 0xABCD. The bus is parsed but not returned.
    if (parts[1] > 0xFFFF || parts[2] > 0xFFFF) return std::nullopt;
    return HidIds{static_cast<std::uint16_t>(parts[1]), static_cast<std::uint16_t>(parts[2])};
}

std::uint16_t UsbVersionNumbers::of(dev_t device) {
    const auto dir = deviceDirectory(sys_, device);
    if (!dir) return 0;
    // The key is the directory rather than the device number, since the kernel can give a freed
    // number to another device. A result of 0 is remembered as well.
    if (const auto it = known_.find(*dir); it != known_.end()) return it->second;
    // Devices come and go over a long run; what is gone is dropped now and then.
    if (known_.size() >= 256) known_.clear();
    const std::uint16_t version = usbVersionAbove(sys_, *dir);
    known_.emplace(*dir, version);
    return version;
}

}  // namespace hidraw
