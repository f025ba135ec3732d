// The contract of the calls in ApiDeclarations.h that HIDmodule relies on,
// written once (PlatformContract.cpp) and run against every backend: each
// test program links it with the file of its backend, which makes the
// backend's device and instantiates the suite with it:
//   INSTANTIATE_TEST_SUITE_P(Linux, PlatformContract, ::testing::Values(&make),
//                            [](const auto&) { return std::string("Fifo"); });
#pragma once

#include "hid/ApiDeclarations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;

// The length of the device's input reports, counting the report ID byte.
inline constexpr std::size_t reportLength = 9;

// One device of the backend, made for one test.
class Backend {
public:
    virtual ~Backend() = default;

    // Opens the device for overlapped reads (FILE_FLAG_OVERLAPPED); the
    // handle is the test's to close.
    virtual HANDLE openReader() = 0;
    // The device sends one input report (report ID byte first,
    // reportLength bytes); it is there to be read when this returns.
    virtual void send(const Bytes& report) = 0;
    // The device goes away, as when the board is unplugged.
    virtual void goAway() = 0;
    // Lets time pass: a real backend sleeps, the simulated bus moves its
    // clock on.
    virtual void pass(std::chrono::milliseconds time) = 0;

    // The error a read ends or fails with once its device is gone.
    virtual DWORD goneError() const { return ERROR_DEVICE_NOT_CONNECTED; }
    // Whether the device is a HID interface, whose queue HidD_FlushQueue
    // empties.
    virtual bool isHidInterface() const { return true; }
};

using BackendFactory = std::unique_ptr<Backend> (*)();

// The suite's fixture: a device of the backend the suite is instantiated
// with, and the handles a test opened, closed after it.
class PlatformContract : public ::testing::TestWithParam<BackendFactory> {
protected:
    std::unique_ptr<Backend> backend = GetParam()();
    std::vector<HANDLE> handles;

    void TearDown() override {
        for (HANDLE h : handles) CloseHandle(h);
    }

    HANDLE reader() {
        const HANDLE h = backend->openReader();
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        handles.push_back(h);
        return h;
    }
    // As the search makes readEvent: manual reset, signalled.
    HANDLE event(BOOL manualReset = TRUE, BOOL signalled = TRUE) {
        const HANDLE h = CreateEventA(nullptr, manualReset, signalled, "");
        EXPECT_NE(h, nullptr);
        handles.push_back(h);
        return h;
    }
    static bool signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    // Starts a read into buffer; whether it is pending.
    static bool startRead(HANDLE file, Bytes& buffer, OVERLAPPED& overlapped) {
        DWORD read = 0;
        const BOOL done =
            ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, &overlapped);
        return !done && GetLastError() == ERROR_IO_PENDING;
    }
    // What GetOverlappedResult says: TRUE with the count, or FALSE with the
    // error.
    struct Result {
        BOOL ok;
        DWORD bytesOrError;
    };
    static Result resultOf(HANDLE file, OVERLAPPED& overlapped, BOOL wait) {
        DWORD transferred = 0;
        const BOOL ok = GetOverlappedResult(file, &overlapped, &transferred, wait);
        return {ok, ok ? transferred : GetLastError()};
    }

    const Bytes report{0, 14, 37, 255, 0, 1, 2, 3, 0xA5};
    const Bytes untouched = Bytes(reportLength, 0xEE);
};

}  // namespace platform
