// Whether what an exchange showed is the board's answer to that very write,
// told from the simulated bus, which numbers every write and knows which
// write each report a read took answers. An exchange that is not answered
// shows " NO ANSWER"; an answered one shows the answer to its own write, or,
// marked as maybe late and only as the first answered exchange after some
// that got none, the late answer of one of those.
#pragma once

#include "bus/SimulatedBus.h"

#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace support {

class AnswerOracle {
public:
    // Where the next exchange begins on the bus: call before each action
    // that may exchange, and let check() move it on.
    void mark() {
        writes_ = simbus::writesMade();
        deliveries_ = simbus::deliveries().size();
    }

    // One exchange just ended. `answered`: it showed an answer (not " NO
    // ANSWER", and something was sent); `maybeLate`: the mark it carries;
    // `shown`: the response bytes it shows. Empty when it holds, else why
    // not.
    std::string check(bool answered, bool maybeLate, const std::vector<int>& shown) {
        std::string fault;
        const std::uint64_t writes = simbus::writesMade();
        const auto& all = simbus::deliveries();
        const bool sent = writes > writes_;
        if (writes > writes_ + 1) fault = "more than one write in one exchange";
        if (maybeLate && (!answered || late_.empty()))
            fault = "marked maybe late, but no exchange before it went unanswered";
        if (answered && fault.empty()) {
            if (!sent) fault = "answered without a write";
            const simbus::Delivery* last = all.size() > deliveries_ ? &all.back() : nullptr;
            if (fault.empty() && last == nullptr) fault = "answered, but no read took a report";
            if (fault.empty()) {
                std::vector<int> bytes(last->report.begin() + 1, last->report.end());
                if (bytes != shown) fault = "shows other bytes than the report the read took";
                const std::uint64_t own = writes;
                if (last->write != own) {
                    if (!maybeLate) {
                        fault = "shows the answer to write " + std::to_string(last->write) +
                                " as the answer to write " + std::to_string(own);
                    } else if (late_.count(last->write) == 0) {
                        fault = "marked maybe late, but shows the answer to write " +
                                std::to_string(last->write) +
                                ", which was answered or is not the last unanswered";
                    }
                }
            }
        }
        if (sent && !answered) late_.insert(writes);
        if (answered) late_.clear();
        mark();
        return fault;
    }

private:
    std::uint64_t writes_ = 0;
    std::size_t deliveries_ = 0;
    // The writes that went unanswered since the last answered exchange.
    std::set<std::uint64_t> late_;
};

// The response bytes a read-data line shows, without its verdict.
inline std::vector<int> shownResponseBytes(std::string line) {
    for (const char* verdict : {" CRC OK", " CRC BAD", " NO ANSWER"})
        if (line.size() >= std::string(verdict).size() && line.ends_with(verdict))
            line.resize(line.size() - std::string(verdict).size());
    std::vector<int> bytes;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) bytes.push_back(std::stoi(field));
    return bytes;
}

}  // namespace support
