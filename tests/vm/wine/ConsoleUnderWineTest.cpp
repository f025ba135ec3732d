// The whole console, headless, cross-built for Windows and run under Wine in
// the VM, working velmora-board (on uhid) or velmora-gadget (on USB), whichever
// the VM's script started, through the real Windows API and Wine's HID stack
// (winebus on hidraw): the search, every command, a board that stops
// answering, an unplug during a read and during searches, a replug, the
// WM_DEVICECHANGE of an unplug and a plug, and the handles the process holds
// throughout.

#include "BoardUnderWine.h"
#include "frmMain/frmMain.h"
#include "hid/HIDmodule.h"
#include "support/EveryCommand.h"
#include "support/OpenHandles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::openHandleCount;

constexpr window::Colour green{0, 150, 0};
constexpr window::Colour red{150, 0, 0};
const std::string noAnswer = " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER";

// The path of the present HID interface with the board's IDs, looked up as
// the search does.
std::optional<std::string> listedBoard() {
    GUID hid{};
    HidD_GetHidGuid(&hid);
    HDEVINFO set = SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    std::optional<std::string> found;
    for (DWORD i = 0; !found && SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &data); ++i) {
        char buffer[1024];
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof buffer, nullptr, nullptr)) continue;
        HANDLE h = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (HidD_GetAttributes(h, &attributes) && attributes.VendorID == HIDmodule::boardVendorID &&
            attributes.ProductID == HIDmodule::boardProductID)
            found = detail->DevicePath;
        CloseHandle(h);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

// Whether path is a board's as Wine lists it: "\\?\hid#vid_0461&pid_0020#..."
// on uhid, with "&mi_00" after the IDs (the USB interface's number) on USB.
bool isBoardPath(const std::string& path) {
    const std::string ids = "\\\\?\\hid#vid_0461&pid_0020";
    return path.starts_with(ids) && path.size() > ids.size() &&
           (path[ids.size()] == '#' || path[ids.size()] == '&');
}

