// The exit statuses, and the arguments the CLI refuses before anything is
// sent.
#include "CliFixture.h"

#include "cli/CommandLine.h"
#include "hid/HIDmodule.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// An interface with the board's IDs that answers every command with
// `answer` (response bytes 1 to 8), or stays silent without one.
simbus::InterfaceSettings scriptedBoard(std::optional<std::vector<std::uint8_t>> answer) {
    simbus::InterfaceSettings settings;
    settings.path = "\\\\?\\hid#vid_0461&pid_0020#scripted";
    settings.vendorID = HIDmodule::boardVendorID;
    settings.productID = HIDmodule::boardProductID;
    if (answer) {
        settings.responder = [answer](std::span<const std::uint8_t>) {
            return std::optional<simbus::Answer>(simbus::Answer{*answer, {}});
        };
    }
    return settings;
}

}  // namespace

TEST_F(CliTest, TheExitStatusSaysHowTheCommandsEnded) {
    enum class Board { none, virtualBoard, silent, badCrc };
    struct Case {
        std::string_view name;
        Board board;
        std::vector<std::string> words;
        int status;
        std::string out;  // the start of standard output
        std::string err;  // a part of standard error
    };
    const std::vector<Case> cases{
        {"answered", Board::virtualBoard, {"read-port"}, 0, " 13,", ""},
        {"answered without CRC", Board::virtualBoard, {"crc", "off", ",", "read-port"}, 0, " 11,", ""},
        {"status, connected",
         Board::virtualBoard,
         {"status"},
         0,
         "Connected \\\\?\\hid#vid_0461&pid_0020#board\n",
         ""},
        {"no board", Board::none, {"read-ram", "3"}, 3, "", "read-ram 3: board not found"},
        {"status, no board", Board::none, {"status"}, 3, "Disconnected\n", "status: board not found"},
        {"no answer",
         Board::silent,
         {"read-pin", "2"},
         4,
         " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER\n",
         "read-pin 2: no answer from the board"},
        {"CRC bad",
         Board::badCrc,
         {"read-port"},
         5,
         " 13, 0, 7, 0, 0, 0, 0, 99 CRC BAD\nread-port: 7\n",
         "read-port: CRC BAD"},
        {"CRC bad, not checked", Board::badCrc, {"crc", "off"}, 0, " 13, 0, 7, 0, 0, 0, 0, 99\n", ""},
        {"unknown subcommand", Board::virtualBoard, {"read-everything"}, 2, "", "unknown subcommand"},
        {"missing argument", Board::virtualBoard, {"write-ram", "3"}, 2, "", "VALUE is required"},
        {"extra argument", Board::virtualBoard, {"read-port", "3"}, 2, "", "not expected: 3"},
        {"no subcommand", Board::virtualBoard, {}, 2, "", "no subcommand"},
        {"empty step", Board::virtualBoard, {"read-port", ",", ",", "read-port"}, 2, "", "empty step"},
        {"unknown option", Board::virtualBoard, {"--fast", "read-port"}, 2, "", "--fast"},
        {"the first failure's status",
         Board::silent,
         {"--keep-going", "read-port", ",", "read-pin", "9"},
         4,
         "",
         "PIN \"9\" is out of range"},
        {"the first failure's status",
         Board::silent,
         {"--keep-going", "read-pin", "9", ",", "read-port"},
         2,
         "",
         "no answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        support::freshRun();
        if (c.board == Board::virtualBoard) plugBoard();
        if (c.board == Board::silent) simbus::plug(scriptedBoard(std::nullopt));
        if (c.board == Board::badCrc)
            simbus::plug(scriptedBoard(std::vector<std::uint8_t>{13, 0, 7, 0, 0, 0, 0, 99}));
        const CliRun run = cli(c.words);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << run.out;
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        }
    }
}

