// velmora-sim.exe's windows: the console's Win32 window on the simulated bus,
// with one virtual board plugged in and its plug window beside the console
// (or a rig of several, "--boards N", each with a plug window of its own),
// to try every button without hardware. The bus keeps real time and the
// board answers after 1 ms, as a full-speed USB board would. velmora-sim.exe's
// WinMain and its tests both run this.
#pragma once

#include <windows.h>

#include "board/VirtualBoard.h"
#include "bus/SimulatedBus.h"
#include "frmMain/frmMain.h"
#include "replay/Replay.h"
#include "velmora-sim/CommandLine.h"
#include "velmora-sim/PlugWindow.h"
#include "velmora-sim/ReplayedBoard.h"
#include "view/win32/ConsoleView.h"

#include <chrono>
#include <memory>
#include <vector>

class Win32Simulator {
    // First: the bus's clock and log are set before the board is plugged in.
    struct Bus {
        Bus();
    } bus_;

public:
    static constexpr std::chrono::milliseconds boardAnswerTime = simcli::boardAnswerTime;

    // Plugs the board in, then builds both windows, the plug window to the
    // right of the console; nothing is shown yet.
    explicit Win32Simulator(HINSTANCE instance = GetModuleHandleW(nullptr), simcli::Boards boards = {});
    Win32Simulator(const Win32Simulator&) = delete;
    Win32Simulator& operator=(const Win32Simulator&) = delete;

    // Loads the console, which shows its window and becomes the active one,
    // "Read/Write" focused; then shows the plug window beside it, inactive.
    // The console's window alone decides when the program ends; closing the
    // plug window only hides it.
    void start();
    // Unloads the console, once its message loop has ended.
    void stop();

    VirtualBoard board;
    // A rig's other boards, behind the first.
    std::vector<std::unique_ptr<VirtualBoard>> rigBoards;

private:
    // Plugged in before the console registers for the system's
    // notifications: the boards are there as the program starts, as real
    // boards plugged in before, so no arrival is told and the status stays
    // empty until the monitor's first tick.
    std::vector<simbus::InterfaceId> plugged_;

public:
    frmMain form;
    window::win32::ConsoleView console;
    PlugWindow plug;
    std::vector<std::unique_ptr<PlugWindow>> rigPlugs;
};

// velmora-sim.exe --replay LOG: the console's Win32 window alone on the
// simulated bus, its board a session log played back (ReplayedBoard.h) on the
// real clock. No plug window: the replay's board stays plugged in.
class Win32ReplaySimulator {
    struct Bus {
        Bus();
    } bus_;

public:
    // Plugs the board in, then builds the console; nothing is shown yet.
    explicit Win32ReplaySimulator(std::vector<replay::Exchange> recording,
                                  HINSTANCE instance = GetModuleHandleW(nullptr));
    Win32ReplaySimulator(const Win32ReplaySimulator&) = delete;
    Win32ReplaySimulator& operator=(const Win32ReplaySimulator&) = delete;

    // Loads the console, which shows its window, active, "Read/Write"
    // focused.
    void start();
    // Unloads the console, once its message loop has ended.
    void stop();

    ReplayedBoard board;
    frmMain form;
    window::win32::ConsoleView console;
};
