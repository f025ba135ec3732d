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

}  // namespace

Win32Simulator::Bus::Bus() { useRealTimeBus(); }

Win32Simulator::Win32Simulator(HINSTANCE instance)
    : board(boardAnswerTime),
      plugged_(simbus::plug(simbus::boardInterface(board))),
      console(form, instance),
      plug(board, console.window(), instance, plugged_) {}

void Win32Simulator::start() {
    form.model().load();  // the console first, active, "Read/Write" focused
    ShowWindow(plug.window(), SW_SHOWNOACTIVATE);
}

void Win32Simulator::stop() { form.model().unload(); }

Win32ReplaySimulator::Bus::Bus() { useRealTimeBus(); }

Win32ReplaySimulator::Win32ReplaySimulator(std::vector<replay::Exchange> recording, HINSTANCE instance)
    : board(std::move(recording)), console(form, instance) {}

void Win32ReplaySimulator::start() { form.model().load(); }

void Win32ReplaySimulator::stop() { form.model().unload(); }
