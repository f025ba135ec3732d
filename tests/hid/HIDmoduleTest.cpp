#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "hid/HIDmodule.h"
#include "support/FreshRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

// The calls in order. GetLastError is left out: on Windows the bus leaves it
// to the system, which logs nothing.
std::vector<std::string> functionNames(const std::vector<simbus::Call>& calls) {
    std::vector<std::string> names;
    for (const auto& c : calls)
        if (c.function != simbus::Function::GetLastError) names.emplace_back(simbus::nameOf(c.function));
    return names;
}

// Paths of the interfaces the calls of CreateFileA tried, in order.
std::vector<std::string> openedPaths() {
    std::vector<std::string> paths;
    for (const auto& c : simbus::calls("CreateFileA")) paths.push_back(c.args.at(0));
    return paths;
}

simbus::InterfaceSettings otherDevice(std::string path, USHORT vendor = 0x046D, USHORT product = 0xC077) {
    simbus::InterfaceSettings config;
    config.path = std::move(path);
    config.vendorID = vendor;
    config.productID = product;
    return config;
}

// A device that answers every report with the given data, after `latency`.
simbus::InterfaceSettings answeringBoard(Bytes data, simbus::Microseconds latency = simbus::Microseconds{0}) {
    auto config = otherDevice("board", HIDmodule::boardVendorID, HIDmodule::boardProductID);
    config.responder = [data, latency](std::span<const std::uint8_t>) {
        return std::optional<simbus::Answer>(simbus::Answer{data, latency});
    };
    return config;
}

simbus::InterfaceSettings silentBoard() {
    return otherDevice("board", HIDmodule::boardVendorID, HIDmodule::boardProductID);
}

class HIDmoduleTest : public ::testing::Test {
protected:
    void SetUp() override { support::freshRun(); }
    void TearDown() override { EXPECT_EQ(simbus::invalidCloses(), 0) << "a handle was closed twice"; }

    VirtualBoard board;
};

TEST_F(HIDmoduleTest, SearchCallsTheSystemInOrderWithTheRecordSizes) {
    simbus::plug(otherDevice("mouse"));
    simbus::plug(simbus::boardInterface(board, "board"));

    ASSERT_TRUE(HIDmodule::locateDevice());

    EXPECT_THAT(functionNames(simbus::log()),
                ElementsAre("HidD_GetHidGuid", "SetupDiGetClassDevsA",                                //
                            "SetupDiEnumDeviceInterfaces", "SetupDiGetDeviceInterfaceDetailA",        //
                            "SetupDiGetDeviceInterfaceDetailA", "CreateFileA", "HidD_GetAttributes",  //
                            "CloseHandle",                                                            //
                            "SetupDiEnumDeviceInterfaces", "SetupDiGetDeviceInterfaceDetailA",        //
                            "SetupDiGetDeviceInterfaceDetailA", "CreateFileA", "HidD_GetAttributes",  //
                            "HidD_GetSerialNumberString", "CM_Get_Parent",                            //
                            "CM_Get_DevNode_Registry_PropertyA",                                      //
                            "SetupDiDestroyDeviceInfoList",                                           //
                            "HidD_GetPreparsedData", "HidP_GetCaps", "HidD_FreePreparsedData",        //
                            "CreateFileA", "CreateEventA"));

    EXPECT_THAT(simbus::calls("SetupDiGetClassDevsA").at(0).args, ElementsAre("hid", "null", "null", "0x12"));
    const auto enumerations = simbus::calls("SetupDiEnumDeviceInterfaces");
    EXPECT_THAT(enumerations.at(0).args, ElementsAre(::testing::_, "null", "hid", "0", "cbSize=32"));
    EXPECT_EQ(enumerations.at(1).args.at(3), "1");

    const auto details = simbus::calls("SetupDiGetDeviceInterfaceDetailA");
    EXPECT_EQ(details.at(0).args.at(2), "null");
    EXPECT_EQ(details.at(0).args.at(3), "0");
    // The record's size goes into the size field, not the buffer's length.
    EXPECT_EQ(details.at(1).args.at(2), "cbSize=8");
    EXPECT_EQ(details.at(1).args.at(3), std::to_string(4 + std::string("mouse").size() + 1));
    EXPECT_EQ(details.at(1).args.at(5), "cbSize=32") << "the device instance, for the board's port";
    EXPECT_EQ(simbus::calls("HidD_GetSerialNumberString").at(0).args.at(2), "4092");
    EXPECT_EQ(simbus::calls("CM_Get_DevNode_Registry_PropertyA").at(0).args.at(1), "0x24");

    const auto opens = simbus::calls("CreateFileA");
    ASSERT_EQ(opens.size(), 3u);
    const std::string security = "sa{nLength=24,sd=null,inherit=1}";
    EXPECT_THAT(opens[0].args, ElementsAre("mouse", "0xC0000000", "0x3", security, "3", "0x0", "null"));
    EXPECT_THAT(opens[1].args, ElementsAre("board", "0xC0000000", "0x3", security, "3", "0x0", "null"));
    EXPECT_THAT(opens[2].args,
                ElementsAre("board", "0xC0000000", "0x3", security, "3", "0x40000000", "null"));
    EXPECT_EQ(simbus::calls("HidD_GetAttributes").at(0).args.at(1), "Size=12");
    EXPECT_THAT(simbus::calls("CreateEventA").at(0).args, ElementsAre(security, "1", "1", "\"\""));

    EXPECT_EQ(simbus::calls("CloseHandle").at(0).args.at(0), opens[0].result);
    EXPECT_EQ(simbus::handleName(HIDmodule::HIDHandle), opens[1].result);
    EXPECT_EQ(simbus::handleName(HIDmodule::ReadHandle), opens[2].result);
    EXPECT_EQ(HIDmodule::devicePath, "board");
    EXPECT_EQ(HIDmodule::hidCaps.InputReportByteLength, 9);
    EXPECT_EQ(HIDmodule::hidCaps.OutputReportByteLength, 9);
    EXPECT_EQ(HIDmodule::readOverlapped.hEvent, HIDmodule::readEvent);
    EXPECT_EQ(simbus::outstandingPreparsedData(), 0);
    EXPECT_EQ(simbus::openDeviceHandles(), 2);
}

