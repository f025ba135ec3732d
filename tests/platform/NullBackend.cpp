// The contract's fixture for the null backend, which has no device to offer:
// of the contract, only what needs none runs on it (events, Sleep and a
// timed-out wait; tests/hid/null/CMakeLists.txt picks them). A test that
// asks for the device fails here, saying so.
#include "platform/PlatformContract.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace platform {
namespace {

class NullBackend : public Backend {
public:
    std::string path() const override { return "/velmora-null/no-device"; }
    void send(const Bytes&) override { ADD_FAILURE() << "the null backend has no device to send a report"; }
    Bytes received() override {
        ADD_FAILURE() << "the null backend has no device to receive a report";
        return {};
    }
    void goAway() override {}
    void pass(std::chrono::milliseconds time) override { std::this_thread::sleep_for(time); }
};

std::unique_ptr<Backend> make() { return std::make_unique<NullBackend>(); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Null, PlatformContract, ::testing::Values(&make),
                         [](const auto&) { return std::string("NoDevice"); });

}  // namespace platform
