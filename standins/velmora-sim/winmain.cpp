// velmora-sim.exe: the console's Win32 window on the simulated bus, with one
// virtual board plugged in, to try every button without hardware, and the
// board's plug beside it (Win32Simulator.h).
#include "velmora-sim/Win32Simulator.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    Win32Simulator simulator(instance);
    simulator.start();
    const int status = simulator.console.run();
    simulator.stop();
    return status;
}
