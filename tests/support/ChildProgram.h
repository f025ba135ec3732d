// A program of ours run to its end as a child process, for the tests and
// benchmarks that run a whole program (velmora-cli) on Linux: its arguments
// go straight to execv, its standard output and error come back with its
// exit status.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace support {

struct Ended {
    int status = -1;  // the exit status; -1 when it did not exit by itself
    std::string out;
    std::string err;
};

namespace detail {

// Runs `program` with `arguments`, as `user` when given (see runChild), its
// standard input `input` when given (else the caller's).
inline Ended runProgram(const std::string& program, const std::vector<std::string>& arguments,
                        std::optional<uid_t> user, std::optional<gid_t> group,
                        const std::optional<std::string>& input = std::nullopt) {
    int out[2];
    int err[2];
    int in[2] = {-1, -1};
    Ended ended;
    if (::pipe2(out, O_CLOEXEC) != 0) return ended;
    if (::pipe2(err, O_CLOEXEC) != 0 || (input && ::pipe2(in, O_CLOEXEC) != 0)) {
        for (const int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
        return ended;
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (input) ::dup2(in[0], STDIN_FILENO);
        if (user &&
            (::setgroups(0, nullptr) != 0 || ::setgid(group.value_or(*user)) != 0 || ::setuid(*user) != 0))
            ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (input) {
        // Written whole before the output is read: a few kilobytes at most,
        // which the pipe holds. A child that ends without reading it must
        // not end the caller.
        ::signal(SIGPIPE, SIG_IGN);
        ::close(in[0]);
        for (std::size_t done = 0; done < input->size();) {
            const ssize_t n = ::write(in[1], input->data() + done, input->size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(in[1]);
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&ended.out, &ended.err};
    for (int open = 2; open > 0;) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ended.status = WEXITSTATUS(status);
    return ended;
}

}  // namespace detail

// A copy of a program that any user may start: the program itself may lie
// in a folder another user cannot enter (a build tree under a home folder of
// mode 700 or 750). The copy, under its own name, lies in a fresh folder of
// its own in /tmp, which every user may enter (TMPDIR may be private), and
// goes with this object.
class ProgramCopy {
public:
    explicit ProgramCopy(const std::string& program) {
        namespace fs = std::filesystem;
        std::string folder = "/tmp/velmora-program.XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) return;
        folder_ = folder;
        std::error_code error;
        const fs::path copy = folder_ / fs::path(program).filename();
        fs::permissions(folder_,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        error);
        if (!error && fs::copy_file(program, copy, error) && !error) {
            fs::permissions(copy,
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
                            error);
            if (!error) path_ = copy.string();
        }
    }
    ~ProgramCopy() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    // Empty when the copy could not be made.
    const std::string& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::string path_;
};

// Runs `program` with `arguments`; with `user`, as that user and group id,
// or that user in `group` (the caller must be root), from a copy that user
// may start.
inline Ended runChild(const std::string& program, const std::vector<std::string>& arguments,
                      std::optional<uid_t> user = std::nullopt, std::optional<gid_t> group = std::nullopt) {
    if (user) {
        const ProgramCopy copy(program);
        if (copy.path().empty()) return Ended{};
        return detail::runProgram(copy.path(), arguments, user, group);
    }
    return detail::runProgram(program, arguments, std::nullopt, std::nullopt);
}

// Runs `program` with `arguments` and `input` on its standard input.
inline Ended runChildWithInput(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& input) {
    return detail::runProgram(program, arguments, std::nullopt, std::nullopt, input);
}

}  // namespace support
