// Whether what an exchange showed is the board's answer to that very write,
// told from the simulated bus, which numbers every write and knows which
// write each report a read took answers. An exchange that is not answered
// shows " NO ANSWER"; an answered one shows the answer to its own write, or,
// marked as maybe late and only as the first answered exchange after some
// that got no answer of their own, the answer of one of those.
#pragma once

#include "bus/SimulatedBus.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace support {

// The seeds of a random test's runs: 40 from seed 1, or as many as
// VELMORA_LATE_ANSWER_RUNS from VELMORA_LATE_ANSWER_SEED (the soak runs many).
inline std::vector<std::uint64_t> randomRunSeeds() {
    const char* runsText = std::getenv("VELMORA_LATE_ANSWER_RUNS");
    const char* seedText = std::getenv("VELMORA_LATE_ANSWER_SEED");
    const long runs = runsText != nullptr ? std::strtol(runsText, nullptr, 10) : 40;
    const std::uint64_t first = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 1;
    std::vector<std::uint64_t> seeds;
    for (long run = 0; run < runs; ++run) seeds.push_back(first + static_cast<std::uint64_t>(run));
    return seeds;
}
// How a failing run is run again by itself.
inline std::string rerunOf(std::uint64_t seed) {
    return "seed " + std::to_string(seed) + " (VELMORA_LATE_ANSWER_SEED=" + std::to_string(seed) +
           " VELMORA_LATE_ANSWER_RUNS=1)";
}

// Where an exchange begins or ends on the bus: the writes made and the
// reports the reads took by then.
struct BusMark {
    std::uint64_t writes = 0;
    std::size_t deliveries = 0;
};
inline BusMark busMark() { return {simbus::writesMade(), simbus::deliveries().size()}; }

class AnswerOracle {
public:
    // One exchange, from `begin` to `end` on the bus, in the order they ran.
    // `answered`: it showed an answer (not " NO ANSWER"); `maybeLate`: the
    // mark it carries; `shown`: the response bytes it shows. Empty when it
    // holds, else why not.
    std::string check(BusMark begin, BusMark end, bool answered, bool maybeLate,
                      const std::vector<int>& shown) {
        const auto& all = simbus::deliveries();
        const bool sent = end.writes > begin.writes;
        const std::uint64_t own = end.writes;
        std::string fault;
        if (end.writes > begin.writes + 1) fault = "more than one write in one exchange";
        if (maybeLate && (!answered || late_.empty()))
            fault = "marked maybe late, but no exchange before it went without its answer";
        const simbus::Delivery* last =
            end.deliveries > begin.deliveries ? &all.at(end.deliveries - 1) : nullptr;
        if (answered && fault.empty()) {
            if (!sent) {
                fault = "answered without a write";
            } else if (last == nullptr) {
                fault = "answered, but no read took a report";
            } else if (std::vector<int>(last->report.begin() + 1, last->report.end()) != shown) {
                fault = "shows other bytes than the report the read took";
            } else if (last->write != own && !maybeLate) {
                fault = "shows the answer to write " + std::to_string(last->write) +
                        " as the answer to write " + std::to_string(own);
            } else if (last->write != own && late_.count(last->write) == 0) {
                fault = "marked maybe late, but shows the answer to write " + std::to_string(last->write) +
                        ", which is not one that went without its answer right before";
            }
        }
        // An exchange that did not show its own answer leaves it to come;
        // one that showed an answer was the one allowed to show a late one.
        const bool ownShown = answered && last != nullptr && last->write == own;
        if (answered) late_.clear();
        if (sent && !ownShown) late_.insert(own);
        return fault;
    }

    // The same, for an exchange that has just ended, begun at the last mark;
    // marks the end as the next one's beginning.
    std::string checkNow(bool answered, bool maybeLate, const std::vector<int>& shown) {
        const BusMark end = busMark();
        const std::string fault = check(begin_, end, answered, maybeLate, shown);
        begin_ = end;
        return fault;
    }
    // Where the next exchange begins: before each action that may exchange.
    void mark() { begin_ = busMark(); }

private:
    BusMark begin_;
    // The writes that went without their own answer since the last
    // exchange that showed one.
    std::set<std::uint64_t> late_;
};

// The response bytes a read-data line shows, without its verdict.
inline std::vector<int> shownResponseBytes(std::string line) {
    for (const std::string verdict : {" CRC OK", " CRC BAD", " NO ANSWER"})
        if (line.ends_with(verdict)) line.resize(line.size() - verdict.size());
    std::vector<int> bytes;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) bytes.push_back(std::stoi(field));
    return bytes;
}

}  // namespace support