TEST_F(CliTest, HelpForTheProgramAndEachSubcommandEndsWithStatusZero) {
    const CliRun program = cli({"--help"});
    EXPECT_EQ(program.status, 0);
    for (const std::string_view part : {"read-adc-series COUNT PIN", "Exit status", "  3  board not found",
                                        "  5  \" CRC BAD\"", "Arguments are data"})
        EXPECT_NE(program.out.find(part), std::string::npos) << part;
    // One usage text: the program's own synopsis, not the parser's as well.
    const std::size_t usage = program.out.find("Usage: velmora-cli [OPTIONS] SUBCOMMAND [ARGUMENTS] [,");
    EXPECT_NE(usage, std::string::npos) << program.out;
    EXPECT_EQ(program.out.find("Usage:", usage + 1), std::string::npos) << program.out;
    const CliRun sub = cli({"write-pin", "--help"});
    EXPECT_EQ(sub.status, 0);
    EXPECT_NE(sub.out.find("write-pin"), std::string::npos) << sub.out;
    EXPECT_NE(sub.out.find("LEVEL"), std::string::npos) << sub.out;
    EXPECT_EQ(searches(), 0u);
}

// Where the window's typing limit would change a value, or the window would
// refuse it, the CLI refuses the argument with the range of its field, and
// no step of the call is sent.
TEST_F(CliTest, AnArgumentOutOfItsFieldsRangeIsRefusedWithTheRangeAndNothingIsSent) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"read-pin", "9"}, "read-pin 9: PIN \"9\" is out of range (0 to 7)"},
        {{"write-pin", "8", "1"}, "PIN \"8\" is out of range (0 to 7)"},
        {{"write-pin", "7", "2"}, "LEVEL \"2\" is out of range (0 to 1)"},
        {{"read-adc", "5"}, "PIN \"5\" is out of range (0 to 4)"},
        {{"read-adc-series", "100", "5", "--ms", "1"}, "PIN \"5\" is out of range (0 to 4)"},
        {{"read-ram", "512"}, "ADDRESS \"512\" is out of range (0 to 511)"},
        {{"write-ram", "600", "1"}, "ADDRESS \"600\" is out of range (0 to 511)"},
        {{"write-ram", "1", "256"}, "VALUE \"256\" is out of range (0 to 255)"},
        {{"read-adc-series", "512", "0"}, "COUNT \"512\" is out of range (0 to 511)"},
        {{"read-adc-series", "3", "0", "--us", "65536"}, "SPACING \"65536\" is out of range (0 to 65535)"},
        {{"write-port", "256"}, "VALUE \"256\" is out of range (0 to 255)"},
        {{"write-byte-to-ram", "-1"}, "VALUE \"-1\" is out of range (0 to 255)"},
        {{"send", "1", "2", "3", "4", "5", "6", "7", "300"}, "B7 \"300\" is out of range (0 to 255)"},
        {{"read-pin", "-0.5"}, "PIN \"-0.5\" is not a whole number (0 to 7)"},
        {{"read-pin", "3.5"}, "PIN \"3.5\" is not a whole number (0 to 7)"},
        {{"read-ram", "abc"}, "ADDRESS \"abc\" is not a whole number (0 to 511)"},
        {{"read-ram", "12abc"}, "ADDRESS \"12abc\" is not a whole number (0 to 511)"},
        {{"read-ram", ""}, "ADDRESS \"\" is not a whole number (0 to 511)"},
        {{"send", "1", "2", "3", "4", "5", "6", "7", "\x1b[2J%n"}, "B7 \"\\x1B[2J%n\" is not a whole number"},
        // A step that would be sent is not, while a later one is refused.
        {{"crc", "off", ",", "write-port", "1", ",", "read-pin", "9"},
         "read-pin 9: PIN \"9\" is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        support::freshRun();
        plugBoard();
        const CliRun run = cli(c.words);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << run.err;
        EXPECT_EQ(searches(), 0u);
        EXPECT_TRUE(sentCommands().empty());
    }
    // The ends of each range are taken.
    support::freshRun();
    plugBoard();
    const CliRun ends = cli({"read-pin", "7",
                             ",",        "read-pin",
                             "0",        ",",
                             "read-ram", "511",
                             ",",        "write-pin",
                             "7",        "1",
                             ",",        "read-adc-series",
                             "511",      "4",
                             ",",        "read-adc-series",
                             "1",        "0",
                             "--us",     "65535"});
    EXPECT_EQ(ends.status, 0) << ends.err;
    EXPECT_EQ(sentCommands().size(), 6u);
}

