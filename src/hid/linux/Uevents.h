// The kernel's announcements of devices coming, going and being bound to
// their drivers (uevents), as a netlink socket hands them out; and the wait
// for the HID devices whose driver is still being bound.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hidraw {

// One announcement: "bind" of SUBSYSTEM "hid" at /devices/.../0003:0461:0020.0001.
struct Uevent {
    std::string action;
    std::string devpath;
    std::string subsystem;
    // The device's own name: the last part of its path.
    std::string_view name() const;
};

// A message as the kernel sends it: "ACTION@DEVPATH", then KEY=VALUE
// strings, each ending in a zero byte. Nothing when it is not one.
std::optional<Uevent> parseUevent(std::span<const char> message);

// A socket that hears the kernel's announcements from its opening on.
class UeventSocket {
public:
    UeventSocket();  // fd() < 0 (errno set) when it cannot be had
    ~UeventSocket();
    UeventSocket(const UeventSocket&) = delete;
    UeventSocket& operator=(const UeventSocket&) = delete;

    // Readable while an announcement waits; never blocks.
    int fd() const { return fd_; }
    // The next announcement the kernel sent; nothing when none waits. An
    // announcement lost because too many came is not told: `lost` is set.
    std::optional<Uevent> next(bool* lost = nullptr);
    // Whether one waits within `timeout`.
    bool wait(std::chrono::milliseconds timeout) const;

private:
    int fd_ = -1;
};

// Starts hearing of binds now, so that a HID device added from now on is
// known to be unbound until its driver is bound.
void watchBinds();

// Waits, at most `limit`, until the HID devices behind the hidraw nodes
// `paths` (in <dev>, with <sys>/class/hidraw) that were added since
// watchBinds() are bound to their driver: input reports that such a device
// sends before its bind are dropped by the kernel.
void waitUntilBound(const std::vector<std::string>& paths, const std::string& sys,
                    std::chrono::milliseconds limit);

}  // namespace hidraw
