// velmora-sim: the console on the simulated bus, with one virtual board
// plugged in and its panel beside the console, to try every button without
// hardware. The bus keeps real time and the board answers after 1 ms, as a
// full-speed USB board would.
#include "board/VirtualBoard.h"
#include "bus/SimulatedBus.h"
#include "frmMain/frmMain.h"
#include "window/qt/ConsoleView.h"
#include "panel/BoardPanel.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>

#include <chrono>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    simbus::useClock(simbus::Clock::realClock);
    // Nobody reads the bus's log here; kept, it would grow by every call of
    // every monitor tick for as long as the program runs.
    simbus::setLogging(false);
    VirtualBoard board(std::chrono::milliseconds(1));
    window::qt::BoardPanel panel(board);

    frmMain form;
    window::qt::ConsoleView console(form);
    // The console's window alone decides when the program ends; closing the
    // panel closes the console too.
    panel.setAttribute(Qt::WA_QuitOnClose, false);
    panel.onClose = [&console] { console.close(); };

    // Side by side, the console at the left.
    const QRect screen = console.screen()->availableGeometry();
    const int left =
        screen.left() + std::max(0, (screen.width() - console.width() - panel.sizeHint().width()) / 3);
    const int top = screen.top() + std::max(0, (screen.height() - panel.sizeHint().height()) / 3);
    console.move(left, top);
    panel.move(left + console.width() + 40, top);

    form.model().load();
    panel.show();
    const int status = QApplication::exec();
    form.model().unload();
    return status;
}
