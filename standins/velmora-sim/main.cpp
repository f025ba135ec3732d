// velmora-sim: the console on the simulated bus with one virtual board and
// the board's panel (Simulator.h).
#include "velmora-sim/Simulator.h"
#include "view/qt/CloseOnSignal.h"
#include "view/qt/ToolkitArguments.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    window::qt::ToolkitArguments toolkit(argc, argv);
    QApplication app(toolkit.argc, toolkit.argv.data());
    Simulator simulator;
    simulator.start();
    window::qt::closeOnTerminationSignals(simulator.console);
    const int status = QApplication::exec();
    simulator.stop();
    return status;
}
