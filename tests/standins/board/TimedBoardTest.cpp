#include "board/TimedBoard.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>

namespace {

using namespace std::chrono_literals;
using Clock = TimedBoard::Clock;
using Command = std::array<std::uint8_t, 8>;

// A series of 100 readings at the fastest spacing: 1 ms of the board's time.
constexpr Command series{5, 0, 100, 0, 0, 0, 0, 0};
constexpr Command writeRam7{3, 0, 7, 0x5A, 0, 0, 0, 0};
constexpr Command readRam7{2, 0, 7, 0, 0, 0, 0, 0};

const Clock::time_point start{1h};

}  // namespace

TEST(TimedBoard, AnAnswerFallsDueWhenItsCommandsTimeIsUpAndAPollSleepsUntilThen) {
    TimedBoard board(start);
    EXPECT_EQ(board.pollTimeout(start), -1) << "nothing waits";
    board.command(series, start);
    EXPECT_EQ(board.due(start + 999us), nullptr);
    EXPECT_EQ(board.pollTimeout(start), 1);
    EXPECT_EQ(board.pollTimeout(start + 1us), 1) << "rounded up, so a poll never wakes early";
    ASSERT_NE(board.due(start + 1ms), nullptr);
    EXPECT_EQ((*board.due(start + 1ms))[0], 5) << "the answer echoes its code";
    EXPECT_EQ(board.pollTimeout(start + 5ms), 0) << "overdue";
    board.answered();
    EXPECT_EQ(board.due(start + 5ms), nullptr);
    EXPECT_EQ(board.pollTimeout(start + 5ms), -1);
}

TEST(TimedBoard, ACommandThatComesWhileTheBoardIsBusyStartsWhenTheOneBeforeIsAnswered) {
    TimedBoard board(start);
    board.command(series, start);
    board.command(series, start + 100us);
    board.answered();
    EXPECT_EQ(board.due(start + 2ms - 1us), nullptr) << "it waited for the first, then took its own 1 ms";
    EXPECT_NE(board.due(start + 2ms), nullptr);
    board.answered();
    // Idle again: the next command starts when it comes.
    board.command(series, start + 10ms);
    EXPECT_EQ(board.due(start + 11ms - 1us), nullptr);
    EXPECT_NE(board.due(start + 11ms), nullptr);
}

TEST(TimedBoard, AnUnplugLosesTheAnswersUnderWayAndAPlugStartsTheFirmwareFromPowerUp) {
    TimedBoard board(start);
    board.command(writeRam7, start);
    board.command(series, start);
    board.unplug();
    EXPECT_EQ(board.pollTimeout(start), -1);
    EXPECT_EQ(board.due(start + 1h), nullptr);

    // Plugged in again while the series would still run: its RAM at
    // power-up, and not busy with what it ran before.
    board.plug(start + 100us);
    board.command(readRam7, start + 100us);
    ASSERT_NE(board.due(start + 100us), nullptr);
    EXPECT_EQ((*board.due(start + 100us))[4], 0) << "response byte 5, the RAM byte";
}

TEST(TimedBoard, AnAnswerGivenFromOutsideTheFirmwareTakesItsTurnAndFallsDueItsTimeAfter) {
    TimedBoard board(start);
    constexpr TimedBoard::Answer recorded{2, 0, 0, 7, 77, 0, 0, 1};
    board.reply(recorded, 300us, start);
    EXPECT_EQ(board.due(start + 299us), nullptr);
    ASSERT_NE(board.due(start + 300us), nullptr);
    EXPECT_EQ(*board.due(start + 300us), recorded);
    // Behind the firmware's own 1 ms series, it starts once that is answered.
    board.answered();
    board.command(series, start + 1ms);
    board.reply(recorded, 300us, start + 1ms);
    board.answered();
    EXPECT_EQ(board.due(start + 2ms + 299us), nullptr);
    EXPECT_NE(board.due(start + 2ms + 300us), nullptr);
}
