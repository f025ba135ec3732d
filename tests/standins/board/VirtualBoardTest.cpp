#include "board/VirtualBoard.h"
#include "frmMain/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::array<std::uint8_t, 8>;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// The codes of the console's command table: the commands the board must know.
bool isConsoleCommand(unsigned code) {
    return std::ranges::any_of(
        commands::table(), [code](const commands::Command& c) { return c.code == static_cast<int>(code); });
}

std::uint8_t crcOf(const Bytes& answer) { return VirtualBoard::crc8(std::span{answer}.first<7>()); }

std::string show(const Bytes& b) {
    std::string s;
    for (auto v : b) s += std::to_string(v) + " ";
    return s;
}

// Answer bytes 1..7 of one command on a board prepared by `setup`, and what
// the board holds afterwards.
struct CommandCase {
    const char* name;
    std::function<void(VirtualBoard&)> setup;
    Bytes command;
    std::array<std::uint8_t, 7> answer;
    std::function<bool(const VirtualBoard&)> after;
};

TEST(VirtualBoard, EachCommandAnswersAndActsAsItsTableSays) {
    const auto none = [](VirtualBoard&) {};
    const auto anything = [](const VirtualBoard&) { return true; };
    const auto ramWith = [](std::size_t at, std::uint8_t v) {
        return [at, v](VirtualBoard& b) { b.ram()[at] = v; };
    };
    const std::uint8_t adc3 = 200;  // pin 3 is constant, so its reading is known
    const std::vector<CommandCase> cases = {
        {"read RAM byte",
         ramWith(300, 77),
         {2, 1, 44, 255, 255, 255, 255, 255},
         {2, 0, 1, 44, 77, 0, 0},
         anything},
        {"read RAM byte at 511",
         ramWith(511, 9),
         {2, 1, 255, 0, 0, 0, 0, 0},
         {2, 0, 1, 255, 9, 0, 0},
         anything},
        {"read RAM byte past 511", none, {2, 2, 0, 0, 0, 0, 0, 0}, {2, 2, 0, 0, 0, 0, 0}, anything},
        {"write RAM byte",
         none,
         {3, 0, 10, 123, 255, 255, 255, 255},
         {3, 0, 0, 10, 123, 0, 0},
         [](const VirtualBoard& b) { return b.ram()[10] == 123; }},
        {"write RAM byte past 511 changes nothing",
         none,
         {3, 2, 0, 5, 0, 0, 0, 0},
         {3, 2, 0, 0, 0, 0, 0},
         [](const VirtualBoard& b) {
             return std::all_of(b.ram().begin(), b.ram().end(), [](auto v) { return v == 0; });
         }},
        {"read ADC byte of pin 3",
         none,
         {4, 3, 255, 255, 255, 255, 255, 255},
         {4, 0, adc3, 3, 0, 0, 0},
         anything},
        {"read ADC byte of pin 5", none, {4, 5, 0, 0, 0, 0, 0, 0}, {4, 2, 0, 0, 0, 0, 0}, anything},
        {"clear RAM",
         [](VirtualBoard& b) { std::fill(b.ram().begin(), b.ram().end(), 5); },
         {8, 255, 255, 255, 255, 255, 255, 255},
         {8, 0, 0, 0, 0, 0, 0},
         [](const VirtualBoard& b) {
             return std::all_of(b.ram().begin(), b.ram().end(), [](auto v) { return v == 0; });
         }},
        {"write byte to RAM",
         none,
         {9, 0xA5, 255, 255, 255, 255, 255, 255},
         {9, 0, 0xA5, 0, 0, 0, 0},
         [](const VirtualBoard& b) {
             return std::all_of(b.ram().begin(), b.ram().end(), [](auto v) { return v == 0xA5; });
         }},
        {"read port B",
         [](VirtualBoard& b) { b.setPortB(0x3C); },
         {13, 255, 255, 255, 255, 255, 255, 255},
         {13, 0, 0x3C, 0, 0, 0, 0},
         anything},
        {"write port B",
         none,
         {14, 0x81, 255, 255, 255, 255, 255, 255},
         {14, 0, 0x81, 0, 0, 0, 0},
         [](const VirtualBoard& b) { return b.portB() == 0x81; }},
        {"read pin 2 high",
         [](VirtualBoard& b) { b.setPortB(0x04); },
         {15, 2, 255, 255, 255, 255, 255, 255},
         {15, 0, 2, 1, 0, 0, 0},
         anything},
        {"read pin 3 low",
         [](VirtualBoard& b) { b.setPortB(0xF7); },
         {15, 3, 255, 255, 255, 255, 255, 255},
         {15, 0, 3, 0, 0, 0, 0},
         anything},
        {"read pin 8", none, {15, 8, 0, 0, 0, 0, 0, 0}, {15, 2, 0, 0, 0, 0, 0}, anything},
        {"write pin 7 high",
         [](VirtualBoard& b) { b.setPortB(0x01); },
         {16, 7, 1, 255, 255, 255, 255, 255},
         {16, 0, 7, 1, 0x81, 0, 0},
         [](const VirtualBoard& b) { return b.portB() == 0x81; }},
        {"write pin 0 low",
         [](VirtualBoard& b) { b.setPortB(0xFF); },
         {16, 0, 0, 255, 255, 255, 255, 255},
         {16, 0, 0, 0, 0xFE, 0, 0},
         [](const VirtualBoard& b) { return b.portB() == 0xFE; }},
        {"write pin with level 2 changes nothing",
         [](VirtualBoard& b) { b.setPortB(0x10); },
         {16, 1, 2, 0, 0, 0, 0, 0},
         {16, 2, 0, 0, 0, 0, 0},
         [](const VirtualBoard& b) { return b.portB() == 0x10; }},
        {"write pin 8", none, {16, 8, 1, 0, 0, 0, 0, 0}, {16, 2, 0, 0, 0, 0, 0}, anything},
        {"read ADC 3 times", none, {5, 0, 3, 3, 255, 255, 255, 255}, {5, 0, 0, 3, 0, 0, 0}, anything},
        {"read ADC 0 times", none, {5, 0, 0, 3, 0, 0, 0, 0}, {5, 2, 0, 0, 0, 0, 0}, anything},
        {"read ADC 512 times", none, {5, 2, 0, 3, 0, 0, 0, 0}, {5, 2, 0, 0, 0, 0, 0}, anything},
        {"read ADC n times on pin 5", none, {5, 0, 3, 5, 0, 0, 0, 0}, {5, 2, 0, 0, 0, 0, 0}, anything},
        {"read ADC n times ms apart",
         none,
         {7, 1, 255, 0, 1, 3, 255, 255},
         {7, 0, 1, 255, 0, 0, 0},
         anything},
        {"read ADC n times ms apart on pin 9",
         none,
         {7, 0, 4, 0, 1, 9, 0, 0},
         {7, 2, 0, 0, 0, 0, 0},
         anything},
        {"read ADC n times us apart",
         none,
         {12, 0, 20, 0, 50, 3, 255, 255},
         {12, 0, 0, 20, 0, 0, 0},
         anything},
        {"read ADC n times us apart, 0 times",
         none,
         {12, 0, 0, 0, 50, 3, 0, 0},
         {12, 2, 0, 0, 0, 0, 0},
         anything},
    };
    for (const CommandCase& c : cases) {
        VirtualBoard board;
        c.setup(board);
        const VirtualBoard::Reply reply = board.handle(c.command, microseconds{1234});
        Bytes expected{};
        std::copy(c.answer.begin(), c.answer.end(), expected.begin());
        expected[7] = crcOf(expected);
        EXPECT_EQ(reply.bytes, expected) << c.name << ": got " << show(reply.bytes);
        EXPECT_TRUE(c.after(board)) << c.name << ": the board's state afterwards";
    }
}

