/*
 * Pins the exact text plot::csv makes of a dump: a header, then decimal address and value, with a
 * newline after the last line too.
 */
#include "plot/Csv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(Csv, AHeaderThenOneLineAnAddress) {
    const std::vector<std::uint8_t> values{0, 255, 7, 100};
    EXPECT_EQ(plot::csv(values), "address,value\n0,0\n1,255\n2,7\n3,100\n");
    EXPECT_EQ(plot::csv({}), "address,value\n");
}

TEST(Csv, AWholeDump) {
    std::vector<std::uint8_t> values(512);
    for (std::size_t a = 0; a < values.size(); ++a) values[a] = static_cast<std::uint8_t>(a * 7 % 256);
    std::string expected = "address,value\n";
    for (int a = 0; a < 512; ++a) expected += std::to_string(a) + "," + std::to_string(a * 7 % 256) + "\n";
    const std::string text = plot::csv(values);
    EXPECT_EQ(text, expected);
    // Worked apart from the loop: 511 * 7 = 3577, and 3577 % 256 = 249.
    EXPECT_TRUE(text.ends_with("\n510,242\n511,249\n"));
}

}  // namespace
