#include "cli/Soak.h"

#include "cli/CommandLine.h"
#include "frmMain/sessionLog.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <numeric>

namespace cli {

namespace {

std::string seconds(std::chrono::microseconds took) {
    std::array<char, 32> text{};
    const int length =
        std::snprintf(text.data(), text.size(), "%.3f", static_cast<double>(took.count()) / 1e6);
    return std::string(text.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

std::string us(std::chrono::microseconds time) { return std::to_string(time.count()) + " us"; }

// "1 step", "2 steps".
std::string counted(std::uint64_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

void Soak::exchanged(const frmMain::Exchange& exchange) {
    ++exchanges_;
    switch (exchange.transfer) {
        case frmMain::Transfer::noAnswer:
            ++failures_[failedNoAnswer];
            return;
        case frmMain::Transfer::notFound:
            ++failures_[failedNotFound];
            return;
        case frmMain::Transfer::refused:
            ++failures_[failedRefused];
            return;
        case frmMain::Transfer::answered:
            if (exchange.verdict == CRCmodule::Verdict::crcBad) ++failures_[failedCrcBad];
            answers_.add(exchange.took);
            return;
    }
}

void Soak::stepEnded(int status) {
    ++steps_;
    if (status != done) ++failedSteps_;
}

std::string Soak::text(const Ending& ending) const {
    const std::uint64_t failures = std::accumulate(failures_.begin(), failures_.end(), std::uint64_t{0});
    std::string out = "soak: " + std::to_string(passes_) + (passes_ == 1 ? " pass, " : " passes, ") +
                      counted(steps_, "step") + " (" + std::to_string(failedSteps_) + " failed), " +
                      counted(exchanges_, "exchange") + " in " + seconds(ending.took) + " s" +
                      (ending.stopped ? ", stopped at the first fault" : "") +
                      (ending.interrupted ? ", stopped by " + *ending.interrupted : "") + "\n";
    out += "failed exchanges: " + std::to_string(failures);
    for (std::size_t kind = 0; kind < kinds; ++kind)
        out += std::string(kind == 0 ? " (" : ", ") + kindWords[kind] + " " + std::to_string(failures_[kind]);
    out += ")\n";
    out += "answer time: ";
    if (answers_.count() == 0) {
        out += "no answers\n";
    } else {
        out += "p50 " + us(answers_.percentile(50)) + ", p99 " + us(answers_.percentile(99)) + ", max " +
               us(answers_.max()) + " (" + counted(answers_.count(), "answer") + ")\n";
    }
    if (ending.faultLog)
        out += "fault log: " + counted(ending.faults, "fault") + ", " +
               counted(ending.faultLines, "exchange") + " written to " + shown(*ending.faultLog) + "\n";
    out += "exit status: " + std::to_string(ending.status) + "\n";
    return out;
}

std::string Soak::json(const Ending& ending) const {
    using nlohmann::json;
    json failures = json::object();
    for (std::size_t kind = 0; kind < kinds; ++kind) failures[kindWords[kind]] = failures_[kind];
    json answers{{"count", answers_.count()}, {"p50", nullptr}, {"p99", nullptr}, {"max", nullptr}};
    if (answers_.count() > 0) {
        answers["p50"] = answers_.percentile(50).count();
        answers["p99"] = answers_.percentile(99).count();
        answers["max"] = answers_.max().count();
    }
    json summary{{"passes", passes_},         {"steps", steps_},           {"failed_steps", failedSteps_},
                 {"exchanges", exchanges_},   {"failures", failures},      {"answer_us", answers},
                 {"us", ending.took.count()}, {"stopped", ending.stopped}, {"status", ending.status}};
    summary["interrupted"] = ending.interrupted ? json(*ending.interrupted) : json();
    summary["fault_log"] =
        ending.faultLog
            ? json{{"path", *ending.faultLog}, {"faults", ending.faults}, {"exchanges", ending.faultLines}}
            : json();
    // A path is any bytes: what is not UTF-8 in it is replaced.
    return json{{"soak", summary}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace cli
