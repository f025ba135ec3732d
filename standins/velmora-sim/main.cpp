// velmora-sim: the console on the simulated bus with one virtual board and
// the board's panel (Simulator.h), or with "--boards N" first a rig of N
// boards, a panel each; given "--replay LOG" alone, the console on
// that session log played back, and the replay's summary on standard error
// at the end; given any other argument, velmora-cli on the virtual board
// instead (CommandLine.h), with the window's own options and the toolkit's
// refused as velmora-cli refuses any option it does not know.
#include "cli/StopRequest.h"
#include "velmora-sim/CommandLine.h"
#include "velmora-sim/Simulator.h"
#include "view/qt/CloseOnSignal.h"
#include "view/qt/ToolkitArguments.h"

#include <QApplication>

#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

int replayInWindow(int argc, char* argv[], const std::string& log) {
    std::optional<std::vector<replay::Exchange>> recording = simcli::readReplay(log, std::cerr);
    if (!recording) return 2;
    window::qt::ToolkitArguments toolkit(argc, argv);
    QApplication app(toolkit.argc, toolkit.argv.data());
    ReplaySimulator simulator(std::move(*recording));
    simulator.start();
    window::qt::closeOnTerminationSignals(simulator.console);
    const int status = QApplication::exec();
    simulator.stop();
    std::cerr << simulator.board.player().summary();
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::optional<simcli::Boards> boards = simcli::takeBoards(arguments, std::cerr);
    if (!boards) return 2;
    if (!arguments.empty()) {
        if (const std::optional<std::string> log = simcli::replayInWindow(arguments); log && !boards->rig)
            return replayInWindow(argc, argv, *log);
        std::ios::sync_with_stdio(false);
        const int status = simcli::run(arguments, std::cin, std::cout, std::cerr, *boards);
        // A soak the user stopped ends as the signal would have ended it.
        std::cout.flush();
        cli::endAsStopped(status);
        return status;
    }
    window::qt::ToolkitArguments toolkit(argc, argv);
    QApplication app(toolkit.argc, toolkit.argv.data());
    Simulator simulator(*boards);
    simulator.start();
    window::qt::closeOnTerminationSignals(simulator.console);
    const int status = QApplication::exec();
    simulator.stop();
    return status;
}
