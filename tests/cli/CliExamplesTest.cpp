// What the README and the manual page promise of velmora-cli's output: the
// CSV example gives a clean CSV, and the example script runs as it ships.
#include "CliFixture.h"

#include "ProductionTest.h"
#include "cli/CommandLine.h"

#include <nlohmann/json.hpp>

#include <map>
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

}  // namespace

// When a step writes CSV, standard output holds that CSV alone: every other
// step's lines go to standard error, in their order.
TEST_F(CliTest, ACsvOnStandardOutputIsTheCsvAloneAndTheOtherLinesGoToStandardError) {
    VirtualBoard& board = plugBoard();
    const CliRun run = cli({"crc", "on", ",", "read-adc-series", "100", "0", "--us", "50", ",", "dump",
                            "--csv", ",", "status", ",", "read-ram", "3"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> out = linesOf(run.out);
    ASSERT_EQ(out.size(), 1 + VirtualBoard::ramSize) << run.out.substr(0, 300);
    EXPECT_EQ(out[0], "address,value");
    for (std::size_t a = 0; a < VirtualBoard::ramSize; ++a)
        EXPECT_EQ(out[1 + a], std::to_string(a) + "," + std::to_string(board.ram()[a]));
    const std::vector<std::string> err = linesOf(run.err);
    ASSERT_EQ(err.size(), 5u) << run.err;
    EXPECT_TRUE(err[0].starts_with(" 10,") && err[0].ends_with(" CRC OK")) << err[0];
    EXPECT_TRUE(err[1].starts_with(" 12,") && err[1].ends_with(" CRC OK")) << err[1];
    EXPECT_EQ(err[2], "Connected \\\\?\\hid#vid_0461&pid_0020#board");
    EXPECT_TRUE(err[3].starts_with(" 2,") && err[3].ends_with(" CRC OK")) << err[3];
    EXPECT_EQ(err[4], "read-ram 3: " + std::to_string(board.ram()[3]));

    // Without a CSV the lines stay on standard output.
    const CliRun plain = cli({"crc", "on", ",", "dump"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(linesOf(plain.out).size(), 2u) << plain.out.substr(0, 300);
    EXPECT_EQ(plain.err, "");
}

TEST_F(CliTest, ASecondCsvOrCsvBesideJsonIsRefusedSinceStandardOutputHoldsOne) {
    plugBoard();
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"dump", "--csv", ",", "dump", "--csv"},
         "dump --csv: a second CSV: standard output holds the one of the first \"dump --csv\""},
        {{"--json", "dump", "--csv"}, "dump --csv: --csv and --json would both write standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CliRun run = cli(c.words);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_TRUE(sentCommands().empty());
}

// The example script: every step answered with its CRC checked, and each
// read-back gives what the step before it wrote.
TEST_F(CliTest, TheExampleProductionTestPassesOnABoard) {
    plugBoard();
    const CliRun run = cli({"--json", "--wait", "10", "-"}, std::string(productionTestScript));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> steps;
    for (const std::string& line : linesOf(std::string(productionTestScript))) {
        const std::vector<std::string> words = cli::scriptWords(line);
        std::string text;
        for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
        if (!text.empty()) steps.push_back(text);
    }
    const std::vector<std::string> out = linesOf(run.out);
    ASSERT_EQ(out.size(), steps.size()) << "every step ran";

    // What a read of each place gives after the writes so far.
    std::map<std::string, int> written;
    bool cleared = false;
    int readBacks = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const nlohmann::json record = nlohmann::json::parse(out[i]);
        const std::string command = record["command"];
        SCOPED_TRACE(command);
        EXPECT_EQ(command, steps[i]);
        EXPECT_EQ(record["status"], 0);
        if (record.contains("sent")) {
            EXPECT_EQ(record["verdict"], "CRC OK");
        }
        std::istringstream words(command);
        std::string name, first, second;
        words >> name >> first >> second;
        if (name == "write-ram") written["read-ram " + first] = std::stoi(second);
        if (name == "write-port") written["read-port"] = std::stoi(first);
        if (name == "write-pin") written["read-pin " + first] = std::stoi(second);
        if (name == "clear-ram") {
            cleared = true;
            std::erase_if(written, [](const auto& entry) { return entry.first.starts_with("read-ram"); });
        }
        if (const auto value = written.find(command); value != written.end()) {
            EXPECT_EQ(record["result"], value->second);
            ++readBacks;
        } else if (cleared && name == "read-ram") {
            EXPECT_EQ(record["result"], 0);
            ++readBacks;
        }
    }
    EXPECT_GT(readBacks, 0) << "the script reads back what it writes";
}
