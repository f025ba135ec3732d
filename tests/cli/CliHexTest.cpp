// velmora-cli --hex: the lines a person reads with their bytes in
// hexadecimal, as the window's "Show bytes in hex" shows the read-data line;
// the CSV and the JSON keep their numbers.
#include "CliFixture.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(CliTest, HexShowsTheReadDataLineTheResultAndTheDumpInTwoDigitsABytes) {
    plugBoard();
    const std::vector<std::string> steps{"write-ram", "5", "160", ",", "read-ram", "5", ",", "dump"};
    std::vector<std::string> hexSteps{"--hex"};
    hexSteps.insert(hexSteps.end(), steps.begin(), steps.end());
    const CliRun hex = cli(hexSteps);
    ASSERT_EQ(hex.status, 0) << hex.err;
    const std::vector<std::string> lines = linesOf(hex.out);
    ASSERT_EQ(lines.size(), 4u) << hex.out.substr(0, 400);
    EXPECT_EQ(lines[0], " 03, 00, 00, 05, A0, 00, 00, 30 CRC OK");
    EXPECT_EQ(lines[1], " 02, 00, 00, 05, A0, 00, 00, 0D CRC OK");
    EXPECT_EQ(lines[2], "read-ram 5: A0");
    std::string dump = "(";
    for (std::size_t address = 0; address < VirtualBoard::ramSize; ++address)
        dump += std::string(address > 0 ? "," : "") + (address == 5 ? " A0" : " 00");
    EXPECT_EQ(lines[3], dump + ")");

    // The same bytes as without --hex, where decimal stays as it was.
    support::freshRun();
    boards.clear();
    plugBoard();
    const CliRun decimal = cli(steps);
    ASSERT_EQ(decimal.status, 0) << decimal.err;
    const std::vector<std::string> plain = linesOf(decimal.out);
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(plain[0], " 3, 0, 0, 5, 160, 0, 0, 48 CRC OK");
    EXPECT_EQ(plain[1], " 2, 0, 0, 5, 160, 0, 0, 13 CRC OK");
    EXPECT_EQ(plain[2], "read-ram 5: 160");
    EXPECT_TRUE(plain[3].starts_with("( 0, 0, 0, 0, 0, 160, 0,")) << plain[3].substr(0, 40);
}

// The CSV is for a spreadsheet and stays decimal; the lines moved to
// standard error beside it are in hex. JSON's bytes are numbers: --hex
// beside --json is refused before anything is sent.
TEST_F(CliTest, HexLeavesTheCsvDecimalAndIsRefusedBesideJson) {
    plugBoard();
    const CliRun csv = cli({"--hex", "write-ram", "5", "160", ",", "dump", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> out = linesOf(csv.out);
    ASSERT_EQ(out.size(), 1 + VirtualBoard::ramSize);
    EXPECT_EQ(out[6], "5,160");
    EXPECT_EQ(csv.err, " 03, 00, 00, 05, A0, 00, 00, 30 CRC OK\n");

    support::freshRun();
    boards.clear();
    plugBoard();
    const CliRun json = cli({"--hex", "--json", "read-ram", "5"});
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(json.out, "");
    EXPECT_NE(json.err.find("--hex writes the text lines in hexadecimal, and --json's bytes are numbers"),
              std::string::npos)
        << json.err;
    EXPECT_TRUE(sentCommands().empty());
}

}  // namespace
