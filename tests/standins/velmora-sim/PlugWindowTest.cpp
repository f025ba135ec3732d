// velmora-sim.exe's plug window beside the console, through its real check
// box and the messages Windows sends it.
#include "velmora-sim/PlugWindow.h"
#include "velmora-sim/Win32Simulator.h"
#include "view/win32/Win32ConsoleFixture.h"

#include <chrono>
#include <iterator>
#include <sstream>

namespace {

TEST_F(Win32ConsoleTest, ThePlugWindowsCheckBoxPullsTheBoardOutAndPlugsItInAgain) {
    simbus::unplug(*plugged);  // the plug window plugs the board in itself
    PlugWindow plug(*board, main());
    plug.set(true);
    ShowWindow(plug.window(), SW_SHOWNOACTIVATE);
    const HWND box = plug.plugSwitch();
    const auto monitorSees = [this] {
        const auto timer = window::win32::controlId(window::ControlName("timerCheckConnection").index);
        SendMessageW(main(), WM_TIMER, timer, 0);
        return textOf("lblConnect");
    };
    ASSERT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    ASSERT_EQ(monitorSees(), "Connected");

    struct Step {
        LRESULT checked;
        std::size_t interfaces;
        const char* monitor;
    };
    for (const Step& step : {Step{BST_UNCHECKED, 0, "Disconnected"}, Step{BST_CHECKED, 1, "Connected"},
                             Step{BST_UNCHECKED, 0, "Disconnected"}}) {
        SendMessageW(box, BM_CLICK, 0, 0);
        EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), step.checked);
        EXPECT_EQ(simbus::pluggedInterfaces().size(), step.interfaces);
        EXPECT_EQ(monitorSees(), step.monitor);
    }

    // Closing it only hides it.
    SendMessageW(plug.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(plug.window()));
    EXPECT_FALSE(IsWindowVisible(plug.window()));
    EXPECT_TRUE(IsWindowVisible(main()));
}

TEST_F(Win32ConsoleTest, ThePlugWindowsCheckBoxIsSeenAtOnceThroughWmDeviceChange) {
    simbus::unplug(*plugged);
    pump();
    PlugWindow plug(*board, main());
    const HWND box = plug.plugSwitch();
    // Each notification served lists the boards the status offers, then
    // searches: two snapshots of the HID class.
    const auto searches = [] {
        const std::size_t snapshots = simbus::calls("SetupDiGetClassDevsA").size();
        EXPECT_EQ(snapshots % 2, 0u);
        return snapshots / 2;
    };
    simbus::clearLog();

    // No tick: the bus sends WM_DEVICECHANGE, the window serves it from its
    // message loop.
    struct Step {
        const char* status;
        std::size_t searches;
    };
    for (const Step& step : {Step{"Connected", 1}, Step{"Disconnected", 2}, Step{"Connected", 3}}) {
        SendMessageW(box, BM_CLICK, 0, 0);
        EXPECT_EQ(searches(), step.searches - 1) << "served from the loop, not inside the click";
        pump();
        EXPECT_EQ(textOf("lblConnect"), step.status);
        EXPECT_EQ(searches(), step.searches);
    }

    // A burst: one search.
    for (int k = 0; k < 5; ++k) SendMessageW(box, BM_CLICK, 0, 0);
    pump();
    EXPECT_EQ(textOf("lblConnect"), "Disconnected");
    EXPECT_EQ(searches(), 4u);
}

