// velmora-sim given arguments is velmora-cli on a virtual board: the program
// itself, run as a child, against velmora-cli's own run of the same words in
// this process on a fresh virtual board that answers as velmora-sim's does.
#include "CliFixture.h"

#include "ProductionTest.h"
#include "support/ChildProgram.h"
#include "velmora-sim/CommandLine.h"

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The time a JSON step took is the machine's, not the board's.
std::string withoutTimes(const std::string& text) {
    static const std::regex took(R"("us":[0-9]+)");
    static const std::regex at(R"("time":"[^"]+")");
    return std::regex_replace(std::regex_replace(text, took, R"("us":_)"), at, R"("time":_)");
}

}  // namespace

TEST_F(CliTest, VelmoraSimWithArgumentsRunsVelmoraCliOnAVirtualBoard) {
    struct Case {
        std::vector<std::string> words;
        std::string input{};
    };
    const std::vector<Case> cases{
        // The README's examples.
        {{"read-ram", "300"}},
        {{"write-ram", "300", "77", ",", "read-ram", "300"}},
        {{"crc", "on", ",", "read-adc-series", "100", "0", "--us", "50", ",", "dump", "--csv"}},
        {{"--json", "-"}, std::string(productionTestScript)},
        {{"-"}, "crc off\nread-port\nwrite-pin 3 1\nread-pin 3\nread-adc 3\ndemo\n"},
        {{"--json", "status", ",", "list", ",", "send", "1", "2", "3", "4", "5", "6", "7", "8"}},
        {{"--board", "/dev/hidraw9", "read-ram", "1"}},
        // Help, and what is refused with nothing sent: a pin out of range, an
        // unknown subcommand, the toolkit's own options.
        {{"--help"}},
        {{"read-adc-series", "--help"}},
        {{"read-pin", "9"}},
        {{"frobnicate"}},
        {{"-platform", "xcb"}},
        {{"-stylesheet", "/etc/passwd"}},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const std::string& word : c.words) text += " " + word;
        SCOPED_TRACE(text);

        support::freshRun();
        boards.push_back(std::make_unique<VirtualBoard>(simcli::boardAnswerTime));
        simbus::plug(simbus::boardInterface(*boards.back()));
        const CliRun expected = cli(c.words, c.input);

        const support::Ended sim = support::runChildWithInput(VELMORA_SIM, c.words, c.input);
        EXPECT_EQ(sim.status, expected.status) << sim.err;
        EXPECT_EQ(withoutTimes(sim.out), withoutTimes(expected.out));
        EXPECT_EQ(sim.err, expected.err);
    }
}

// "--boards N" in front: velmora-cli on a rig of N virtual boards, each with
// its own node, serial number and port, against velmora-cli's run here on
// such a rig.
TEST_F(CliTest, VelmoraSimWithBoardsRunsVelmoraCliOnARigOfThatMany) {
    const std::vector<std::vector<std::string>> cases{
        {"list"},
        {"--json", "list"},
        {"--board", "\\\\?\\hid#vid_0461&pid_0020#board2", "write-ram", "1", "5", ",", "read-ram", "1"},
    };
    for (const int count : {1, 3}) {
        for (const auto& words : cases) {
            std::string text = " --boards " + std::to_string(count);
            for (const std::string& word : words) text += " " + word;
            SCOPED_TRACE(text);
            support::freshRun();
            for (int k = 1; k <= count; ++k) {
                boards.push_back(std::make_unique<VirtualBoard>(simcli::boardAnswerTime));
                simbus::plug(simbus::rigBoardInterface(*boards.back(), k));
            }
            const CliRun expected = cli(words, "");
            std::vector<std::string> given{"--boards", std::to_string(count)};
            given.insert(given.end(), words.begin(), words.end());
            const support::Ended sim = support::runChildWithInput(VELMORA_SIM, given, "");
            EXPECT_EQ(sim.status, expected.status) << sim.err;
            EXPECT_EQ(withoutTimes(sim.out), withoutTimes(expected.out));
            EXPECT_EQ(sim.err, expected.err);
        }
    }
    // Three boards are three nodes, in their order.
    const support::Ended listed = support::runChildWithInput(VELMORA_SIM, {"--boards=3", "list"}, "");
    for (const char* node : {"#board1", "#board2", "#board3"})
        EXPECT_NE(listed.out.find(node), std::string::npos) << node << " in " << listed.out;
    EXPECT_LT(listed.out.find("#board1"), listed.out.find("#board3"));
}

TEST(SimBoards, TheBoardsOptionTakesOneToEightAndRefusesAnythingElse) {
    struct Case {
        std::vector<std::string> given;
        std::optional<int> count;  // nothing: refused
        std::vector<std::string> left{};
        std::string message{};
    };
    const std::vector<Case> cases{
        {{"list"}, 1, {"list"}},
        {{}, 1, {}},
        {{"--boards", "2"}, 2, {}},
        {{"--boards=8", "list"}, 8, {"list"}},
        {{"--boardsX"}, 1, {"--boardsX"}},  // velmora-cli's to refuse
        {{"--boards"}, std::nullopt, {}, "velmora-sim: --boards needs the number of boards, 1 to 8\n"},
        {{"--boards", "0"},
         std::nullopt,
         {},
         "velmora-sim: --boards takes a number of boards from 1 to 8, not \"0\"\n"},
        {{"--boards", "9"},
         std::nullopt,
         {},
         "velmora-sim: --boards takes a number of boards from 1 to 8, not \"9\"\n"},
        {{"--boards=2x"},
         std::nullopt,
         {},
         "velmora-sim: --boards takes a number of boards from 1 to 8, not \"2x\"\n"},
        {{"--boards", "\x1b[2J"},
         std::nullopt,
         {},
         "velmora-sim: --boards takes a number of boards from 1 to 8, not \"\\x1B[2J\"\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.given;
        std::ostringstream err;
        const std::optional<simcli::Boards> boards = simcli::takeBoards(arguments, err);
        const std::string shown = c.given.empty() ? "(none)" : c.given.front();
        ASSERT_EQ(boards.has_value(), c.count.has_value()) << shown;
        EXPECT_EQ(err.str(), c.message) << shown;
        if (!boards) continue;
        EXPECT_EQ(boards->count, *c.count) << shown;
        EXPECT_EQ(boards->rig, c.given.size() > 0 && c.given.front().starts_with("--boards") &&
                                   c.given.front() != "--boardsX")
            << shown;
        EXPECT_EQ(arguments, c.left) << shown;
    }
}