// Waits up to 20 s for Wine to list the board, or to have dropped it.
bool waitUntilListed(bool listed) {
    const auto deadline = Clock::now() + 20s;
    while (listedBoard().has_value() != listed) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Each test begins with the board plugged in, answering and listed by Wine,
// the transport as at program start and the window loaded.
class ConsoleUnderWine : public ::testing::Test {
protected:
    static inline wineboard::BoardUnderWine board;
    std::unique_ptr<frmMain> form;

    void SetUp() override {
        ASSERT_TRUE(board.known())
            << "VELMORA_BOARD_SIGNALS and VELMORA_BOARD_LOG must name the board's files";
        HIDmodule::resetModuleState();
        // Put right what an earlier test may have left.
        if (board.lastOf("silent", "answering") == "silent") wakeBoard();
        if (board.lastOf("plugged", "unplugged") == "unplugged") replugBoard();
        ASSERT_TRUE(waitUntilListed(true)) << "Wine does not list the board";
        form = std::make_unique<frmMain>();
        form->processEvents = [] {};
        ui().load();
    }
    void TearDown() override {
        if (form && !ui().isUnloaded()) ui().unload();
        form.reset();
        HIDmodule::closeHandles();
        if (HIDmodule::readEvent != nullptr) CloseHandle(HIDmodule::readEvent);
        HIDmodule::resetModuleState();
    }

    window::WindowModel& ui() { return form->model(); }
    const std::string& readData() { return ui()["lblReadData"].caption(); }
    void tick() { ui().tick("timerCheckConnection"); }
    void expectConnected(bool connected, const std::string& when) {
        EXPECT_EQ(ui()["lblConnect"].caption(), connected ? "Connected" : "Disconnected") << when;
        EXPECT_EQ(ui()["lblConnect"].textColour(), connected ? green : red) << when;
    }
    static bool boardHandlesClosed() {
        return HIDmodule::HIDHandle == INVALID_HANDLE_VALUE && HIDmodule::ReadHandle == INVALID_HANDLE_VALUE;
    }
    // The handles the process holds with the board's pair open, measured
    // after a first search has let the system libraries set up their own.
    long handlesWithThePairOpen() {
        tick();
        expectConnected(true, "before the count");
        return openHandleCount();
    }
    std::chrono::milliseconds click(window::ControlName button) {
        const auto start = Clock::now();
        ui().click(button);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

    static void unplugBoard() {
        ASSERT_TRUE(board.signal("USR2"));
        ASSERT_TRUE(board.expect("unplugged"));
    }
    // Plugs the board in again once Wine has dropped it: a device that comes
    // back before that is not listed again.
    static void replugBoard() {
        ASSERT_TRUE(waitUntilListed(false)) << "Wine still lists the board";
        ASSERT_TRUE(board.signal("USR2"));
        ASSERT_TRUE(board.expect("plugged"));
        ASSERT_TRUE(waitUntilListed(true)) << "Wine does not list the board again";
    }
    static void silenceBoard() {
        ASSERT_TRUE(board.signal("USR1"));
        ASSERT_TRUE(board.expect("silent"));
    }
    static void wakeBoard() {
        ASSERT_TRUE(board.signal("USR1"));
        ASSERT_TRUE(board.expect("answering"));
    }
};

TEST_F(ConsoleUnderWine, TheSearchFindsTheBoardThroughWinesHidStackAndHoldsTwoHandles) {
    tick();
    expectConnected(true, "after the first tick");
    EXPECT_TRUE(isBoardPath(HIDmodule::devicePath)) << HIDmodule::devicePath;
    EXPECT_EQ(HIDmodule::hidCaps.InputReportByteLength, 9);
    EXPECT_EQ(HIDmodule::hidCaps.OutputReportByteLength, 9);
    const long open = openHandleCount();
    HIDmodule::closeHandles();
    EXPECT_EQ(openHandleCount(), open - 2) << "the search holds the board's two handles, nothing else";
}

TEST_F(ConsoleUnderWine, EveryCommandIsAnsweredAsTheSecondFirmwareModelAnswersIt) {
    unplugBoard();
    replugBoard();  // the firmware as after power-up, like the model's
    support::expectAnswersOfTheSecondModel(*form);
}

TEST_F(ConsoleUnderWine, ABoardThatStopsAnsweringTimesOutAndIsFoundAgain) {
    const long open = handlesWithThePairOpen();
    ui().click("cmdReadPort");
    ASSERT_TRUE(readData().ends_with(" CRC OK")) << readData();
    silenceBoard();

    const auto took = click("cmdReadPort");
    EXPECT_EQ(readData(), noAnswer);
    EXPECT_GE(took, 6000ms) << "the whole time-out";
    EXPECT_FALSE(HIDmodule::deviceDetected);
    EXPECT_TRUE(boardHandlesClosed());
    EXPECT_EQ(openHandleCount(), open - 2) << "a time-out closes both handles";

    wakeBoard();
    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().ends_with(" CRC OK")) << readData();
    EXPECT_TRUE(HIDmodule::deviceDetected);
    EXPECT_EQ(openHandleCount(), open);
}

// Wine completes the pending read with an error when the device goes: the
// exchange ends then, without an answer, and with both handles closed.
TEST_F(ConsoleUnderWine, AnUnplugDuringAPendingReadEndsTheExchangeAtOnceWithNoAnswer) {
    struct Case {
        const char* name;
        bool silent;        // the board answers nothing
        const char* count;  // else a series of this many readings 20 ms apart
    };
    const Case cases[] = {
        {"a board that answers nothing", true, "1"},
        {"a series answered after 2 s", false, "100"},
    };
    constexpr auto unplugAfter = 300ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long open = handlesWithThePairOpen();
        if (c.silent) silenceBoard();
        ui().type("txtReadADCnTimesMS", c.count);
        ui().type("txtReadADCnTimesMSValue", "20");
        std::thread unplug([unplugAfter] {
            std::this_thread::sleep_for(unplugAfter);
            board.signal("USR2");
        });
        const auto took = click("cmdReadADCnTimesMS");
        unplug.join();
        ASSERT_TRUE(board.expect("unplugged"));

        EXPECT_EQ(readData(), noAnswer);
        EXPECT_LT(took, unplugAfter + 3000ms) << "ended by the unplug, not by the time-out";
        EXPECT_FALSE(HIDmodule::deviceDetected);
        EXPECT_TRUE(boardHandlesClosed());
        EXPECT_EQ(openHandleCount(), open - 2) << "both handles closed";

        // The board is gone: the next command finds nothing and waits for nothing.
        EXPECT_LT(click("cmdReadPort"), 3000ms);
        EXPECT_FALSE(HIDmodule::deviceDetected) << "nothing to send to";
        tick();
        expectConnected(false, "unplugged");

        replugBoard();
        if (c.silent) wakeBoard();
        tick();
        expectConnected(true, "plugged in again");
        ui().click("cmdReadPort");
        EXPECT_TRUE(readData().starts_with(" 13, 0,") && readData().ends_with(" CRC OK")) << readData();
        EXPECT_EQ(openHandleCount(), open);
    }
}

