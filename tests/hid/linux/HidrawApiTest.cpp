// What the Linux layer does beyond the platform's contract (tests/platform,
// run on a FIFO here and on the kernel's HID stack in the VM), on a FIFO
// standing in for a device node: descriptors, handles never reused, calls on
// handles of the wrong kind, events no read can signal, preparsed data it
// did not give out. The hidraw-specific parts (numbered reports, IDs above
// the signed range) run against the kernel's HID stack in the VM test
// (tests/vm).

#include "hid/ApiDeclarations.h"
#include "support/OpenDescriptors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class FifoTest : public ::testing::Test {
protected:
    std::string dir;
    std::string path;
    std::vector<HANDLE> handles;

    void SetUp() override {
        char pattern[] = "/tmp/velmora-fifo.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/node";
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    void TearDown() override {
        for (HANDLE h : handles) CloseHandle(h);
        ::unlink(path.c_str());
        ::rmdir(dir.c_str());
    }

    HANDLE open(DWORD access, DWORD flags) {
        HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, flags, nullptr);
        if (h != INVALID_HANDLE_VALUE) handles.push_back(h);
        return h;
    }
};

TEST_F(FifoTest, DescriptorsAreCloseOnExecAndOnlyTheOverlappedOneNonBlocking) {
    HANDLE plain = open(GENERIC_READ | GENERIC_WRITE, 0);
    HANDLE overlapped = open(GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(plain, INVALID_HANDLE_VALUE);
    ASSERT_NE(overlapped, INVALID_HANDLE_VALUE);

    const auto fds = support::descriptorsOn(path);
    ASSERT_EQ(fds.size(), 2u);
    int nonBlocking = 0;
    for (const int fd : fds) {
        EXPECT_TRUE(support::isCloseOnExec(fd)) << "fd " << fd;
        EXPECT_FALSE(support::survivesExec(fd)) << "fd " << fd << " reached a started program";
        if (support::isNonBlocking(fd)) ++nonBlocking;
    }
    EXPECT_EQ(nonBlocking, 1);
}

TEST_F(FifoTest, CloseReleasesTheDescriptorAndHandlesAreNeverReused) {
    HANDLE file = open(GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_EQ(support::descriptorsOn(path).size(), 1u);
    handles.clear();
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_TRUE(support::descriptorsOn(path).empty());

    // A new handle never takes a closed one's value.
    HANDLE next = open(GENERIC_READ | GENERIC_WRITE, 0);
    EXPECT_NE(next, file);
}

TEST(HidrawApi, CallsOnHandlesThatAreNotOpen) {
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, "");
    std::array<std::uint8_t, 9> buffer{};
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD count = 0;
    struct Call {
        const char* name;
        bool ok;
    };
    const std::vector<Call> calls{
        {"CloseHandle(INVALID_HANDLE_VALUE)", CloseHandle(INVALID_HANDLE_VALUE) != FALSE},
        {"CloseHandle(null)", CloseHandle(nullptr) != FALSE},
        {"ReadFile on an event", ReadFile(ev, buffer.data(), 9, &count, &ov) != FALSE},
        {"WriteFile on an event", WriteFile(ev, buffer.data(), 9, &count, nullptr) != FALSE},
        {"CancelIo on an event", CancelIo(ev) != FALSE},
        {"ResetEvent on nothing", ResetEvent(INVALID_HANDLE_VALUE) != FALSE},
        {"WaitForSingleObject on nothing", WaitForSingleObject(INVALID_HANDLE_VALUE, 0) != WAIT_FAILED},
    };
    for (const Call& c : calls) {
        EXPECT_FALSE(c.ok) << c.name;
    }
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(ev);
}

// What the layer adds to the events of the platform's contract.
TEST(HidrawApi, AnEventNoReadCanSignalIsNotWaitedForEverAndNamedEventsAreRefused) {
    HANDLE unsignalled = CreateEventA(nullptr, TRUE, FALSE, "");
    ASSERT_NE(unsignalled, nullptr);
    // Nothing could ever signal it while this thread waits.
    EXPECT_EQ(WaitForSingleObject(unsignalled, INFINITE), WAIT_FAILED);
    EXPECT_EQ(CreateEventA(nullptr, TRUE, TRUE, "named"), nullptr) << "named events are not provided";
    EXPECT_TRUE(CloseHandle(unsignalled));
}

TEST(HidrawApi, PreparsedDataNotGivenOutIsRefused) {
    alignas(8) std::array<std::uint8_t, 64> notPreparsed{};
    auto* fake = reinterpret_cast<PHIDP_PREPARSED_DATA>(notPreparsed.data());
    HIDP_CAPS caps{};
    EXPECT_NE(HidP_GetCaps(fake, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_FALSE(HidD_FreePreparsedData(fake));
    EXPECT_FALSE(HidD_FreePreparsedData(nullptr));
}

}  // namespace
