// The contract's device on the kernel's HID stack, in the VM: a HID device of
// the test's own on /dev/uhid, with the board's report descriptor (8 bytes
// in, no report IDs) and IDs of its own, read through its hidraw node.
#include "RealStackFixture.h"
#include "platform/PlatformContract.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace platform {
namespace {

constexpr USHORT vendor = 0x0461;
constexpr USHORT product = 0x0030;

class UhidBackend : public Backend {
public:
    // Input sent before the kernel has bound the device would be dropped.
    UhidBackend() {
        const support::BindWatch watch;
        device_.emplace(vendor, product, support::unnumberedDescriptor);
        if (device_->created() && watch.bound(vendor, product))
            node_ = realstack::nodeOf(vendor, product).value_or("");
    }

    HANDLE openReader() override {
        EXPECT_FALSE(node_.empty()) << "the device's hidraw node did not appear";
        return CreateFileA(node_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    }
    // On the wire an unnumbered report has no report ID byte.
    void send(const Bytes& report) override {
        ASSERT_TRUE(device_ && device_->input(Bytes(report.begin() + 1, report.end())));
    }
    void goAway() override { device_.reset(); }
    void pass(std::chrono::milliseconds time) override { std::this_thread::sleep_for(time); }

private:
    std::optional<support::UhidDevice> device_;
    std::string node_;
};

std::unique_ptr<Backend> make() { return std::make_unique<UhidBackend>(); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Linux, PlatformContract, ::testing::Values(&make),
                         [](const auto&) { return std::string("UhidDevice"); });

}  // namespace platform
