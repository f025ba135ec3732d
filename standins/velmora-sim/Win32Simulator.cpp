#include "velmora-sim/Win32Simulator.h"

#include "bus/BoardOnBus.h"

#include <utility>

namespace {

void useRealTimeBus() {
    simbus::useClock(simbus::Clock::realClock);
    // Nobody reads the bus's log here; kept, it would grow by every call of
    // every monitor tick for as long as the program runs.
    simbus::setLogging(false);
}

std::vector<std::unique_ptr<VirtualBoard>> boardsBehind(simcli::Boards boards) {
    std::vector<std::unique_ptr<VirtualBoard>> behind;
    for (int k = 2; k <= boards.count; ++k)
        behind.push_back(std::make_unique<VirtualBoard>(Win32Simulator::boardAnswerTime));
    return behind;
}

std::vector<simbus::InterfaceId> plugAll(VirtualBoard& first,
                                         const std::vector<std::unique_ptr<VirtualBoard>>& behind, bool rig) {
    std::vector<simbus::InterfaceId> plugged{
        simbus::plug(rig ? simbus::rigBoardInterface(first, 1) : simbus::boardInterface(first))};
    for (std::size_t k = 0; k < behind.size(); ++k)
        plugged.push_back(simbus::plug(simbus::rigBoardInterface(*behind[k], static_cast<int>(k) + 2)));
    return plugged;
}

}  // namespace

Win32Simulator::Bus::Bus() { useRealTimeBus(); }

Win32Simulator::Win32Simulator(HINSTANCE instance, simcli::Boards boards)
    : board(boardAnswerTime),
      rigBoards(boardsBehind(boards)),
      plugged_(plugAll(board, rigBoards, boards.rig)),
      console(form, instance),
      plug(board, console.window(), instance, plugged_.front(), boards.rig ? 1 : 0) {
    for (std::size_t k = 0; k < rigBoards.size(); ++k)
        rigPlugs.push_back(std::make_unique<PlugWindow>(*rigBoards[k], console.window(), instance,
                                                        plugged_[k + 1], static_cast<int>(k) + 2));
}

void Win32Simulator::start() {
    form.model().load();  // the console first, active, "Read/Write" focused
    ShowWindow(plug.window(), SW_SHOWNOACTIVATE);
    for (const auto& p : rigPlugs) ShowWindow(p->window(), SW_SHOWNOACTIVATE);
}

void Win32Simulator::stop() { form.model().unload(); }

Win32ReplaySimulator::Bus::Bus() { useRealTimeBus(); }

Win32ReplaySimulator::Win32ReplaySimulator(std::vector<replay::Exchange> recording, HINSTANCE instance)
    : board(std::move(recording)), console(form, instance) {}

void Win32ReplaySimulator::start() { form.model().load(); }

void Win32ReplaySimulator::stop() { form.model().unload(); }
