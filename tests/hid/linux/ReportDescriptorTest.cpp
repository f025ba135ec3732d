#include "hid/linux/ReportDescriptor.h"

#include "board/VirtualBoard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using hidraw::parseReportDescriptor;
using hidraw::ReportLengths;

// Pieces of descriptors, item by item.
const Bytes vendorCollection{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};  // page FF00, usage 1, application
const Bytes endCollection{0xC0};
Bytes reportSize(std::uint8_t bits) { return {0x75, bits}; }
Bytes reportCount(std::uint8_t n) { return {0x95, n}; }
Bytes reportCount16(std::uint16_t n) {
    return {0x96, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
}
Bytes reportId(std::uint8_t id) { return {0x85, id}; }
const Bytes input{0x81, 0x02};
const Bytes output{0x91, 0x02};
const Bytes feature{0xB1, 0x02};
const Bytes push{0xA4};
const Bytes pop{0xB4};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes inCollection(std::initializer_list<Bytes> parts) {
    Bytes body = cat(parts);
    return cat({vendorCollection, body, endCollection});
}

struct Lengths {
    std::uint16_t in, out, feat;
    bool numbered;
};

struct Case {
    std::string name;
    Bytes descriptor;
    std::optional<Lengths> expected;  // nothing: refused as malformed
};

TEST(ReportDescriptor, LengthsOfTheLongestReportsCountTheReportIdByte) {
    const std::vector<Case> cases{
        {"the board: 8 bytes in, 8 out, no report IDs",
         inCollection({reportSize(8), reportCount(8), input, output}), Lengths{9, 9, 0, false}},
        {"the virtual board's own descriptor",
         Bytes(VirtualBoard::reportDescriptor.begin(), VirtualBoard::reportDescriptor.end()),
         Lengths{9, 9, 0, false}},
        {"no output report gives length 0", inCollection({reportSize(8), reportCount(4), input}),
         Lengths{5, 0, 0, false}},
        {"empty descriptor: no reports at all", {}, Lengths{0, 0, 0, false}},
        {"feature reports are counted apart",
         inCollection({reportSize(8), reportCount(2), input, reportCount(6), feature}),
         Lengths{3, 0, 7, false}},
        {"fields of one report add up",
         inCollection({reportSize(8), reportCount(3), input, reportSize(16), reportCount(2), input}),
         Lengths{8, 0, 0, false}},
        {"several report IDs: the longest of each kind, plus the ID byte",
         inCollection({reportSize(8), reportId(1), reportCount(4), input, reportId(2), reportCount(16), input,
                       reportCount(2), output, reportId(3), reportCount(6), output}),
         Lengths{17, 7, 0, true}},
        {"one report ID makes reports numbered",
         inCollection({reportId(5), reportSize(8), reportCount(8), input, output}), Lengths{9, 9, 0, true}},
        {"fields under one ID add up across other IDs in between",
         inCollection(
             {reportSize(8), reportCount(2), reportId(1), input, reportId(2), input, reportId(1), input}),
         Lengths{5, 0, 0, true}},
        {"size x count of 15 bits rounds up to 2 bytes", inCollection({reportSize(3), reportCount(5), input}),
         Lengths{3, 0, 0, false}},
        {"bit fields are summed before rounding: 3 + 5 + 1 bits = 2 bytes",
         inCollection({reportSize(1), reportCount(3), input, reportSize(5), reportCount(1), input,
                       reportSize(1), reportCount(1), input}),
         Lengths{3, 0, 0, false}},
        {"one bit is one byte", inCollection({reportSize(1), reportCount(1), output}),
         Lengths{0, 2, 0, false}},
        {"push and pop restore report size and count",
         inCollection(
             {reportSize(8), reportCount(2), push, reportSize(16), reportCount(4), input, pop, output}),
         Lengths{9, 3, 0, false}},
        {"pop restores the report ID too",
         inCollection({reportSize(8), reportCount(1), reportId(1), push, reportId(2), reportCount(10), input,
                       pop, input}),
         Lengths{11, 0, 0, true}},
        {"nested push and pop",
         inCollection({reportSize(8), reportCount(1), push, reportCount(2), push, reportCount(3), pop, input,
                       pop, output}),
         Lengths{3, 2, 0, false}},
        {"long items are skipped",
         inCollection(
             {reportSize(8), Bytes{0xFE, 0x03, 0xF0, 0x95, 0x40, 0x81}, reportCount(8), input, output}),
         Lengths{9, 9, 0, false}},
        {"long item with no data",
         inCollection({Bytes{0xFE, 0x00, 0x10}, reportSize(8), reportCount(1), input}),
         Lengths{2, 0, 0, false}},
        {"4-byte report count", inCollection({reportSize(8), Bytes{0x97, 0x00, 0x01, 0x00, 0x00}, input}),
         Lengths{257, 0, 0, false}},
        {"nested collections",
         inCollection({Bytes{0xA1, 0x02}, reportSize(8), reportCount(8), input, endCollection, reportCount(1),
                       output}),
         Lengths{9, 2, 0, false}},
        {"the longest report that fits 16 bits", inCollection({reportSize(8), reportCount16(0xFFFE), input}),
         Lengths{0xFFFF, 0, 0, false}},

        {"short item cut off", {0x06, 0x00}, std::nullopt},
        {"long item header cut off", {0xFE, 0x02}, std::nullopt},
        {"long item data cut off", {0xFE, 0x04, 0x10, 0x01, 0x02}, std::nullopt},
        {"report ID 0", inCollection({reportId(0), reportSize(8), reportCount(1), input}), std::nullopt},
        {"pop without push", inCollection({pop}), std::nullopt},
        {"end collection without collection", {0xC0}, std::nullopt},
        {"collection left open", cat({vendorCollection, reportSize(8), reportCount(1), input}), std::nullopt},
        {"report longer than 16-bit lengths allow",
         inCollection({reportSize(8), reportCount16(0xFFFF), input}), std::nullopt},
        {"size x count overflowing 32 bits",
         inCollection({Bytes{0x77, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes{0x97, 0xFF, 0xFF, 0xFF, 0xFF}, input}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = parseReportDescriptor(c.descriptor);
        if (!c.expected) {
            EXPECT_FALSE(got.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(got->inputReportByteLength, c.expected->in) << c.name;
        EXPECT_EQ(got->outputReportByteLength, c.expected->out) << c.name;
        EXPECT_EQ(got->featureReportByteLength, c.expected->feat) << c.name;
        EXPECT_EQ(got->numberedReports, c.expected->numbered) << c.name;
    }
}

TEST(ReportDescriptor, PushStackIsBounded) {
    Bytes deep;
    for (int i = 0; i < 16; ++i) deep.push_back(0xA4);
    EXPECT_TRUE(parseReportDescriptor(deep).has_value()) << "16 pushes";
    deep.push_back(0xA4);
    EXPECT_FALSE(parseReportDescriptor(deep).has_value()) << "17 pushes";
}

TEST(ReportDescriptor, UsageOfTheFirstApplicationCollection) {
    struct UsageCase {
        std::string name;
        Bytes descriptor;
        std::uint16_t page, usage;
    };
    const std::vector<UsageCase> cases{
        {"vendor page, usage 1", inCollection({}), 0xFF00, 0x0001},
        {"generic desktop keyboard", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0}, 0x0001, 0x0006},
        {"4-byte usage carries its page",
         {0x05, 0x01, 0x0B, 0x02, 0x00, 0x0D, 0x00, 0xA1, 0x01, 0xC0},
         0x000D,
         0x0002},
        {"the first usage of several",
         {0x05, 0x0C, 0x09, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0},
         0x000C,
         0x0001},
        {"a later collection does not count",
         {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0, 0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0},
         0x0001,
         0x0002},
        {"usage consumed by an earlier main item",
         {0x05, 0x01, 0x09, 0x02, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xA1, 0x01, 0xC0},
         0x0001,
         0x0000},
    };
    for (const UsageCase& c : cases) {
        const auto got = parseReportDescriptor(c.descriptor);
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(got->usagePage, c.page) << c.name;
        EXPECT_EQ(got->usage, c.usage) << c.name;
    }
}

}  // namespace
