// The contract's device on a USB bus, in the VM: a USB HID gadget of the
// test's own on dummy_hcd's controller, with the board's report descriptor
// (8 bytes each way, no report IDs), IDs and a release number of its own,
// bound by usbhid and read through its hidraw node. The gadget's side of
// the reports is its /dev/hidgN node.
#include "RealStackFixture.h"
#include "platform/HoldingProcess.h"
#include "platform/PlatformContract.h"
#include "usb-gadget/UsbGadget.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

// A USB device's release number is its bcdDevice.
constexpr HidInterface identity{0x0461, 0x0031, 0x0456, reportLength, reportLength};

class UsbGadgetBackend : public Backend {
public:
    UsbGadgetBackend() {
        const support::BindWatch watch;
        const bool made = gadget_.create({.vendorId = identity.vendorID,
                                          .productId = identity.productID,
                                          .version = identity.versionNumber,
                                          .manufacturer = "Velmora tests",
                                          .product = "contract device",
                                          .serialNumber = "C1",
                                          .reportDescriptor = support::unnumberedDescriptor,
                                          .reportLength = reportLength - 1}) &&
                          gadget_.bind(usbgadget::virtualController);
        EXPECT_TRUE(made) << gadget_.error();
        // Input sent before the kernel has bound the device would be dropped.
        if (made && watch.bound(identity.vendorID, identity.productID)) {
            node_ = realstack::nodeOf(identity.vendorID, identity.productID).value_or("");
            const std::string function = gadget_.node();
            hidg_ = function.empty() ? -1 : ::open(function.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        }
    }
    ~UsbGadgetBackend() override {
        if (hidg_ >= 0) ::close(hidg_);
    }

    std::string path() const override {
        EXPECT_FALSE(node_.empty()) << "the device's hidraw node did not appear";
        return node_;
    }
    // On the wire an unnumbered report has no report ID byte. The function
    // holds the report until the host has polled for it; the host's side
    // takes it into the node's queue a moment later.
    void send(const Bytes& report) override {
        ASSERT_GE(hidg_, 0);
        ASSERT_TRUE(writable(2000ms)) << "the report before was not taken";
        ASSERT_EQ(::write(hidg_, report.data() + 1, report.size() - 1),
                  static_cast<ssize_t>(report.size() - 1));
        ASSERT_TRUE(writable(2000ms)) << "the host did not take the report";
        std::this_thread::sleep_for(20ms);
    }
    // The function hands over an output report without a report ID byte.
    Bytes received() override {
        pollfd p{hidg_, POLLIN, 0};
        if (hidg_ < 0 || ::poll(&p, 1, 2000) <= 0) return {};
        Bytes report(64);
        const ssize_t got = ::read(hidg_, report.data() + 1, report.size() - 1);
        if (got <= 0) return {};
        report.resize(static_cast<std::size_t>(got) + 1);
        return report;
    }
    // A USB disconnect: the gadget unbound from its controller, and the host's
    // side done with it.
    void goAway() override {
        const support::BindWatch watch;
        if (hidg_ >= 0) ::close(hidg_);
        hidg_ = -1;
        ASSERT_TRUE(gadget_.unbind()) << gadget_.error();
        ASSERT_TRUE(watch.unbound(identity.vendorID, identity.productID));
    }
    void pass(std::chrono::milliseconds time) override { std::this_thread::sleep_for(time); }
    std::optional<HidInterface> hidInterface() const override { return identity; }
    // The gadget is the one device on port 1 of dummy_hcd's root hub: its
    // port path is "<that bus>-1".
    std::optional<DeviceStrings> strings() const override {
        return DeviceStrings{u"C1", u"contract device", u"Velmora tests", realstack::dummyHcdPort()};
    }
    std::optional<Opener> openElsewhere() override {
        holder_.emplace(node_);
        if (holder_->pid() == 0) return std::nullopt;
        return Opener{static_cast<DWORD>(holder_->pid()), "sleep"};
    }

private:
    bool writable(std::chrono::milliseconds timeout) const {
        pollfd p{hidg_, POLLOUT, 0};
        return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1 && (p.revents & POLLOUT) != 0;
    }

    usbgadget::Gadget gadget_{"velmora-contract"};
    std::string node_;
    int hidg_ = -1;
    std::optional<HoldingProcess> holder_;  // ends before the gadget goes
};

std::unique_ptr<Backend> make() { return std::make_unique<UsbGadgetBackend>(); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Usb, PlatformContract, ::testing::Values(&make),
                         [](const auto&) { return std::string("UsbGadget"); });

}  // namespace platform
