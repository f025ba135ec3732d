// velmora-sim: the console on the simulated bus with one virtual board and
// the board's panel (Simulator.h).
#include "velmora-sim/Simulator.h"
#include "window/qt/CloseOnSignal.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Simulator simulator;
    simulator.start();
    window::qt::closeOnTerminationSignals(simulator.console);
    const int status = QApplication::exec();
    simulator.stop();
    return status;
}
