// The figures of a soak (velmora-cli --repeat, --for): the passes, steps and
// exchanges it ran, the exchanges that failed by how, and how long the
// answers took; and its summary, as text lines or one JSON line.
#pragma once

#include "cli/AnswerTimes.h"
#include "frmMain/frmMain.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace cli {

class Soak {
public:
    void exchanged(const frmMain::Exchange& exchange);
    void stepEnded(int status);
    void passEnded() { ++passes_; }

    std::uint64_t passes() const { return passes_; }

    // What the summary says beside the figures.
    struct Ending {
        std::chrono::microseconds took{0};  // the whole soak, on the platform's clock
        int status = 0;                     // the run's exit status
        bool stopped = false;               // --stop-on-fault ended it
        // The user's stop that ended it ("SIGINT", "Ctrl+C": StopRequests).
        std::optional<std::string> interrupted{};
        // --fault-log: its path, the faults and the lines written.
        std::optional<std::string> faultLog{};
        std::uint64_t faults = 0;
        std::uint64_t faultLines = 0;
    };
    // The summary's lines, each with its line feed.
    std::string text(const Ending& ending) const;
    // The summary as one JSON object, without a line feed.
    std::string json(const Ending& ending) const;

private:
    // How the exchanges that failed ended, in the session log's words.
    enum Kind { failedNoAnswer, failedCrcBad, failedNotFound, failedRefused, kinds };
    static constexpr std::array<const char*, kinds> kindWords{"no answer", "CRC BAD", "not found", "refused"};

    std::uint64_t passes_ = 0;
    std::uint64_t steps_ = 0;
    std::uint64_t failedSteps_ = 0;
    std::uint64_t exchanges_ = 0;
    std::array<std::uint64_t, kinds> failures_{};
    AnswerTimes answers_;  // answered exchanges only
};

}  // namespace cli
