// velmora-sim's windows: the console on the simulated bus, with one virtual
// board plugged in and its panel beside the console (or a rig of several,
// each with a panel of its own), to try every button without hardware. The bus keeps real time and the board
// answers after 1 ms, as a full-speed USB board would. velmora-sim's main and the benchmark of its start both
// run this.
#pragma once

#include "board/VirtualBoard.h"
#include "frmMain/frmMain.h"
#include "panel/BoardPanel.h"
#include "replay/Replay.h"
#include "velmora-sim/CommandLine.h"
#include "velmora-sim/ReplayedBoard.h"
#include "view/qt/ConsoleView.h"

#include <chrono>
#include <memory>
#include <vector>

class Simulator {
    // First: the bus's clock and log are set before the board is plugged in.
    struct Bus {
        Bus();
    } bus_;

public:
    static constexpr std::chrono::milliseconds boardAnswerTime = simcli::boardAnswerTime;

    // Builds the windows side by side, the console at the left, the panels
    // stacked at its right; nothing is shown yet. Needs the QApplication.
    explicit Simulator(simcli::Boards boards = {});
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Shows the panel, then loads the console, which shows its window and
    // becomes the active one, "Read/Write" focused. The console's window
    // alone decides when the program ends; closing the panel only hides it.
    void start();
    // Unloads the console, once the event loop has ended.
    void stop();

    // The first board and its panel; a rig's other boards behind them, each
    // plugged in by its panel, all before the console watches the bus.
    VirtualBoard board;
    simpanel::BoardPanel panel;
    struct Rig {
        std::vector<std::unique_ptr<VirtualBoard>> boards;
        std::vector<std::unique_ptr<simpanel::BoardPanel>> panels;
    } rig;
    frmMain form;
    window::qt::ConsoleView console;
};

// velmora-sim --replay LOG: the console alone on the simulated bus, its board
// a session log played back (ReplayedBoard.h) on the real clock, each answer
// the recorded time after its request. No panel: there is no firmware to
// show.
class ReplaySimulator {
    struct Bus {
        Bus();
    } bus_;

public:
    // Builds the console, nothing shown yet, with the board plugged in.
    // Needs the QApplication.
    explicit ReplaySimulator(std::vector<replay::Exchange> recording);
    ReplaySimulator(const ReplaySimulator&) = delete;
    ReplaySimulator& operator=(const ReplaySimulator&) = delete;

    // Loads the console, which shows its window, active, "Read/Write"
    // focused.
    void start();
    // Unloads the console, once the event loop has ended.
    void stop();

    ReplayedBoard board;
    frmMain form;
    window::qt::ConsoleView console;
};
