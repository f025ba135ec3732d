// The RAM dump through the Win32 view, against the same dump without a view:
// a board that answers each command after 1 ms, the bus on the real clock.
// Through the view the dump starts with the button's click message and runs
// the window's messages before each of its 512 exchanges, as the program
// does; without a view it runs the same handler of a second window model
// that has no window at all. The two take turns, run by run, so that both
// see the same load of the machine. The figure is the median dump through
// the view over the median dump without, printed with both medians (a
// figure, not a check).
#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "frmMain/frmMain.h"
#include "support/FreshRun.h"
#include "view/win32/ConsoleView.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto boardAnswerTime = std::chrono::milliseconds(1);
constexpr int runs = 11;

double medianMs(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// One dump, in milliseconds; the program ends if it did not finish.
double timed(const std::function<void()>& dump, const frmMain& form) {
    const auto start = Clock::now();
    dump();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (form.model()["txtInput"].text().size() < 2 * 512) {
        std::fprintf(stderr, "the dump did not finish\n");
        std::exit(1);
    }
    return ms;
}

}  // namespace

int main() {
    support::freshRun(simbus::Clock::realClock, support::BusLog::off);
    VirtualBoard board(boardAnswerTime);
    simbus::plug(simbus::boardInterface(board));

    frmMain bare;
    bare.model().load();
    bare.model().tick("timerCheckConnection");

    frmMain form;
    window::win32::ConsoleView view(form);
    form.model().load();
    form.processEvents();  // shown and painted once
    SendMessageW(view.window(), WM_TIMER,
                 window::win32::controlId(window::ControlName("timerCheckConnection").index), 0);
    const HWND button = view.control("cmdReadRAMData");

    std::vector<double> without, through;
    for (int i = 0; i < runs; ++i) {
        without.push_back(timed([&] { bare.model().click("cmdReadRAMData"); }, bare));
        through.push_back(timed([&] { SendMessageW(button, BM_CLICK, 0, 0); }, form));
    }
    form.model().unload();
    bare.model().unload();

    const double withView = medianMs(through), withoutView = medianMs(without);
    std::printf(
        "RAM dump through the Win32 view: %.1f ms, without a view: %.1f ms (medians of %d), ratio %.3f\n",
        withView, withoutView, runs, withView / withoutView);
    return 0;
}