// Searches back to back while the board goes: whichever step of a search
// the unplug meets, no search hangs or leaves a handle behind, and a replug
// is found again.
TEST_F(ConsoleUnderWine, AnUnplugDuringSearchesLeavesNothingOpenAndTheReplugIsFoundAgain) {
    const long open = handlesWithThePairOpen();
    ASSERT_TRUE(board.signal("USR2"));
    const auto deadline = Clock::now() + 20s;
    int searches = 0;
    do {
        tick();
        ++searches;
    } while (ui()["lblConnect"].caption() == "Connected" && Clock::now() < deadline);
    ASSERT_TRUE(board.expect("unplugged"));
    expectConnected(false, "after " + std::to_string(searches) + " searches");
    EXPECT_FALSE(HIDmodule::deviceDetected);
    EXPECT_TRUE(boardHandlesClosed());
    EXPECT_EQ(openHandleCount(), open - 2);

    ASSERT_TRUE(waitUntilListed(false));
    ASSERT_TRUE(board.signal("USR2"));
    const auto replugDeadline = Clock::now() + 20s;
    do {
        tick();
    } while (ui()["lblConnect"].caption() == "Disconnected" && Clock::now() < replugDeadline);
    ASSERT_TRUE(board.expect("plugged"));
    expectConnected(true, "plugged in again");
    EXPECT_TRUE(isBoardPath(HIDmodule::devicePath)) << HIDmodule::devicePath;
    EXPECT_EQ(openHandleCount(), open);
    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().ends_with(" CRC OK")) << readData();
}

// A message-only window standing in for the Win32 view's: it hands
// WM_DEVICECHANGE to the window's frmMain and serves what that posts, as the
// view does (the view itself needs a display, which the VM has none of).
class NotifiedWindow {
public:
    static constexpr UINT serve = WM_APP + 1;

    explicit NotifiedWindow(frmMain& form) : form_(form) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &NotifiedWindow::proc;
        windowClass.lpszClassName = L"VelmoraNotifiedWindow";
        RegisterClassW(&windowClass);
        window_ = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        form_.postDeviceChange = [this] { PostMessageW(window_, serve, 0, 0); };
        registered_ = form_.watchDeviceChanges(window_);
    }
    ~NotifiedWindow() {
        form_.postDeviceChange = nullptr;
        DestroyWindow(window_);
    }
    NotifiedWindow(const NotifiedWindow&) = delete;
    NotifiedWindow& operator=(const NotifiedWindow&) = delete;

    bool registered() const { return registered_; }
    // Runs the window's messages until `done` holds, at most `timeout`.
    template <class Done>
    bool runUntil(Done done, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            for (MSG message{}; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&message);
        }
        return true;
    }
    std::vector<WPARAM> heard;  // the event types of WM_DEVICECHANGE, as they came

private:
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<NotifiedWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr && message == WM_DEVICECHANGE) {
            self->heard.push_back(wParam);
            if ((wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) && lParam != 0 &&
                reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam)->dbch_devicetype ==
                    DBT_DEVTYP_DEVICEINTERFACE)
                self->form_.Form_DeviceChange();
            return TRUE;
        }
        if (self != nullptr && message == serve) {
            self->form_.serveDeviceChange();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    frmMain& form_;
    HWND window_ = nullptr;
    bool registered_ = false;
};

TEST_F(ConsoleUnderWine, WmDeviceChangeOfTheUnplugAndThePlugShowsWithoutATick) {
    NotifiedWindow window(*form);
    ASSERT_TRUE(window.registered()) << "RegisterDeviceNotificationA failed: " << GetLastError();
    const auto status = [this] { return ui()["lblConnect"].caption(); };

    // How long Wine took is printed, not checked.
    const auto since = [](Clock::time_point from) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
    };
    unplugBoard();
    auto from = Clock::now();
    EXPECT_TRUE(window.runUntil([&] { return status() == "Disconnected"; }, 20s))
        << "no WM_DEVICECHANGE of the removal (" << window.heard.size() << " messages)";
    std::printf("\"Disconnected\" %lld ms after the board was unplugged\n", since(from));
    ASSERT_TRUE(waitUntilListed(false));
    ASSERT_TRUE(board.signal("USR2"));
    ASSERT_TRUE(board.expect("plugged"));
    from = Clock::now();
    EXPECT_TRUE(window.runUntil([&] { return status() == "Connected"; }, 20s))
        << "no WM_DEVICECHANGE of the arrival (" << window.heard.size() << " messages)";
    std::printf("\"Connected\" %lld ms after the board was plugged in\n", since(from));
    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().ends_with(" CRC OK")) << readData();
    for (const WPARAM type : window.heard)
        std::printf("WM_DEVICECHANGE 0x%04X\n", static_cast<unsigned>(type));
}

TEST_F(ConsoleUnderWine, MonitorTicksKeepOnePairOpenAndUnloadClosesIt) {
    const long open = handlesWithThePairOpen();
    for (int i = 0; i < 20; ++i) {
        tick();
        ASSERT_EQ(ui()["lblConnect"].caption(), "Connected") << "tick " << i;
    }
    EXPECT_EQ(openHandleCount(), open);
    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().ends_with(" CRC OK")) << readData();

    ui().unload();
    EXPECT_TRUE(boardHandlesClosed());
    EXPECT_EQ(openHandleCount(), open - 2);
}

}  // namespace
