// The contract's device on the simulated bus: an interface that sends back
// every report the backend writes to it and keeps the others it is given,
// on the virtual clock.
#include "bus/SimulatedBus.h"
#include "platform/PlatformContract.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace platform {
namespace {

constexpr HidInterface identity{0x1234, 0x5678, 0x0203, reportLength, reportLength};
// No manufacturer: the call then has nothing to give.
const DeviceStrings given{u"CONTRACT-0042", u"Contract device \u00e9", u"", "1-4.2"};

class SimulatedBusBackend : public Backend {
public:
    SimulatedBusBackend() {
        simbus::reset();
        simbus::InterfaceSettings settings;
        settings.path = path();
        settings.vendorID = identity.vendorID;
        settings.productID = identity.productID;
        settings.versionNumber = identity.versionNumber;
        settings.inputReportLength = identity.inputReportByteLength;
        settings.outputReportLength = identity.outputReportByteLength;
        settings.serial = given.serial;
        settings.product = given.product;
        settings.manufacturer = given.manufacturer;
        settings.port = given.port;
        // The bus hands a device what follows the report ID byte; every
        // report here is unnumbered (ID 0).
        settings.responder = [this](std::span<const std::uint8_t> data) -> std::optional<simbus::Answer> {
            if (sending_) return simbus::Answer{{data.begin(), data.end()}, {}};
            Bytes report{0};
            report.insert(report.end(), data.begin(), data.end());
            received_.push_back(std::move(report));
            return std::nullopt;
        };
        interface_ = simbus::plug(settings);
        writer_ = CreateFileA(settings.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~SimulatedBusBackend() override { simbus::reset(); }

    std::string path() const override { return "\\\\?\\hid#contract"; }
    // The bus's devices answer what is written to them: written through the
    // backend's own handle, the report comes straight back.
    void send(const Bytes& report) override {
        sending_ = true;
        DWORD written = 0;
        const BOOL ok =
            WriteFile(writer_, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
        sending_ = false;
        ASSERT_TRUE(ok);
    }
    Bytes received() override {
        if (received_.empty()) return {};
        Bytes report = std::move(received_.front());
        received_.pop_front();
        return report;
    }
    void goAway() override { simbus::unplug(interface_); }
    void pass(std::chrono::milliseconds time) override { simbus::advance(time); }
    std::chrono::microseconds now() const override { return simbus::now(); }
    std::optional<HidInterface> hidInterface() const override { return identity; }
    std::optional<DeviceStrings> strings() const override { return given; }
    // A program of the bus's own: it has the interface open for as long as
    // the bus says so.
    std::optional<Opener> openElsewhere() override {
        simbus::setOpenBy(interface_, {{4242, "holder"}});
        return Opener{4242, "holder"};
    }

private:
    simbus::InterfaceId interface_ = 0;
    HANDLE writer_ = INVALID_HANDLE_VALUE;
    bool sending_ = false;
    std::deque<Bytes> received_;
};

std::unique_ptr<Backend> make() { return std::make_unique<SimulatedBusBackend>(); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(SimulatedBus, PlatformContract, ::testing::Values(&make),
                         [](const auto&) { return std::string("EchoingInterface"); });

}  // namespace platform
