// velmora-sim given arguments is velmora-cli on a virtual board: the program
// itself, run as a child, against velmora-cli's own run of the same words in
// this process on a fresh virtual board that answers as velmora-sim's does.
#include "CliFixture.h"

#include "ProductionTest.h"
#include "support/ChildProgram.h"
#include "velmora-sim/CommandLine.h"

#include <regex>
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
