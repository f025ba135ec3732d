// Hostile input: every message that quotes what was given shows it escaped
// and cut, the command-line parser's own included; an option's value that
// cannot be meant is refused before anything is sent.
#include "CliFixture.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Text a terminal shows as it is: lines of printable ASCII and whole UTF-8
// characters from U+00A0 on (no C0 or C1 control but the line break, no DEL,
// nothing that is not UTF-8).
bool printable(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xF0 && c <= 0xF4   ? 4
                                   : c >= 0xE0              ? 3
                                   : c >= 0xC2 && c <= 0xDF ? 2
                                                            : 0;
        if (length == 0 || c > 0xF4 || i + length > text.size()) return false;
        unsigned codePoint = c & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) return false;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        const unsigned shortest[] = {0, 0, 0xA0, 0x800, 0x10000};
        if (codePoint < shortest[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
            codePoint > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

const std::string megabyte(1 << 20, 'x');

}  // namespace

TEST_F(CliTest, EveryMessageShowsHostileInputEscapedAndCut) {
    using namespace std::string_literals;
    struct Case {
        std::string_view name;
        std::vector<std::string> words;
        std::string input;    // standard input, for "-"
        std::string message;  // a part of standard error
    };
    const std::vector<Case> cases{
        {"a title escape, refused by range",
         {"read-pin", "\x1b]0;pwned\a"},
         "",
         "velmora-cli: read-pin \\x1B]0;pwned\\x07: PIN \"\\x1B]0;pwned\\x07\" is not a whole number"},
        {"clear screen, an extra argument",
         {"read-pin", "1", "\x1b[2J"},
         "",
         "\"read-pin 1 \\x1B[2J\": The following argument was not expected: \"\\x1B[2J\""},
        {"clear screen, a subcommand", {"\x1b[2J"}, "", "unknown subcommand \"\\x1B[2J\""},
        {"clear screen, not a state", {"crc", "\x1b[2J"}, "", "\"\\x1B[2J\""},
        {"clear screen, an option's value", {"--wait", "\x1b[2J", "read-port"}, "", "--wait: \"\\x1B[2J\""},
        {"clear screen, an unknown option", {"--fast\x1b[2J", "read-port"}, "", "\\x1B[2J"},
        {"clear screen, after an option's =", {"read-adc-series", "1", "0", "--us=\x1b[2J"}, "", "\\x1B[2J"},
        {"a megabyte, refused by range", {"read-pin", megabyte}, "", "PIN \"xxxxxxxxxx"},
        {"a megabyte, an extra argument", {"read-pin", "1", megabyte}, "", "not expected: \"xxxxxxxxxx"},
        {"a megabyte, a subcommand", {megabyte}, "", "unknown subcommand \"xxxxxxxxxx"},
        {"a megabyte, an option's value", {"--wait", megabyte, "read-port"}, "", "--wait: \"xxxxxxxxxx"},
        {"a megabyte, an unknown option", {"--" + megabyte, "read-port"}, "", "--xxxxxxxxxx"},
        {"a megabyte, a state", {"crc", megabyte}, "", "xxxxxxxxxx"},
        {"NUL", {"read-pin", "5\0\x1b[2J"s}, "", "PIN \"5\\x00\\x1B[2J\""},
        {"invalid UTF-8", {"read-pin", "\xff\xfe"}, "", "PIN \"\\xFF\\xFE\""},
        {"an overlong slash", {"read-pin", "\xc0\xaf"}, "", "PIN \"\\xC0\\xAF\""},
        {"C1 control sequence introducer",
         {"read-pin",
          "\xc2\x9b"
          "2J"},
         "",
         "PIN \"\\xC2\\x9B2J\""},
        {"UTF-8 cut in its middle", {"read-pin", "\xe2\x82"}, "", "PIN \"\\xE2\\x82\""},
        {"quotes and backslashes", {"read-pin", "\"\\"}, "", "PIN \"\\x22\\x5C\""},
        {"text in UTF-8 stays as it is", {"read-pin", "fünf"}, "", "PIN \"fünf\" is not a whole number"},
        {"a script's line",
         {"-"},
         "read-port\nread-pin \x1b[2J\nread-pin 5\0\x07\n"s,
         "line 2: read-pin \\x1B[2J: PIN \"\\x1B[2J\""},
        {"a script's NUL", {"-"}, "read-pin 5\0\x07\n"s, "line 1: read-pin 5\\x00\\x07: PIN \"5\\x00\\x07\""},
        {"a script's megabyte", {"-"}, "read-adc-series 1 0 --us " + megabyte + "\n", "SPACING \"xxxxxxxxxx"},
    };
    plugBoard();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const CliRun run = cli(c.words, c.input);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(printable(run.err)) << run.err.substr(0, 300);
        EXPECT_LT(run.err.size(), 1000u) << "a message quotes only the head of its input";
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err.substr(0, 600);
    }
    EXPECT_TRUE(sentCommands().empty());
}

// The window reads a number with blanks, tabs and line feeds around it, so
// such an argument runs; the result line names the step as given, with those
// characters escaped, and stays one line.
TEST_F(CliTest, AnArgumentWithBlanksTheWindowSkipsRunsAndItsResultLineStaysOneLine) {
    VirtualBoard& board = plugBoard();
    board.ram()[5] = 42;
    struct Case {
        std::string address;
        std::string resultLine;
    };
    for (const Case& c : std::vector<Case>{{"5\n", "read-ram 5\\x0A: 42"},
                                           {"\t5", "read-ram \\x095: 42"},
                                           {"5\t\n", "read-ram 5\\x09\\x0A: 42"},
                                           {" 5", "read-ram  5: 42"}}) {
        SCOPED_TRACE(c.resultLine);
        const CliRun run = cli({"read-ram", c.address});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(printable(run.out)) << run.out;
        EXPECT_EQ(run.out,
                  " 2, 0, 0, 5, 42, 0, 0, " +
                      std::to_string(VirtualBoard::crc8(std::array<std::uint8_t, 7>{2, 0, 0, 5, 42, 0, 0})) +
                      " CRC OK\n" + c.resultLine + "\n");
    }
}

TEST_F(CliTest, AWaitThatIsNotAFiniteTimeOfAtMostADayIsRefused) {
    plugBoard();
    for (const std::string seconds : {"nan", "-nan", "NaN", "NAN", "nan(1)", "inf", "-inf", "infinity",
                                      "1e400", "-1", "-0.001", "86400.001", "1e6", "", "5s", "0x"}) {
        SCOPED_TRACE(seconds);
        const CliRun run = cli({"--wait", seconds, "read-port"});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("--wait: \"" + seconds + "\" is not a number of seconds from 0 to 86400"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(searches(), 0u);
    }
    for (const std::string seconds : {"0", "0.25", "86400", "1e1"}) {
        SCOPED_TRACE(seconds);
        const CliRun run = cli({"--wait", seconds, "read-port"});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(simbus::now(), std::chrono::microseconds(0)) << "the board was there: no wait";
}

TEST_F(CliTest, AnEmptyBoardIsRefusedAndNothingIsSearched) {
    plugBoard();
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--board", "", "read-port"}, {"--board=", "read-port"}}) {
        const CliRun run = cli(words);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("--board needs a path"), std::string::npos) << run.err;
        EXPECT_EQ(searches(), 0u);
    }
}
