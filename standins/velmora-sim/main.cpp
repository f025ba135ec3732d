// velmora-sim: the console on the simulated bus with one virtual board and
// the board's panel (Simulator.h); given any argument, velmora-cli on that
// board instead (CommandLine.h), with the window's own options and the
// toolkit's refused as velmora-cli refuses any option it does not know.
#include "velmora-sim/CommandLine.h"
#include "velmora-sim/Simulator.h"
#include "view/qt/CloseOnSignal.h"
#include "view/qt/ToolkitArguments.h"

#include <QApplication>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc > 1) {
        std::ios::sync_with_stdio(false);
        return simcli::run(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
    }
    window::qt::ToolkitArguments toolkit(argc, argv);
    QApplication app(toolkit.argc, toolkit.argv.data());
    Simulator simulator;
    simulator.start();
    window::qt::closeOnTerminationSignals(simulator.console);
    const int status = QApplication::exec();
    simulator.stop();
    return status;
}
