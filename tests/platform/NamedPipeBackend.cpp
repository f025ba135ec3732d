// The contract's device on the real Windows API, where no HID device can be
// made: a message pipe, whose client end CreateFileA opens for overlapped
// reads as the search opens the board. A message is one report; the server
// closing its end is the device going away, and the pipe's name goes with
// it. A pipe is no HID interface: the system does not list it in the HID
// class, and the HID class library has nothing to say of it. The pipe has
// one instance, so one handle at a time can be open on it.
#include "platform/PlatformContract.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

class NamedPipeBackend : public Backend {
public:
    NamedPipeBackend()
        : name_("\\\\.\\pipe\\velmora-contract-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++made_)) {
        server_ =
            CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_DUPLEX,
                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 64, 64, 0, nullptr);
    }
    ~NamedPipeBackend() override { goAway(); }

    std::string path() const override { return name_; }
    HANDLE openReader() override {
        const HANDLE h = Backend::openReader();
        if (h != INVALID_HANDLE_VALUE) {
            DWORD mode = PIPE_READMODE_MESSAGE;
            SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
        }
        return h;
    }
    void send(const Bytes& report) override {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(server_, report.data(), static_cast<DWORD>(report.size()), &written, nullptr));
    }
    Bytes received() override {
        DWORD waiting = 0;
        if (!PeekNamedPipe(server_, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) return {};
        Bytes report(waiting);
        DWORD read = 0;
        if (!ReadFile(server_, report.data(), waiting, &read, nullptr)) return {};
        report.resize(read);
        return report;
    }
    void goAway() override {
        if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
        server_ = INVALID_HANDLE_VALUE;
    }
    void pass(std::chrono::milliseconds time) override { Sleep(static_cast<DWORD>(time.count())); }

    // A pipe whose other end has gone.
    DWORD goneError() const override { return ERROR_BROKEN_PIPE; }
    bool flushes() const override { return false; }

private:
    static inline int made_ = 0;
    std::string name_;
    HANDLE server_ = INVALID_HANDLE_VALUE;
};

std::unique_ptr<Backend> make() { return std::make_unique<NamedPipeBackend>(); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Windows, PlatformContract, ::testing::Values(&make),
                         [](const auto&) { return std::string("NamedPipe"); });

}  // namespace platform
