// The contract's device on the kernel's HID stack, in the VM: a HID device of
// the test's own on /dev/uhid, with the board's report descriptor (8 bytes
// each way, no report IDs) and IDs of its own, read through its hidraw node.
#include "RealStackFixture.h"
#include "platform/HoldingProcess.h"
#include "platform/PlatformContract.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace platform {
namespace {

// A uhid device has no USB device behind it, so no version number.
constexpr HidInterface identity{0x0461, 0x0030, 0, reportLength, reportLength};
// Its serial number and place are what it gives uhid; its name is the
// product, and it has no manufacturer.
const DeviceStrings given{u"UHID-\u00e9-7", u"velmora contract device", u"", "rig-port-7"};

class UhidBackend : public Backend {
public:
    // Input sent before the kernel has bound the device would be dropped.
    UhidBackend() {
        const support::BindWatch watch;
        device_.emplace(identity.vendorID, identity.productID, support::unnumberedDescriptor,
                        "velmora contract device", "UHID-\xC3\xA9-7", "rig-port-7");
        if (device_->created() && watch.bound(identity.vendorID, identity.productID))
            node_ = realstack::nodeOf(identity.vendorID, identity.productID).value_or("");
    }

    std::string path() const override {
        EXPECT_FALSE(node_.empty()) << "the device's hidraw node did not appear";
        return node_;
    }
    // On the wire an unnumbered report has no report ID byte.
    void send(const Bytes& report) override {
        ASSERT_TRUE(device_ && device_->input(Bytes(report.begin() + 1, report.end())));
    }
    // uhid hands the device an unnumbered output report with its report ID
    // byte in front, as written.
    Bytes received() override { return device_ ? device_->nextOutput().value_or(Bytes{}) : Bytes{}; }
    void goAway() override { device_.reset(); }
    void pass(std::chrono::milliseconds time) override { std::this_thread::sleep_for(time); }
    std::optional<HidInterface> hidInterface() const override { return identity; }
    std::optional<DeviceStrings> strings() const override { return given; }
    std::optional<Opener> openElsewhere() override {
        holder_.emplace(node_);
        if (holder_->pid() == 0) return std::nullopt;
        return Opener{static_cast<DWORD>(holder_->pid()), "sleep"};
    }

private:
    std::optional<support::UhidDevice> device_;
    std::string node_;
    std::optional<HoldingProcess> holder_;  // ends before the device goes
};

std::unique_ptr<Backend> make() { return std::make_unique<UhidBackend>(); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Linux, PlatformContract, ::testing::Values(&make),
                         [](const auto&) { return std::string("UhidDevice"); });

}  // namespace platform
