// The null backend's calls: the HID class lists nothing, no path opens, no
// call on a handle finds a device, and no device notification is offered.
#include "hid/ApiDeclarations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

GUID hidGuid() {
    GUID guid{};
    HidD_GetHidGuid(&guid);
    return guid;
}

TEST(NullApi, TheHidClassListsNoInterfaceInASnapshotOfItsOwn) {
    const GUID windowsHid{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    const GUID hid = hidGuid();
    EXPECT_EQ(std::memcmp(&hid, &windowsHid, sizeof hid), 0);

    const HDEVINFO first =
        SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    const HDEVINFO second =
        SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);

    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(first, nullptr, &hid, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    data.cbSize = 1;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(first, nullptr, &hid, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(first, &data, nullptr, 0, &required, nullptr));

    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(first));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(second));
    for (const HDEVINFO gone : {first, INVALID_HANDLE_VALUE, static_cast<HDEVINFO>(nullptr)}) {
        EXPECT_FALSE(SetupDiDestroyDeviceInfoList(gone));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        data.cbSize = sizeof data;
        EXPECT_FALSE(SetupDiEnumDeviceInterfaces(gone, nullptr, &hid, 0, &data));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST(NullApi, NoPathOpensWithAnyAccess) {
    for (const char* path : {"/dev/hidraw0", "\\\\?\\hid#vid_0461&pid_0020#board", ""}) {
        for (const DWORD access : {DWORD{0}, DWORD{GENERIC_READ | GENERIC_WRITE}}) {
            for (const DWORD flags : {DWORD{0}, DWORD{FILE_FLAG_OVERLAPPED}}) {
                SCOPED_TRACE(std::string(path) + ", access " + std::to_string(access) + ", flags " +
                             std::to_string(flags));
                EXPECT_EQ(CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, flags, nullptr),
                          INVALID_HANDLE_VALUE);
                EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
            }
        }
    }
}

// Every call the transport makes on a device's handle, on every handle there
// can be: none is a device's.
TEST(NullApi, EveryCallOnAHandleFindsNoDevice) {
    std::vector<std::uint8_t> buffer(9);
    OVERLAPPED overlapped{};
    const HANDLE event = CreateEventA(nullptr, TRUE, TRUE, "");
    ASSERT_NE(event, nullptr);
    overlapped.hEvent = event;
    struct Call {
        const char* name;
        std::function<bool(HANDLE)> call;  // true: the call succeeded
    };
    const std::vector<Call> calls{
        {"HidD_GetAttributes",
         [](HANDLE h) {
             HIDD_ATTRIBUTES attributes{};
             attributes.Size = sizeof attributes;
             return HidD_GetAttributes(h, &attributes) != FALSE;
         }},
        {"HidD_GetPreparsedData",
         [](HANDLE h) {
             PHIDP_PREPARSED_DATA data = nullptr;
             return HidD_GetPreparsedData(h, &data) != FALSE;
         }},
        {"HidD_FlushQueue", [](HANDLE h) { return HidD_FlushQueue(h) != FALSE; }},
        {"WriteFile",
         [&](HANDLE h) {
             DWORD written = 0;
             return WriteFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &written, nullptr) !=
                    FALSE;
         }},
        {"ReadFile",
         [&](HANDLE h) {
             return ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped) !=
                    FALSE;
         }},
        {"GetOverlappedResult",
         [&](HANDLE h) {
             DWORD read = 0;
             return GetOverlappedResult(h, &overlapped, &read, FALSE) != FALSE;
         }},
        {"CancelIo", [](HANDLE h) { return CancelIo(h) != FALSE; }},
    };
    struct Handle {
        const char* name;
        HANDLE handle;
    };
    for (const Handle& h : {Handle{"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE}, Handle{"an event", event},
                            Handle{"null", nullptr}, Handle{"made up", reinterpret_cast<HANDLE>(0x1234)}}) {
        for (const Call& c : calls) {
            SCOPED_TRACE(std::string(c.name) + " on " + h.name);
            EXPECT_FALSE(c.call(h.handle));
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        }
    }
    EXPECT_FALSE(HidD_FreePreparsedData(nullptr));
    HIDP_CAPS caps{};
    EXPECT_NE(HidP_GetCaps(nullptr, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(NullApi, DeviceNotificationsAreNotOffered) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = hidGuid();
    EXPECT_EQ(RegisterDeviceNotificationA(nullptr, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(DeviceChangeDescriptor(nullptr), -1);
    DWORD type = 0;
    EXPECT_FALSE(GetDeviceChange(nullptr, &type));
    EXPECT_FALSE(UnregisterDeviceNotification(nullptr));
}

// Nothing could ever signal it: a wait forever fails at once, where it would
// never end.
TEST(NullApi, AWaitForeverOnAnEventNothingSignalsFails) {
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_FAILED);
    EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
