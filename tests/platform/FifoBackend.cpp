// The contract's device for the Linux layer without a HID stack: a FIFO in
// place of a hidraw node. What is written into it is one report to the
// reader; its writer closing is a hang-up, as a node's device going away,
// and the FIFO's name goes with it. A FIFO is no HID interface: sysfs does
// not list it and it has no report descriptor. (On the kernel's HID stack
// the same suite runs in the VM, tests/vm.)
#include "platform/HoldingProcess.h"
#include "platform/PlatformContract.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace platform {
namespace {

class FifoBackend : public Backend {
public:
    // The device's two ends: what it reads of the FIFO (the output reports
    // written to it) and what it writes (its input reports). The reading
    // end is opened first, so that the writing end can be opened at all.
    FifoBackend() {
        char pattern[] = "/tmp/velmora-fifo.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        path_ = dir_ + "/node";
        ::mkfifo(path_.c_str(), 0600);
        deviceIn_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        deviceOut_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~FifoBackend() override {
        goAway();
        if (deviceIn_ >= 0) ::close(deviceIn_);
        ::rmdir(dir_.c_str());
    }

    std::string path() const override { return path_; }
    // Read-only, so that the handle is no writer of the FIFO itself: the
    // device's end closing is then a hang-up to it.
    HANDLE openReader() override {
        return CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    }
    void send(const Bytes& report) override {
        ASSERT_GE(deviceOut_, 0);
        ASSERT_EQ(::write(deviceOut_, report.data(), report.size()), static_cast<ssize_t>(report.size()));
    }
    Bytes received() override {
        Bytes report(64);
        const ssize_t got = ::read(deviceIn_, report.data(), report.size());
        report.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return report;
    }
    void goAway() override {
        if (deviceOut_ >= 0) ::close(deviceOut_);
        deviceOut_ = -1;
        ::unlink(path_.c_str());
    }
    void pass(std::chrono::milliseconds time) override { std::this_thread::sleep_for(time); }
    std::optional<Opener> openElsewhere() override {
        holder_.emplace(path_);
        if (holder_->pid() == 0) return std::nullopt;
        return Opener{static_cast<DWORD>(holder_->pid()), "sleep"};
    }

private:
    std::optional<HoldingProcess> holder_;
    std::string dir_;
    std::string path_;
    int deviceIn_ = -1;
    int deviceOut_ = -1;
};

std::unique_ptr<Backend> make() { return std::make_unique<FifoBackend>(); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Linux, PlatformContract, ::testing::Values(&make),
                         [](const auto&) { return std::string("Fifo"); });

}  // namespace platform
