// What HIDmodule, and for Sleep the command series, rely on of the
// platform's calls, on whichever backend this program is linked with: the
// HID class's list and its detail records, the opens, a device's identity
// and report lengths, the write, events, closed handles, the overlapped read
// from its start to each of its ends (completed, cancelled, failed with the
// device gone), the flush of the reports queued before it, and the time
// that Sleep and a wait take, and the Restart Manager's list of the
// processes that have the device open.
#include "platform/PlatformContract.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace platform {

std::optional<std::vector<Opener>> openersOf(const std::string& path) {
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (RmStartSession(&session, 0, key) != ERROR_SUCCESS) return std::nullopt;
    std::wstring wide(path.begin(), path.end());
    LPCWSTR files[] = {wide.c_str()};
    std::vector<RM_PROCESS_INFO> records;
    UINT needed = 0, room = 0;
    DWORD reasons = 0;
    DWORD error = RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr);
    if (error == ERROR_SUCCESS) error = RmGetList(session, &needed, &room, nullptr, &reasons);
    if (error == ERROR_MORE_DATA) {
        records.resize(needed);
        room = needed;
        error = RmGetList(session, &needed, &room, records.data(), &reasons);
    }
    RmEndSession(session);
    if (error != ERROR_SUCCESS) return std::nullopt;
    std::vector<Opener> openers;
    for (UINT i = 0; i < room; ++i) {
        std::string name;
        for (const WCHAR* c = records[i].strAppName; *c != 0; ++c)
            name += static_cast<std::uint32_t>(*c) < 0x80 ? static_cast<char>(*c) : '?';
        openers.push_back({records[i].Process.dwProcessId, name});
    }
    return openers;
}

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

bool listsProcess(const std::vector<Opener>& openers, DWORD processId) {
    return std::any_of(openers.begin(), openers.end(),
                       [&](const Opener& o) { return o.processId == processId; });
}

TEST_P(PlatformContract, TheRestartManagerNamesEachProcessThatHasTheDeviceOpenOnce) {
    const std::optional<Opener> other = backend->openElsewhere();
    if (!other) GTEST_SKIP() << "no other process can be made to open the backend's device here";
    writer();
    reader();  // this process, twice

    const std::optional<std::vector<Opener>> listed = openersOf(backend->path());
    ASSERT_TRUE(listed);
    EXPECT_EQ(std::count(listed->begin(), listed->end(), *other), 1) << ::testing::PrintToString(*listed);
    EXPECT_EQ(std::count_if(listed->begin(), listed->end(),
                            [](const Opener& o) { return o.processId == GetCurrentProcessId(); }),
              1)
        << "this process, with two handles open: " << ::testing::PrintToString(*listed);

    const std::optional<std::vector<Opener>> elsewhere = openersOf(backend->path() + ".not-there");
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(listsProcess(*elsewhere, other->processId)) << "a path nobody has open";
}

TEST_P(PlatformContract, TheRestartManagerAsksForRoomAndKnowsOnlyItsOpenSessions) {
    if (!backend->openElsewhere()) GTEST_SKIP() << "no other process can be made to open the device here";
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    ASSERT_EQ(RmStartSession(&session, 0, key), ERROR_SUCCESS);
    EXPECT_NE(key[0], WCHAR{0}) << "a session has a key";
    const std::string narrowPath = backend->path();
    const std::wstring path(narrowPath.begin(), narrowPath.end());
    LPCWSTR files[] = {path.c_str()};
    ASSERT_EQ(RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr), ERROR_SUCCESS);

    UINT needed = 0, room = 0;
    DWORD reasons = 0;
    EXPECT_EQ(RmGetList(session, &needed, &room, nullptr, &reasons), ERROR_MORE_DATA);
    EXPECT_GE(needed, 1u);
    EXPECT_EQ(RmGetList(session, &needed, &room, nullptr, nullptr), ERROR_BAD_ARGUMENTS);

    EXPECT_EQ(RmEndSession(session), ERROR_SUCCESS);
    EXPECT_EQ(RmEndSession(session), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RmGetList(session, &needed, &room, nullptr, &reasons), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr), ERROR_INVALID_HANDLE);
}

bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

bool contains(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

constexpr DWORD pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

TEST_P(PlatformContract, TheHidClassListsEachInterfaceWithItsPathUntilNoMoreItems) {
    const GUID hid = hidGuid();
    const GUID windowsHid{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    EXPECT_TRUE(sameGuid(hid, windowsHid));
    EXPECT_TRUE(sameGuid(hidGuid(), hid)) << "the same on every call";

    const HDEVINFO set = snapshot();
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    std::vector<std::string> paths;
    SP_DEVICE_INTERFACE_DATA data = interfaceRecord();
    DWORD index = 0;
    for (; SetupDiEnumDeviceInterfaces(set, nullptr, &hid, index, &data); ++index) {
        SCOPED_TRACE("member " + std::to_string(index));
        EXPECT_TRUE(sameGuid(data.InterfaceClassGuid, hid));
        DWORD required = 0;
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        ASSERT_GT(required, pathOffset + 1) << "room for a path and its terminating zero";
        std::vector<std::uint8_t> buffer(required, 0xCC);
        const DWORD recordSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        std::memcpy(buffer.data(), &recordSize, sizeof recordSize);
        ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(
            set, &data, reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data()), required,
            nullptr, nullptr));
        EXPECT_EQ(buffer.back(), 0) << "the path's terminating zero, at the end of the record";
        paths.emplace_back(reinterpret_cast<const char*>(buffer.data() + pathOffset));
        EXPECT_EQ(paths.back().size(), required - pathOffset - 1) << paths.back();
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS) << "after " << index << " members";
    EXPECT_EQ(contains(paths, backend->path()), backend->hidInterface().has_value())
        << backend->path() << " is listed exactly when it is a HID interface";

    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set)) << "released once";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A class that no interface has.
    const GUID other{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    const HDEVINFO none =
        SetupDiGetClassDevsA(&other, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(none, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(none, nullptr, &other, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(none));
}

// The size fields must hold the sizes of the records as this platform lays
// them out, not the 32-bit sizes, 0 or the caller's buffer size; the buffer
// must hold the whole detail. A call that fails copies nothing, and the one
// that succeeds writes nothing past the size it is given.
TEST_P(PlatformContract, TheRecordsOfSetupApiMustHaveTheirSizeAndTheDetailItsRoom) {
    const GUID hid = hidGuid();
    const HDEVINFO set = snapshot();
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data = interfaceRecord();
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 0, &data)) {
        SetupDiDestroyDeviceInfoList(set);
        GTEST_SKIP() << "no HID interface is listed here, and the backend's device is none";
    }
    for (const DWORD size : {DWORD{0}, DWORD{28}, DWORD{sizeof data + 4}}) {
        SP_DEVICE_INTERFACE_DATA wrong{};
        wrong.cbSize = size;
        EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 0, &wrong)) << "cbSize " << size;
    }

    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GT(required, pathOffset + 1);
    const DWORD recordSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    struct Case {
        const char* name;
        DWORD cbSize;
        DWORD size;
        DWORD error;  // 0: succeeds
    };
    const std::vector<Case> cases = {
        {"cbSize 5, the 32-bit record's", 5, required, ERROR_INVALID_USER_BUFFER},
        {"cbSize the buffer's length", required, required, ERROR_INVALID_USER_BUFFER},
        {"a buffer one byte short", recordSize, required - 1, ERROR_INSUFFICIENT_BUFFER},
        {"the record's size and the required length", recordSize, required, 0},
    };
    std::vector<std::uint8_t> buffer(std::size_t{required} + 1);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(buffer.begin(), buffer.end(), 0xCC);
        std::memcpy(buffer.data(), &c.cbSize, sizeof c.cbSize);
        const BOOL ok = SetupDiGetDeviceInterfaceDetailA(set, &data, detail, c.size, nullptr, nullptr);
        if (c.error != 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(buffer[pathOffset], 0xCC) << "nothing copied";
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(buffer.data() + pathOffset)),
                      required - pathOffset - 1);
            EXPECT_EQ(buffer[required], 0xCC) << "nothing past the given size";
        }
    }
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

