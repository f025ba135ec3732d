// velmora-cli on the kernel's HID stack against velmora-board on /dev/uhid,
// as a program started from a shell:
// - one command ("read-port") from process start to exit, beside a bare C
//   program that opens the node, writes, polls and reads (bare-exchange);
// - 512 "read-ram" in one call, beside the window's RAM dump of the same RAM
//   (the "Read RAM Data" click of frmMain in this process, headless), and
//   beside "velmora-cli dump", the same dump with the same program start.
// The ways take turns round by round; each figure is the median over the
// rounds of its ratio to the other way of the same round. Every run is
// checked; a wrong one ends the benchmark with exit code 1.
//
// Needs /dev/uhid and root (tests/vm/run-in-vm provides both), $VELMORA_BOARD,
// $VELMORA_CLI and $VELMORA_BARE_EXCHANGE naming the three programs. Prints a
// Markdown table.
#include "frmMain/frmMain.h"
#include "hid/HIDmodule.h"
#include "support/ChildProgram.h"
#include "support/KernelHidStack.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int commandRounds = 31;
constexpr int dumpRounds = 21;
constexpr int ramSize = 512;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "velmora_bench_cli: %s\n", why.c_str());
    std::exit(1);
}

std::string program(const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr) die(std::string(variable) + " must name its program");
    return path;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The run of a child program, timed from its start to its end.
double timedRun(const std::string& path, const std::vector<std::string>& arguments,
                std::string* out = nullptr) {
    const auto start = Clock::now();
    support::Ended ended = support::runChild(path, arguments);
    const double took = seconds(Clock::now() - start);
    if (ended.status != 0) die(path + " ended with " + std::to_string(ended.status) + ": " + ended.err);
    if (out) *out = std::move(ended.out);
    return took;
}

std::string formatTime(double s) {
    char text[32];
    std::snprintf(text, sizeof text, s >= 0.1 ? "%.0f ms" : "%.1f ms", s * 1e3);
    return text;
}

}  // namespace

int main() {
    const std::string cli = program("VELMORA_CLI");
    const std::string bare = program("VELMORA_BARE_EXCHANGE");
    if (std::getenv("VELMORA_BOARD") == nullptr) die("VELMORA_BOARD must name the velmora-board program");
    const support::BindWatch watch;
    support::BoardProcess board;
    if (!board.started() || !board.expect("plugged", 10s)) die("velmora-board did not start");
    if (!watch.bound(HIDmodule::boardVendorID, HIDmodule::boardProductID, 10s))
        die("the board was not bound");
    std::string node;
    for (int tries = 0; tries < 500 && node.empty(); ++tries) {
        support::Ended list = support::runChild(cli, {"list"});
        if (list.status == 0) node = list.out.substr(0, list.out.find("  "));
        if (node.empty()) std::this_thread::sleep_for(10ms);
    }
    if (node.empty()) die("velmora-cli list did not find the board");

    // One command, start to exit.
    std::vector<double> cliTimes, bareTimes, commandRatios;
    for (int r = 0; r < commandRounds; ++r) {
        double c = 0, b = 0;
        const auto runCli = [&] {
            std::string out;
            c = timedRun(cli, {"read-port"}, &out);
            if (!out.ends_with(" CRC OK\nread-port: 0\n")) die("velmora-cli read-port: " + out);
        };
        const auto runBare = [&] { b = timedRun(bare, {node}); };
        if (r % 2 == 0) {
            runCli();
            runBare();
        } else {
            runBare();
            runCli();
        }
        cliTimes.push_back(c);
        bareTimes.push_back(b);
        commandRatios.push_back(c / b);
    }

    // 512 read-ram in one call, against the window's dump.
    std::vector<std::string> reads;
    for (int address = 0; address < ramSize; ++address) {
        if (address > 0) reads.push_back(",");
        reads.push_back("read-ram");
        reads.push_back(std::to_string(address));
    }
    std::vector<double> readTimes, dumpTimes, dumpRatios, cliDumpTimes, cliDumpRatios;
    for (int r = 0; r < dumpRounds; ++r) {
        double c = 0, d = 0, cd = 0;
        // The same dump from a shell, with velmora-cli's own start.
        const auto runCliDump = [&] {
            std::string out;
            cd = timedRun(cli, {"dump"}, &out);
            if (!out.starts_with("( ")) die("velmora-cli dump: " + out);
        };
        const auto runCli = [&] {
            std::string out;
            c = timedRun(cli, reads, &out);
            if (std::count(out.begin(), out.end(), '\n') != 2 * ramSize) die("512 read-ram: wrong output");
        };
        const auto runDump = [&] {
            HIDmodule::resetModuleState();
            frmMain form;
            form.processEvents = [] {};
            form.model().load();
            const auto start = Clock::now();
            form.model().click("cmdReadRAMData");
            d = seconds(Clock::now() - start);
            if (!form.model()["lblReadData"].caption().ends_with(" CRC OK")) die("the dump got no answer");
            form.model().unload();
            if (HIDmodule::readEvent != nullptr) CloseHandle(HIDmodule::readEvent);
            HIDmodule::resetModuleState();
        };
        if (r % 2 == 0) {
            runCli();
            runDump();
            runCliDump();
        } else {
            runCliDump();
            runDump();
            runCli();
        }
        readTimes.push_back(c);
        dumpTimes.push_back(d);
        dumpRatios.push_back(c / d);
        cliDumpTimes.push_back(cd);
        cliDumpRatios.push_back(c / cd);
    }

    const double commandRatio = median(commandRatios);
    const double dumpRatio = median(dumpRatios);
    const double cliDumpRatio = median(cliDumpRatios);
    std::printf("velmora-cli, as a program started from a shell (medians of %d and %d rounds):\n\n",
                commandRounds, dumpRounds);
    std::printf("| Figure | velmora-cli | beside it | ratio | Target | |\n|---|---|---|---|---|---|\n");
    std::printf(
        "| one command, process start to exit, against a bare C program (open, write, poll, read) | %s | %s "
        "| %.3f | ≤ 1.5 | %s |\n",
        formatTime(median(cliTimes)).c_str(), formatTime(median(bareTimes)).c_str(), commandRatio,
        commandRatio <= 1.5 ? "met" : "**missed**");
    std::printf(
        "| 512 read-ram in one call, against the window's RAM dump (no program start) | %s | %s | %.3f | | "
        "|\n",
        formatTime(median(readTimes)).c_str(), formatTime(median(dumpTimes)).c_str(), dumpRatio);
    std::printf(
        "| 512 read-ram in one call, against \"velmora-cli dump\" (both with the program's start) | %s | %s "
        "| %.3f | ≤ 1.05 | %s |\n",
        formatTime(median(readTimes)).c_str(), formatTime(median(cliDumpTimes)).c_str(), cliDumpRatio,
        cliDumpRatio <= 1.05 ? "met" : "**missed**");
    return 0;
}
