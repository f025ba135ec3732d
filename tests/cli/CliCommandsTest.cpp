// Every subcommand against the window's own click: the same field texts give
// the same bytes on the wire, and the CLI prints what the window shows.
#include "CliFixture.h"

#include "frmMain/frmMain.h"
#include "support/CommandButtons.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What the window shows after a click in a fresh run on a board set up as
// the case says.
struct Shown {
    std::vector<std::vector<std::uint8_t>> sent;
    std::string readData;
    std::string result;
    std::string dump;
};

Shown windowClick(const std::vector<support::CommandButtonCase::Typed>& typed, std::string_view button,
                  const support::CommandButtonCase* setUp, std::string_view resultField) {
    support::freshRun();
    VirtualBoard board;
    if (setUp) setUp->setUp(board);
    simbus::plug(simbus::boardInterface(board));
    Shown shown;
    {
        frmMain form;
        form.model().load();
        for (const auto& t : typed) form.model().type(*window::controlIndex(t.field), std::string(t.text));
        form.model().click(*window::controlIndex(button));
        shown.sent = support::sentCommands();
        shown.readData = form.model()["lblReadData"].caption();
        if (!resultField.empty()) shown.result = form.model().find(resultField)->text();
        shown.dump = form.model()["txtInput"].text();
        form.model().unload();
    }
    support::freshRun();
    return shown;
}

const support::CommandButtonCase& buttonCase(std::string_view button) {
    const auto& cases = support::commandButtonCases;
    const auto found = std::ranges::find(cases, button, &support::CommandButtonCase::button);
    EXPECT_NE(found, cases.end()) << button;
    return *found;
}

// Each button's case of the views' tests, given to the CLI: its subcommand
// with the case's field texts (the defaults where the case types none), in
// the order the subcommand takes them.
struct Row {
    std::string_view button;
    std::vector<std::string> words;
};
const std::vector<Row> rows{
    {"cmdOnce", {"send", "255", "255", "255", "255", "255", "255", "255", "255"}},
    {"cmdReadRAMByte", {"read-ram", "300"}},
    {"cmdWriteRAMByte", {"write-ram", "258", "99"}},
    {"cmdReadADCByte", {"read-adc", "3"}},
    {"cmdReadADCnTimes", {"read-adc-series", "511", "3"}},
    {"cmdReadADCnTimesUS", {"read-adc-series", "511", "3", "--us", "1"}},
    {"cmdReadADCnTimesMS", {"read-adc-series", "511", "3", "--ms", "1"}},
    {"cmdClearRAM", {"clear-ram"}},
    {"cmdSetRAMByte", {"write-byte-to-ram", "17"}},
    {"cmdSetUseCRC", {"crc", "on"}},
    {"cmdClearUseCRC", {"crc", "off"}},
    {"cmdReadPort", {"read-port"}},
    {"cmdWritePort", {"write-port", "129"}},
    {"cmdReadPin", {"read-pin", "5"}},
    {"cmdWritePin", {"write-pin", "6", "1"}},
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace

TEST_F(CliTest, EverySubcommandSendsWhatTheWindowsClickSendsAndPrintsWhatItShows) {
    ASSERT_EQ(rows.size(), support::commandButtonCases.size()) << "a button without its subcommand";
    for (const Row& row : rows) {
        SCOPED_TRACE(joined(row.words));
        const support::CommandButtonCase& c = buttonCase(row.button);
        const std::string_view resultField = c.result ? c.result->field : std::string_view();
        const Shown window = windowClick(c.typed, c.button, &c, resultField);
        ASSERT_EQ(window.sent.size(), 1u);
        EXPECT_EQ(window.sent.front(), c.sent);

        support::freshRun();
        VirtualBoard& board = plugBoard();
        c.setUp(board);
        const CliRun run = cli(row.words);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(sentCommands(), window.sent);
        std::string expected = window.readData + "\n";
        if (c.result) expected += joined(row.words) + ": " + std::string(c.result->text) + "\n";
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(window.readData.ends_with(" CRC OK"), c.crcChecked) << window.readData;
    }
}

TEST_F(CliTest, DumpAndDemoRunTheWindowsSeries) {
    VirtualBoard& board = plugBoard();
    for (std::size_t a = 0; a < VirtualBoard::ramSize; ++a)
        board.ram()[a] = static_cast<std::uint8_t>(a * 7 + 3);

    const CliRun dump = cli({"dump"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    const auto dumpSent = sentCommands();
    ASSERT_EQ(dumpSent.size(), 512u);
    std::string text = "(";
    for (std::size_t a = 0; a < VirtualBoard::ramSize; ++a)
        text += (a ? ", " : " ") + std::to_string(static_cast<std::uint8_t>(a * 7 + 3));
    EXPECT_EQ(dump.out, text + ")\n");

    support::freshRun();
    VirtualBoard& again = plugBoard();
    std::copy(board.ram().begin(), board.ram().end(), again.ram().begin());
    const CliRun csv = cli({"dump", "--csv"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(sentCommands(), dumpSent);
    std::string lines = "address,value\n";
    for (std::size_t a = 0; a < VirtualBoard::ramSize; ++a)
        lines += std::to_string(a) + "," + std::to_string(static_cast<std::uint8_t>(a * 7 + 3)) + "\n";
    EXPECT_EQ(csv.out, lines);

    const Shown window = windowClick({}, "cmdDemoWritePortB", nullptr, {});
    ASSERT_EQ(window.sent.size(), 30u);
    plugBoard();
    const CliRun demo = cli({"demo"});
    EXPECT_EQ(demo.status, 0) << demo.err;
    EXPECT_EQ(sentCommands(), window.sent);
    EXPECT_EQ(demo.out, window.readData + "\n");
    EXPECT_EQ(boards.back()->portB(), 0);
}

TEST_F(CliTest, ASequenceSearchesOnceAndRunsInOrderFromTheCommandLineOrAScript) {
    VirtualBoard& board = plugBoard();
    board.ram()[300] = 77;
    const CliRun line =
        cli({"crc", "off",      ",",   "write-ram", "5",        "42", ",", "read-ram",        "5",
             ",",   "read-ram", "300", ",",         "crc",      "on", ",", "read-adc-series", "100",
             "3",   "--us",     "50",  ",",         "read-ram", "99"});
    EXPECT_EQ(line.status, 0) << line.err;
    EXPECT_EQ(searches(), 1u);
    const auto sent = sentCommands();
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0][0], 11);
    EXPECT_EQ(sent[1], (Bytes{3, 0, 5, 42, 255, 255, 255, 255}));
    EXPECT_EQ(sent[5], (Bytes{12, 0, 100, 0, 50, 3, 255, 255}));
    EXPECT_NE(line.out.find("\nread-ram 5: 42\n"), std::string::npos) << line.out;
    EXPECT_NE(line.out.find("\nread-ram 300: 77\n"), std::string::npos) << line.out;
    EXPECT_NE(line.out.find("\nread-ram 99: 200\n"), std::string::npos) << "pin 3 reads 200 into RAM 99";

    support::freshRun();
    plugBoard().ram()[300] = 77;
    const CliRun script = cli({"-"},
                              "# the same, as a script\ncrc off\n\nwrite-ram 5 42\n  read-ram 5   # again\n"
                              "read-ram 300\ncrc on\nread-adc-series 100 3 --us 50\n\t\nread-ram 99\n");
    EXPECT_EQ(script.status, 0) << script.err;
    EXPECT_EQ(searches(), 1u);
    EXPECT_EQ(sentCommands(), sent);
    EXPECT_EQ(script.out, line.out);
}