// The search meets whatever the platform lists. Each interface opens with
// no access and tells its vendor and product through that handle; each one
// this process may open (the system may keep some to itself:
// ERROR_ACCESS_DENIED) opens for writes, then a second time for reads while
// the first handle is open, and tells its identity and report lengths
// through either handle. A report length counts the report ID byte: 0 (no
// such report) or at least 2.
TEST_P(PlatformContract, EachListedInterfaceOpensTwiceAndTellsItsIdentityAndReportLengths) {
    const HDEVINFO set = snapshot();
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    const std::vector<std::string> paths = pathsOf(set);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    const std::optional<HidInterface> expected = backend->hidInterface();
    int opened = 0;
    int metTheDevice = 0;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const HANDLE queryOnly = kept(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  nullptr, OPEN_EXISTING, 0, nullptr));
        HIDD_ATTRIBUTES ids{};
        ids.Size = sizeof ids;
        EXPECT_TRUE(HidD_GetAttributes(queryOnly, &ids)) << "a handle with no access";
        const HANDLE forWrites = openAsTheSearch(path, 0);
        if (forWrites == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            continue;
        }
        handles.push_back(forWrites);
        const HANDLE forReads = kept(openAsTheSearch(path, FILE_FLAG_OVERLAPPED));
        ASSERT_NE(forReads, forWrites);
        ++opened;
        for (const HANDLE h : {forWrites, forReads}) {
            SCOPED_TRACE(h == forWrites ? "the handle for writes" : "the handle for reads");
            const std::optional<HidInterface> identity = identityOf(h);
            ASSERT_TRUE(identity.has_value());
            EXPECT_EQ(identity->vendorID, ids.VendorID);
            EXPECT_EQ(identity->productID, ids.ProductID);
            for (const USHORT length : {identity->inputReportByteLength, identity->outputReportByteLength})
                EXPECT_TRUE(length == 0 || length >= 2) << *identity;
            EXPECT_NE(identity->inputReportByteLength + identity->outputReportByteLength, 0) << *identity;
            if (path != backend->path()) continue;
            ++metTheDevice;
            EXPECT_EQ(identity, expected);
        }
    }
    EXPECT_EQ(metTheDevice, expected ? 2 : 0) << "the backend's device, through both handles";
    if (opened == 0) GTEST_SKIP() << "no HID interface is listed here that this process may open";
}

// The devnode of the interface at path, from its detail; nothing when the
// snapshot does not list it.
std::optional<DEVINST> devnodeOf(const std::string& path) {
    const HDEVINFO set = snapshot();
    const GUID hid = hidGuid();
    std::optional<DEVINST> found;
    SP_DEVICE_INTERFACE_DATA data = interfaceRecord();
    for (DWORD i = 0; !found && SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &data); ++i) {
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
        std::vector<std::uint8_t> buffer(std::max<std::size_t>(required, pathOffset + 1), 0);
        const DWORD recordSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        std::memcpy(buffer.data(), &recordSize, sizeof recordSize);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        const BOOL ok = SetupDiGetDeviceInterfaceDetailA(
            set, &data, reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data()), required,
            nullptr, &device);
        if (ok && reinterpret_cast<const char*>(buffer.data() + pathOffset) == path) found = device.DevInst;
    }
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return found;
}

// A string call's answer: the units up to the zero, or nothing when it
// failed; a failure writes nothing.
std::optional<std::u16string> stringOf(BOOLEAN (*call)(HANDLE, PVOID, ULONG), HANDLE h, ULONG bytes) {
    std::vector<char16_t> buffer(bytes / 2 + 1, u'#');
    if (!call(h, buffer.data(), bytes)) {
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char16_t u) { return u == u'#'; }))
            << "a call that failed wrote into the buffer";
        return std::nullopt;
    }
    return std::u16string(buffer.data());
}

