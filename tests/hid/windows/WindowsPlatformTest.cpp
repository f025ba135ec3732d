// The transport and the system calls it is written against, on the real
// Windows API. CI runs this under Wine, where no board is plugged in but the
// system presents other HID interfaces (Wine's virtual keyboard and mouse),
// so the search opens, inspects and closes real interfaces.
#include "hid/HIDmodule.h"
#include "support/OpenHandles.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

DWORD error(long code) { return static_cast<DWORD>(code); }

using support::openHandleCount;

GUID hidGuid() {
    GUID guid{};
    HidD_GetHidGuid(&guid);
    return guid;
}

HDEVINFO presentHidInterfaces() {
    const GUID guid = hidGuid();
    return SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
}

SP_DEVICE_INTERFACE_DATA interfaceRecord() {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    return data;
}

// The device paths of the HID interfaces present now, read as the search
// reads them.
std::vector<std::string> presentHidPaths() {
    const GUID guid = hidGuid();
    const HDEVINFO set = presentHidInterfaces();
    std::vector<std::string> paths;
    SP_DEVICE_INTERFACE_DATA data = interfaceRecord();
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data); ++index) {
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
        std::vector<char> buffer(std::size_t{required} + 1, 0);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr))
            paths.emplace_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// Opened as the search opens an interface: read and write access, shared,
// inheritable.
HANDLE openLikeTheSearch(const std::string& path, DWORD flags) {
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.bInheritHandle = TRUE;
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &security, OPEN_EXISTING, flags, nullptr);
}

bool boardIsPresent() {
    for (const std::string& path : presentHidPaths()) {
        const HANDLE h = openLikeTheSearch(path, 0);
        if (h == INVALID_HANDLE_VALUE) continue;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        const bool board = HidD_GetAttributes(h, &attributes) &&
                           attributes.VendorID == HIDmodule::boardVendorID &&
                           attributes.ProductID == HIDmodule::boardProductID;
        CloseHandle(h);
        if (board) return true;
    }
    return false;
}

// --- The search and the exchange without the board ---------------------------------

class SearchWithoutTheBoard : public ::testing::Test {
protected:
    void SetUp() override {
        if (boardIsPresent()) GTEST_SKIP() << "a board is plugged in";
        HIDmodule::resetModuleState();
    }
    void TearDown() override { HIDmodule::closeHandles(); }
};

TEST_F(SearchWithoutTheBoard, ReturnsFalseAndLeavesNothingOpen) {
    std::cout << "HID interfaces present: " << presentHidPaths().size() << '\n';
    // The first search lets the system libraries set up what they keep for
    // the process; every later one must give back all it took.
    EXPECT_FALSE(HIDmodule::locateDevice());
    const long before = openHandleCount();
    ASSERT_GT(before, 0) << "the handle table cannot be read";

    for (int search = 0; search < 20; ++search) ASSERT_FALSE(HIDmodule::locateDevice()) << search;

    EXPECT_FALSE(HIDmodule::deviceDetected);
    EXPECT_EQ(HIDmodule::HIDHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(HIDmodule::ReadHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(HIDmodule::readEvent, nullptr) << "an event is made only for a board";
    EXPECT_EQ(openHandleCount(), before) << "handles left open by 20 searches";
}

TEST_F(SearchWithoutTheBoard, ExchangeSendsNothingAndLeavesNoReport) {
    commandBytes.fill(0);
    commandBytes[0] = 13;
    HIDmodule::exchangeReports();
    EXPECT_FALSE(HIDmodule::deviceDetected);
    EXPECT_FALSE(HIDmodule::inputReport.has_value());
}

// --- The calls as ApiDeclarations.h describes them --------------------------------

TEST(WindowsSystemCalls, HidInterfacesEnumerateUntilNoMoreItemsAndTheSetIsReleasedOnce) {
    const GUID guid = hidGuid();
    const GUID expected{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    EXPECT_EQ(std::memcmp(&guid, &expected, sizeof guid), 0) << "the HID class GUID the simulated bus uses";

    const HDEVINFO set = presentHidInterfaces();
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data = interfaceRecord();
    DWORD index = 0;
    while (SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) ++index;
    EXPECT_EQ(GetLastError(), error(ERROR_NO_MORE_ITEMS)) << "at index " << index;

    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), error(ERROR_INVALID_HANDLE));
}

TEST(WindowsSystemCalls, AnInterfaceOpensTwiceAsTheSearchOpensItAndAnswersTheHidQueries) {
    const std::vector<std::string> paths = presentHidPaths();
    if (paths.empty()) GTEST_SKIP() << "no HID interface present";
    const std::string& path = paths.front();

    const HANDLE writeHandle = openLikeTheSearch(path, 0);
    ASSERT_NE(writeHandle, INVALID_HANDLE_VALUE) << path << " error " << GetLastError();
    const HANDLE readHandle = openLikeTheSearch(path, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(readHandle, INVALID_HANDLE_VALUE) << "second open while the first is open: " << GetLastError();
    for (const HANDLE h : {writeHandle, readHandle}) {
        DWORD flags = 0;
        ASSERT_TRUE(GetHandleInformation(h, &flags));
        EXPECT_TRUE(flags & HANDLE_FLAG_INHERIT) << "bInheritHandle makes the handle inheritable";
    }

    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    EXPECT_TRUE(HidD_GetAttributes(writeHandle, &attributes));
    EXPECT_NE(attributes.VendorID, 0) << path;

    PHIDP_PREPARSED_DATA preparsed = nullptr;
    ASSERT_TRUE(HidD_GetPreparsedData(writeHandle, &preparsed));
    HIDP_CAPS caps{};
    EXPECT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_GT(caps.InputReportByteLength, 1) << "counts the report ID byte and at least one data byte";
    EXPECT_TRUE(HidD_FreePreparsedData(preparsed));

    EXPECT_TRUE(CloseHandle(writeHandle));
    EXPECT_TRUE(CloseHandle(readHandle));
}

TEST(WindowsSystemCalls, AMissingDevicePathCannotBeOpened) {
    EXPECT_EQ(openLikeTheSearch("\\\\?\\hid#vid_0461&pid_0020#nowhere", 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), error(ERROR_FILE_NOT_FOUND));
}

TEST(WindowsSystemCalls, AttributesOfAHandleThatIsNoHidInterfaceCannotBeRead) {
    const HANDLE event = CreateEventA(nullptr, TRUE, TRUE, "");
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    EXPECT_FALSE(HidD_GetAttributes(event, &attributes));
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    EXPECT_FALSE(HidD_GetPreparsedData(event, &preparsed));
    CloseHandle(event);
}

// INVALID_HANDLE_VALUE is also the pseudo-handle of the current process, so
// the system accepts it where a handle is expected: code that uses it as
// "not open" must never pass it on.
TEST(WindowsSystemCalls, InvalidHandleValueIsTheCurrentProcess) {
    EXPECT_EQ(INVALID_HANDLE_VALUE, GetCurrentProcess());
    EXPECT_TRUE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_TIMEOUT) << "the process is still running";
}

}  // namespace
