#include "conversions/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace conversions;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(LeadingNumber, ReadsTheNumberAtTheStartOfTheText) {
    struct Case {
        std::string text;
        double value;
    };
    const std::vector<Case> cases{
        {"12", 12},
        {" 12", 12},
        {"12 ", 12},
        {"1 2", 12},
        {"\t1\n2", 12},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"-0.5", -0.5},
        {"+7", 7},
        {"- 3", -3},
        {"2.5", 2.5},
        {"255.5", 255.5},
        {".5", 0.5},
        {"5.", 5},
        {"1.2.3", 1.2},
        {"1e3", 1000},
        {"1E3", 1000},
        {"1e+3", 1000},
        {"25e-1", 2.5},
        {"1e", 1},
        {"1e+", 1},
        {"1ex", 1},
        {"1 e 3", 1000},
        {"&HFF", 255},
        {"&hff", 255},
        {"&H1F0", 496},
        {"&O17", 15},
        {"&o17", 15},
        {"&O18", 1},
        {"&H", 0},
        {"&HG", 0},
        {"&12", 0},
        {"-&HFF", 0},
        {" &H FF", 255},
        {"3x", 3},
        {"9x", 9},
        {"1e999", inf},
        {"-1e999", -inf},
        {"1,5", 1},
        {"\r12", 0},
        // Many digits: each as the nearest double to the number they write.
        {"000000000000255", 255},
        {"123456789012345", 123456789012345.0},
        {"12345678901234567891", 12345678901234567891.0},
        {"12345678901234567891x", 12345678901234567891.0},
    };
    for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.text), c.value) << "text \"" << c.text << '"';
}

TEST(LeadingNumber, TooSmallANumberKeepsItsSign) {
    EXPECT_GT(leadingNumber("1e-999"), 0.0);
    EXPECT_LT(leadingNumber("-1e-999"), 0.0);
    EXPECT_EQ(leadingNumber("0e-999"), 0.0);
    EXPECT_EQ(leadingNumber("0.0000e999"), 0.0);
}

TEST(WholeNumber, TheWholeTextMustBeOneNumber) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    const std::vector<Case> cases{
        {"12", 12},
        {" 12 ", 12},
        {"\t12\n", 12},
        {"-0.5", -0.5},
        {"2.7", 2.7},
        {"1e3", 1000},
        {"&HFF", 255},
        {"&O17", 15},
        {"+4", 4},
        {"1e999", inf},
        {"12abc", std::nullopt},
        {"1 2", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {"1e", std::nullopt},
        {"&H", std::nullopt},
        {"&HFFZ", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(wholeNumber(c.text), c.value) << "text \"" << c.text << '"';
}

TEST(RoundToByte, RoundsHalvesToEvenAndRefusesWhatIsNoByte) {
    struct Case {
        double value;
        std::optional<int> byte;
    };
    const std::vector<Case> cases{
        {0, 0},
        {12, 12},
        {2.5, 2},
        {3.5, 4},
        {254.5, 254},
        {255, 255},
        {255.4, 255},
        {2.4999, 2},
        {2.5001, 3},
        {-0.5, 0},
        {-0.4, 0},
        {0.5, 0},
        {1.5, 2},
        {255.5, std::nullopt},
        {256, std::nullopt},
        {-1, std::nullopt},
        {-0.6, std::nullopt},
        {300, std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto byte = roundToByte(c.value);
        EXPECT_EQ(byte ? std::optional<int>(*byte) : std::nullopt, c.byte) << "value " << c.value;
    }
}

TEST(Decimals, SpacedHasOneSpaceBeforeValuesOfZeroOrMore) {
    EXPECT_EQ(spacedDecimal(7), " 7");
    EXPECT_EQ(spacedDecimal(0), " 0");
    EXPECT_EQ(spacedDecimal(255), " 255");
    EXPECT_EQ(spacedDecimal(-1), "-1");
    EXPECT_EQ(spacedDecimal(std::numeric_limits<std::int64_t>::max()), " 9223372036854775807");
    EXPECT_EQ(spacedDecimal(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(plainDecimal(7), "7");
    EXPECT_EQ(plainDecimal(511), "511");
    EXPECT_EQ(plainDecimal(-12), "-12");
}

TEST(SplitHighLow, GivesTheHighAndLowByteOfTheFloor) {
    struct Case {
        std::string text;
        std::optional<std::pair<std::int64_t, std::int64_t>> bytes;
    };
    const std::vector<Case> cases{
        {"0", {{0, 0}}},         {"511", {{1, 255}}},     {"300", {{1, 44}}},      {"256", {{1, 0}}},
        {"2.7", {{0, 2}}},       {" 1 ", {{0, 1}}},       {"65535", {{255, 255}}}, {"65536", {{256, 0}}},
        {"70000", {{273, 112}}}, {"-1", {{-1, 255}}},     {"-0.5", {{-1, 255}}},   {"-256", {{-1, 0}}},
        {"-257", {{-2, 255}}},   {"&H1FF", {{1, 255}}},   {"", std::nullopt},      {"abc", std::nullopt},
        {"12abc", std::nullopt}, {"1e999", std::nullopt}, {"1e300", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(splitHighLow(c.text), c.bytes) << "text \"" << c.text << '"';
}

TEST(ReadDataLine, ShowsResponseBytesOneToEightAndInventsNone) {
    const std::vector<std::uint8_t> full{0, 14, 37, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(readDataLine(full), " 14, 37, 255, 255, 255, 255, 255, 255");
    const std::vector<std::uint8_t> longer{9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(readDataLine(longer), " 1, 2, 3, 4, 5, 6, 7, 8");
    const std::vector<std::uint8_t> shorter{0, 1, 2, 3};
    EXPECT_EQ(readDataLine(shorter), " 1, 2, 3");
    EXPECT_EQ(readDataLine(std::vector<std::uint8_t>{0}), "");
    EXPECT_EQ(readDataLine({}), "");
}

// In hexadecimal every byte is two upper-case digits, leading zero kept, in
// the decimal line's places: the same bytes, the same separators.
TEST(ReadDataLine, InHexadecimalEachByteIsTwoDigitsInTheSamePlaces) {
    using enum Digits;
    const std::vector<std::uint8_t> full{0, 2, 0, 1, 44, 77, 10, 160, 255};
    EXPECT_EQ(readDataLine(full, hexadecimal), " 02, 00, 01, 2C, 4D, 0A, A0, FF");
    const std::vector<std::uint8_t> shorter{0, 15, 16};
    EXPECT_EQ(readDataLine(shorter, hexadecimal), " 0F, 10");
    EXPECT_EQ(readDataLine({}, hexadecimal), "");
    EXPECT_EQ(hexByte(10), "0A");
    EXPECT_EQ(hexByte(255), "FF");
    ReadDataLine withVerdict(full, hexadecimal);
    withVerdict.append(" NO ANSWER");
    EXPECT_EQ(withVerdict.text(), " 02, 00, 01, 2C, 4D, 0A, A0, FF NO ANSWER");
}

}  // namespace