struct SearchCase {
    const char* name;
    std::vector<simbus::InterfaceSettings> bus;
    bool found;
    std::vector<std::string> opened;  // paths tried, in order
    const char* boardPath;            // where the handles stand after a find
};

TEST_F(HIDmoduleTest, SearchOverOddBuses) {
    auto boardAt = [](std::string path) {
        auto config = silentBoard();
        config.path = std::move(path);
        return config;
    };
    auto locked = [&](std::string path) {
        auto config = boardAt(std::move(path));
        config.canOpen = false;
        return config;
    };
    auto hidden = [&](std::string path) {
        auto config = boardAt(std::move(path));
        config.attributesReadable = false;
        return config;
    };
    const SearchCase cases[] = {
        {"no interface", {}, false, {}, nullptr},
        {"none is the board",
         {otherDevice("a"), otherDevice("b"), otherDevice("c")},
         false,
         {"a", "b", "c"},
         nullptr},
        {"board at index 2, later ones untouched",
         {otherDevice("a"), otherDevice("b"), boardAt("k"), otherDevice("d")},
         true,
         {"a", "b", "k", "k"},
         "k"},
        {"vendor right, product 33", {otherDevice("x", 1121, 33)}, false, {"x"}, nullptr},
        {"product right, other vendor", {otherDevice("x", 1122, 32)}, false, {"x"}, nullptr},
        {"two boards: the lower index",
         {boardAt("first"), boardAt("second")},
         true,
         {"first", "first"},
         "first"},
        // A board that cannot be opened is asked who it is on a handle with
        // no access.
        {"an unopenable interface ahead",
         {locked("locked"), boardAt("b")},
         true,
         {"locked", "locked", "b", "b"},
         "b"},
        {"attributes unreadable ahead", {hidden("hidden"), boardAt("b")}, true, {"hidden", "b", "b"}, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::freshRun();
        for (const auto& config : c.bus) simbus::plug(config);

        for (int search = 0; search < 2; ++search) {  // the same on a later search
            simbus::clearLog();
            EXPECT_EQ(HIDmodule::locateDevice(), c.found);
            EXPECT_EQ(HIDmodule::deviceDetected, c.found);
            EXPECT_THAT(openedPaths(), ElementsAreArray(c.opened));
            EXPECT_EQ(simbus::openDeviceHandles(), c.found ? 2 : 0);
            EXPECT_EQ(simbus::calls("SetupDiDestroyDeviceInfoList").size(), 1u);
            if (c.found) {
                EXPECT_EQ(HIDmodule::devicePath, c.boardPath);
            }
        }
        EXPECT_EQ(simbus::invalidCloses(), 0);
    }
}

TEST_F(HIDmoduleTest, SearchWhileOpenReplacesThePairAndKeepsTheEvent) {
    simbus::plug(simbus::boardInterface(board, "board"));
    ASSERT_TRUE(HIDmodule::locateDevice());
    const HANDLE oldWrite = HIDmodule::HIDHandle;
    const HANDLE oldRead = HIDmodule::ReadHandle;
    const HANDLE event = HIDmodule::readEvent;
    simbus::clearLog();

    ASSERT_TRUE(HIDmodule::locateDevice());

    EXPECT_NE(HIDmodule::HIDHandle, oldWrite);
    EXPECT_NE(HIDmodule::ReadHandle, oldRead);
    EXPECT_EQ(HIDmodule::readEvent, event);
    EXPECT_TRUE(simbus::calls("CreateEventA").empty());
    EXPECT_EQ(simbus::calls("HidP_GetCaps").size(), 1u);
    // The old pair is closed only once the new one is open.
    const auto closes = simbus::calls("CloseHandle");
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].args[0], simbus::handleName(oldWrite));
    EXPECT_EQ(closes[1].args[0], simbus::handleName(oldRead));
    const auto names = functionNames(simbus::log());
    EXPECT_EQ(names.back(), "CloseHandle");
    EXPECT_EQ(simbus::openDeviceHandles(), 2);
}

