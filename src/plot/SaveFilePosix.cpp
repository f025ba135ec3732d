// Saving on POSIX systems: a new file beside the target (O_EXCL, so nothing
// of another's is overwritten), written whole and synced, then rename().
#include "plot/SaveFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace plot {

namespace {

// The longest name of one file that the usual file systems take, in bytes.
constexpr std::size_t longestName = 255;

// A name beside `file` that no one else picks: the target's, hidden, with
// this process's id and a count. A target's name too long to take all that
// gives as much of its head as fits, cut between two UTF-8 characters.
std::string temporaryBeside(const std::string& file) {
    static std::atomic<unsigned> count{0};
    const std::size_t slash = file.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    const std::string tail = "." + std::to_string(getpid()) + "." + std::to_string(count++) + ".tmp";
    std::string head = file.substr(name);
    if (1 + head.size() + tail.size() > longestName) {
        head.resize(longestName - 1 - tail.size());
        while (!head.empty() && (static_cast<unsigned char>(head.back()) & 0xC0u) == 0x80u) head.pop_back();
        if (!head.empty() && static_cast<unsigned char>(head.back()) >= 0xC0u) head.pop_back();
    }
    return file.substr(0, name) + "." + head + tail;
}

std::string reason(int error) { return std::strerror(error); }

bool writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::optional<std::string> saveFile(const std::string& file, std::string_view contents) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryBeside(file);
        // Read and write for all, as far as the user's umask allows.
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return reason(errno);
    }
    if (fd < 0) return reason(EEXIST);
    if (!writeAll(fd, contents) || fsync(fd) != 0) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        return reason(error);
    }
    if (close(fd) != 0 || rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return reason(error);
    }
    return std::nullopt;
}

}  // namespace plot
