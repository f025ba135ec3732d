// The transport on the real Windows API, and what the system's calls do
// there beyond the platform's contract (tests/platform, which runs in this
// program on a named pipe and on the HID interfaces the system lists). CI
// runs this under Wine, where no board is plugged in but the system presents
// other HID interfaces (Wine's virtual keyboard and mouse), so the search
// opens, inspects and closes real interfaces.
#include "hid/HIDmodule.h"
#include "platform/PlatformContract.h"
#include "support/OpenHandles.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

DWORD error(long code) { return static_cast<DWORD>(code); }

using support::openHandleCount;

// The device paths of the HID interfaces present now, read as the search
// reads them.
std::vector<std::string> presentHidPaths() {
    const HDEVINFO set = platform::snapshot();
    std::vector<std::string> paths = platform::pathsOf(set);
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

bool boardIsPresent() {
    for (const std::string& path : presentHidPaths()) {
        const HANDLE h = platform::openAsTheSearch(path, 0);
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

// --- The system calls beyond the platform's contract (tests/platform) ----------------

// The search asks for inheritable handles; the other backends ignore that.
TEST(WindowsSystemCalls, HandlesOpenedAsTheSearchOpensThemAreInheritable) {
    const std::vector<std::string> paths = presentHidPaths();
    if (paths.empty()) GTEST_SKIP() << "no HID interface present";
    const std::string& path = paths.front();
    for (const DWORD flags : {DWORD{0}, DWORD{FILE_FLAG_OVERLAPPED}}) {
        const HANDLE h = platform::openAsTheSearch(path, flags);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path << " error " << GetLastError();
        DWORD handleFlags = 0;
        EXPECT_TRUE(GetHandleInformation(h, &handleFlags));
        EXPECT_TRUE(handleFlags & HANDLE_FLAG_INHERIT) << "flags " << flags;
        EXPECT_TRUE(CloseHandle(h));
    }
}

// The contract's missing path is a pipe's; this one has the shape of the
// interface paths the search opens.
TEST(WindowsSystemCalls, AMissingDevicePathCannotBeOpened) {
    EXPECT_EQ(platform::openAsTheSearch("\\\\?\\hid#vid_0461&pid_0020#nowhere", 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), error(ERROR_FILE_NOT_FOUND));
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