TEST_P(PlatformContract, TheDeviceTellsItsStringsOnAnyHandleAndWhereItIsPluggedIn) {
    const std::optional<DeviceStrings> given = backend->strings();
    if (!given) GTEST_SKIP() << "this backend's device has no strings or place of its own";

    const auto devnode = devnodeOf(backend->path());
    ASSERT_TRUE(devnode.has_value()) << "the snapshot lists the device with its devnode";
    DEVINST parent = 0;
    ASSERT_EQ(CM_Get_Parent(&parent, *devnode, 0), CR_SUCCESS);
    ULONG length = 0;
    ULONG type = 0;
    const CONFIGRET sized =
        CM_Get_DevNode_Registry_PropertyA(parent, CM_DRP_LOCATION_PATHS, &type, nullptr, &length, 0);
    if (given->port.empty()) {
        EXPECT_EQ(sized, CR_NO_SUCH_VALUE);
    } else {
        ASSERT_EQ(sized, CR_BUFFER_SMALL);
        ASSERT_EQ(length, given->port.size() + 2) << "the path, its zero and the list's";
        std::string paths(length - 1, '#');
        ULONG shortLength = length - 1;
        EXPECT_EQ(CM_Get_DevNode_Registry_PropertyA(parent, CM_DRP_LOCATION_PATHS, nullptr, paths.data(),
                                                    &shortLength, 0),
                  CR_BUFFER_SMALL);
        EXPECT_EQ(paths, std::string(length - 1, '#')) << "nothing copied into a buffer too short";
        paths.assign(length, '#');
        EXPECT_EQ(
            CM_Get_DevNode_Registry_PropertyA(parent, CM_DRP_LOCATION_PATHS, &type, paths.data(), &length, 0),
            CR_SUCCESS);
        EXPECT_EQ(type, REG_MULTI_SZ);
        EXPECT_EQ(paths, given->port + '\0' + '\0');
    }
    EXPECT_NE(
        CM_Get_DevNode_Registry_PropertyA(*devnode, CM_DRP_LOCATION_PATHS, nullptr, nullptr, &length, 0),
        CR_SUCCESS)
        << "the HID device itself has no location path";

    const HANDLE queryOnly = kept(CreateFileA(backend->path().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
    struct Call {
        const char* name;
        BOOLEAN (*call)(HANDLE, PVOID, ULONG);
        std::u16string expected;
    };
    for (const Call& c : {Call{"serial number", HidD_GetSerialNumberString, given->serial},
                          Call{"product", HidD_GetProductString, given->product},
                          Call{"manufacturer", HidD_GetManufacturerString, given->manufacturer}}) {
        SCOPED_TRACE(c.name);
        for (const HANDLE h : {writer(), queryOnly}) {
            SCOPED_TRACE(h == queryOnly ? "a handle with no access" : "the handle for writes");
            const auto text = stringOf(c.call, h, 4092);
            if (c.expected.empty()) {
                EXPECT_FALSE(text.has_value()) << "the device has none";
                continue;
            }
            EXPECT_EQ(text, c.expected);
            const auto exact = static_cast<ULONG>((c.expected.size() + 1) * 2);
            EXPECT_EQ(stringOf(c.call, h, exact), c.expected) << "room for the string and its zero";
            EXPECT_FALSE(stringOf(c.call, h, exact - 2).has_value()) << "no room for the zero";
        }
    }

    const HANDLE h = writer();
    backend->goAway();
    EXPECT_FALSE(stringOf(HidD_GetSerialNumberString, h, 4092).has_value()) << "the device is gone";
}

TEST_P(PlatformContract, AHandleThatIsNoOpenHidInterfaceHasNoIdentityOrReportLengths) {
    const auto expectNone = [](const char* name, HANDLE h) {
        SCOPED_TRACE(name);
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        EXPECT_FALSE(HidD_GetAttributes(h, &attributes));
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        EXPECT_FALSE(HidD_GetPreparsedData(h, &preparsed));
        EXPECT_EQ(preparsed, nullptr) << "left as it was";
    };
    expectNone("an event", event());
    const HANDLE device = backend->openWriter();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    if (!backend->hidInterface()) expectNone("the device's handle", device);
    // Windows hands the values of closed handles out again: nothing is opened
    // between the close and the checks.
    ASSERT_TRUE(CloseHandle(device));
    expectNone("a closed handle", device);
}

TEST_P(PlatformContract, AWriteHandsTheDeviceTheWholeReportUntilTheDeviceIsGone) {
    const std::optional<HidInterface> hid = backend->hidInterface();
    const std::size_t length = hid ? hid->outputReportByteLength : reportLength;
    Bytes output(length);
    for (std::size_t i = 1; i < length; ++i) output[i] = static_cast<std::uint8_t>(0xF0 - i);
    const HANDLE file = writer();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, output.data(), static_cast<DWORD>(length), &written, nullptr));
    EXPECT_EQ(written, length);
    EXPECT_EQ(backend->received(), output);

    // A FIFO or a pipe the handle holds open is not gone for it.
    if (!hid) return;
    backend->goAway();
    written = 0;
    EXPECT_FALSE(WriteFile(file, output.data(), static_cast<DWORD>(length), &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(written, 0u);
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    EXPECT_FALSE(HidD_GetAttributes(file, &attributes));
}

TEST_P(PlatformContract, APathThatIsNotThereCannotBeOpened) {
    const std::string path = backend->path();
    const HANDLE open = backend->openWriter();
    ASSERT_NE(open, INVALID_HANDLE_VALUE) << path;
    EXPECT_TRUE(CloseHandle(open));
    struct Case {
        const char* name;
        std::string path;
    };
    for (const Case& c :
         {Case{"a path never there", path + "-nowhere"}, Case{"the path of a gone device", path}}) {
        SCOPED_TRACE(c.name);
        if (c.path == path) backend->goAway();
        for (const DWORD flags : {DWORD{0}, DWORD{FILE_FLAG_OVERLAPPED}}) {
            EXPECT_EQ(CreateFileA(c.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr),
                      INVALID_HANDLE_VALUE)
                << c.path;
            EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        }
    }
}

// What the search relies on when a device goes while it walks the list.
TEST_P(PlatformContract, ASnapshotKeepsItsInterfacesWhenTheirDeviceGoes) {
    if (!backend->hidInterface()) GTEST_SKIP() << "the backend's device is no HID interface, so not listed";
    const HDEVINFO set = snapshot();
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    const std::vector<std::string> before = pathsOf(set);
    ASSERT_TRUE(contains(before, backend->path()));

    backend->goAway();
    EXPECT_EQ(pathsOf(set), before) << "the same members, in the same places";
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    const HDEVINFO now = snapshot();
    EXPECT_FALSE(contains(pathsOf(now), backend->path())) << "a new snapshot";
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(now));
}

// Sleep, and a wait on an event nothing signals, take at least their time on
// the backend's clock, and the performance counter counts that time: it is
// the clock they wait on.
TEST_P(PlatformContract, SleepAndATimedOutWaitLetTheirTimePassOnThePerformanceCounter) {
    using std::chrono::microseconds;
    LARGE_INTEGER frequency{.QuadPart = 0};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_GT(frequency.QuadPart, 0);
    // The counter's time from `from` to now, and now's count.
    const auto counted = [&](LARGE_INTEGER& from) {
        LARGE_INTEGER to{.QuadPart = 0};
        EXPECT_TRUE(QueryPerformanceCounter(&to));
        EXPECT_GE(to.QuadPart, from.QuadPart) << "the counter never goes back";
        const auto us = microseconds((to.QuadPart - from.QuadPart) * 1'000'000 / frequency.QuadPart);
        from = to;
        return us;
    };
    const HANDLE e = event(TRUE, FALSE);
    for (const bool sleep : {true, false}) {
        SCOPED_TRACE(sleep ? "Sleep(20)" : "a wait of 20 ms");
        const auto start = backend->now();
        LARGE_INTEGER count{.QuadPart = 0};
        ASSERT_TRUE(QueryPerformanceCounter(&count));
        if (sleep) {
            Sleep(20);
        } else {
            EXPECT_EQ(WaitForSingleObject(e, 20), WAIT_TIMEOUT);
        }
        const microseconds onTheCounter = counted(count);
        const microseconds onTheClock = backend->now() - start;
        EXPECT_GE(onTheClock, microseconds(20ms));
        EXPECT_GE(onTheCounter, microseconds(20ms));
        // Read inside the clock's readings, the counter's time is no longer
        // (but for a millisecond where a system keeps two clocks).
        EXPECT_LE(onTheCounter, onTheClock + 1ms);
    }
    const LARGE_INTEGER first = frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, first.QuadPart) << "the frequency stays";
}

