/*
 * Keeps a set of HID devices that were added but not yet bound, and lets a caller wait until the
 * devices of given hidraw nodes have left it. Netlink messages are parsed into events, which
 * takeNews turns into changes of the set; waitUntilBound finds each node's HID device through
 * sysfs, then polls and takes news until none is left or time runs out. The socket hears only what
 * is sent after it opens, so watchBinds has to run before the devices are added. Without a socket
 * the set stays empty and nothing is waited for.
 */
#include "hid/linux/Uevents.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace hidraw {

// The view points into devpath, so it must not outlive the event.
std::string_view Uevent::name() const {
    const std::size_t slash = devpath.rfind('/');
    return slash == std::string::npos ? std::string_view(devpath)
                                      : std::string_view(devpath).substr(slash + 1);
}

std::optional<Uevent> parseUevent(std::span<const char> message) {
    const std::string_view all(message.data(), message.size());
    const std::size_t end = all.find('\0');
    const std::string_view header = all.substr(0, end);
    const std::size_t at = header.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == header.size()) return std::nullopt;
    Uevent event{std::string(header.substr(0, at)), std::string(header.substr(at + 1)), {}};
    // Here start stands on the zero byte before a field. When the last field has no zero byte
    // after it, next is npos, and substr cuts the huge count down to what is there.
    for (std::size_t start = end; start != std::string_view::npos && start + 1 < all.size();) {
        const std::size_t next = all.find('\0', start + 1);
        const std::string_view field = all.substr(start + 1, next - start - 1);
        constexpr std::string_view key = "SUBSYSTEM=";
        if (field.starts_with(key)) event.subsystem = std::string(field.substr(key.size()));
        start = next;
    }
    return event;
}

UeventSocket::UeventSocket()
    : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT)) {
    if (fd_ < 0) return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1;  // the kernel's own announcements, not udev's
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Kept because close may overwrite errno, and the caller is to see why bind failed.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        errno = error;
    }
}

UeventSocket::~UeventSocket() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<Uevent> UeventSocket::next(bool* lost) {
    if (fd_ < 0) return std::nullopt;
    for (;;) {
        char message[8192];
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, message, sizeof message, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOBUFS) {  // the socket's buffer ran over
                // Set here but never cleared, so the caller starts it at false. Reading goes on,
                // as messages may still be queued.
                if (lost != nullptr) *lost = true;
                continue;
            }
            return std::nullopt;  // EAGAIN: none waits
        }
        // Only the kernel speaks with address 0.
        if (from.nl_pid != 0) continue;
        if (auto event = parseUevent({message, static_cast<std::size_t>(n)})) return event;
    }
}

bool UeventSocket::wait(std::chrono::milliseconds timeout) const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready = 0;
    do {
        // A negative timeout would make poll wait without end, so it counts as 0.
        ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(timeout.count(), 0)));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

namespace {

struct BindWatch {
    UeventSocket socket;
    std::set<std::string, std::less<>> binding;  // HID devices added, not yet bound

    // Takes in what the kernel has announced since.
    void takeNews() {
        bool lost = false;
        while (const auto event = socket.next(&lost)) {
            if (event->subsystem != "hid") continue;
            if (event->action == "add") {
                binding.emplace(event->name());
            } else if (event->action == "bind" || event->action == "remove") {
                if (const auto it = binding.find(event->name()); it != binding.end()) binding.erase(it);
            }
        }
        // What was missed cannot be waited for.
        if (lost) binding.clear();
    }
};

// Made on the first call, which opens the socket. Later calls share the same set without a lock,
// so waits must not overlap.
BindWatch& bindWatch() {
    static BindWatch watch;
    return watch;
}

// The name of the HID device behind a hidraw node: where <sys>/class/hidraw/<node>/device leads.
std::string hidDeviceOf(const std::string& sys, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string link = sys + "/class/hidraw/" + path.substr(slash + 1) + "/device";
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    // readlink adds no zero byte and cuts a long target silently, so a full buffer counts as a
    // failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return {};
    const std::string_view to(target, static_cast<std::size_t>(n));
    const std::size_t last = to.rfind('/');
    return std::string(last == std::string_view::npos ? to : to.substr(last + 1));
}

}  // namespace

void watchBinds() { bindWatch(); }

void waitUntilBound(const std::vector<std::string>& paths, const std::string& sys,
                    std::chrono::milliseconds limit) {
    BindWatch& watch = bindWatch();
    watch.takeNews();
    if (watch.binding.empty()) return;
    std::vector<std::string> devices;
    for (const std::string& path : paths)
        if (std::string device = hidDeviceOf(sys, path); watch.binding.contains(device))
            devices.push_back(std::move(device));
    using Clock = std::chrono::steady_clock;
    // Fixed once, so that announcements of other devices do not lengthen the wait.
    const auto deadline = Clock::now() + limit;
    const auto unbound = [&] {
        return std::any_of(devices.begin(), devices.end(),
                           [&](const std::string& d) { return watch.binding.contains(d); });
    };
    while (unbound()) {
        // Rounded up: with 0.4 ms left, cutting down to 0 would give up early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !watch.socket.wait(left)) return;
        watch.takeNews();
    }
}

}  // namespace hidraw
