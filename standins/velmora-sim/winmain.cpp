// velmora-sim.exe: the console's Win32 window on the simulated bus, with one
// virtual board plugged in, to try every button without hardware, and the
// board's plug beside it (Win32Simulator.h); given any argument, velmora-cli
// on that board instead (CommandLine.h).
#include "velmora-sim/CommandLine.h"
#include "velmora-sim/Win32Simulator.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A window program has no console of its own: standard streams that the
// caller redirected are there already; those it did not are joined to the
// console of the prompt that started the program, when there is one.
void joinCallersConsole() {
    const auto missing = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    const bool in = missing(STD_INPUT_HANDLE);
    const bool out = missing(STD_OUTPUT_HANDLE);
    const bool err = missing(STD_ERROR_HANDLE);
    if (!(in || out || err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (in) std::freopen("CONIN$", "r", stdin);
    if (out) std::freopen("CONOUT$", "w", stdout);
    if (err) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    if (__argc > 1) {
        joinCallersConsole();
        const int status = simcli::run(std::vector<std::string>(__argv + 1, __argv + __argc), std::cin,
                                       std::cout, std::cerr);
        std::cout.flush();
        std::cerr.flush();
        return status;
    }
    Win32Simulator simulator(instance);
    simulator.start();
    const int status = simulator.console.run();
    simulator.stop();
    return status;
}
