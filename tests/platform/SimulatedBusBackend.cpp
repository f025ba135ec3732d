// The contract's device on the simulated bus: an interface that sends back
// every report written to it, on the virtual clock.
#include "bus/SimulatedBus.h"
#include "platform/PlatformContract.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

class SimulatedBusBackend : public Backend {
public:
    SimulatedBusBackend() {
        simbus::reset();
        simbus::InterfaceSettings settings;
        settings.path = "\\\\?\\hid#contract";
        settings.inputReportLength = reportLength;
        settings.outputReportLength = reportLength;
        settings.responder = [](std::span<const std::uint8_t> data) {
            return std::optional<simbus::Answer>(simbus::Answer{{data.begin(), data.end()}, {}});
        };
        interface_ = simbus::plug(settings);
        writer_ = CreateFileA(settings.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~SimulatedBusBackend() override { simbus::reset(); }

    HANDLE openReader() override {
        return CreateFileA("\\\\?\\hid#contract", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                           nullptr);
    }
    // The bus's devices answer what is written to them: the interface sends
    // the report back at once.
    void send(const Bytes& report) override {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(writer_, report.data(), static_cast<DWORD>(report.size()), &written, nullptr));
    }
    void goAway() override { simbus::unplug(interface_); }
    void pass(std::chrono::milliseconds time) override { simbus::advance(time); }

private:
    simbus::InterfaceId interface_ = 0;
    HANDLE writer_ = INVALID_HANDLE_VALUE;
};

std::unique_ptr<Backend> make() { return std::make_unique<SimulatedBusBackend>(); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(SimulatedBus, PlatformContract, ::testing::Values(&make),
                         [](const auto&) { return std::string("EchoingInterface"); });

}  // namespace platform