TEST_P(PlatformContract, AReadIsPendingWithItsEventResetUntilItsReportArrives) {
    ASSERT_TRUE(startPendingRead());
    auto& [file, e, overlapped, buffer] = overlappedRead;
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
    ASSERT_TRUE(startPendingRead());
    auto& [file, e, overlapped, buffer] = overlappedRead;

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
    ASSERT_TRUE(startPendingRead());
    auto& [file, e, overlapped, buffer] = overlappedRead;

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
    if (!backend->flushes()) GTEST_SKIP() << "the backend's device has no HID queue";
    const HANDLE file = reader();
    EXPECT_TRUE(HidD_FlushQueue(file)) << "an empty queue";
    Bytes earlier = report;
    earlier[1] = 1;
    backend->send(earlier);
    earlier[1] = 2;
    backend->send(earlier);
    EXPECT_TRUE(HidD_FlushQueue(file));

    ASSERT_TRUE(startPendingRead(file));
    const HANDLE e = overlappedRead.event;
    EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT) << "nothing left queued";
    backend->send(report);
    EXPECT_EQ(WaitForSingleObject(e, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(overlappedRead.buffer, report) << "a report sent after the flush";

    backend->goAway();
    EXPECT_FALSE(HidD_FlushQueue(file));
    EXPECT_EQ(GetLastError(), backend->goneError());
}

}  // namespace

