// velmora-sim's windows: the console on the simulated bus, with one virtual
// board plugged in and its panel beside the console, to try every button
// without hardware. The bus keeps real time and the board answers after 1 ms,
// as a full-speed USB board would. velmora-sim's main and the benchmark of
// its start both run this.
#pragma once

#include "board/VirtualBoard.h"
#include "frmMain/frmMain.h"
#include "panel/BoardPanel.h"
#include "velmora-sim/CommandLine.h"
#include "view/qt/ConsoleView.h"

#include <chrono>

class Simulator {
    // First: the bus's clock and log are set before the board is plugged in.
    struct Bus {
        Bus();
    } bus_;

public:
    static constexpr std::chrono::milliseconds boardAnswerTime = simcli::boardAnswerTime;

    // Builds both windows, side by side, the console at the left; nothing is
    // shown yet. Needs the QApplication.
    Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Shows the panel, then loads the console, which shows its window and
    // becomes the active one, "Read/Write" focused. The console's window
    // alone decides when the program ends; closing the panel only hides it.
    void start();
    // Unloads the console, once the event loop has ended.
    void stop();

    VirtualBoard board;
    simpanel::BoardPanel panel;
    frmMain form;
    window::qt::ConsoleView console;
};