TEST(VirtualBoard, CrcFlagIsOnAtPowerUpAndSwitchesBeforeItsOwnAnswer) {
    VirtualBoard board;
    EXPECT_TRUE(board.crcEnabled());
    board.setPortB(0x42);
    const Bytes readPort{13, 255, 255, 255, 255, 255, 255, 255};

    const auto withCrc = board.handle(readPort, microseconds{0}).bytes;
    EXPECT_EQ(withCrc[7], crcOf(withCrc));
    EXPECT_NE(withCrc[7], 0);

    // The answer to "clear use CRC" already carries no CRC.
    const auto cleared = board.handle(Bytes{11, 255, 255, 255, 255, 255, 255, 255}, microseconds{0}).bytes;
    EXPECT_FALSE(board.crcEnabled());
    EXPECT_EQ(cleared, (Bytes{11, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(board.handle(readPort, microseconds{0}).bytes, (Bytes{13, 0, 0x42, 0, 0, 0, 0, 0}));

    // The answer to "set use CRC" already carries one.
    const auto set = board.handle(Bytes{10, 255, 255, 255, 255, 255, 255, 255}, microseconds{0}).bytes;
    EXPECT_TRUE(board.crcEnabled());
    EXPECT_EQ(set[7], crcOf(set));
    EXPECT_NE(set[7], 0);
    EXPECT_EQ(board.handle(readPort, microseconds{0}).bytes, withCrc);
}

// The board's CRC against published CRC-8/MAXIM values, so that it is a
// check on the console's and not a copy of it.
TEST(VirtualBoard, CrcIsCrcEightMaxim) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint8_t crc;
    };
    const Case cases[] = {
        {"nothing", {}, 0x00},
        {"the catalogue's check, \"123456789\"", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xA1},
        {"a 1-Wire ROM code, family 02, serial 0000 0001 B81C",
         {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00},
         0xA2},
        {"one byte 0x01", {0x01}, 0x5E},
        {"one byte 0x80", {0x80}, 0x8C},
    };
    for (const Case& c : cases) EXPECT_EQ(VirtualBoard::crc8(c.bytes), c.crc) << c.name;
}

struct SeriesCase {
    const char* name;
    Bytes command;
    int pin;
    unsigned n;
    microseconds spacing;
};

TEST(VirtualBoard, SeriesFillRamWithReadingsAtTheirTimesAndAnswerWhenDone) {
    const microseconds answerLatency{700};
    const microseconds start{250'000};
    const std::vector<SeriesCase> cases = {
        {"fastest rate, 511 readings of pin 0", {5, 1, 255, 0, 255, 255, 255, 255}, 0, 511, microseconds{10}},
        {"fastest rate, 1 reading of pin 4", {5, 0, 1, 4, 255, 255, 255, 255}, 4, 1, microseconds{10}},
        {"2 ms apart, 300 readings of pin 1", {7, 1, 44, 0, 2, 1, 255, 255}, 1, 300, milliseconds{2}},
        {"1 ms apart, 511 readings of pin 2", {7, 1, 255, 0, 1, 2, 255, 255}, 2, 511, milliseconds{1}},
        {"0 ms apart runs at the fastest rate", {7, 0, 10, 0, 0, 0, 255, 255}, 0, 10, microseconds{10}},
        {"100 us apart, 64 readings of pin 0", {12, 0, 64, 0, 100, 0, 255, 255}, 0, 64, microseconds{100}},
        {"1000 us apart, 2 readings of pin 4", {12, 0, 2, 3, 232, 4, 255, 255}, 4, 2, microseconds{1000}},
        {"3 us apart is held to the fastest rate", {12, 0, 5, 0, 3, 1, 255, 255}, 1, 5, microseconds{10}},
    };
    for (const SeriesCase& c : cases) {
        VirtualBoard board(answerLatency);
        std::fill(board.ram().begin(), board.ram().end(), 0xEE);
        const auto reply = board.handle(c.command, start);
        EXPECT_EQ(reply.bytes[1], VirtualBoard::ok) << c.name;
        EXPECT_EQ(reply.latency, answerLatency + c.n * c.spacing) << c.name;
        for (unsigned i = 0; i < c.n; ++i) {
            ASSERT_EQ(board.ram()[i], VirtualBoard::adcReading(c.pin, start + i * c.spacing))
                << c.name << ": RAM " << i;
        }
        for (unsigned i = c.n; i < VirtualBoard::ramSize; ++i) {
            ASSERT_EQ(board.ram()[i], 0xEE) << c.name << ": RAM " << i << " is past the series";
        }
    }
}

// The board knows the console's commands and no others: every other code,
// with any arguments, is answered "unknown command" with its code echoed,
// nothing done and nothing else reported.
TEST(VirtualBoard, EveryCodeThatNoCommandOfTheConsoleSendsIsUnknown) {
    for (unsigned code = 0; code < 256; ++code) {
        for (const std::uint8_t argument : {std::uint8_t{0}, std::uint8_t{255}}) {
            VirtualBoard board;
            board.ram()[0] = 0x5A;
            board.setPortB(0x3C);
            const Bytes command{static_cast<std::uint8_t>(code),
                                argument,
                                argument,
                                argument,
                                argument,
                                argument,
                                argument,
                                argument};
            const Bytes answer = board.handle(command, microseconds{0}).bytes;
            if (isConsoleCommand(code)) {
                EXPECT_NE(answer[1], VirtualBoard::unknownCommand) << "code " << code;
                continue;
            }
            Bytes expected{static_cast<std::uint8_t>(code), VirtualBoard::unknownCommand, 0, 0, 0, 0, 0, 0};
            expected[7] = crcOf(expected);
            EXPECT_EQ(answer, expected) << "code " << code << ": got " << show(answer);
            EXPECT_EQ(board.ram()[0], 0x5A) << "code " << code;
            EXPECT_EQ(board.portB(), 0x3C) << "code " << code;
            EXPECT_TRUE(board.crcEnabled()) << "code " << code;
        }
    }
}

TEST(VirtualBoard, CommandsOtherThanSeriesAnswerAfterTheBoardsOwnLatency) {
    VirtualBoard board(microseconds{450});
    // Every code, known or not; with no readings asked for, a series is refused
    // and takes none.
    for (unsigned code = 0; code < 256; ++code) {
        EXPECT_EQ(board.handle(Bytes{static_cast<std::uint8_t>(code), 0, 0, 0, 0, 0, 0, 0}, microseconds{0})
                      .latency,
                  microseconds{450})
            << "code " << code;
    }
    // A refused series takes no readings.
    EXPECT_EQ(board.handle(Bytes{7, 2, 0, 0, 1, 0, 0, 0}, microseconds{0}).latency, microseconds{450});
}

TEST(VirtualBoard, AnalogueInputsFollowTheirWaveforms) {
    using std::chrono::seconds;
    // Pin 0: a 1 Hz sine around 128.
    EXPECT_EQ(VirtualBoard::adcReading(0, microseconds{0}), 128);
    EXPECT_EQ(VirtualBoard::adcReading(0, milliseconds{250}), 255);
    EXPECT_EQ(VirtualBoard::adcReading(0, milliseconds{750}), 1);
    EXPECT_EQ(VirtualBoard::adcReading(0, seconds{3} + milliseconds{250}), 255);
    // Pin 1: up from 0 to 255 in one second, down again in the next.
    EXPECT_EQ(VirtualBoard::adcReading(1, microseconds{0}), 0);
    EXPECT_EQ(VirtualBoard::adcReading(1, milliseconds{500}), 128);
    EXPECT_EQ(VirtualBoard::adcReading(1, seconds{1}), 255);
    EXPECT_EQ(VirtualBoard::adcReading(1, milliseconds{1500}), 128);
    EXPECT_EQ(VirtualBoard::adcReading(1, seconds{2}), 0);
    // Pin 2: one step per millisecond, wrapping after 255.
    EXPECT_EQ(VirtualBoard::adcReading(2, milliseconds{0}), 0);
    EXPECT_EQ(VirtualBoard::adcReading(2, milliseconds{100}), 100);
    EXPECT_EQ(VirtualBoard::adcReading(2, milliseconds{255}), 255);
    EXPECT_EQ(VirtualBoard::adcReading(2, milliseconds{256}), 0);
    // Pin 3: constant.
    for (int ms : {0, 17, 999, 123456}) EXPECT_EQ(VirtualBoard::adcReading(3, milliseconds{ms}), 200);
    // Pin 4: the same at the same time, and not a constant.
    std::vector<int> seen(256, 0);
    for (int us = 0; us < 1000; ++us) {
        const auto v = VirtualBoard::adcReading(4, microseconds{us});
        ASSERT_EQ(v, VirtualBoard::adcReading(4, microseconds{us}));
        ++seen[v];
    }
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](int n) { return n > 0; }), 200);
    EXPECT_LT(*std::max_element(seen.begin(), seen.end()), 20);
    EXPECT_EQ(VirtualBoard::adcReading(5, microseconds{0}), 0);
}

TEST(VirtualBoard, ChangeHookRunsAfterEveryCommand) {
    VirtualBoard board;
    std::vector<std::uint8_t> portSeen;
    board.onChange([&] { portSeen.push_back(board.portB()); });
    board.handle(Bytes{14, 0x11, 0, 0, 0, 0, 0, 0}, microseconds{0});
    board.handle(Bytes{16, 7, 1, 0, 0, 0, 0, 0}, microseconds{0});
    board.handle(Bytes{13, 0, 0, 0, 0, 0, 0, 0}, microseconds{0});
    EXPECT_EQ(portSeen, (std::vector<std::uint8_t>{0x11, 0x91, 0x91}));
}

}  // namespace
