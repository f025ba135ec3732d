// What HIDmodule relies on of the platform's calls, on whichever backend this
// program is linked with: events, closed handles, the record sizes of
// SetupAPI, and the overlapped read from its start to each of its ends
// (completed, cancelled, failed with the device gone), with the flush of the
// reports queued before it.
#include "platform/PlatformContract.h"

#include <cstring>
#include <string>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST_P(PlatformContract, EventsKeepTheirStateUntilResetOrTakenByAWait) {
    struct Case {
        BOOL manualReset;
        BOOL initial;
        bool afterOneWait;  // still signalled after a wait that saw it
    };
    for (const Case c : {Case{TRUE, TRUE, true}, Case{TRUE, FALSE, false}, Case{FALSE, TRUE, false}}) {
        SCOPED_TRACE("manual reset " + std::to_string(c.manualReset) + ", initial " +
                     std::to_string(c.initial));
        const HANDLE e = event(c.manualReset, c.initial);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.initial ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        EXPECT_EQ(signalled(e), c.afterOneWait);
        EXPECT_TRUE(ResetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 20), WAIT_TIMEOUT) << "reset";
        EXPECT_TRUE(ResetEvent(e)) << "resetting a reset event";
    }
}

// Windows hands the values of closed handles out again: nothing is opened
// between the closes and the checks.
TEST_P(PlatformContract, AClosedHandleCannotBeClosedOrUsedAgain) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event();
    const HANDLE file = backend->openReader();
    const HANDLE e = CreateEventA(nullptr, TRUE, TRUE, "");
    ASSERT_TRUE(CloseHandle(file));
    ASSERT_TRUE(CloseHandle(e));

    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(e));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
    EXPECT_FALSE(ResetEvent(e));
    Bytes buffer(reportLength);
    EXPECT_FALSE(ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The size fields must hold the sizes of the records as this platform lays
// them out; the 32-bit sizes and 0 are refused.
TEST_P(PlatformContract, SetupApiRefusesRecordsOfAnotherSize) {
    GUID hid{};
    HidD_GetHidGuid(&hid);
    const HDEVINFO set = SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 0, &data)) {
        SetupDiDestroyDeviceInfoList(set);
        GTEST_SKIP() << "no HID interface present";
    }
    for (const DWORD size : {DWORD{0}, DWORD{28}, DWORD{sizeof data + 4}}) {
        SP_DEVICE_INTERFACE_DATA wrong{};
        wrong.cbSize = size;
        EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 0, &wrong)) << size;
    }

    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    constexpr DWORD pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    ASSERT_GT(required, pathOffset + 1);
    std::vector<std::uint8_t> buffer(required, 0);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
    for (const DWORD size : {DWORD{5}, required}) {
        std::memcpy(buffer.data(), &size, sizeof size);
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr))
            << size;
    }
    const DWORD recordSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    std::memcpy(buffer.data(), &recordSize, sizeof recordSize);
    EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr));
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(buffer.data() + pathOffset)),
              required - pathOffset - 1);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_P(PlatformContract, AReadIsPendingWithItsEventResetUntilItsReportArrives) {
    const HANDLE file = reader();
    const HANDLE e = event();
    OVERLAPPED overlapped{};
    overlapped.hEvent = e;
    Bytes buffer = untouched;

    ASSERT_TRUE(startRead(file, buffer, overlapped));
    EXPECT_FALSE(signalled(e)) << "starting the read resets its event";
    const Result pending = resultOf(file, overlapped, FALSE);
    EXPECT_FALSE(pending.ok);
    EXPECT_EQ(pending.bytesOrError, ERROR_IO_INCOMPLETE);
    EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT);
    EXPECT_EQ(buffer, untouched) << "nothing lands before a report arrives";

    backend->send(report);
    EXPECT_EQ(WaitForSingleObject(e, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(buffer, report);
    const Result done = resultOf(file, overlapped, FALSE);
    EXPECT_TRUE(done.ok);
    EXPECT_EQ(done.bytesOrError, reportLength);
    EXPECT_TRUE(signalled(e)) << "the manual-reset event stays signalled";
}

TEST_P(PlatformContract, ACancelledReadEndsAbortedAndSignalledAndPlacesNothing) {
    const HANDLE file = reader();
    const HANDLE e = event();
    OVERLAPPED overlapped{};
    overlapped.hEvent = e;
    Bytes buffer = untouched;
    ASSERT_TRUE(startRead(file, buffer, overlapped));

    EXPECT_TRUE(CancelIo(file));
    const Result cancelled = resultOf(file, overlapped, TRUE);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.bytesOrError, ERROR_OPERATION_ABORTED);
    EXPECT_TRUE(signalled(e)) << "the cancelled read is over";

    EXPECT_TRUE(ResetEvent(e));
    backend->send(report);
    backend->pass(50ms);
    EXPECT_EQ(buffer, untouched) << "a cancelled read places nothing";
    EXPECT_FALSE(signalled(e));

    // The report is there for the next read.
    ASSERT_TRUE(startRead(file, buffer, overlapped) || signalled(e));
    EXPECT_EQ(WaitForSingleObject(e, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(buffer, report);
}

TEST_P(PlatformContract, AReadWhoseDeviceGoesAwayEndsFailedAndSoDoesTheNextAtOnce) {
    const HANDLE file = reader();
    const HANDLE e = event();
    OVERLAPPED overlapped{};
    overlapped.hEvent = e;
    Bytes buffer = untouched;
    ASSERT_TRUE(startRead(file, buffer, overlapped));

    backend->goAway();
    EXPECT_EQ(WaitForSingleObject(e, 5000), WAIT_OBJECT_0) << "the failed read is over";
    const Result failed = resultOf(file, overlapped, FALSE);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.bytesOrError, backend->goneError());
    EXPECT_EQ(buffer, untouched);

    // The next read either does not start, or starts and is over already,
    // failed: neither way waits or places anything.
    ASSERT_TRUE(ResetEvent(e));
    DWORD read = 0;
    EXPECT_FALSE(ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, &overlapped));
    if (GetLastError() == ERROR_IO_PENDING) {
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0) << "a read started on a gone device is over";
        const Result next = resultOf(file, overlapped, FALSE);
        EXPECT_FALSE(next.ok);
        EXPECT_EQ(next.bytesOrError, backend->goneError());
    }
    EXPECT_EQ(buffer, untouched);
}

TEST_P(PlatformContract, AFlushDropsTheReportsQueuedBeforeIt) {
    if (!backend->isHidInterface()) GTEST_SKIP() << "not a HID interface";
    const HANDLE file = reader();
    EXPECT_TRUE(HidD_FlushQueue(file)) << "an empty queue";
    Bytes earlier = report;
    earlier[1] = 1;
    backend->send(earlier);
    earlier[1] = 2;
    backend->send(earlier);
    EXPECT_TRUE(HidD_FlushQueue(file));

    const HANDLE e = event();
    OVERLAPPED overlapped{};
    overlapped.hEvent = e;
    Bytes buffer = untouched;
    ASSERT_TRUE(startRead(file, buffer, overlapped));
    EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT) << "nothing left queued";
    backend->send(report);
    EXPECT_EQ(WaitForSingleObject(e, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(buffer, report) << "a report sent after the flush";

    backend->goAway();
    EXPECT_FALSE(HidD_FlushQueue(file));
    EXPECT_EQ(GetLastError(), backend->goneError());
}

}  // namespace
}  // namespace platform
