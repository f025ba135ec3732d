// The console's own cost of one "Read/Write" click and of one monitor search,
// on the simulated bus with its log off and time on the virtual clock, so that
// only the console and the transport layer are measured, never a wait; and
// velmora-cli's soak's memory, a short soak's against a long one's.
#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "cli/Program.h"
#include "frmMain/frmMain.h"
#include "frmMain/sessionRecord.h"
#include "support/FreshRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <streambuf>
#endif

namespace {

// A fresh run of the program on a fresh bus: the interfaces of `plugIn` are
// present, the window is loaded.
class Console {
public:
    template <class PlugIn>
    explicit Console(PlugIn plugIn) {
        support::freshRun(simbus::Clock::virtualClock, support::BusLog::off);
        plugIn(board);
        form = std::make_unique<frmMain>();
        form->model().load();
    }
    ~Console() {
        form->model().unload();
        form.reset();
        support::freshRun();
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    VirtualBoard board;  // answers at once
    std::unique_ptr<frmMain> form;
};

// One click of "Read/Write" with the send fields at their defaults: the
// conversions, the exchange, the read-data line with its CRC verdict and the
// transport down to the bus, against a board that answers at once.
void BM_ReadWriteClick(benchmark::State& state) {
    Console console([](VirtualBoard& board) { simbus::plug(simbus::boardInterface(board)); });
    window::WindowModel& ui = console.form->model();
    ui.click("cmdOnce");  // the search happens once, outside the timing
    for (auto _ : state) {
        ui.click("cmdOnce");
    }
    const std::string& line = ui["lblReadData"].caption();
    if (!line.ends_with(" CRC OK")) state.SkipWithError(("unexpected answer: " + line).c_str());
}
BENCHMARK(BM_ReadWriteClick)->Repetitions(5)->ReportAggregatesOnly(true);

// What the record costs the click above: blocks of clicks with the record
// on (each exchange timed and kept, the ring full so that the oldest gives
// way) and off, in turns; `ratio` is the median over the pairs of blocks of
// the time of a click with it against without, so that a block the machine
// took from the benchmark does not count.
void BM_ReadWriteClickRecordOnAgainstOff(benchmark::State& state) {
    Console console([](VirtualBoard& board) { simbus::plug(simbus::boardInterface(board)); });
    frmMain& form = *console.form;
    window::WindowModel& ui = form.model();
    const std::size_t full = form.record().capacity();
    for (std::size_t i = 0; i < full; ++i) ui.click("cmdOnce");
    using Clock = std::chrono::steady_clock;
    constexpr int clicks = 1000;
    // One block's time of a click, in nanoseconds.
    const auto block = [&](bool on) {
        form.recording = on;
        const auto start = Clock::now();
        for (int i = 0; i < clicks; ++i) ui.click("cmdOnce");
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / clicks;
    };
    std::vector<double> on, off, ratios;
    bool onFirst = false;
    for (auto _ : state) {
        const double first = block(onFirst);
        const double second = block(!onFirst);
        on.push_back(onFirst ? first : second);
        off.push_back(onFirst ? second : first);
        ratios.push_back(on.back() / off.back());
        onFirst = !onFirst;
    }
    const auto median = [](std::vector<double>& values) {
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                         values.end());
        return values[values.size() / 2];
    };
    state.counters["on_ns"] = median(on);
    state.counters["off_ns"] = median(off);
    state.counters["ratio"] = median(ratios);
    if (form.record().added() != full + static_cast<std::uint64_t>(state.iterations()) * clicks)
        state.SkipWithError("a click with the record on was not kept");
    if (!ui["lblReadData"].caption().ends_with(" CRC OK")) state.SkipWithError("unexpected answer");
}
BENCHMARK(BM_ReadWriteClickRecordOnAgainstOff)->Iterations(1000);

// The record's part of every exchange of the click above: one exchange kept
// in a full ring of the console's size (the oldest gives way), on the same
// board as the one before. Its time against the click's is the cost of
// keeping the record.
void BM_SessionRecordAdd(benchmark::State& state) {
    SessionRecord record;
    frmMain::Exchange exchange{.transfer = frmMain::Transfer::answered, .receivedCount = 8};
    const std::string path = "\\\\?\\hid#vid_0461&pid_0020#board";
    for (std::size_t i = 0; i < record.capacity(); ++i) record.add(exchange, path);
    for (auto _ : state) {
        exchange.sent[0] = static_cast<std::uint8_t>(exchange.sent[0] + 1);
        record.add(exchange, path);
        benchmark::ClobberMemory();
    }
    if (record.size() != record.capacity()) state.SkipWithError("the ring is not full");
}
BENCHMARK(BM_SessionRecordAdd)->Repetitions(5)->ReportAggregatesOnly(true);

// The virtual board's own part of a click: its answer to Read Port B, with
// its CRC from a table. Counted in the click above, though it is the board's
// time rather than the console's.
void BM_VirtualBoardAnswer(benchmark::State& state) {
    VirtualBoard board;
    const std::array<std::uint8_t, 8> readPort{13, 255, 255, 255, 255, 255, 255, 255};
    for (auto _ : state) {
        auto reply = board.handle(readPort, VirtualBoard::Microseconds{0});
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_VirtualBoardAnswer)->Repetitions(5)->ReportAggregatesOnly(true);

// One monitor tick over a bus of N interfaces with the board last, so that
// every interface in front of it is opened, asked for its attributes and
// closed again, and the board is opened twice and its report lengths read.
void BM_MonitorSearch(benchmark::State& state) {
    const auto interfaces = static_cast<int>(state.range(0));
    Console console([interfaces](VirtualBoard& board) {
        for (int i = 0; i + 1 < interfaces; ++i) {
            simbus::InterfaceSettings other;
            other.path = "\\\\?\\hid#vid_046d&pid_c077#" + std::to_string(i);
            other.vendorID = 0x046D;
            other.productID = 0xC077;
            simbus::plug(std::move(other));
        }
        simbus::plug(simbus::boardInterface(board));
    });
    window::WindowModel& ui = console.form->model();
    for (auto _ : state) {
        ui.tick("timerCheckConnection");
    }
    if (ui["lblConnect"].caption() != "Connected") state.SkipWithError("the board was not found");
    if (simbus::openDeviceHandles() != 2) state.SkipWithError("handles leaked across searches");
    state.SetComplexityN(interfaces);
}
BENCHMARK(BM_MonitorSearch)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Complexity(benchmark::oN)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The RAM dump without a view, on the real clock, against a board that
// answers each command after 1 ms: the dump's wall time over 512 times that
// answer time, what the dump itself and the bus's waits add to the board's
// own time.
void BM_RAMDumpHeadless(benchmark::State& state) {
    constexpr auto answerTime = std::chrono::milliseconds(1);
    Console console([answerTime](VirtualBoard& board) {
        board.setAnswerLatency(answerTime);
        simbus::plug(simbus::boardInterface(board));
    });
    simbus::useClock(simbus::Clock::realClock);
    window::WindowModel& ui = console.form->model();
    ui.tick("timerCheckConnection");
    std::chrono::steady_clock::duration dumps{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ui.click("cmdReadRAMData");
        dumps += std::chrono::steady_clock::now() - start;
    }
    const double perDump =
        std::chrono::duration<double>(dumps).count() / static_cast<double>(state.iterations());
    state.counters["ratio"] = perDump / (512 * std::chrono::duration<double>(answerTime).count());
    if (ui["txtInput"].text().size() < 1024) state.SkipWithError("the dump did not finish");
}
BENCHMARK(BM_RAMDumpHeadless)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

#if defined(__linux__)
// Takes what is written to it, and keeps nothing.
class Discard : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The peak resident memory, in KiB, of a child of this process that runs
// velmora-cli's soak of `passes` "read-port" on a fresh virtual board that
// answers in 1 ms (virtual), its lines discarded; -1 when the soak failed.
long soakPeakKiB(std::uint64_t passes) {
    const pid_t child = fork();
    if (child == 0) {
        support::freshRun(simbus::Clock::virtualClock, support::BusLog::off);
        VirtualBoard board(std::chrono::milliseconds(1));
        simbus::plug(simbus::boardInterface(board));
        Discard sink;
        std::ostream out(&sink);
        std::istringstream in;
        _exit(cli::runProgram({"--repeat", std::to_string(passes), "read-port"}, in, out, out));
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// A night's soak keeps its memory: the peak resident memory of a soak of
// 200,000 exchanges (the record's ring of 100,000 full) and of one of
// 2,200,000, in MB, and the growth between them.
void BM_SoakResidentMemory(benchmark::State& state) {
    for (auto _ : state) {
        const long shorter = soakPeakKiB(200'000);
        const long longer = soakPeakKiB(2'200'000);
        if (shorter < 0 || longer < 0) {
            state.SkipWithError("the soak failed");
            break;
        }
        state.counters["short_MB"] = static_cast<double>(shorter) / 1024;
        state.counters["long_MB"] = static_cast<double>(longer) / 1024;
        state.counters["growth_MB"] = static_cast<double>(longer - shorter) / 1024;
    }
}
BENCHMARK(BM_SoakResidentMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#endif

}  // namespace
