// The Linux layer's closes: a descriptor whose close waits in the kernel
// holds neither the caller nor the program's end, and while such a close is
// under way no node is opened (an open would wait with it). A TCP socket
// that lingers on data its peer does not read stands in for a hidraw node
// whose USB/IP link went silent: its close waits until the peer reads.

#include "hid/ApiDeclarations.h"
#include "hid/linux/Closer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class CloserTest : public ::testing::Test {
protected:
    int sender = -1;  // the socket whose close lingers
    int peer = -1;    // its other end, which reads nothing until told

    // A connected pair on loopback with the sender's buffers full, and the
    // sender lingering on close for up to 30 s.
    void SetUp() override {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        sender = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ASSERT_EQ(::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        ASSERT_GE(peer, 0);
        ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::fcntl(sender, F_SETFL, O_NONBLOCK);
        char block[4096] = {};
        while (::send(sender, block, sizeof block, MSG_NOSIGNAL) > 0) {
        }
        const linger lingering{1, 30};
        ASSERT_EQ(::setsockopt(sender, SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering), 0);
    }
    void TearDown() override {
        if (sender >= 0) {
            const linger notLingering{0, 0};
            ::setsockopt(sender, SOL_SOCKET, SO_LINGER, &notLingering, sizeof notLingering);
            ::close(sender);
        }
        // The peer reads, so that a close left waiting ends.
        if (peer >= 0) {
            drainPeer(10s);
            ::close(peer);
        }
        const auto deadline = Clock::now() + 10s;
        while (!hidraw::closesOver() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    }

    // Reads what the sender sent until its end closes; whether it did within
    // limit.
    bool drainPeer(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        char buffer[65536];
        while (Clock::now() < deadline) {
            pollfd ready{peer, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0) return got == 0;
        }
        return false;
    }

    static HANDLE openNull() {
        return CreateFileA("/dev/null", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    }
};

TEST_F(CloserTest, AnOrdinaryCloseIsOverWhenItReturns) {
    for (int round = 0; round < 2; ++round) {  // the closer started, then as it runs
        SCOPED_TRACE(round);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        hidraw::closeDescriptor(ends[1]);
        pollfd ready{ends[0], POLLIN, 0};
        EXPECT_EQ(::poll(&ready, 1, 0), 1);
        EXPECT_NE(ready.revents & POLLHUP, 0) << "the write end is closed by the time the call returns";
        EXPECT_TRUE(hidraw::closesOver());
        ::close(ends[0]);
    }
}

TEST_F(CloserTest, ACloseThatWaitsHoldsTheCallerNoLongerThanTheLimitAndNoOpenWaitsBehindIt) {
    const auto start = Clock::now();
    hidraw::closeDescriptor(sender);
    sender = -1;
    EXPECT_LT(Clock::now() - start, hidraw::closeWaitLimit + 2s);
    EXPECT_FALSE(hidraw::closesOver()) << "the close is still under way";

    // Refused at once, with the reason, for as long as the close waits.
    const auto refused = Clock::now();
    EXPECT_EQ(openNull(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
    EXPECT_LT(Clock::now() - refused, hidraw::closeWaitLimit) << "a wait that ran out is not waited again";

    // Once the peer reads, the close ends, and nodes open again.
    ASSERT_TRUE(drainPeer(10s)) << "the closer closed the socket";
    const auto deadline = Clock::now() + 5s;
    while (!hidraw::closesOver() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(hidraw::closesOver());
    const HANDLE opened = openNull();
    EXPECT_NE(opened, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(opened));
}

TEST_F(CloserTest, AProgramEndsWhileItsCloseStillWaits) {
    const pid_t program = ::fork();
    if (program == 0) {
        hidraw::closeDescriptor(sender);
        std::exit(hidraw::closesOver() ? 1 : 0);
    }
    ASSERT_GT(program, 0);
    ::close(sender);  // the program's copy is the one that lingers now
    sender = -1;
    int status = -1;
    const auto deadline = Clock::now() + 10s;
    while (::waitpid(program, &status, WNOHANG) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    if (Clock::now() >= deadline) {
        drainPeer(10s);
        ::waitpid(program, &status, 0);
        FAIL() << "the program did not end while its close waited";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the close was still under way at its end";
    // Its closer still holds the socket, and closes it once the peer reads.
    pollfd ready{peer, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 0), 1);
    char byte = 0;
    EXPECT_EQ(::recv(peer, &byte, 1, MSG_PEEK), 1) << "the data still comes, not the end";
    EXPECT_TRUE(drainPeer(10s)) << "the close ends after the program";
}

}  // namespace