// velmora-sim.exe's own start-up: the board is there as the program starts,
// as a real board plugged in before it, so the console hears of no arrival
// and the status stays empty until the monitor's first tick, which finds the
// board; the console hears of the plug window's unplug and plug at once.
TEST(Win32SimulatorTest, TheStatusStaysEmptyUntilTheFirstTickAndThePlugIsHeardAtOnce) {
    support::freshRun();
    {
        Win32Simulator simulator;
        simulator.start();
        const auto pump = [&] {
            for (int pass = 0; pass < 5; ++pass) simulator.form.processEvents();
        };
        const auto status = [&] {
            wchar_t text[64] = {};
            SendMessageW(simulator.console.control("lblConnect"), WM_GETTEXT, std::size(text),
                         reinterpret_cast<LPARAM>(text));
            return window::narrow(text);
        };
        pump();
        EXPECT_EQ(status(), "");
        EXPECT_TRUE(simulator.plug.pluggedIn());
        EXPECT_EQ(SendMessageW(simulator.plug.plugSwitch(), BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_TRUE(IsWindowVisible(simulator.console.window()));
        EXPECT_TRUE(IsWindowVisible(simulator.plug.window()));

        const auto timer = window::win32::controlId(window::ControlName("timerCheckConnection").index);
        SendMessageW(simulator.console.window(), WM_TIMER, timer, 0);
        EXPECT_EQ(status(), "Connected");
        for (const char* next : {"Disconnected", "Connected"}) {
            SendMessageW(simulator.plug.plugSwitch(), BM_CLICK, 0, 0);
            pump();
            EXPECT_EQ(status(), next);
        }
        simulator.stop();
    }
    support::freshRun();
}

// velmora-sim.exe --boards 2: a plug window for each board, named by its
// serial number and port, each box plugging its own board only, and the
// status's menu choosing between them once the monitor has seen both.
TEST(Win32SimulatorTest, EachBoardOfARigHasItsOwnPlugWindow) {
    support::freshRun();
    {
        Win32Simulator simulator(GetModuleHandleW(nullptr), simcli::Boards{.count = 2, .rig = true});
        simulator.start();
        ASSERT_EQ(simulator.rigPlugs.size(), 1u);
        PlugWindow& second = *simulator.rigPlugs.front();
        const auto text = [](HWND h) {
            wchar_t buffer[128] = {};
            GetWindowTextW(h, buffer, static_cast<int>(std::size(buffer)));
            return window::narrow(buffer);
        };
        EXPECT_EQ(text(simulator.plug.window()), "Velmora virtual board VB-0001");
        EXPECT_EQ(text(second.window()), "Velmora virtual board VB-0002");
        EXPECT_EQ(text(simulator.plug.plugSwitch()), "Plugged in (USB port 1-1)");
        EXPECT_EQ(text(second.plugSwitch()), "Plugged in (USB port 1-2)");
        EXPECT_TRUE(IsWindowVisible(second.window()));
        EXPECT_EQ(simbus::pluggedInterfaces().size(), 2u);

        const auto timer = window::win32::controlId(window::ControlName("timerCheckConnection").index);
        SendMessageW(simulator.console.window(), WM_TIMER, static_cast<WPARAM>(timer), 0);
        EXPECT_EQ(simulator.form.model()["lblConnect"].menu().size(), 2u);

        SendMessageW(second.plugSwitch(), BM_CLICK, 0, 0);
        EXPECT_FALSE(second.pluggedIn());
        EXPECT_TRUE(simulator.plug.pluggedIn());
        EXPECT_EQ(SendMessageW(second.plugSwitch(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
        simulator.stop();
    }
    EXPECT_TRUE(simbus::pluggedInterfaces().empty()) << "every plug window pulls its board out as it goes";
    support::freshRun();
}

// velmora-sim.exe --replay LOG: the console alone, its board a recording
// played back on the real clock: a click shows the recorded answer after the
// recorded time.
TEST(Win32ReplaySimulatorTest, AClickShowsTheRecordedAnswerAfterItsRecordedTime) {
    support::freshRun(simbus::Clock::realClock);
    std::istringstream log(
        R"({"sent":[2,1,44,255,255,255,255,255],"received":[2,0,1,44,77,0,0,244],"transfer":"answered","us":40000})"
        "\n");
    {
        Win32ReplaySimulator simulator(replay::read(log));
        simulator.start();
        const auto textOf = [&](const char* name) {
            wchar_t text[128] = {};
            SendMessageW(simulator.console.control(name), WM_GETTEXT, std::size(text),
                         reinterpret_cast<LPARAM>(text));
            return window::narrow(text);
        };
        SendMessageW(simulator.console.control("txtReadRAMByte"), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(L"300"));
        const auto start = std::chrono::steady_clock::now();
        SendMessageW(simulator.console.control("cmdReadRAMByte"), BM_CLICK, 0, 0);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
        EXPECT_EQ(textOf("lblReadData"), " 2, 0, 1, 44, 77, 0, 0, 244 CRC OK");
        EXPECT_EQ(textOf("txtReadRAMByteValue"), "77");
        EXPECT_TRUE(simulator.board.player().followed()) << simulator.board.player().summary();
        simulator.stop();
    }
    support::freshRun();
}

}  // namespace
