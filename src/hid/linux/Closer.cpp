#include "hid/linux/Closer.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hidraw {
namespace {

using Clock = std::chrono::steady_clock;

// This side of the socket to the closer process; -1 before it is started or
// once it is gone.
int closer = -1;
// The process that started it: a child forked from that one has its own.
pid_t closerOwner = -1;
// Descriptors handed to the closer, and those it has said are closed.
unsigned long handedOn = 0;
unsigned long confirmed = 0;
// Whether a wait for the closer ran out with a close still under way.
bool waitRanOut = false;

// Room for one descriptor passed with a message.
union Control {
    cmsghdr header;
    char room[CMSG_SPACE(sizeof(int))];
};

// The closer: every descriptor it is sent it closes, then says so with one
// byte; it ends when this program's side of the socket is closed. Forked
// from a program that may run threads, it makes system calls only.
[[noreturn]] void serve(int socket, int highestDescriptor) {
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    // Out of the terminal's process group: a Ctrl+C at the console is not
    // for the closer.
    ::setsid();
    if (::close_range(0, static_cast<unsigned>(socket) - 1, 0) != 0 ||
        ::close_range(static_cast<unsigned>(socket) + 1, ~0U, 0) != 0)
        for (int fd = 0; fd <= highestDescriptor; ++fd)
            if (fd != socket) ::close(fd);
    for (;;) {
        char byte = 0;
        iovec data{&byte, 1};
        Control control{};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.room;
        message.msg_controllen = sizeof control.room;
        const ssize_t got = ::recvmsg(socket, &message, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) ::_exit(0);
        int fd = -1;
        for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part))
            if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_RIGHTS)
                std::memcpy(&fd, CMSG_DATA(part), sizeof fd);
        // Closed only once the program has closed its own copy, which it says
        // in a second message: else the program's close could be the last.
        ssize_t told = -1;
        do {
            told = ::recv(socket, &byte, 1, 0);
        } while (told < 0 && errno == EINTR);
        if (fd >= 0) ::close(fd);
        if (told <= 0 || ::send(socket, &byte, 1, MSG_NOSIGNAL) != 1) ::_exit(0);
    }
}

// Starts the closer as a child of a child that ends at once, so that it is
// nobody's child to wait for and outlives this program when it has to.
bool startCloser() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    int highestDescriptor = 1023;
    if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highestDescriptor = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536) - 1);
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(ends[0]);
        const pid_t served = ::fork();
        if (served == 0) serve(ends[1], highestDescriptor);
        ::_exit(served < 0 ? 1 : 0);
    }
    ::close(ends[1]);
    int status = 0;
    pid_t waited = -1;
    if (middle > 0) do {
            waited = ::waitpid(middle, &status, 0);
        } while (waited < 0 && errno == EINTR);
    // A program that ignores SIGCHLD has its children reaped for it: a
    // closer that did not start shows on the first descriptor sent.
    if (middle < 0 || (waited == middle && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))) {
        ::close(ends[0]);
        return false;
    }
    closer = ends[0];
    closerOwner = ::getpid();
    return true;
}

// In a child forked from the closer's owner, the socket is the owner's: the
// child leaves it and its closes to the owner.
void leaveTheOwnersCloser() {
    if (closer < 0 || closerOwner == ::getpid()) return;
    ::close(closer);
    closer = -1;
    handedOn = confirmed = 0;
    waitRanOut = false;
}

void forgetCloser() {
    ::close(closer);
    closer = -1;
    // A closer that ended has closed what it held.
    confirmed = handedOn;
    waitRanOut = false;
}

bool handOn(int fd) {
    char byte = 0;
    iovec data{&byte, 1};
    Control control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.room;
    message.msg_controllen = sizeof control.room;
    cmsghdr* part = CMSG_FIRSTHDR(&message);
    part->cmsg_level = SOL_SOCKET;
    part->cmsg_type = SCM_RIGHTS;
    part->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(part), &fd, sizeof fd);
    ssize_t sent = -1;
    do {
        sent = ::sendmsg(closer, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return sent == 1;
}

// Takes the closer's confirmations, waiting up to limit for the closes
// still under way.
void collect(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (closer >= 0 && confirmed < handedOn) {
        char bytes[64];
        const ssize_t got = ::recv(closer, bytes, sizeof bytes, MSG_DONTWAIT);
        if (got > 0) {
            ++confirmed;  // one message a close
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            forgetCloser();
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            waitRanOut = true;
            return;
        }
        pollfd ready{closer, POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
    waitRanOut = false;
}

}  // namespace

void closeDescriptor(int fd) {
    leaveTheOwnersCloser();
    if (closer < 0 && !startCloser()) {
        ::close(fd);
        return;
    }
    if (!handOn(fd)) {
        forgetCloser();
        ::close(fd);
        return;
    }
    // The copy on its way to the closer holds the device: this close is not
    // the last. The closer closes its copy once it is told that this one is.
    ::close(fd);
    const char closed = 0;
    ssize_t told = -1;
    do {
        told = ::send(closer, &closed, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (told < 0 && errno == EINTR);
    if (told != 1) {
        // Its end closed, the closer closes the copy and ends.
        forgetCloser();
        return;
    }
    const bool idle = confirmed == handedOn;
    ++handedOn;
    // Behind a close still under way this one waits its turn there.
    if (idle) collect(closeWaitLimit);
}

bool closesOver() {
    leaveTheOwnersCloser();
    if (confirmed < handedOn) collect(waitRanOut ? std::chrono::milliseconds{0} : closeWaitLimit);
    return confirmed >= handedOn;
}

}  // namespace hidraw
