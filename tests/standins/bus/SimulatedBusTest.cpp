#include "bus/SimulatedBus.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <poll.h>
#endif

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using simbus::Answer;
using simbus::Call;
using simbus::Function;
using simbus::InterfaceSettings;
using Bytes = std::vector<std::uint8_t>;

GUID hidGuid() {
    GUID g{};
    HidD_GetHidGuid(&g);
    return g;
}

// A device that answers every report with its data reversed, `latency` later.
InterfaceSettings echoing(std::string path, simbus::Microseconds latency = 0us) {
    InterfaceSettings config;
    config.path = std::move(path);
    config.vendorID = 0x1234;
    config.productID = 0x5678;
    config.responder = [latency](std::span<const std::uint8_t> data) -> std::optional<Answer> {
        return Answer{Bytes(data.rbegin(), data.rend()), latency};
    };
    return config;
}

InterfaceSettings silent(std::string path) {
    InterfaceSettings config;
    config.path = std::move(path);
    return config;
}

class SimulatedBusTest : public ::testing::Test {
protected:
    void SetUp() override { simbus::reset(); }
    void TearDown() override { simbus::reset(); }

    static HANDLE open(const std::string& path, DWORD flags = 0) {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, flags, nullptr);
    }

    static HDEVINFO snapshot() {
        const GUID g = hidGuid();
        return SetupDiGetClassDevsA(&g, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    }

    // The paths a snapshot enumerates, through the two detail calls.
    static std::vector<std::string> pathsOf(HDEVINFO set) {
        const GUID g = hidGuid();
        std::vector<std::string> paths;
        for (DWORD i = 0;; ++i) {
            SP_DEVICE_INTERFACE_DATA data{};
            data.cbSize = sizeof data;
            if (!SetupDiEnumDeviceInterfaces(set, nullptr, &g, i, &data)) break;
            DWORD required = 0;
            SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
            std::vector<std::uint8_t> buffer(required);
            const DWORD cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            std::memcpy(buffer.data(), &cbSize, sizeof cbSize);
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
            if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr)) break;
            paths.emplace_back(reinterpret_cast<const char*>(buffer.data() + 4));
        }
        return paths;
    }

    static BOOL write(HANDLE h, Bytes report) {
        DWORD written = 0;
        return WriteFile(h, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    }
};

TEST_F(SimulatedBusTest, HandlesAreDistinctNeverReusedAndCountedByKind) {
    simbus::plug(silent("a"));
    std::set<HANDLE> seen;
    const HANDLE d1 = open("a");
    const HANDLE d2 = open("a", FILE_FLAG_OVERLAPPED);
    const HANDLE e1 = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE e2 = CreateEventA(nullptr, FALSE, FALSE, "");
    const HDEVINFO set = snapshot();
    for (HANDLE h : {d1, d2, e1, e2, static_cast<HANDLE>(set)}) {
        EXPECT_NE(h, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(seen.insert(h).second) << simbus::handleName(h) << " given twice";
    }
    EXPECT_EQ(simbus::openDeviceHandles(), 2);
    EXPECT_EQ(simbus::openEvents(), 2);

    EXPECT_TRUE(CloseHandle(d1));
    EXPECT_TRUE(CloseHandle(e1));
    EXPECT_EQ(simbus::openDeviceHandles(), 1);
    EXPECT_EQ(simbus::openEvents(), 1);
    // A new handle never takes the value of a closed one.
    EXPECT_TRUE(seen.insert(open("a")).second);
    EXPECT_TRUE(seen.insert(CreateEventA(nullptr, TRUE, TRUE, nullptr)).second);
    EXPECT_EQ(simbus::invalidCloses(), 0);
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SimulatedBusTest, ClosingAHandleThatIsNotOpenFailsAndIsCounted) {
    simbus::plug(silent("a"));
    const HANDLE device = open("a");
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HDEVINFO set = snapshot();
    ASSERT_TRUE(CloseHandle(device));
    ASSERT_TRUE(CloseHandle(event));
    for (HANDLE h :
         {device, event, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr), static_cast<HANDLE>(set)}) {
        EXPECT_FALSE(CloseHandle(h)) << simbus::handleName(h);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << simbus::handleName(h);
    }
    EXPECT_EQ(simbus::invalidCloses(), 5);
    EXPECT_EQ(simbus::outstandingDeviceInfoSets(), 1) << "a set is not closed by CloseHandle";
}

