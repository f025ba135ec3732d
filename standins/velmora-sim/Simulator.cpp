#include "velmora-sim/Simulator.h"

#include "bus/SimulatedBus.h"

#include <QScreen>

#include <algorithm>
#include <utility>

namespace {

void useRealTimeBus() {
    simbus::useClock(simbus::Clock::realClock);
    // Nobody reads the bus's log here; kept, it would grow by every call of
    // every monitor tick for as long as the program runs.
    simbus::setLogging(false);
}

}  // namespace

Simulator::Bus::Bus() { useRealTimeBus(); }

Simulator::Simulator() : board(boardAnswerTime), panel(board), console(form) {
    const QRect screen = console.screen()->availableGeometry();
    const int left =
        screen.left() + std::max(0, (screen.width() - console.width() - panel.sizeHint().width()) / 3);
    const int top = screen.top() + std::max(0, (screen.height() - panel.sizeHint().height()) / 3);
    console.move(left, top);
    panel.move(left + console.width() + 40, top);
}

// The console opens last and takes the keyboard: its "Read/Write" has the
// focus, not the panel's switch, which Space would flip.
void Simulator::start() {
    panel.show();
    form.model().load();
    console.raise();
    console.activateWindow();
}

void Simulator::stop() { form.model().unload(); }

ReplaySimulator::Bus::Bus() { useRealTimeBus(); }

ReplaySimulator::ReplaySimulator(std::vector<replay::Exchange> recording)
    : board(std::move(recording)), console(form) {}

void ReplaySimulator::start() {
    form.model().load();
    console.raise();
    console.activateWindow();
}

void ReplaySimulator::stop() { form.model().unload(); }
