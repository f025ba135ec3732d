// USB/IP on this machine's loopback, as the tests on the kernel's HID stack
// and the real-stack benchmark use it: Debian's usbipd and usbip.
#pragma once

#include "support/ChildProgram.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace support {

inline const std::string usbipd = "/usr/sbin/usbipd";
inline const std::string usbip = "/usr/sbin/usbip";

// usbipd as a child that ends with this process, quiet; whether it listens
// on 127.0.0.1:3240 within 5 s. *daemon is its process, or -1.
inline bool startUsbipd(pid_t* daemon) {
    *daemon = ::fork();
    if (*daemon == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(usbipd.c_str(), usbipd.c_str(), "-4", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (*daemon < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(3240);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

inline void stopUsbipd(pid_t* daemon) {
    if (*daemon <= 0) return;
    ::kill(*daemon, SIGTERM);
    ::waitpid(*daemon, nullptr, 0);
    *daemon = -1;
}

// The ports of vhci_hcd with a device attached, as `usbip port` lists them.
inline std::vector<std::string> importedPorts() {
    const Ended ports = runChild(usbip, {"port"});
    std::vector<std::string> numbers;
    const std::regex port("Port ([0-9]+):");
    for (std::sregex_iterator it(ports.out.begin(), ports.out.end(), port), end; it != end; ++it)
        numbers.push_back((*it)[1]);
    return numbers;
}

inline void detachAllImported() {
    for (const std::string& number : importedPorts()) runChild(usbip, {"detach", "-p", number});
}

}  // namespace support