TEST_F(SimulatedBusTest, SnapshotHoldsThePresentInterfacesInPlugOrderAndKeepsThem) {
    simbus::plug(silent("first"));
    const auto gone = simbus::plug(silent("gone"));
    const auto second = simbus::plug(silent("second"));
    simbus::plug(silent("third"));
    simbus::unplug(gone);

    const HDEVINFO set = snapshot();
    EXPECT_EQ(simbus::outstandingDeviceInfoSets(), 1);
    // Later plugging does not change a snapshot.
    simbus::unplug(second);
    simbus::plug(silent("late"));
    EXPECT_EQ(pathsOf(set), (std::vector<std::string>{"first", "second", "third"}));

    const GUID g = hidGuid();
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &g, 3, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);

    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(simbus::outstandingDeviceInfoSets(), 0);
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &g, 0, &data));

    const HDEVINFO now = snapshot();
    EXPECT_EQ(pathsOf(now), (std::vector<std::string>{"first", "third", "late"}));
    SetupDiDestroyDeviceInfoList(now);
}

TEST_F(SimulatedBusTest, SnapshotIsEmptyForOtherClassesOrFlags) {
    simbus::plug(silent("a"));
    const GUID hid = hidGuid();
    GUID other = hid;
    other.Data1 ^= 1;
    struct Case {
        const char* name;
        GUID guid;
        DWORD flags;
    };
    for (const Case& c : {Case{"another class", other, 0x12}, Case{"DIGCF_PRESENT alone", hid, 0x02},
                          Case{"DIGCF_DEVICEINTERFACE alone", hid, 0x10}, Case{"no flags", hid, 0}}) {
        const HDEVINFO set = SetupDiGetClassDevsA(&c.guid, nullptr, nullptr, c.flags);
        ASSERT_NE(set, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_TRUE(pathsOf(set).empty()) << c.name;
        SetupDiDestroyDeviceInfoList(set);
    }
    EXPECT_EQ(simbus::outstandingDeviceInfoSets(), 0);
}

// The bus's own settings canOpen and openError; a path not there, or whose
// interface has gone, is the platform contract's.
TEST_F(SimulatedBusTest, OpenFailsForALockedInterface) {
    InterfaceSettings locked = echoing("locked");
    locked.canOpen = false;
    simbus::plug(locked);
    InterfaceSettings held = echoing("held");
    held.canOpen = false;
    held.openError = ERROR_SHARING_VIOLATION;
    simbus::plug(held);
    simbus::plug(silent("Board"));

    struct Case {
        const char* path;
        DWORD error;
    };
    for (const Case& c : {Case{"locked", ERROR_ACCESS_DENIED}, Case{"held", ERROR_SHARING_VIOLATION}}) {
        EXPECT_EQ(open(c.path), INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    EXPECT_NE(open("Board"), INVALID_HANDLE_VALUE);

    // With no access asked for, a locked interface still tells who it is,
    // and takes no transfer.
    for (const char* path : {"locked", "held"}) {
        const HANDLE query =
            CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(query, INVALID_HANDLE_VALUE) << path;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        EXPECT_TRUE(HidD_GetAttributes(query, &attributes)) << path;
        EXPECT_EQ(attributes.VendorID, 0x1234) << path;
        EXPECT_FALSE(write(query, Bytes(9, 0))) << path;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << path;
        EXPECT_TRUE(CloseHandle(query));
    }
}

#if !defined(_WIN32)
// Where there is no window to send WM_DEVICECHANGE to: the notifications of
// one registration, and whether its descriptor is readable.
class Notifications {
public:
    Notifications() {
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = hidGuid();
        handle = RegisterDeviceNotificationA(nullptr, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    bool readable() const {
        pollfd p{DeviceChangeDescriptor(handle), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
    }
    std::vector<DWORD> taken() const {
        std::vector<DWORD> types;
        for (DWORD type = 0; GetDeviceChange(handle, &type);) types.push_back(type);
        return types;
    }
    HDEVNOTIFY handle = nullptr;
};

TEST_F(SimulatedBusTest, ARegistrationHearsEveryPlugAndUnplugWhileItLasts) {
    Notifications heard;
    ASSERT_NE(heard.handle, nullptr);
    EXPECT_FALSE(heard.readable());
    EXPECT_TRUE(heard.taken().empty());

    const auto a = simbus::plug(silent("a"));
    simbus::plug(silent("b"));
    simbus::unplug(a);
    EXPECT_TRUE(heard.readable());
    EXPECT_EQ(heard.taken(),
              (std::vector<DWORD>{DBT_DEVICEARRIVAL, DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}));
    EXPECT_FALSE(heard.readable()) << "taken, they are gone";

    EXPECT_TRUE(UnregisterDeviceNotification(heard.handle));
    simbus::plug(silent("c"));
    EXPECT_EQ(DeviceChangeDescriptor(heard.handle), -1);
    EXPECT_FALSE(UnregisterDeviceNotification(heard.handle));

    // Only HID interfaces come and go here.
    DEV_BROADCAST_DEVICEINTERFACE_A other{};
    other.dbcc_size = sizeof other;
    other.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    EXPECT_EQ(RegisterDeviceNotificationA(nullptr, &other, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
}

TEST_F(SimulatedBusTest, UntilItsDriverIsBoundAnInterfaceLosesItsAnswersAndASnapshotWaitsForTheBind) {
    Notifications heard;
    simbus::setBindDelay(10ms);
    simbus::plug(echoing("a"));
    EXPECT_TRUE(heard.taken().empty()) << "arrived only once bound";

    // Before the bind the answer is lost, as the kernel drops it.
    const HANDLE writer = open("a");
    const HANDLE reader = open("a", FILE_FLAG_OVERLAPPED);
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "");
    OVERLAPPED ov{};
    ov.hEvent = event;
    Bytes buffer(9, 0);
    DWORD read = 0;
    ASSERT_TRUE(write(writer, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(ReadFile(reader, buffer.data(), 9, &read, &ov));
    EXPECT_EQ(WaitForSingleObject(event, 5), WAIT_TIMEOUT);

    // A snapshot taken now waits for the bind.
    const HDEVINFO set = snapshot();
    EXPECT_EQ(simbus::now(), 10ms);
    EXPECT_EQ(pathsOf(set), std::vector<std::string>{"a"});
    EXPECT_EQ(heard.taken(), std::vector<DWORD>{DBT_DEVICEARRIVAL});
    ASSERT_TRUE(write(writer, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(WaitForSingleObject(event, 5), WAIT_OBJECT_0) << "bound, it answers";
    EXPECT_EQ(simbus::now(), 10ms);

    // Plugged and pulled out before its bind: never heard of as arrived.
    const auto brief = simbus::plug(silent("brief"));
    simbus::unplug(brief);
    simbus::advance(20ms);
    EXPECT_EQ(heard.taken(), std::vector<DWORD>{DBT_DEVICEREMOVECOMPLETE});
}
#endif

TEST_F(SimulatedBusTest, AttributesComeFromTheInterfaceWhileReadable) {
    InterfaceSettings config = silent("a");
    config.vendorID = 0x0461;
    config.productID = 0x0020;
    config.versionNumber = 0x0203;
    const auto id = simbus::plug(config);
    InterfaceSettings hidden = silent("hidden");
    hidden.attributesReadable = false;
    simbus::plug(hidden);

    const HANDLE h = open("a");
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    ASSERT_TRUE(HidD_GetAttributes(h, &attributes));
    EXPECT_EQ(attributes.VendorID, 0x0461);
    EXPECT_EQ(attributes.ProductID, 0x0020);
    EXPECT_EQ(attributes.VersionNumber, 0x0203);

    EXPECT_FALSE(HidD_GetAttributes(open("hidden"), &attributes));
    simbus::unplug(id);
    EXPECT_FALSE(HidD_GetAttributes(h, &attributes));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    CloseHandle(h);
    EXPECT_FALSE(HidD_GetAttributes(h, &attributes));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SimulatedBusTest, CapsGiveTheReportLengthsOfTrackedPreparsedData) {
    InterfaceSettings config = silent("a");
    config.inputReportLength = 12;
    config.outputReportLength = 40;
    simbus::plug(config);
    const HANDLE h = open("a");

    PHIDP_PREPARSED_DATA data = nullptr;
    ASSERT_TRUE(HidD_GetPreparsedData(h, &data));
    EXPECT_EQ(simbus::outstandingPreparsedData(), 1);
    HIDP_CAPS caps{};
    EXPECT_EQ(HidP_GetCaps(data, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(caps.InputReportByteLength, 12);
    EXPECT_EQ(caps.OutputReportByteLength, 40);
    EXPECT_TRUE(HidD_FreePreparsedData(data));
    EXPECT_EQ(simbus::outstandingPreparsedData(), 0);
    // Released data is no longer data.
    EXPECT_NE(HidP_GetCaps(data, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_FALSE(HidD_FreePreparsedData(data));
}

TEST_F(SimulatedBusTest, PreparsedDataAndCapsFailAsTheInterfaceSays) {
    InterfaceSettings noPreparsed = silent("noPreparsed");
    noPreparsed.preparsedReadable = false;
    InterfaceSettings noCaps = silent("noCaps");
    noCaps.capsReadable = false;
    simbus::plug(noPreparsed);
    simbus::plug(noCaps);

    PHIDP_PREPARSED_DATA data = nullptr;
    EXPECT_FALSE(HidD_GetPreparsedData(open("noPreparsed"), &data));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(simbus::outstandingPreparsedData(), 0);

    ASSERT_TRUE(HidD_GetPreparsedData(open("noCaps"), &data));
    HIDP_CAPS caps{};
    EXPECT_NE(HidP_GetCaps(data, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(caps.InputReportByteLength, 0);
    EXPECT_TRUE(HidD_FreePreparsedData(data));
}

TEST_F(SimulatedBusTest, WaitFailsOnAnythingButAnOpenEvent) {
    simbus::plug(silent("a"));
    const HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(event);
    for (HANDLE h : {open("a"), event, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        EXPECT_EQ(WaitForSingleObject(h, 10), WAIT_FAILED) << simbus::handleName(h);
    }
    EXPECT_EQ(simbus::now(), 0us) << "a failed wait lets no time pass";
}

TEST_F(SimulatedBusTest, TimedOutWaitAndSleepMoveTheVirtualClockOn) {
    const HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 6000), WAIT_TIMEOUT);
    EXPECT_EQ(simbus::now(), 6000ms);
    Sleep(100);
    EXPECT_EQ(simbus::now(), 6100ms);
    simbus::advance(5us);
    EXPECT_EQ(simbus::now(), 6100ms + 5us);
}

TEST_F(SimulatedBusTest, WriteHandsTheReportAfterItsIdToTheResponder) {
    InterfaceSettings config = silent("a");
    config.outputReportLength = 4;
    std::vector<Bytes> received;
    config.responder = [&](std::span<const std::uint8_t> data) -> std::optional<Answer> {
        received.emplace_back(data.begin(), data.end());
        return std::nullopt;
    };
    const auto id = simbus::plug(config);
    const HANDLE h = open("a");

    EXPECT_TRUE(write(h, {0, 7, 8, 9}));
    for (const Bytes& wrongLength : {Bytes{0, 7, 8}, Bytes{0, 7, 8, 9, 10}, Bytes{}}) {
        EXPECT_FALSE(write(h, wrongLength)) << wrongLength.size() << " bytes";
        EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    }
    simbus::unplug(id);
    EXPECT_FALSE(write(h, {0, 1, 2, 3}));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(received, (std::vector<Bytes>{{7, 8, 9}}));
}

TEST_F(SimulatedBusTest, OverlappedReadIsPendingUntilTheAnswerArrivesAtItsLatency) {
    simbus::plug(echoing("a", 5ms));
    const HANDLE writer = open("a");
    const HANDLE reader = open("a", FILE_FLAG_OVERLAPPED);
    const HANDLE event = CreateEventA(nullptr, TRUE, TRUE, "");
    OVERLAPPED ov{};
    ov.hEvent = event;

    ASSERT_TRUE(write(writer, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
    Bytes buffer(9, 0xAA);
    DWORD read = 0;
    EXPECT_FALSE(ReadFile(reader, buffer.data(), 9, &read, &ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the read resets its event";

    EXPECT_EQ(WaitForSingleObject(event, 2), WAIT_TIMEOUT);
    EXPECT_EQ(simbus::now(), 2ms);
    EXPECT_EQ(buffer, Bytes(9, 0xAA)) << "nothing lands before the answer arrives";

    EXPECT_EQ(WaitForSingleObject(event, 6000), WAIT_OBJECT_0);
    EXPECT_EQ(simbus::now(), 5ms) << "the wait ends when the answer arrives";
    EXPECT_EQ(buffer, (Bytes{0, 8, 7, 6, 5, 4, 3, 2, 1}));
    DWORD transferred = 0;
    EXPECT_TRUE(GetOverlappedResult(reader, &ov, &transferred, FALSE));
    EXPECT_EQ(transferred, 9u);
}

TEST_F(SimulatedBusTest, AnAnswerIsQueuedOnEveryHandleOpenWhenItArrives) {
    simbus::plug(echoing("a", 1ms));
    const HANDLE writer = open("a");
    const HANDLE early = open("a", FILE_FLAG_OVERLAPPED);
    ASSERT_TRUE(write(writer, {0, 1, 0, 0, 0, 0, 0, 0, 9}));
    const HANDLE beforeArrival = open("a", FILE_FLAG_OVERLAPPED);
    simbus::advance(1ms);
    const HANDLE afterArrival = open("a", FILE_FLAG_OVERLAPPED);

    struct Case {
        const char* name;
        HANDLE handle;
        bool gets;
    };
    for (const Case& c :
         {Case{"open before the write", early, true}, Case{"open before arrival", beforeArrival, true},
          Case{"open after arrival", afterArrival, false}}) {
        const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        OVERLAPPED ov{};
        ov.hEvent = event;
        Bytes buffer(9, 0xAA);
        ReadFile(c.handle, buffer.data(), 9, nullptr, &ov);
        const DWORD waited = WaitForSingleObject(event, 100);
        EXPECT_EQ(waited, c.gets ? WAIT_OBJECT_0 : WAIT_TIMEOUT) << c.name;
        if (c.gets) {
            EXPECT_EQ(buffer, (Bytes{0, 9, 0, 0, 0, 0, 0, 0, 1})) << c.name;
        }
        CancelIo(c.handle);
    }
}

TEST_F(SimulatedBusTest, AnswerIsPaddedOrCutToTheInputReportLength) {
    struct Case {
        const char* name;
        USHORT inputLength;
        Bytes data;
        Bytes report;
    };
    const std::vector<Case> cases = {
        {"short answer padded", 6, {1, 2}, {0, 1, 2, 0, 0, 0}},
        {"long answer cut", 4, {1, 2, 3, 4, 5}, {0, 1, 2, 3}},
        {"report ID alone", 1, {1, 2}, {0}},
    };
    for (const Case& c : cases) {
        simbus::reset();
        InterfaceSettings config = silent("a");
        config.inputReportLength = c.inputLength;
        config.outputReportLength = 2;
        config.responder = [&c](std::span<const std::uint8_t>) -> std::optional<Answer> {
            return Answer{c.data};
        };
        simbus::plug(config);
        const HANDLE reader = open("a", FILE_FLAG_OVERLAPPED);
        const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        OVERLAPPED ov{};
        ov.hEvent = event;
        Bytes buffer(c.inputLength + 2, 0xAA);
        ASSERT_TRUE(write(open("a"), {0, 0})) << c.name;
        ReadFile(reader, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &ov);
        ASSERT_EQ(WaitForSingleObject(event, 10), WAIT_OBJECT_0) << c.name;
        Bytes expected = c.report;
        expected.insert(expected.end(), {0xAA, 0xAA});
        EXPECT_EQ(buffer, expected) << c.name;
        EXPECT_EQ(ov.InternalHigh, c.inputLength) << c.name;
    }
}

// Reads are overlapped, with an event, into a buffer that holds a report.
constexpr DWORD invalidParameter = 87;  // ERROR_INVALID_PARAMETER

TEST_F(SimulatedBusTest, ReadRefusesWhatTheConsoleNeverAsksFor) {
    simbus::plug(echoing("a"));
    const HANDLE overlapped = open("a", FILE_FLAG_OVERLAPPED);
    const HANDLE plain = open("a");
    const HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = event;
    OVERLAPPED noEvent{};
    Bytes buffer(9);
    struct Case {
        const char* name;
        HANDLE file;
        DWORD length;
        OVERLAPPED* overlapped;
        DWORD error;
    };
    for (const Case& c : {Case{"a short buffer", overlapped, 8, &ov, ERROR_INVALID_USER_BUFFER},
                          Case{"no OVERLAPPED record", overlapped, 9, nullptr, invalidParameter},
                          Case{"no event", overlapped, 9, &noEvent, ERROR_INVALID_HANDLE},
                          Case{"a handle without FILE_FLAG_OVERLAPPED", plain, 9, &ov, invalidParameter}}) {
        EXPECT_FALSE(ReadFile(c.file, buffer.data(), c.length, nullptr, c.overlapped)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "no read started";
}

TEST_F(SimulatedBusTest, UnplugDropsAnswersOnTheirWayAndAReplugIsANewInterface) {
    const auto id = simbus::plug(echoing("a", 10ms));
    const HANDLE writer = open("a");
    const HANDLE reader = open("a", FILE_FLAG_OVERLAPPED);
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = event;
    Bytes buffer(9, 0xAA);
    write(writer, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    ReadFile(reader, buffer.data(), 9, nullptr, &ov);
    EXPECT_EQ(simbus::scheduledAnswers(), 1);

    simbus::unplug(id);
    EXPECT_EQ(simbus::scheduledAnswers(), 0);
    EXPECT_EQ(simbus::openDeviceHandles(), 2) << "handles stay open until closed";
    simbus::advance(50ms);
    EXPECT_EQ(buffer, Bytes(9, 0xAA));

    // The same path plugged in again is a new interface: the old handles stay dead.
    simbus::plug(echoing("a"));
    EXPECT_FALSE(write(writer, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(SimulatedBusTest, WriteHookRunsBetweenTheWriteAndItsAnswer) {
    const auto id = simbus::plug(echoing("a"));
    std::vector<simbus::InterfaceId> written;
    simbus::onWrite([&](simbus::InterfaceId i) {
        written.push_back(i);
        simbus::unplug(i);
        simbus::plug(echoing("a"));
    });
    const HANDLE writer = open("a");
    EXPECT_TRUE(write(writer, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(written, std::vector<simbus::InterfaceId>{id});
    EXPECT_FALSE(simbus::isPlugged(id));
    EXPECT_EQ(simbus::scheduledAnswers(), 0) << "an unplugged device does not answer";
    EXPECT_EQ(simbus::pluggedInterfaces().size(), 1u);
}

TEST_F(SimulatedBusTest, PlugChangeHookRunsAfterEveryPlugAndUnplug) {
    std::vector<std::size_t> present;
    simbus::onPlugChange([&] { present.push_back(simbus::pluggedInterfaces().size()); });
    const auto a = simbus::plug(silent("a"));
    simbus::plug(silent("b"));
    simbus::unplug(a);
    simbus::unplug(a);  // not plugged: nothing changes
    EXPECT_EQ(present, (std::vector<std::size_t>{1, 2, 1}));
}

TEST_F(SimulatedBusTest, EachHandleKeepsAtMostTheLatestReports) {
    simbus::plug(echoing("a"));
    const HANDLE writer = open("a");
    const HANDLE reader = open("a", FILE_FLAG_OVERLAPPED);
    for (int i = 0; i < 40; ++i) write(writer, {0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(i)});
    const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = event;
    Bytes buffer(9);
    ReadFile(reader, buffer.data(), 9, nullptr, &ov);
    ASSERT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(buffer[1], 40 - 32) << "the oldest of the 32 kept comes first";
}

TEST_F(SimulatedBusTest, InjectedFailureHitsTheNthCallOnlyAndIsLogged) {
    simbus::plug(echoing("a"));
    const auto signalledEvent = [] { return CreateEventA(nullptr, TRUE, TRUE, nullptr); };
    struct Case {
        Function function;
        std::function<bool()> succeeded;  // makes one call of `function`
    };
    const std::vector<Case> cases = {
        {Function::CreateFileA, [] { return open("a") != INVALID_HANDLE_VALUE; }},
        {Function::CreateEventA, [] { return CreateEventA(nullptr, TRUE, FALSE, nullptr) != nullptr; }},
        {Function::SetupDiGetClassDevsA, [] { return snapshot() != INVALID_HANDLE_VALUE; }},
        {Function::WaitForSingleObject,
         [&] { return WaitForSingleObject(signalledEvent(), 0) == WAIT_OBJECT_0; }},
        {Function::ResetEvent, [&] { return ResetEvent(signalledEvent()) != FALSE; }},
        {Function::CloseHandle, [&] { return CloseHandle(signalledEvent()) != FALSE; }},
        {Function::WriteFile, [] { return write(open("a"), Bytes(9, 0)) != FALSE; }},
        {Function::HidD_GetAttributes,
         [] {
             HIDD_ATTRIBUTES a{sizeof a, 0, 0, 0};
             return HidD_GetAttributes(open("a"), &a) != FALSE;
         }},
        {Function::HidP_GetCaps,
         [] {
             PHIDP_PREPARSED_DATA p = nullptr;
             HidD_GetPreparsedData(open("a"), &p);
             HIDP_CAPS caps{};
             const bool ok = HidP_GetCaps(p, &caps) == HIDP_STATUS_SUCCESS;
             HidD_FreePreparsedData(p);
             return ok;
         }},
    };
    for (const Case& c : cases) {
        simbus::failCall(c.function, 2);
        simbus::clearLog();
        std::vector<bool> results;
        for (int i = 0; i < 3; ++i) results.push_back(c.succeeded());
        EXPECT_EQ(results, (std::vector<bool>{true, false, true})) << c.function;
        const auto logged = simbus::calls(c.function);
        ASSERT_EQ(logged.size(), 3u) << c.function;
        EXPECT_FALSE(logged[0].injected) << c.function;
        EXPECT_TRUE(logged[1].injected) << c.function;
        EXPECT_FALSE(logged[2].injected) << c.function;
    }
    EXPECT_EQ(simbus::invalidCloses(), 0);
}

TEST_F(SimulatedBusTest, InjectedReadFailureStartsNothing) {
    simbus::plug(echoing("a"));
    const HANDLE reader = open("a", FILE_FLAG_OVERLAPPED);
    const HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = event;
    Bytes buffer(9);
    simbus::failCall(simbus::Function::ReadFile);
    EXPECT_FALSE(ReadFile(reader, buffer.data(), 9, nullptr, &ov));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "the event is as it was";
}

TEST_F(SimulatedBusTest, LogShowsASearchAndAnExchangeInItsTextFormat) {
    simbus::plug(echoing("\\\\?\\hid#board"));
    GUID guid{};
    HidD_GetHidGuid(&guid);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data);
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
    std::vector<std::uint8_t> buffer(required + 1);
    const DWORD cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    std::memcpy(buffer.data(), &cbSize, sizeof cbSize);
    SetupDiGetDeviceInterfaceDetailA(set, &data,
                                     reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data()),
                                     required, &required, nullptr);
    const HANDLE writer = CreateFileA("\\\\?\\hid#board", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    HidD_GetAttributes(writer, &attributes);
    SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 1, &data);
    SetupDiDestroyDeviceInfoList(set);
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    HidD_GetPreparsedData(writer, &preparsed);
    HIDP_CAPS caps{};
    HidP_GetCaps(preparsed, &caps);
    HidD_FreePreparsedData(preparsed);
    const HANDLE reader =
        CreateFileA("\\\\?\\hid#board", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    const HANDLE event = CreateEventA(&sa, TRUE, TRUE, "");
    OVERLAPPED ov{};
    ov.hEvent = event;
    Bytes report{0, 0xFF, 0x10, 3, 4, 5, 6, 7, 0xAB};
    DWORD count = 0;
    HidD_FlushQueue(reader);
    WriteFile(writer, report.data(), 9, &count, nullptr);
    Bytes input(9);
    ReadFile(reader, input.data(), 9, &count, &ov);
    WaitForSingleObject(event, 6000);
    GetOverlappedResult(reader, &ov, &count, FALSE);
    ResetEvent(event);
    CancelIo(reader);
    CloseHandle(writer);
    CloseHandle(reader);
    Sleep(100);

    const std::string sa24 = "sa{nLength=" + std::to_string(sizeof sa) + ",sd=null,inherit=1}";
    const std::string dataSize = "cbSize=" + std::to_string(sizeof data);
    const std::string detailSize = "cbSize=" + std::to_string(cbSize);
    const std::string path = "\\\\?\\hid#board";
    struct Expected {
        Function function;
        std::vector<std::string> args;
        std::string result;
    };
    const std::vector<Expected> expected = {
        {Function::HidD_GetHidGuid, {"out"}, ""},
        {Function::SetupDiGetClassDevsA, {"hid", "null", "null", "0x12"}, "d1"},
        {Function::SetupDiEnumDeviceInterfaces, {"d1", "null", "hid", "0", dataSize}, "TRUE"},
        {Function::SetupDiGetDeviceInterfaceDetailA, {"d1", dataSize, "null", "0", "out", "null"}, "FALSE"},
        {Function::SetupDiGetDeviceInterfaceDetailA,
         {"d1", dataSize, detailSize, std::to_string(required), "out", "null"},
         "TRUE"},
        {Function::CreateFileA, {path, "0xC0000000", "0x3", sa24, "3", "0x0", "null"}, "h1"},
        {Function::HidD_GetAttributes, {"h1", "Size=12"}, "TRUE"},
        {Function::SetupDiEnumDeviceInterfaces, {"d1", "null", "hid", "1", dataSize}, "FALSE"},
        {Function::SetupDiDestroyDeviceInfoList, {"d1"}, "TRUE"},
        {Function::HidD_GetPreparsedData, {"h1", "out"}, "TRUE"},
        {Function::HidP_GetCaps, {"p1", "out"}, "0x110000"},
        {Function::HidD_FreePreparsedData, {"p1"}, "TRUE"},
        {Function::CreateFileA, {path, "0xC0000000", "0x3", sa24, "3", "0x40000000", "null"}, "h2"},
        {Function::CreateEventA, {sa24, "1", "1", "\"\""}, "h3"},
        {Function::HidD_FlushQueue, {"h2"}, "TRUE"},
        {Function::WriteFile, {"h1", "00 FF 10 03 04 05 06 07 AB", "9", "out", "null"}, "TRUE"},
        {Function::ReadFile, {"h2", "out", "9", "out", "ov{event=h3}"}, "FALSE"},
        {Function::WaitForSingleObject, {"h3", "6000"}, "0"},
        {Function::GetOverlappedResult, {"h2", "ov{event=h3}", "out", "0"}, "TRUE"},
        {Function::ResetEvent, {"h3"}, "TRUE"},
        {Function::CancelIo, {"h2"}, "TRUE"},
        {Function::CloseHandle, {"h1"}, "TRUE"},
        {Function::CloseHandle, {"h2"}, "TRUE"},
        {Function::Sleep, {"100"}, ""},
    };
    const auto& log = simbus::log();
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log[i].function, expected[i].function) << "call " << i;
        EXPECT_EQ(log[i].args, expected[i].args) << "call " << i << ": " << expected[i].function;
        EXPECT_EQ(log[i].result, expected[i].result) << "call " << i << ": " << expected[i].function;
    }
    EXPECT_EQ(simbus::calls(Function::WriteFile).at(0).written, report) << "the report, as bytes";
    EXPECT_EQ(simbus::handleName(writer), "h1");
    EXPECT_EQ(simbus::handleName(INVALID_HANDLE_VALUE), "INVALID");
}

TEST_F(SimulatedBusTest, LoggingCanBeTurnedOffAndResetForgetsEverything) {
    simbus::setLogging(false);
    simbus::plug(silent("a"));
    open("a");
    CreateEventA(nullptr, TRUE, TRUE, nullptr);
    simbus::failCall(simbus::Function::CreateFileA);
    EXPECT_TRUE(simbus::log().empty());

    simbus::reset();
    EXPECT_TRUE(simbus::pluggedInterfaces().empty());
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    EXPECT_EQ(simbus::openEvents(), 0);
    EXPECT_EQ(simbus::now(), 0us);
    simbus::plug(silent("a"));
    const HANDLE h = open("a");
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "the injected failure is forgotten";
    EXPECT_EQ(simbus::handleName(h), "h1") << "numbering starts again";
    EXPECT_EQ(simbus::log().size(), 1u) << "logging is on again";
}

TEST_F(SimulatedBusTest, RealClockSleepsUntilTheAnswerOrTheTimeOut) {
    simbus::useClock(simbus::Clock::realClock);
    simbus::plug(echoing("a", 3ms));
    const HANDLE writer = open("a");
    const HANDLE reader = open("a", FILE_FLAG_OVERLAPPED);
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = event;
    Bytes buffer(9);
    const auto start = simbus::now();
    write(writer, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    ReadFile(reader, buffer.data(), 9, nullptr, &ov);
    EXPECT_EQ(WaitForSingleObject(event, 6000), WAIT_OBJECT_0);
    EXPECT_GE(simbus::now() - start, 3ms);
    EXPECT_EQ(buffer[1], 8);

    ResetEvent(event);
    const auto before = simbus::now();
    EXPECT_EQ(WaitForSingleObject(event, 5), WAIT_TIMEOUT);
    EXPECT_GE(simbus::now() - before, 5ms);
}

// Three writes whose answers take 300, 100 and 1 ms: each in its own time
// they arrive quickest first; from a device that answers in order, in the
// order written, each its latency after the one before. Every report a read
// takes says which write it answers.
TEST_F(SimulatedBusTest, AnswersArriveInTheirOwnTimeOrInTheOrderWrittenAndNameTheirWrite) {
    struct Case {
        bool inOrder;
        std::vector<std::uint64_t> writes;           // of the reports, as the reads take them
        std::vector<simbus::Microseconds> arrivals;  // when each read is over
    };
    const Case cases[] = {
        {false, {3, 2, 1}, {1ms, 100ms, 300ms}},
        {true, {1, 2, 3}, {300ms, 400ms, 401ms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inOrder ? "in order" : "each in its own time");
        simbus::reset();
        std::vector<simbus::Microseconds> latencies{300ms, 100ms, 1ms};
        InterfaceSettings config = echoing("paced");
        config.answersInOrder = c.inOrder;
        config.responder = [&latencies](std::span<const std::uint8_t> data) -> std::optional<Answer> {
            const simbus::Microseconds latency = latencies.front();
            latencies.erase(latencies.begin());
            return Answer{Bytes(data.begin(), data.end()), latency};
        };
        simbus::plug(config);
        HANDLE writer = open("paced");
        HANDLE reader = open("paced", FILE_FLAG_OVERLAPPED);
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        for (std::uint8_t k = 1; k <= 3; ++k) {
            const std::uint8_t report[9] = {0, k, 0, 0, 0, 0, 0, 0, 0};
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(writer, report, 9, &written, nullptr));
            EXPECT_EQ(simbus::writesMade(), k);
        }
        std::vector<simbus::Microseconds> arrivals;
        for (int k = 0; k < 3; ++k) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = event;
            std::uint8_t buffer[9] = {};
            DWORD read = 0;
            ReadFile(reader, buffer, 9, &read, &overlapped);
            ASSERT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
            arrivals.push_back(simbus::now());
            EXPECT_EQ(simbus::deliveries().back().write, buffer[1]) << "the report carries its write's byte";
            EXPECT_EQ(simbus::deliveries().back().report, Bytes(buffer, buffer + 9));
        }
        std::vector<std::uint64_t> writes;
        for (const simbus::Delivery& d : simbus::deliveries()) writes.push_back(d.write);
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(arrivals, c.arrivals);
    }
}

}  // namespace
