// velmora-cli's scripts against answers that come late: random scripts of
// board commands, each answer late by a random time (also past the
// time-out) or never, the board unplugged and plugged in again while the
// script runs; every step's JSON shows the board's answer to that step's
// write, "NO ANSWER", or, marked "maybe_late", the one late answer allowed.
#include "CliFixture.h"

#include "support/AnswerOracle.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <span>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Standard output that notes where on the bus each line ended: a step's
// JSON line is written once its exchanges are over, before the next step.
class MarkingOutput : public std::streambuf {
public:
    std::string text;
    std::vector<support::BusMark> lineEnds;

protected:
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        text.push_back(traits_type::to_char_type(c));
        if (c == '\n') lineEnds.push_back(support::busMark());
        return c;
    }
};

TEST_F(CliTest, RandomScriptsShowEachStepTheAnswerToItsOwnWrite) {
    for (const std::uint64_t seed : support::randomRunSeeds()) {
        std::mt19937_64 random(seed);
        auto between = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        support::freshRun();
        VirtualBoard board;
        for (std::size_t a = 0; a < VirtualBoard::ramSize; ++a)
            board.ram()[a] = static_cast<std::uint8_t>(a * 7);
        auto config = simbus::boardInterface(board);
        config.answersInOrder = between(0, 1) == 1;
        // One late answer at a time: the write after one answered late, or
        // never, is answered within the time-out, or never.
        bool lastSlow = false;
        std::string history =
            config.answersInOrder ? "board answering in order" : "answers each in its own time";
        config.responder = [&, inner = config.responder](std::span<const std::uint8_t> data) {
            std::optional<simbus::Answer> answer = inner(data);
            int kind = between(0, 99);
            if (lastSlow && kind >= 70 && kind < 90) kind = between(0, 69);
            lastSlow = kind >= 70;
            if (kind >= 90) {
                history += "\n write " + std::to_string(simbus::writesMade()) + ": never answered";
                return std::optional<simbus::Answer>();
            }
            answer->latency = milliseconds(kind < 55   ? between(0, 5)
                                           : kind < 70 ? between(6, 5999)
                                                       : between(6000, 12'000));
            history += "\n write " + std::to_string(simbus::writesMade()) + ": answered after " +
                       std::to_string(std::chrono::duration_cast<milliseconds>(answer->latency).count()) +
                       " ms";
            return answer;
        };
        simbus::InterfaceId id = simbus::plug(config);
        // The board away now and then while the script runs.
        for (int at = between(0, 40'000); at < 200'000; at += between(1000, 40'000)) {
            simbus::schedule(milliseconds(at), [&id, &config] {
                if (simbus::isPlugged(id)) {
                    simbus::unplug(id);
                } else {
                    id = simbus::plug(config);
                }
            });
        }
        std::vector<std::string> arguments{"--json", "--keep-going"};
        const int steps = between(1, 25);
        for (int step = 0; step < steps; ++step) {
            if (step > 0) arguments.push_back(",");
            switch (between(0, 4)) {
                case 0:
                    arguments.push_back("read-port");
                    break;
                case 1:
                    arguments.insert(arguments.end(), {"write-port", std::to_string(between(0, 255))});
                    break;
                case 2:
                    arguments.insert(arguments.end(), {"read-ram", std::to_string(between(0, 511))});
                    break;
                case 3:
                    arguments.insert(arguments.end(), {"read-pin", std::to_string(between(0, 7))});
                    break;
                default:
                    arguments.push_back("status");
                    break;
            }
        }

        MarkingOutput output;
        std::ostream out(&output);
        std::istringstream in;
        std::ostringstream err;
        cli::runProgram(arguments, in, out, err);

        support::AnswerOracle oracle;
        support::BusMark begin;
        std::vector<std::string> faults;
        std::istringstream lines(output.text);
        std::size_t index = 0;
        for (std::string text; std::getline(lines, text); ++index) {
            const nlohmann::json step = nlohmann::json::parse(text);
            ASSERT_LT(index, output.lineEnds.size());
            const support::BusMark end = output.lineEnds[index];
            if (step.contains("sent")) {
                const bool answered = !step["received"].is_null() && step["verdict"] != "NO ANSWER";
                const std::vector<int> shown = step["received"].is_null()
                                                   ? std::vector<int>{}
                                                   : step["received"].get<std::vector<int>>();
                const std::string fault =
                    oracle.check(begin, end, answered, step["maybe_late"].get<bool>(), shown);
                if (!fault.empty()) faults.push_back(step.dump() + ": " + fault);
            }
            begin = end;
        }
        std::string listed;
        for (const std::string& fault : faults) listed += fault + "\n";
        EXPECT_TRUE(faults.empty()) << listed << support::rerunOf(seed) << "\n" << output.text << history;
        if (!faults.empty()) break;
    }
}

}  // namespace
