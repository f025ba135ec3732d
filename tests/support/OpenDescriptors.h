// What this process holds open, read from /proc: for checking the Linux
// layer's descriptors behind its opaque handles.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace support {

// The descriptors of this process whose file's path satisfies `matches`.
inline std::vector<int> descriptorsWhere(const std::function<bool(const std::string&)>& matches) {
    std::vector<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return fds;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::array<char, 4096> target{};
        const std::string link = "/proc/self/fd/" + name;
        const ssize_t n = ::readlink(link.c_str(), target.data(), target.size() - 1);
        if (n > 0 && matches(std::string(target.data(), static_cast<std::size_t>(n))))
            fds.push_back(std::stoi(name));
    }
    ::closedir(dir);
    return fds;
}

inline std::vector<int> descriptorsOn(const std::string& path) {
    return descriptorsWhere([&](const std::string& p) { return p == path; });
}

// E.g. every descriptor on a hidraw node: descriptorsUnder("/dev/hidraw").
inline std::vector<int> descriptorsUnder(const std::string& prefix) {
    return descriptorsWhere([&](const std::string& p) { return p.starts_with(prefix); });
}

inline bool isCloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

inline bool isNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// Whether a program started from this process still has fd open on the
// same file.
inline bool survivesExec(int fd) {
    std::array<char, 4096> target{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size() - 1);
    if (n <= 0) return false;
    const std::string path(target.data(), static_cast<std::size_t>(n));
    const std::string script = "test \"$(readlink /proc/$$/fd/" + std::to_string(fd) + ")\" = '" + path + "'";
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace support
