// Answers that come after their command's time-out, on the simulated bus:
// whichever way the late answer, the monitor's ticks, the next commands and
// the board's own pace fall, each command shows its own answer, " NO
// ANSWER", or, marked as maybe late, the late answer as the one command
// right after the time-out.
#include "support/AnswerOracle.h"
#include "support/ConsoleFixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <random>

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

class LateAnswerTest : public support::ConsoleTest {
public:
    // The board on the bus, answering in order or each answer in its own
    // time; the next command's answer takes `nextLatency` once, the others
    // `latency`; a silent command answers nothing.
    void plugPacedBoard(bool inOrder) {
        restart(false);
        auto config = simbus::boardInterface(*board);
        config.answersInOrder = inOrder;
        config.responder = [this, inner = config.responder](std::span<const std::uint8_t> data) {
            std::optional<simbus::Answer> answer = inner(data);
            const std::optional<milliseconds> once = std::exchange(nextLatency, std::nullopt);
            if (silentNext) {
                silentNext = false;
                return std::optional<simbus::Answer>();
            }
            answer->latency = once.value_or(latency);
            return answer;
        };
        boardConfig = config;
        boardId = simbus::plug(config);
        form->exchanged = [this](const frmMain::Exchange& exchange) { checkExchange(exchange); };
        oracle.mark();
    }

    void checkExchange(const frmMain::Exchange& exchange) {
        const frmMain::Transfer transfer = exchange.transfer;
        ++exchanges;
        const std::string line = field("lblReadData").caption();
        const bool answered = transfer == frmMain::Transfer::answered;
        if (answered) {
            EXPECT_FALSE(line.ends_with(" NO ANSWER")) << line;
        }
        if (transfer == frmMain::Transfer::noAnswer) {
            EXPECT_TRUE(line.ends_with(" NO ANSWER")) << line;
        }
        if (exchange.maybeLate) ++markedLate;
        lastUnanswered = transfer == frmMain::Transfer::noAnswer;
        history += "\n  " + std::to_string(simbus::now().count() / 1000) + " ms, write " +
                   std::to_string(simbus::writesMade()) + ": " + line +
                   (exchange.maybeLate ? " (maybe late)" : "");
        const std::string fault =
            oracle.checkNow(answered, exchange.maybeLate, support::shownResponseBytes(line));
        if (!fault.empty())
            faults.push_back("exchange " + std::to_string(exchanges) + ": " + fault + ": " + line);
    }

    void readPort() {
        oracle.mark();
        ui().click("cmdReadPort");
    }
    void writePort(const char* value) {
        oracle.mark();
        ui().type("txtWritePort", value);
        ui().click("cmdWritePort");
    }
    void tick() {
        oracle.mark();
        ui().tick("timerCheckConnection");
    }
    std::string line() { return field("lblReadData").caption(); }

    support::AnswerOracle oracle;
    simbus::InterfaceSettings boardConfig;
    std::optional<milliseconds> nextLatency;
    milliseconds latency = 1ms;
    bool silentNext = false;
    int exchanges = 0;
    int markedLate = 0;
    bool lastUnanswered = false;
    std::vector<std::string> faults;
    std::string history;  // every exchange of the run: when, which write, what it showed
};

// "Write Port B" answered 7 s late, then "Read Port B", "Write Port B" 90 and
// "Read Port B" again, with the monitor's tick before or after the late
// answer and the next command written before or after it: each of the four
// orders, on a board whose answers each take their own time and on one that
// answers in order.
TEST_F(LateAnswerTest, InEveryOrderOfTickNextCommandAndLateAnswerOnlyTheNextCommandMayShowItMarked) {
    struct Order {
        const char* name;
        std::function<void(LateAnswerTest&)> between;  // after the time-out, up to the next command
        // Whether the next command is marked: it is not when the late answer
        // waited on the handles before its write, and was taken there.
        bool marked;
    };
    const Order orders[] = {
        {"tick, next command, late answer", [](LateAnswerTest& t) { t.tick(); }, true},
        {"next command, late answer, tick", [](LateAnswerTest&) {}, true},
        {"tick, late answer, next command",
         [](LateAnswerTest& t) {
             t.tick();
             simbus::advance(2s);
         },
         false},
        // No handles were open when it came: lost, but the next command
        // cannot know.
        {"late answer, tick, next command",
         [](LateAnswerTest& t) {
             simbus::advance(1500ms);
             t.tick();
             simbus::advance(500ms);
         },
         true},
    };
    for (const bool inOrder : {false, true}) {
        for (const Order& order : orders) {
            SCOPED_TRACE(std::string(order.name) + (inOrder ? ", board answering in order" : ""));
            plugPacedBoard(inOrder);
            tick();
            nextLatency = 7000ms;
            writePort("165");
            EXPECT_EQ(line(), " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER");
            order.between(*this);
            readPort();
            tick();  // in the second order, after the late answer
            writePort("90");
            EXPECT_EQ(line(), " 14, 0, 90, 0, 0, 0, 0, 87 CRC OK") << "the answer to this write, of port 90";
            readPort();
            EXPECT_EQ(line(), " 13, 0, 90, 0, 0, 0, 0, 16 CRC OK");
            EXPECT_EQ(field("txtReadPort").text(), "90");
            EXPECT_THAT(faults, ::testing::IsEmpty());
            EXPECT_EQ(markedLate, order.marked ? 1 : 0);
            faults.clear();
            markedLate = 0;
        }
    }
}

