// velmora-sim.exe: the console's Win32 window on the simulated bus, with one
// virtual board plugged in (or with "--boards N" first a rig of N), to try
// every button without hardware, and each board's plug beside it
// (Win32Simulator.h); given any other argument, velmora-cli on those boards
// instead (CommandLine.h).
#include "cli/SystemText.h"
#include "velmora-sim/CommandLine.h"
#include "velmora-sim/Win32Simulator.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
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

int replayInWindow(HINSTANCE instance, const std::string& log) {
    std::optional<std::vector<replay::Exchange>> recording = simcli::readReplay(log, std::cerr);
    if (!recording) return 2;
    Win32ReplaySimulator simulator(std::move(*recording), instance);
    simulator.start();
    const int status = simulator.console.run();
    simulator.stop();
    std::cerr << simulator.board.player().summary();
    std::cerr.flush();
    return status;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    if (__argc > 1) joinCallersConsole();
    std::vector<std::string> arguments = cli::programArguments(__argc, __argv);
    const std::optional<simcli::Boards> boards = simcli::takeBoards(arguments, std::cerr);
    if (!boards) {
        std::cerr.flush();
        return 2;
    }
    if (!arguments.empty()) {
        if (const std::optional<std::string> log = simcli::replayInWindow(arguments); log && !boards->rig)
            return replayInWindow(instance, *log);
        const int status = simcli::run(arguments, std::cin, std::cout, std::cerr, *boards);
        std::cout.flush();
        std::cerr.flush();
        return status;
    }
    Win32Simulator simulator(instance, *boards);
    simulator.start();
    const int status = simulator.console.run();
    simulator.stop();
    return status;
}
