// Linux: another process that has a file open, for as long as this object
// lives: `sleep`, started with the file open on its descriptor 3 for reading
// and writing (which neither blocks on a FIFO nor on a hidraw node).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace platform {

class HoldingProcess {
public:
    explicit HoldingProcess(const std::string& path) {
        std::string script = "exec sleep 60 3<>\"$0\"";
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), script.data(),
                        const_cast<char*>(path.c_str()), nullptr};
        if (::posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, argv, environ) != 0) {
            pid_ = -1;
            return;
        }
        // Open once its descriptor 3 names the file and it is sleep: the
        // shell opens the file before it runs sleep in its place.
        const std::string proc = "/proc/" + std::to_string(pid_);
        const std::string link = proc + "/fd/3";
        for (int i = 0; i < 200 && !open_; ++i) {
            char target[PATH_MAX];
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
            std::string name;
            std::getline(std::ifstream(proc + "/comm"), name);
            open_ = length > 0 && std::string(target, static_cast<std::size_t>(length)) == path &&
                    name == "sleep";
            if (!open_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~HoldingProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    // The process ID, once it has the file open; 0 when it could not.
    pid_t pid() const { return open_ ? pid_ : 0; }

private:
    pid_t pid_ = -1;
    bool open_ = false;
};

}  // namespace platform
