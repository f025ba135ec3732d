// The console through its Qt view, on Qt's offscreen platform unless told
// otherwise, with the bus on the real clock:
// - the RAM dump against a board that answers each command after 1 ms, as
//   the dump's wall time over 512 times that answer time;
// - the same dump with the RAM dump's plot window open against it closed,
//   the two taking turns, as the ratio of their times;
// - 1 MB of digits pasted into the dump box: the paste, and the next repaint;
// - velmora-sim's start, from the program being started to its first painted
//   frame, and its resident memory after start and after 10,000 monitor
//   ticks. Each run starts this program again as a child that runs
//   velmora-sim's own start-up code (the console and the board's panel on
//   the simulated bus, a board answering after 1 ms) and reports back.
#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "frmMain/frmMain.h"
#include "support/FreshRun.h"
#include "velmora-sim/Simulator.h"
#include "view/qt/ConsoleView.h"
#include "view/qt/PlotWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto boardAnswerTime = std::chrono::milliseconds(1);
constexpr int ramSize = 512;
constexpr int monitorTicks = 10'000;
const char* const childFlag = "--velmora-sim-start";

// --- the RAM dump ------------------------------------------------------------

// The console through its view on a fresh bus on the real clock, with a
// board answering after 1 ms plugged in and found by the monitor's tick.
struct DumpRig {
    struct Fresh {
        Fresh() { support::freshRun(simbus::Clock::realClock, support::BusLog::off); }
        ~Fresh() { support::freshRun(); }
    } fresh;
    VirtualBoard board{boardAnswerTime};
    frmMain form;
    window::qt::ConsoleView view{form};
    QPushButton* button = nullptr;

    DumpRig() {
        simbus::plug(simbus::boardInterface(board));
        form.model().load();
        QApplication::processEvents();  // shown and painted once
        form.model().tick("timerCheckConnection");
        button = view.control<QPushButton>("cmdReadRAMData");
    }
    ~DumpRig() { form.model().unload(); }

    // One click of "Read RAM Data", timed.
    Clock::duration dump() {
        const auto start = Clock::now();
        button->click();
        return Clock::now() - start;
    }
    bool finished() { return form.model()["txtInput"].text().size() >= 2 * ramSize; }
};

double perIteration(Clock::duration total, const benchmark::State& state, double unit = 1.0) {
    return std::chrono::duration<double>(total).count() / unit / static_cast<double>(state.iterations());
}