TEST_F(HIDmoduleTest, ThousandsOfSearchesKeepOnePairOpen) {
    const auto id = simbus::plug(simbus::boardInterface(board, "board"));
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(HIDmodule::locateDevice());
    EXPECT_EQ(simbus::openDeviceHandles(), 2);
    EXPECT_EQ(simbus::openEvents(), 1);
    EXPECT_EQ(simbus::outstandingPreparsedData(), 0);

    simbus::unplug(id);
    EXPECT_FALSE(HIDmodule::locateDevice());
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    HIDmodule::closeHandles();  // as the window's unload does
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
}

TEST_F(HIDmoduleTest, ClosingTheHandlesMarksTheBoardAsNotReady) {
    simbus::plug(simbus::boardInterface(board, "board"));
    ASSERT_TRUE(HIDmodule::locateDevice());

    HIDmodule::closeHandles();

    EXPECT_FALSE(HIDmodule::deviceDetected);
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    HIDmodule::closeHandles();  // a second close finds nothing open
    simbus::clearLog();
    HIDmodule::exchangeReports();  // and the next transfer searches first
    EXPECT_EQ(simbus::log().at(0).function, "HidD_GetHidGuid");
}

TEST_F(HIDmoduleTest, AMatchedBoardThatCannotBeUsedCountsAsNotFound) {
    struct Case {
        const char* name;
        void (*breakIt)(simbus::InterfaceSettings&);
        std::optional<simbus::Function> failingCall;
    };
    const Case cases[] = {
        {"preparsed data unreadable", [](simbus::InterfaceSettings& s) { s.preparsedReadable = false; },
         std::nullopt},
        {"capabilities unreadable", [](simbus::InterfaceSettings& s) { s.capsReadable = false; },
         std::nullopt},
        {"input report length 0", [](simbus::InterfaceSettings& s) { s.inputReportLength = 0; },
         std::nullopt},
        {"output report length 0", [](simbus::InterfaceSettings& s) { s.outputReportLength = 0; },
         std::nullopt},
        {"the read handle cannot be opened", [](simbus::InterfaceSettings&) {},
         simbus::Function::CreateFileA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::freshRun();
        auto config = silentBoard();
        c.breakIt(config);
        simbus::plug(config);
        if (c.failingCall) simbus::failCall(*c.failingCall, 2);

        EXPECT_FALSE(HIDmodule::locateDevice());
        EXPECT_FALSE(HIDmodule::deviceDetected);
        EXPECT_EQ(simbus::openDeviceHandles(), 0);
        EXPECT_EQ(simbus::outstandingPreparsedData(), 0);
        EXPECT_EQ(simbus::invalidCloses(), 0);
    }
}

TEST_F(HIDmoduleTest, TheSearchKeepsWhyTheBoardItFoundCannotBeUsed) {
    using Failure = HIDmodule::BoardFailure;
    auto refusing = [](std::string path, DWORD error) {
        auto config = silentBoard();
        config.path = std::move(path);
        config.canOpen = false;
        config.openError = error;
        return config;
    };
    auto lengths = [](USHORT in, USHORT out) {
        auto config = silentBoard();
        config.inputReportLength = in;
        config.outputReportLength = out;
        return config;
    };
    auto with = [](void (*change)(simbus::InterfaceSettings&)) {
        auto config = silentBoard();
        change(config);
        return config;
    };
    auto heldBy = [&](std::vector<simbus::Holder> holders) {
        auto config = refusing("board", ERROR_SHARING_VIOLATION);
        config.openBy = std::move(holders);
        return config;
    };
    auto sharedWith = [](std::vector<simbus::Holder> holders) {
        auto config = silentBoard();
        config.openBy = std::move(holders);
        return config;
    };
    const DWORD self = GetCurrentProcessId();
    auto lockedMouse = otherDevice("mouse");
    lockedMouse.canOpen = false;
    struct Case {
        const char* name;
        std::vector<simbus::InterfaceSettings> bus;
        std::optional<simbus::Function> failing;  // its second call fails with `error`
        DWORD error;
        std::optional<Failure> kept;
        bool found = false;
    };
    const Case cases[] = {
        {"no interface", {}, {}, 0, std::nullopt},
        {"a usable board", {silentBoard()}, {}, 0, std::nullopt, true},
        {"access denied",
         {refusing("board", ERROR_ACCESS_DENIED)},
         {},
         0,
         Failure{"CreateFileA", ERROR_ACCESS_DENIED, "board"}},
        {"held by another program",
         {refusing("board", ERROR_SHARING_VIOLATION)},
         {},
         0,
         Failure{"CreateFileA", ERROR_SHARING_VIOLATION, "board"}},
        {"held by a program the system names",
         {heldBy({{4242, "python3"}})},
         {},
         0,
         Failure{"CreateFileA", ERROR_SHARING_VIOLATION, "board", {{4242, "python3"}}}},
        {"held by two, each named once, this program's own process left out, a control character not kept",
         {heldBy({{4242, "python3"}, {self, "velmora"}, {77, "bad\nname"}, {4242, "python3"}})},
         {},
         0,
         Failure{
             "CreateFileA", ERROR_SHARING_VIOLATION, "board", {{4242, "python3"}, {77, "bad\uFFFDname"}}}},
        {"held, and the system cannot list who has it open",
         {heldBy({{4242, "python3"}})},
         simbus::Function::RmGetList,
         ERROR_ACCESS_DENIED,
         Failure{"CreateFileA", ERROR_SHARING_VIOLATION, "board"}},
        {"refused for the read handle as held: its holder named",
         {sharedWith({{4242, "python3"}})},
         simbus::Function::CreateFileA,
         ERROR_SHARING_VIOLATION,
         Failure{"CreateFileA", ERROR_SHARING_VIOLATION, "board", {{4242, "python3"}}}},
        {"access denied: nobody asked who has it open",
         {[] {
             auto config = silentBoard();
             config.canOpen = false;
             config.openBy = {{4242, "python3"}};
             return config;
         }()},
         {},
         0,
         Failure{"CreateFileA", ERROR_ACCESS_DENIED, "board"}},
        {"gone before the read handle opened",
         {silentBoard()},
         simbus::Function::CreateFileA,
         ERROR_FILE_NOT_FOUND,
         Failure{"CreateFileA", ERROR_FILE_NOT_FOUND, "board"}},
        {"preparsed data unreadable",
         {with([](simbus::InterfaceSettings& s) { s.preparsedReadable = false; })},
         {},
         0,
         Failure{"HidD_GetPreparsedData", ERROR_GEN_FAILURE, "board"}},
        {"capabilities unreadable",
         {with([](simbus::InterfaceSettings& s) { s.capsReadable = false; })},
         {},
         0,
         Failure{"HidP_GetCaps", 0, "board"}},
        {"no input report length", {lengths(0, 9)}, {}, 0, Failure{"HidP_GetCaps", 0, "board"}},
        {"no output report length", {lengths(9, 0)}, {}, 0, Failure{"HidP_GetCaps", 0, "board"}},
        {"another device that cannot be opened", {lockedMouse}, {}, 0, std::nullopt},
        {"a refused board ahead of a usable one",
         {refusing("first", ERROR_ACCESS_DENIED), silentBoard()},
         {},
         0,
         std::nullopt,
         true},
        {"two refused boards: the later one's reason",
         {refusing("first", ERROR_ACCESS_DENIED), refusing("second", ERROR_SHARING_VIOLATION)},
         {},
         0,
         Failure{"CreateFileA", ERROR_SHARING_VIOLATION, "second"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::freshRun();
        for (const auto& config : c.bus) simbus::plug(config);
        if (c.failing) simbus::failCall(*c.failing, 2, c.error);

        EXPECT_EQ(HIDmodule::locateDevice(), c.found);
        EXPECT_EQ(HIDmodule::boardFailure, c.kept);
        EXPECT_EQ(simbus::openDeviceHandles(), HIDmodule::deviceDetected ? 2 : 0);
        EXPECT_EQ(simbus::outstandingPreparsedData(), 0);
    }
}

TEST_F(HIDmoduleTest, TheReasonGoesOnceTheBoardCanBeOpened) {
    auto refused = silentBoard();
    refused.canOpen = false;
    const auto id = simbus::plug(refused);
    ASSERT_FALSE(HIDmodule::locateDevice());
    ASSERT_TRUE(HIDmodule::boardFailure.has_value());

    // The user fixes it and plugs the board in again.
    simbus::unplug(id);
    simbus::plug(silentBoard());
    EXPECT_TRUE(HIDmodule::locateDevice());
    EXPECT_FALSE(HIDmodule::boardFailure.has_value());
}

// VELMORA_TRACE in the environment, for one test.
class TraceSetting {
public:
    explicit TraceSetting(const char* value) { set(value); }
    ~TraceSetting() { set(nullptr); }
    TraceSetting(const TraceSetting&) = delete;
    TraceSetting& operator=(const TraceSetting&) = delete;

private:
    static void set(const char* value) {
#if defined(_WIN32)
        _putenv_s("VELMORA_TRACE", value != nullptr ? value : "");
#else
        if (value != nullptr) {
            setenv("VELMORA_TRACE", value, 1);
        } else {
            unsetenv("VELMORA_TRACE");
        }
#endif
    }
};

// A search over a refused board and a silent board, and an exchange that gets
// no answer; what it wrote to standard error, by line.
std::vector<std::string> tracedLines() {
    support::freshRun();
    auto refused = otherDevice("refused", HIDmodule::boardVendorID, HIDmodule::boardProductID);
    refused.canOpen = false;
    simbus::plug(refused);
    simbus::plug(silentBoard());
    ::testing::internal::CaptureStderr();
    HIDmodule::exchangeReports();
    const std::string text = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST_F(HIDmoduleTest, TheTraceWritesEveryFailingCallOnALineWithItsError) {
    {
        TraceSetting trace("1");
        EXPECT_THAT(tracedLines(),
                    ElementsAre("velmora: CreateFileA(refused) failed: error 5 (" +
                                    HIDmodule::errorText(ERROR_ACCESS_DENIED) + ")",
                                "velmora: WaitForSingleObject(board) failed: no answer within 6000 ms"));
    }
    for (const char* off : {static_cast<const char*>(nullptr), "0", ""}) {
        SCOPED_TRACE(off != nullptr ? off : "unset");
        TraceSetting trace(off);
        EXPECT_THAT(tracedLines(), ::testing::IsEmpty());
    }
}

TEST_F(HIDmoduleTest, OutputReportIsTheReportIdThenCommandBytes) {
    struct Case {
        USHORT length;
        const char* written;
    };
    const Case cases[] = {
        {1, "00"},
        {9, "00 11 22 33 44 55 66 77 88"},
        {12, "00 11 22 33 44 55 66 77 88 00 00 00"},
        {40,
         "00 11 22 33 44 55 66 77 88 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 "
         "00 00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        support::freshRun();
        auto config = answeringBoard({1, 2, 3, 4, 5, 6, 7, 8});
        config.outputReportLength = c.length;
        simbus::plug(config);
        for (std::size_t k = 0; k < 8; ++k) commandBytes[k] = static_cast<std::uint8_t>(0x11 * (k + 1));

        HIDmodule::exchangeReports();

        const auto writes = simbus::calls("WriteFile");
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].args.at(0), simbus::handleName(HIDmodule::HIDHandle));
        EXPECT_EQ(writes[0].args.at(1), c.written);
        EXPECT_EQ(writes[0].args.at(2), std::to_string(c.length));
        EXPECT_EQ(writes[0].args.at(4), "null");
    }
}

// Looking at the queue costs system calls on every exchange that does it, so
// it is done only where a report can be waiting that answers no command of
// this exchange: on handles a search has just opened (a flush), and while a
// command's answer is owed (each waiting report taken, to tell whether the
// owed one was there). Everywhere else an exchange is the write, the wait and
// the read.
TEST_F(HIDmoduleTest, TheQueueIsLookedAtOnlyWhereAReportCanWaitThatAnswersNoCommandOfTheExchange) {
    using std::chrono::milliseconds;
    std::optional<milliseconds> nextLatency;  // the next answer's, once
    auto config = answeringBoard({1, 2, 3, 4, 5, 6, 7, 8}, milliseconds(3));
    config.responder = [&nextLatency](std::span<const std::uint8_t>) {
        const milliseconds latency = nextLatency.value_or(milliseconds(3));
        nextLatency.reset();
        return std::optional<simbus::Answer>(simbus::Answer{{1, 2, 3, 4, 5, 6, 7, 8}, latency});
    };
    simbus::InterfaceId id = simbus::plug(config);
    const auto exchange = [] { HIDmodule::exchangeReports(); };
    const auto timeOutThenSearch = [&](milliseconds late) {
        return [&, late] {
            nextLatency = late;
            HIDmodule::exchangeReports();
            ASSERT_FALSE(HIDmodule::deviceDetected);
            ASSERT_TRUE(HIDmodule::locateDevice());
            simbus::advance(milliseconds(2000));
            simbus::clearLog();
            HIDmodule::exchangeReports();
        };
    };
    const std::vector<std::string> none;
    const std::vector<std::string> flush{"HidD_FlushQueue"};
    const std::vector<std::string> takenOne{"ReadFile", "WaitForSingleObject", "GetOverlappedResult",
                                            "ResetEvent"};
    const std::vector<std::string> foundNone{"ReadFile", "WaitForSingleObject", "CancelIo",
                                             "GetOverlappedResult", "ResetEvent"};
    auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Step {
        const char* name;
        std::function<void()> exchange;
        std::vector<std::string> before;  // the calls before the write
    };
    const Step steps[] = {
        {"the first exchange on the handles a search opened", exchange, flush},
        {"the next one, after a read that delivered", exchange, none},
        {"and the next", exchange, none},
        {"the first after a search that replaced the handles",
         [] {
             HIDmodule::locateDevice();
             simbus::clearLog();
             HIDmodule::exchangeReports();
         },
         flush},
        {"an answer owed, and waiting on the fresh handles: taken", timeOutThenSearch(milliseconds(7000)),
         concat(takenOne, foundNone)},
        {"once it is taken, the write, the wait and the read again", exchange, none},
        {"an answer owed that has not come: looked for", timeOutThenSearch(milliseconds(60'000)), foundNone},
        {"given up by the read that followed, and still looked for", exchange, foundNone},
        {"the board unplugged and plugged in: nothing owed, the fresh handles flushed",
         [&] {
             simbus::unplug(id);
             HIDmodule::locateDevice();
             id = simbus::plug(config);
             HIDmodule::locateDevice();
             simbus::clearLog();
             HIDmodule::exchangeReports();
         },
         flush},
        {"and then the write, the wait and the read", exchange, none},
    };
    ASSERT_TRUE(HIDmodule::locateDevice());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        simbus::clearLog();
        step.exchange();
        auto names = functionNames(simbus::log());
        const auto write = std::find(names.begin(), names.end(), "WriteFile");
        ASSERT_NE(write, names.end());
        EXPECT_EQ(std::vector<std::string>(names.begin(), write), step.before);
        EXPECT_EQ(simbus::calls("WriteFile").size(), 1u);
    }
}

// Whoever waits for the answer hears once that it is slow, and the wait goes
// on to the same time-out in all.
TEST_F(HIDmoduleTest, ASlowAnswerIsToldOnceAndTheWaitGoesOnToTheTimeOut) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        simbus::InterfaceSettings board;
        int told;
        std::vector<std::string> waits;  // the time each wait was given
        milliseconds took;
        bool delivered;
    };
    const Case cases[] = {
        {"answered at once",
         answeringBoard({1, 2, 3, 4, 5, 6, 7, 8}, milliseconds(3)),
         0,
         {"50"},
         milliseconds(3),
         true},
        {"answered after 2 s",
         answeringBoard({1, 2, 3, 4, 5, 6, 7, 8}, milliseconds(2000)),
         1,
         {"50", "5950"},
         milliseconds(2000),
         true},
        {"never answered", silentBoard(), 1, {"50", "5950"}, milliseconds(6000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::freshRun();
        simbus::plug(c.board);
        ASSERT_TRUE(HIDmodule::locateDevice());
        int told = 0;
        HIDmodule::slowAnswer = {[](void* count) { ++*static_cast<int*>(count); }, &told};
        simbus::clearLog();
        const auto start = simbus::now();

        EXPECT_EQ(HIDmodule::exchangeReports(), c.delivered);

        HIDmodule::slowAnswer = {};
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(simbus::now() - start, c.took);
        std::vector<std::string> waits;
        for (const auto& call : simbus::calls("WaitForSingleObject")) waits.push_back(call.args.at(1));
        EXPECT_EQ(waits, c.waits);
    }
}

TEST_F(HIDmoduleTest, AnAnswerThatComesInTimeIsKept) {
    simbus::plug(answeringBoard({14, 37, 255, 255, 255, 255, 255, 255}, std::chrono::milliseconds(5999)));
    ASSERT_TRUE(HIDmodule::locateDevice());
    simbus::clearLog();

    EXPECT_TRUE(HIDmodule::exchangeReports());

    EXPECT_THAT(functionNames(simbus::log()),
                ElementsAre("HidD_FlushQueue", "WriteFile", "ReadFile", "WaitForSingleObject",
                            "GetOverlappedResult", "ResetEvent"));
    const std::string readHandle = simbus::handleName(HIDmodule::ReadHandle);
    EXPECT_EQ(simbus::calls("HidD_FlushQueue").at(0).args.at(0), readHandle);
    // Asked without waiting, once the wait has seen the read over.
    EXPECT_THAT(
        simbus::calls("GetOverlappedResult").at(0).args,
        ElementsAre(readHandle, "ov{event=" + simbus::handleName(HIDmodule::readEvent) + "}", "out", "0"));
    ASSERT_TRUE(HIDmodule::inputReport.has_value());
    EXPECT_THAT(*HIDmodule::inputReport, ElementsAre(0, 14, 37, 255, 255, 255, 255, 255, 255));
    EXPECT_TRUE(HIDmodule::deviceDetected);
    EXPECT_EQ(simbus::openDeviceHandles(), 2);
    const auto reads = simbus::calls("ReadFile");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args.at(0), simbus::handleName(HIDmodule::ReadHandle));
    EXPECT_EQ(reads[0].args.at(2), "9");
    EXPECT_EQ(reads[0].args.at(4), "ov{event=" + simbus::handleName(HIDmodule::readEvent) + "}");
    EXPECT_EQ(simbus::calls("WaitForSingleObject").at(0).args.at(1), "6000");
    EXPECT_EQ(WaitForSingleObject(HIDmodule::readEvent, 0), WAIT_TIMEOUT) << "event left signalled";
}

TEST_F(HIDmoduleTest, NoAnswerInTimeGivesZerosAndClosesBothHandles) {
    struct Case {
        const char* name;
        simbus::InterfaceSettings board;
    };
    const Case cases[] = {
        {"silent board", silentBoard()},
        {"answer after the time-out",
         answeringBoard({9, 9, 9, 9, 9, 9, 9, 9}, std::chrono::milliseconds(6001))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::freshRun();
        simbus::plug(c.board);
        ASSERT_TRUE(HIDmodule::locateDevice());
        const std::string write = simbus::handleName(HIDmodule::HIDHandle);
        const std::string read = simbus::handleName(HIDmodule::ReadHandle);
        const auto start = simbus::now();
        simbus::clearLog();

        HIDmodule::exchangeReports();

        EXPECT_EQ(simbus::now() - start, std::chrono::milliseconds(6000));
        EXPECT_THAT(*HIDmodule::inputReport, ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0));
        EXPECT_FALSE(HIDmodule::deviceDetected);
        EXPECT_THAT(functionNames(simbus::log()),
                    ElementsAre("HidD_FlushQueue", "WriteFile", "ReadFile", "WaitForSingleObject", "CancelIo",
                                "CloseHandle", "CloseHandle", "ResetEvent"));
        EXPECT_EQ(simbus::calls("CancelIo").at(0).args.at(0), read);
        EXPECT_EQ(simbus::calls("CloseHandle").at(0).args.at(0), write);
        EXPECT_EQ(simbus::calls("CloseHandle").at(1).args.at(0), read);
        EXPECT_EQ(simbus::openDeviceHandles(), 0);

        // Whatever arrives later never lands in the report.
        simbus::advance(std::chrono::seconds(10));
        EXPECT_THAT(*HIDmodule::inputReport, ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0));
        EXPECT_EQ(WaitForSingleObject(HIDmodule::readEvent, 0), WAIT_TIMEOUT);

        // The next exchange starts with a search.
        simbus::clearLog();
        HIDmodule::exchangeReports();
        EXPECT_EQ(simbus::log().at(0).function, "HidD_GetHidGuid");
        HIDmodule::closeHandles();
        EXPECT_EQ(simbus::invalidCloses(), 0);
    }
}

TEST_F(HIDmoduleTest, AFailedWaitCancelsTheReadAndLeavesTheHandlesForTheNextSearch) {
    simbus::plug(answeringBoard({1, 2, 3, 4, 5, 6, 7, 8}, std::chrono::milliseconds(3)));
    ASSERT_TRUE(HIDmodule::locateDevice());
    simbus::failCall(simbus::Function::WaitForSingleObject);
    simbus::clearLog();

    EXPECT_FALSE(HIDmodule::exchangeReports());

    EXPECT_FALSE(HIDmodule::deviceDetected);
    EXPECT_THAT(functionNames(simbus::log()),
                ElementsAre("HidD_FlushQueue", "WriteFile", "ReadFile", "WaitForSingleObject", "CancelIo",
                            "GetOverlappedResult", "ResetEvent"));
    EXPECT_EQ(simbus::calls("GetOverlappedResult").at(0).args.at(3), "1") << "waits until the cancel is over";
    EXPECT_EQ(simbus::openDeviceHandles(), 2);
    simbus::advance(std::chrono::milliseconds(10));
    EXPECT_THAT(*HIDmodule::inputReport, ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0)) << "a cancelled read landed";
    EXPECT_EQ(WaitForSingleObject(HIDmodule::readEvent, 0), WAIT_TIMEOUT);

    // The next exchange searches again and replaces the pair.
    HIDmodule::exchangeReports();
    EXPECT_TRUE(HIDmodule::deviceDetected);
    EXPECT_EQ(simbus::openDeviceHandles(), 2);
    EXPECT_THAT(*HIDmodule::inputReport, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8));
}

TEST_F(HIDmoduleTest, AReadThatCannotStartIsNotWaitedForAndClosesBothHandles) {
    const auto id = simbus::plug(simbus::boardInterface(board, "board"));
    ASSERT_TRUE(HIDmodule::locateDevice());
    simbus::onWrite([id](simbus::InterfaceId written) {
        if (written == id) simbus::unplug(id);
    });
    const auto start = simbus::now();
    simbus::clearLog();

    EXPECT_FALSE(HIDmodule::exchangeReports());

    EXPECT_EQ(simbus::now() - start, std::chrono::milliseconds(0));
    EXPECT_THAT(functionNames(simbus::log()), ElementsAre("HidD_FlushQueue", "WriteFile", "ReadFile",
                                                          "CloseHandle", "CloseHandle", "ResetEvent"));
    EXPECT_FALSE(HIDmodule::deviceDetected);
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    simbus::onWrite(nullptr);

    // Absent board: the search runs, nothing is written, the report stays.
    simbus::clearLog();
    HIDmodule::exchangeReports();
    EXPECT_TRUE(simbus::calls("WriteFile").empty());
    EXPECT_EQ(simbus::calls("HidD_GetHidGuid").size(), 1u);
    EXPECT_THAT(*HIDmodule::inputReport, ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST_F(HIDmoduleTest, ExchangeWithoutABoardNeverCreatesTheReport) {
    simbus::plug(otherDevice("mouse"));
    HIDmodule::exchangeReports();
    EXPECT_FALSE(HIDmodule::inputReport.has_value());
    EXPECT_TRUE(simbus::calls("WriteFile").empty());
    EXPECT_TRUE(simbus::calls("ReadFile").empty());
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
}

TEST_F(HIDmoduleTest, VirtualBoardAnswersThroughTheTransport) {
    simbus::plug(simbus::boardInterface(board, "board"));
    commandBytes = {};
    commandBytes[0] = 3;  // write RAM byte 0x0102 = 99
    commandBytes[1] = 1;
    commandBytes[2] = 2;
    commandBytes[3] = 99;
    HIDmodule::exchangeReports();
    EXPECT_EQ(board.ram()[0x0102], 99);
    ASSERT_TRUE(HIDmodule::inputReport.has_value());
    EXPECT_EQ((*HIDmodule::inputReport)[1], 3);
    EXPECT_EQ((*HIDmodule::inputReport)[2], 0);
    EXPECT_EQ((*HIDmodule::inputReport)[5], 99);
}

}  // namespace