TEST_F(CliTest, ARunStopsAtTheFirstFailureUnlessToldToKeepGoing) {
    simbus::plug(scriptedBoard(std::nullopt));
    const CliRun stops = cli({"read-port", ",", "read-port"});
    EXPECT_EQ(stops.status, 4);
    EXPECT_EQ(sentCommands().size(), 1u);

    support::freshRun();
    simbus::plug(scriptedBoard(std::nullopt));
    const CliRun goesOn = cli({"--keep-going", "read-port", ",", "read-port"});
    EXPECT_EQ(goesOn.status, 4);
    EXPECT_EQ(sentCommands().size(), 2u);

    // A script's messages name the line of the step.
    support::freshRun();
    simbus::plug(scriptedBoard(std::nullopt));
    const CliRun script = cli({"-"}, "# a rig's script\nread-port\n\nread-pin 9\n");
    EXPECT_EQ(script.status, 2);
    EXPECT_NE(script.err.find("velmora-cli: line 4: read-pin 9: PIN \"9\" is out of range"),
              std::string::npos)
        << script.err;
    const CliRun silent = cli(
        {
            "-",
        },
        "\n\nread-port\n");
    EXPECT_EQ(silent.status, 4);
    EXPECT_NE(silent.err.find("velmora-cli: line 3: read-port: no answer from the board"), std::string::npos)
        << silent.err;

    // A step that cannot be read is left out; the others run.
    support::freshRun();
    plugBoard();
    const CliRun skips = cli({"--keep-going", "write-port", "7", ",", "read-pin", "9", ",", "read-port"});
    EXPECT_EQ(skips.status, 2);
    ASSERT_EQ(sentCommands().size(), 2u);
    EXPECT_EQ(sentCommands()[1][0], 13);
    EXPECT_NE(skips.out.find("read-port: 7"), std::string::npos) << skips.out;
}

// A step of the plain shape is read without the command-line parser; it must
// come out as the parser reads it.
TEST_F(CliTest, APlainStepReadsAsTheCommandLineParserReadsIt) {
    const std::vector<std::vector<std::string>> steps{
        {"send", "1", "2", "3", "4", "5", "6", "7", "8"},
        {"read-ram", "300"},
        {"write-ram", "300", "77"},
        {"read-adc", "3"},
        {"read-adc-series", "100", "0"},
        {"read-adc-series", "100", "0", "--us", "50"},
        {"read-adc-series", "100", "0", "--ms", "5"},
        {"clear-ram"},
        {"write-byte-to-ram", "9"},
        {"crc", "on"},
        {"crc", "off"},
        {"read-port"},
        {"write-port", "129"},
        {"read-pin", "5"},
        {"write-pin", "6", "1"},
        {"dump"},
        {"dump", "--csv"},
        {"demo"},
        {"status"},
        {"list"},
    };
    for (const auto& words : steps) {
        const cli::StepOrRefusal plain = cli::parseStep(words);
        const cli::StepOrRefusal parsed = cli::parseStepFully(words);
        ASSERT_TRUE(plain.step && parsed.step) << words.front() << ": " << parsed.refusal.message;
        EXPECT_EQ(plain.step->form, parsed.step->form) << parsed.step->text;
        EXPECT_EQ(plain.step->arguments, parsed.step->arguments) << parsed.step->text;
        EXPECT_EQ(plain.step->csv, parsed.step->csv) << parsed.step->text;
        EXPECT_EQ(plain.step->text, parsed.step->text);
    }
    // Any other shape is the parser's to read, or to refuse.
    EXPECT_EQ(cli::parseStep({"read-adc-series", "--us", "50", "100", "0"}).step->text,
              "read-adc-series 100 0 --us 50");
    EXPECT_FALSE(cli::parseStep({"read-ram", "3", "--csv"}).step);
    EXPECT_FALSE(cli::parseStep({"crc", "on", "off"}).step);
}