void BM_RAMDumpThroughTheView(benchmark::State& state) {
    DumpRig rig;
    Clock::duration dumps{};
    for (auto _ : state) dumps += rig.dump();
    state.counters["ratio"] =
        perIteration(dumps, state, ramSize * std::chrono::duration<double>(boardAnswerTime).count());
    if (!rig.finished()) state.SkipWithError("the dump did not finish");
}
BENCHMARK(BM_RAMDumpThroughTheView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The plot filling while the dump runs, against no plot: each iteration one
// dump with the plot window closed and one with it open, in turns (which
// goes first alternates), so that a change of the machine's load falls on
// both alike.
void BM_RAMDumpPlotOpenAgainstClosed(benchmark::State& state) {
    DumpRig rig;
    rig.dump();  // a first dump: the plot has something to show
    const auto dump = [&](bool plotOpen) {
        if (plotOpen) {
            rig.view.plot()->open();
        } else {
            rig.view.plot()->hide();
        }
        QApplication::processEvents();
        return rig.dump();
    };
    Clock::duration open{}, closed{};
    bool openFirst = false;
    for (auto _ : state) {
        if (openFirst) {
            open += dump(true);
            closed += dump(false);
        } else {
            closed += dump(false);
            open += dump(true);
        }
        openFirst = !openFirst;
    }
    state.counters["open_ms"] = 1000 * perIteration(open, state);
    state.counters["closed_ms"] = 1000 * perIteration(closed, state);
    state.counters["ratio"] = perIteration(open, state) / perIteration(closed, state);
    if (rig.view.plot()->frame().points.size() != static_cast<std::size_t>(ramSize))
        state.SkipWithError("the plot did not fill");
}
BENCHMARK(BM_RAMDumpPlotOpenAgainstClosed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// --- a megabyte pasted into the dump box -----------------------------------------

// 1 MB of digits, one unbroken run, pasted into txtInput through the widget
// (Ctrl+V from the clipboard): the time from the key to the text in the
// model and the box laid out, and the time of the box's next full repaint.
void BM_PasteMegabyteIntoTheDumpBox(benchmark::State& state) {
    support::freshRun();
    {
        frmMain form;
        window::qt::ConsoleView view(form);
        form.model().load();
        QApplication::processEvents();
        auto* box = view.control<QPlainTextEdit>("txtInput");
        const QString digits(static_cast<qsizetype>(state.range(0)) * 1024, '7');  // state.range(0) KiB
        Clock::duration pastes{};
        Clock::duration repaints{};
        for (auto _ : state) {
            state.PauseTiming();
            form.model()["txtInput"].setText("");
            view.control("txtInput");  // written into the box
            QApplication::clipboard()->setText(digits);
            box->setFocus();
            QApplication::processEvents();
            state.ResumeTiming();

            const auto start = Clock::now();
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            const auto pasted = Clock::now();
            box->viewport()->repaint();
            const auto painted = Clock::now();
            pastes += pasted - start;
            repaints += painted - pasted;
        }
        const auto ms = [&](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count() /
                   static_cast<double>(state.iterations());
        };
        state.counters["paste_ms"] = ms(pastes);
        state.counters["repaint_ms"] = ms(repaints);
        if (form.model()["txtInput"].text().size() != static_cast<std::size_t>(digits.size()))
            state.SkipWithError("the paste did not reach the model");
        form.model().unload();
    }
    support::freshRun();
}
BENCHMARK(BM_PasteMegabyteIntoTheDumpBox)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Arg(1024);

// --- velmora-sim's start ----------------------------------------------------------

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The child: velmora-sim's own start (Simulator.h), then the report as its
// last line: "report <first frame, ns of the monotonic clock> <KiB after
// start> <KiB after the ticks>".
int simulatorStartChild(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Simulator simulator;
    frmMain& form = simulator.form;

    std::int64_t firstFrame = 0;
    struct FirstPaint : QObject {
        std::function<void()> painted;
        bool eventFilter(QObject*, QEvent* event) override {
            // Stamped once the paint event has been handled.
            if (event->type() == QEvent::Paint && painted) QTimer::singleShot(0, std::exchange(painted, {}));
            return false;
        }
    } watch;
    long afterStart = 0;
    watch.painted = [&] {
        firstFrame = monotonicNs();
        // Let the start settle (the panel's first paint, pending layouts)
        // before the first reading.
        QTimer::singleShot(200, [&] {
            afterStart = residentKiB();
            for (int i = 0; i < monitorTicks; ++i) {
                form.model().tick("timerCheckConnection");
                QApplication::processEvents();
            }
            QApplication::quit();
        });
    };
    simulator.console.installEventFilter(&watch);

    simulator.start();
    const int status = QApplication::exec();
    const long afterTicks = residentKiB();
    simulator.stop();
    if (form.model()["lblConnect"].caption() != "Connected") return 1;
    std::fflush(stderr);
    std::printf("report %lld %ld %ld\n", static_cast<long long>(firstFrame), afterStart, afterTicks);
    return status;
}

std::string selfPath;

void BM_SimulatorStart(benchmark::State& state) {
    long afterStart = 0;
    long afterTicks = 0;
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both streams: the platform's warnings are no part of the report,
        // but they explain a child that failed.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string flag = childFlag;
        char* args[] = {selfPath.data(), flag.data(), nullptr};

        const std::int64_t started = monotonicNs();
        pid_t child = 0;
        const int spawned = posix_spawn(&child, selfPath.c_str(), &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string report;
        char buffer[256];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, static_cast<std::size_t>(n));
        close(out[0]);
        int status = 0;
        if (spawned == 0) waitpid(child, &status, 0);
        long long frame = 0;
        const std::size_t line = report.rfind("report ");
        if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || line == std::string::npos ||
            std::sscanf(report.c_str() + line, "report %lld %ld %ld", &frame, &afterStart, &afterTicks) !=
                3) {
            state.SkipWithError(("the simulator did not start: " + report).c_str());
            return;
        }
        state.SetIterationTime(static_cast<double>(frame - started) * 1e-9);
    }
    // In MB of 10^6 bytes.
    state.counters["rss_start_MB"] = static_cast<double>(afterStart) * 1024.0 / 1e6;
    state.counters["rss_ticks_MB"] = static_cast<double>(afterTicks) * 1024.0 / 1e6;
}
BENCHMARK(BM_SimulatorStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], childFlag) == 0) return simulatorStartChild(argc, argv);
    selfPath = "/proc/self/exe";
    char resolved[4096];
    if (const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1); n > 0)
        selfPath.assign(resolved, static_cast<std::size_t>(n));

    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