std::vector<std::string> pathsOf(HDEVINFO set) {
    const GUID hid = hidGuid();
    std::vector<std::string> paths;
    SP_DEVICE_INTERFACE_DATA data = interfaceRecord();
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &data); ++i) {
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
        std::vector<std::uint8_t> buffer(std::max<std::size_t>(required, pathOffset + 1), 0);
        const DWORD recordSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        std::memcpy(buffer.data(), &recordSize, sizeof recordSize);
        const BOOL ok = SetupDiGetDeviceInterfaceDetailA(
            set, &data, reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data()), required,
            nullptr, nullptr);
        paths.emplace_back(ok ? reinterpret_cast<const char*>(buffer.data() + pathOffset) : "(no detail)");
    }
    return paths;
}

std::optional<HidInterface> identityOf(HANDLE h) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(h, &attributes) || attributes.Size != sizeof attributes) return std::nullopt;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(h, &preparsed) || preparsed == nullptr) return std::nullopt;
    HIDP_CAPS caps{};
    const bool read = HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
    EXPECT_TRUE(HidD_FreePreparsedData(preparsed));
    if (!read) return std::nullopt;
    return HidInterface{attributes.VendorID, attributes.ProductID, attributes.VersionNumber,
                        caps.InputReportByteLength, caps.OutputReportByteLength};
}

}  // namespace platform
