// velmora-sim.exe: the console's Win32 window on the simulated bus, with one
// virtual board plugged in, to try every button without hardware. The bus
// keeps real time and the board answers after 1 ms, as a full-speed USB
// board would. A small second window holds the board's plug (PlugWindow).
#include "board/VirtualBoard.h"
#include "bus/SimulatedBus.h"
#include "frmMain/frmMain.h"
#include "velmora-sim/PlugWindow.h"
#include "view/win32/ConsoleView.h"

#include <chrono>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    simbus::useClock(simbus::Clock::realClock);
    // Nobody reads the bus's log here; kept, it would grow by every call of
    // every monitor tick for as long as the program runs.
    simbus::setLogging(false);
    VirtualBoard board(std::chrono::milliseconds(1));

    frmMain form;
    window::win32::ConsoleView console(form, instance);
    PlugWindow plug(board, console.window(), instance);
    plug.set(true);

    form.model().load();  // the console first, active, "Read/Write" focused
    ShowWindow(plug.window(), SW_SHOWNOACTIVATE);
    const int status = console.run();
    form.model().unload();
    return status;
}
