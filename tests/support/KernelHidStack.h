// The kernel's HID stack from the test's side, for the tests and benchmarks
// that run against it in a VM: velmora-board as a child process, HID devices
// of the test's own on /dev/uhid, and the kernel's announcement that a device
// is bound to its driver. Needs root or access to /dev/uhid;
// tests/vm/run-in-vm provides both.
#pragma once

#include "board/VirtualBoard.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace support {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The board's descriptor: 8 bytes in, 8 out, no report IDs.
inline const Bytes unnumberedDescriptor(VirtualBoard::reportDescriptor.begin(),
                                        VirtualBoard::reportDescriptor.end());
// Report 1: 4 bytes in; report 2: 16 bytes in, 3 out.
inline const Bytes numberedDescriptor{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26,
                                      0xFF, 0x00, 0x75, 0x08, 0x85, 0x01, 0x95, 0x04, 0x09, 0x02,
                                      0x81, 0x02, 0x85, 0x02, 0x95, 0x10, 0x09, 0x03, 0x81, 0x02,
                                      0x95, 0x03, 0x09, 0x04, 0x91, 0x02, 0xC0};

// The kernel's announcements that a HID device has been bound to its driver.
// A HID device's node appears while its driver is still being bound, and
// input reports that arrive before the binding has ended are dropped: a test
// sends or expects input only after the bind. Watch before the device is
// created, so that its announcement cannot be missed.
class BindWatch {
public:
    BindWatch() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT)) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = 1;  // the kernel's own announcements
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    BindWatch(const BindWatch&) = delete;
    BindWatch& operator=(const BindWatch&) = delete;
    ~BindWatch() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Waits for the bind of a HID device with these IDs.
    bool bound(std::uint16_t vendor, std::uint16_t product,
               std::chrono::milliseconds timeout = 5000ms) const {
        return announced("bind@", vendor, product, timeout);
    }
    // Waits for the unbind of a HID device with these IDs: its hidraw node
    // has gone by then.
    bool unbound(std::uint16_t vendor, std::uint16_t product,
                 std::chrono::milliseconds timeout = 5000ms) const {
        return announced("unbind@", vendor, product, timeout);
    }

private:
    bool announced(const char* action, std::uint16_t vendor, std::uint16_t product,
                   std::chrono::milliseconds timeout) const {
        char ids[16];
        std::snprintf(ids, sizeof ids, ":%04X:%04X.", vendor, product);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (fd_ < 0 || left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char message[8192];
            const ssize_t n = ::recv(fd_, message, sizeof message - 1, 0);
            if (n <= 0) continue;
            message[n] = '\0';
            // The first string is "ACTION@DEVPATH".
            const std::string header(message);
            if (header.starts_with(action) && header.find(ids) != std::string::npos) return true;
        }
    }

    int fd_;
};

// A board program, velmora-board ($VELMORA_BOARD) unless another
// environment variable names it, with its arguments; its state lines are
// read from its standard output. It is ended with SIGTERM when the object
// goes, and also when the test program dies, so that a board that cleans up
// at exit (velmora-gadget) always does.
class BoardProcess {
public:
    explicit BoardProcess(const char* variable = "VELMORA_BOARD",
                          const std::vector<std::string>& arguments = {}) {
        const char* exe = std::getenv(variable);
        if (exe == nullptr) return;
        std::vector<char*> argv{const_cast<char*>(exe)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(fds[1], STDOUT_FILENO);
            ::execv(exe, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;
    ~BoardProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    bool started() const { return pid_ > 0 && out_ >= 0; }
    void signal(int sig) const { ::kill(pid_, sig); }

    // Reads the board's lines until `line` comes, at most `timeout`.
    bool expect(const std::string& line, std::chrono::milliseconds timeout = 5000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (std::size_t end; (end = buffered_.find('\n')) != std::string::npos;) {
                const std::string got = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                if (got == line) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[256];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return false;  // the board has ended
            buffered_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

// A HID device of the test's own on /dev/uhid; destroyed with the object.
class UhidDevice {
public:
    // uniq and phys: the serial number and place the kernel gives the HID
    // device (HID_UNIQ, HID_PHYS).
    UhidDevice(std::uint16_t vendor, std::uint16_t product, const Bytes& descriptor,
               const char* name = "velmora test device", const char* uniq = "", const char* phys = "")
        : fd_(::open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK)) {
        uhid_event event{};
        event.type = UHID_CREATE2;
        std::strncpy(reinterpret_cast<char*>(event.u.create2.name), name, sizeof event.u.create2.name - 1);
        std::strncpy(reinterpret_cast<char*>(event.u.create2.uniq), uniq, sizeof event.u.create2.uniq - 1);
        std::strncpy(reinterpret_cast<char*>(event.u.create2.phys), phys, sizeof event.u.create2.phys - 1);
        event.u.create2.rd_size = static_cast<__u16>(descriptor.size());
        event.u.create2.bus = BUS_USB;
        event.u.create2.vendor = vendor;
        event.u.create2.product = product;
        std::copy(descriptor.begin(), descriptor.end(), event.u.create2.rd_data);
        const BindWatch watch;
        created_ = fd_ >= 0 && ::write(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event) &&
                   watch.bound(vendor, product);
    }
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;
    ~UhidDevice() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool created() const { return created_; }

    // Sends one input report as the device: data as it goes on the wire
    // (report ID first for numbered reports).
    bool input(const Bytes& data) const {
        uhid_event event{};
        event.type = UHID_INPUT2;
        event.u.input2.size = static_cast<__u16>(data.size());
        std::copy(data.begin(), data.end(), event.u.input2.data);
        return ::write(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
    }

    // Takes every notice waiting in the device's queue (opens, closes,
    // output reports); the queue holds only a few.
    void drain() const {
        uhid_event event{};
        while (::read(fd_, &event, sizeof event) > 0) {
        }
    }

    // The next output report that reached the device, as uhid hands it over.
    std::optional<Bytes> nextOutput(std::chrono::milliseconds timeout = 2000ms) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            uhid_event event{};
            if (::read(fd_, &event, sizeof event) <= 0) return std::nullopt;
            if (event.type == UHID_OUTPUT)
                return Bytes(event.u.output.data, event.u.output.data + event.u.output.size);
        }
    }

private:
    int fd_;
    bool created_ = false;
};

}  // namespace support
