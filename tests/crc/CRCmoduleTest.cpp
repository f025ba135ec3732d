#include "crc/CRCmodule.h"

#include "board/VirtualBoard.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using Report = std::vector<std::uint8_t>;

std::uint8_t foldAll(const Report& bytes) {
    std::uint8_t reg = 0;
    for (auto b : bytes) reg = static_cast<std::uint8_t>(CRCmodule::crc8Step(reg, b));
    return reg;
}

// The common table-free form of the same CRC, to compare every byte value.
std::uint8_t referenceStep(std::uint8_t crc, std::uint8_t data) {
    crc ^= data;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint8_t>((crc >> 1) ^ 0x8C) : crc >> 1;
    return crc;
}

TEST(CrcEightTest, CheckValueOfTheDigitsOneToNine) {
    EXPECT_EQ(foldAll({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xA1);
}

TEST(CrcEightTest, SingleBytesFromZero) {
    struct Case {
        std::uint8_t data, expected;
    };
    for (auto c : {Case{0x01, 0x5E}, Case{0x80, 0x8C}, Case{0x00, 0x00}}) {
        EXPECT_EQ(CRCmodule::crc8Step(0, c.data), c.expected) << "data " << int(c.data);
    }
}

// What the answer's check relies on: a message followed by its own CRC
// folds to 0, and a single wrong bit anywhere in an answer changes its CRC.
TEST(CrcEightTest, AMessageFollowedByItsCrcFoldsToZero) {
    for (Report message :
         {Report{}, Report{0x01}, Report{'1', '2', '3', '4', '5', '6', '7', '8', '9'},
          Report{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, Report{0xFF, 0x80, 0x7F, 0x01}}) {
        const std::uint8_t crc = foldAll(message);
        message.push_back(crc);
        EXPECT_EQ(foldAll(message), 0) << "with its CRC " << int{crc};
    }
}

TEST(CrcEightTest, EveryOneBitErrorInAnAnswerChangesItsCrc) {
    const Report answer{0x02, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::uint8_t right = foldAll(answer);
    for (std::size_t byte = 0; byte < answer.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            Report wrong = answer;
            wrong[byte] = static_cast<std::uint8_t>(wrong[byte] ^ (1 << bit));
            EXPECT_NE(foldAll(wrong), right) << "byte " << byte << " bit " << bit;
        }
    }
}

TEST(CrcEightTest, EveryRegisterAndByteMatchesTheCommonForm) {
    for (int crc = 0; crc < 256; ++crc) {
        for (int data = 0; data < 256; ++data) {
            const auto c = static_cast<std::uint8_t>(crc);
            const auto d = static_cast<std::uint8_t>(data);
            ASSERT_EQ(CRCmodule::crc8Step(c, d), referenceStep(c, d)) << "crc " << crc << " data " << data;
        }
    }
}

// The response check folds through the table; the step is the definition.
TEST(CrcEightTest, TheTableFoldEqualsTheStepOnEveryRegisterAndByte) {
    for (int crc = 0; crc < 256; ++crc) {
        for (int data = 0; data < 256; ++data) {
            const auto c = static_cast<std::uint8_t>(crc);
            const auto d = static_cast<std::uint8_t>(data);
            ASSERT_EQ(CRCmodule::crc8Table[c ^ d], CRCmodule::crc8Step(c, d))
                << "crc " << crc << " data " << data;
        }
    }
}

TEST(BitOperationsTest, ExamplesAndOutOfRangeOperands) {
    EXPECT_EQ(CRCmodule::bitXor24(0x46, 0x8C), 0xCA);
    EXPECT_EQ(CRCmodule::bitAnd24(140, 1), 0);
    EXPECT_EQ(CRCmodule::shiftRight(0x9D, 1), 0x4E);
    EXPECT_EQ(CRCmodule::bitAnd24(0xFFFFFF, 0xABCDEF), 0xABCDEF);
    EXPECT_EQ(CRCmodule::bitXor24(0xFFFFFF, 0x0F0F0F), 0xF0F0F0);
    // A negative operand contributes no bit; one of 2^24 or more only bits 0..22.
    EXPECT_EQ(CRCmodule::bitXor24(-1, 5), 5);
    EXPECT_EQ(CRCmodule::bitAnd24(0x1FFFFFF, 0xFFFFFF), 0x7FFFFF);
    EXPECT_EQ(CRCmodule::shiftRight(-7, 1), -3);  // toward zero
    EXPECT_EQ(CRCmodule::shiftRight(5, 31), 0);
}

TEST(ResponseCheckTest, VerdictOnTheReadDataLine) {
    struct Case {
        const char* name;
        Report report;
        const char* expected;
    };
    const Case cases[] = {
        {"bytes 1..7 give 0x0F, byte 8 matches", {0, 1, 2, 3, 4, 5, 6, 7, 15}, "line CRC OK"},
        {"byte 8 off by one", {0, 1, 2, 3, 4, 5, 6, 7, 16}, "line CRC BAD"},
        {"seven 255s give 0x14", {0, 255, 255, 255, 255, 255, 255, 255, 20}, "line CRC OK"},
        {"all zeros pass", {0, 0, 0, 0, 0, 0, 0, 0, 0}, "line CRC OK"},
        {"the report ID is not covered", {77, 1, 2, 3, 4, 5, 6, 7, 15}, "line CRC OK"},
        {"bytes past 8 are not looked at", {0, 1, 2, 3, 4, 5, 6, 7, 15, 99, 99}, "line CRC OK"},
        {"no byte 8", {0, 0, 0, 0, 0, 0, 0, 0}, "line CRC BAD"},
        {"empty report", {}, "line CRC BAD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CRCmodule::responseCheck(c.report, "line"), c.expected) << c.name;
    }
}

// Every value in every place of bytes 1 to 7, over answers unlike each
// other, against the board's own CRC of the same bytes.
TEST(ResponseCheckTest, TheCrcOfAnAnswerIsTheBoardsForEveryByteInEveryPlace) {
    const std::array<std::uint8_t, 7> answers[] = {
        {0, 0, 0, 0, 0, 0, 0},
        {255, 255, 255, 255, 255, 255, 255},
        {1, 2, 3, 4, 5, 6, 7},
        {0x5A, 0xA5, 0x3C, 0xC3, 0x0F, 0xF0, 0x81},
    };
    for (const auto& answer : answers) {
        for (std::size_t place = 0; place < answer.size(); ++place) {
            for (int value = 0; value < 256; ++value) {
                auto bytes = answer;
                bytes[place] = static_cast<std::uint8_t>(value);
                Report report{0x42};
                report.insert(report.end(), bytes.begin(), bytes.end());
                ASSERT_EQ(CRCmodule::responseCrc(report), VirtualBoard::crc8(bytes))
                    << "answer from " << int(answer[0]) << ", byte " << place + 1 << " = " << value;
            }
        }
    }
}

// The console's verdict on the board's own answers: the board computes its
// CRC independently, so a fault in either shows here.
TEST(ResponseCheckTest, AgreesWithTheBoardsOwnCrcOnItsAnswers) {
    using Command = std::array<std::uint8_t, 8>;
    const Command commands[] = {
        {2, 0, 5, 0, 0, 0, 0, 0},    {3, 1, 255, 0xA5, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0, 0, 0},
        {4, 4, 0, 0, 0, 0, 0, 0},    {5, 1, 255, 1, 0, 0, 0, 0},    {7, 0, 3, 0, 2, 2, 0, 0},
        {8, 0, 0, 0, 0, 0, 0, 0},    {9, 0x5A, 0, 0, 0, 0, 0, 0},   {10, 0, 0, 0, 0, 0, 0, 0},
        {12, 0, 9, 0, 100, 3, 0, 0}, {13, 0, 0, 0, 0, 0, 0, 0},     {14, 0xC3, 0, 0, 0, 0, 0, 0},
        {15, 6, 0, 0, 0, 0, 0, 0},   {16, 7, 1, 0, 0, 0, 0, 0},     {2, 2, 0, 0, 0, 0, 0, 0},
        {99, 1, 2, 3, 4, 5, 6, 7},
    };
    VirtualBoard board;
    std::chrono::microseconds now{987'654};
    for (const Command& command : commands) {
        const auto answer = board.handle(command, now).bytes;
        now += std::chrono::seconds{1};
        Report report{0};
        report.insert(report.end(), answer.begin(), answer.end());
        EXPECT_EQ(CRCmodule::responseCrc(report), answer[7]) << "command " << int(command[0]);
        EXPECT_EQ(CRCmodule::responseCheck(report, ""), " CRC OK") << "command " << int(command[0]);
        // Any one bit changed in bytes 1 to 8 is caught.
        for (std::size_t byte = 1; byte <= 8; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                Report damaged = report;
                damaged[byte] ^= static_cast<std::uint8_t>(1u << bit);
                EXPECT_EQ(CRCmodule::responseCheck(damaged, ""), " CRC BAD")
                    << "command " << int(command[0]) << ", byte " << byte << " bit " << bit;
            }
        }
    }
}

}  // namespace
