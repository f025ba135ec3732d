#include "velmora-sim/Simulator.h"

#include "bus/SimulatedBus.h"

#include <QCheckBox>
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

Simulator::Rig rigBehind(simcli::Boards boards) {
    Simulator::Rig rig;
    for (int k = 2; k <= boards.count; ++k) {
        VirtualBoard& board =
            *rig.boards.emplace_back(std::make_unique<VirtualBoard>(Simulator::boardAnswerTime));
        rig.panels.push_back(std::make_unique<simpanel::BoardPanel>(board, nullptr, k));
    }
    return rig;
}

}  // namespace

Simulator::Bus::Bus() { useRealTimeBus(); }

Simulator::Simulator(simcli::Boards boards)
    : board(boardAnswerTime),
      panel(board, nullptr, boards.rig ? 1 : 0),
      rig(rigBehind(boards)),
      console(form) {
    // The bus has one hook of plugs and unplugs, which the last panel took:
    // every panel shows its board.
    if (!rig.panels.empty())
        simbus::onPlugChange([this] {
            panel.showPlugState();
            for (const auto& p : rig.panels) p->showPlugState();
        });
    const QRect screen = console.screen()->availableGeometry();
    const int left =
        screen.left() + std::max(0, (screen.width() - console.width() - panel.sizeHint().width()) / 3);
    const int top = screen.top() + std::max(0, (screen.height() - panel.sizeHint().height()) / 3);
    console.move(left, top);
    panel.move(left + console.width() + 40, top);
    // The rig's panels in a cascade, each below the one before by its
    // switch's row and its title bar, so that every switch stays in sight.
    const int down = 2 * panel.plugSwitch()->sizeHint().height() + 40;
    for (std::size_t k = 0; k < rig.panels.size(); ++k) {
        const int step = static_cast<int>(k + 1);
        rig.panels[k]->move(left + console.width() + 40 + 40 * step, top + down * step);
    }
}

// The console opens last and takes the keyboard: its "Read/Write" has the
// focus, not the panel's switch, which Space would flip.
void Simulator::start() {
    panel.show();
    for (const auto& p : rig.panels) p->show();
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