// A board that answers in order, as a real one does, and whose late answer
// delays the next: the command after the time-out gets the late answer first
// and its own right behind it, and later commands are not shifted by one.
TEST_F(LateAnswerTest, OnABoardThatAnswersInOrderTheShiftEndsWithTheCommandAfterTheTimeOut) {
    plugPacedBoard(true);
    board->ram()[5] = 11;
    board->ram()[6] = 95;
    board->ram()[7] = 48;
    latency = 2ms;
    tick();
    nextLatency = 7000ms;
    readPort();
    EXPECT_TRUE(line().ends_with(" NO ANSWER"));
    for (const auto& [address, value] : {std::pair{"5", "11"}, {"6", "95"}, {"7", "48"}}) {
        SCOPED_TRACE(address);
        oracle.mark();
        ui().type("txtReadRAMByte", address);
        ui().click("cmdReadRAMByte");
        EXPECT_EQ(field("txtReadRAMByteValue").text(), value);
    }
    EXPECT_EQ(markedLate, 1);
    EXPECT_THAT(faults, ::testing::IsEmpty());
}

// The whole class at random: commands, answers late by random times (also
// long past the time-out), silent commands, the monitor's ticks, the
// system's notifications, unplugs and replugs, RAM dumps and time passing,
// on a board that answers in order or one whose answers each take their own
// time; after every exchange the check that it shows its own answer, " NO
// ANSWER", or the one allowed late answer, marked. Short here;
// VELMORA_LATE_ANSWER_RUNS sets how many runs (the soak label runs many).
TEST_F(LateAnswerTest, RandomRunsOfEveryEventShowOnlyTheAnswerToEachWrite) {
    for (const std::uint64_t seed : support::randomRunSeeds()) {
        std::mt19937_64 random(seed);
        auto chance = [&](int percent) {
            return std::uniform_int_distribution<int>(0, 99)(random) < percent;
        };
        auto between = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        const bool inOrder = chance(50);
        plugPacedBoard(inOrder);
        lastUnanswered = false;
        int posts = 0;
        int served = 0;
        ASSERT_TRUE(form->watchDeviceChanges(nullptr));
        form->postDeviceChange = [&posts] { ++posts; };
        std::string steps;
        history = inOrder ? "board answering in order" : "answers each in its own time";
        for (int step = 0; step < 60 && faults.empty(); ++step) {
            // The latency of the next answer: mostly quick, now and then slow,
            // late past the time-out, or never.
            // One late answer at a time: the command after one that got no
            // answer is answered within its time-out, or never.
            int kind = between(0, 99);
            if (lastUnanswered && kind >= 70 && kind < 90) kind = between(0, 69);
            if (kind < 55) {
                nextLatency = milliseconds(between(0, 5));
                history += "\n next answer " + std::to_string(nextLatency->count()) + " ms";
            } else if (kind < 70) {
                nextLatency = milliseconds(between(6, 5999));
                history += "\n next answer " + std::to_string(nextLatency->count()) + " ms";
            } else if (kind < 90) {
                nextLatency = milliseconds(between(6000, 12'000));
                history += "\n next answer " + std::to_string(nextLatency->count()) + " ms";
            } else {
                silentNext = true;
                history += "\n next answer never";
            }
            const int action = between(0, 99);
            if (action < 40) {
                steps += "r";
                readPort();
            } else if (action < 60) {
                steps += "w";
                writePort(std::to_string(between(0, 255)).c_str());
            } else if (action < 63) {
                steps += "d";
                latency = milliseconds(between(0, 2));
                oracle.mark();
                ui().click("cmdReadRAMData");
                latency = 1ms;
            } else if (action < 73) {
                steps += "t";
                tick();
            } else if (action < 80) {
                steps += "n";
                form->Form_DeviceChange();
                for (; served < posts; ++served) form->serveDeviceChange();
            } else if (action < 85) {
                steps += "u";
                if (simbus::isPlugged(boardId)) {
                    simbus::unplug(boardId);
                } else {
                    boardId = simbus::plug(boardConfig);
                }
            } else {
                steps += "s";
                simbus::advance(milliseconds(between(0, 9000)));
            }
            silentNext = false;
            nextLatency.reset();
        }
        EXPECT_THAT(faults, ::testing::IsEmpty()) << support::rerunOf(seed) << ", steps " << steps << history;
        faults.clear();
        history.clear();
        form->model().unload();
    }
}

}  // namespace
