// The contract's device for the Linux layer without a HID stack: a FIFO in
// place of a hidraw node. What is written into it is one report to the
// reader; its writer closing is a hang-up, as a node's device going away.
// (On the kernel's HID stack the same suite runs in the VM, tests/vm.)
#include "platform/PlatformContract.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace platform {
namespace {

class FifoBackend : public Backend {
public:
    FifoBackend() {
        char pattern[] = "/tmp/velmora-fifo.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        path_ = dir_ + "/node";
        ::mkfifo(path_.c_str(), 0600);
    }
    ~FifoBackend() override {
        if (writer_ >= 0) ::close(writer_);
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }

    // Read-only, so that the handle is no writer of the FIFO itself; the
    // device's end is opened once a reader is there.
    HANDLE openReader() override {
        const HANDLE h = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (writer_ < 0) writer_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return h;
    }
    void send(const Bytes& report) override {
        ASSERT_GE(writer_, 0);
        ASSERT_EQ(::write(writer_, report.data(), report.size()), static_cast<ssize_t>(report.size()));
    }
    void goAway() override {
        ::close(writer_);
        writer_ = -1;
    }
    void pass(std::chrono::milliseconds time) override { std::this_thread::sleep_for(time); }

private:
    std::string dir_;
    std::string path_;
    int writer_ = -1;
};

std::unique_ptr<Backend> make() { return std::make_unique<FifoBackend>(); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Linux, PlatformContract, ::testing::Values(&make),
                         [](const auto&) { return std::string("Fifo"); });

}  // namespace platform
