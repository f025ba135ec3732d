// Every subcommand against the window's own click: the same field texts give
// the same bytes on the wire, and the CLI prints what the window shows.
#include "CliFixture.h"

#include "frmMain/commands.h"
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
    std::vector<std::string> fields;  // the texts of `fields` at the click
};

Shown windowClick(const std::vector<support::CommandButtonCase::Typed>& typed, std::string_view button,
                  const support::CommandButtonCase* setUp, std::string_view resultField,
                  const std::vector<std::string_view>& fields = {}) {
    support::freshRun();
    VirtualBoard board;
    if (setUp) setUp->setUp(board);
    simbus::plug(simbus::boardInterface(board));
    Shown shown;
    {
        frmMain form;
        form.model().load();
        for (const auto& t : typed) form.model().type(*window::controlIndex(t.field), std::string(t.text));
        for (const std::string_view field : fields) shown.fields.push_back(form.model().find(field)->text());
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

// How a button's case is given to the CLI: the subcommand of its row in the
// console's command table, then the row's fields in the order the subcommand
// takes them (those given after the row's option last, after it), each
// typed as the case types it or as the window opens. The exchange's own
// button is the CLI's "send" of the eight send fields.
struct Given {
    std::string_view subcommand;
    std::string_view word;    // a word that picks the row: "on"
    std::string_view option;  // an option that picks the row, before the last field: "--us"
    std::vector<std::string_view> fields;
};

Given givenFor(std::string_view button) {
    if (button == "cmdOnce") {
        Given send{.subcommand = "send", .word = {}, .option = {}, .fields = {}};
        for (const std::string_view field : {"txtByte(0)", "txtByte(1)", "txtByte(2)", "txtByte(3)",
                                             "txtByte(4)", "txtByte(5)", "txtByte(6)", "txtByte(7)"})
            send.fields.push_back(field);
        return send;
    }
    const auto rows = commands::table();
    const auto row = std::ranges::find(rows, window::controlIndex(button), [](const commands::Command& c) {
        return std::optional(c.button.index);
    });
    EXPECT_NE(row, rows.end()) << button << " has no row in the command table";
    if (row == rows.end()) return Given{.subcommand = {}, .word = {}, .option = {}, .fields = {}};
    Given given{.subcommand = row->subcommand, .word = {}, .option = {}, .fields = {}};
    (row->variant.starts_with("--") ? given.option : given.word) = row->variant;
    for (const bool afterOption : {false, true})
        for (const auto& argument : row->arguments)
            if (argument && argument->afterOption == afterOption)
                given.fields.push_back(window::controlTable[argument->field.index].name);
    return given;
}

std::vector<std::string> wordsOf(const Given& given, const std::vector<std::string>& texts) {
    std::vector<std::string> words{std::string(given.subcommand)};
    if (!given.word.empty()) words.emplace_back(given.word);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!given.option.empty() && i + 1 == texts.size()) words.emplace_back(given.option);
        words.push_back(texts[i]);
    }
    return words;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace

TEST_F(CliTest, EverySubcommandSendsWhatTheWindowsClickSendsAndPrintsWhatItShows) {
    for (const support::CommandButtonCase& c : support::commandButtonCases) {
        SCOPED_TRACE(c.button);
        const Given given = givenFor(c.button);
        const std::string_view resultField = c.result ? c.result->field : std::string_view();
        const Shown window = windowClick(c.typed, c.button, &c, resultField, given.fields);
        ASSERT_EQ(window.sent.size(), 1u);
        EXPECT_EQ(window.sent.front(), c.sent);
        const std::vector<std::string> words = wordsOf(given, window.fields);
        SCOPED_TRACE(joined(words));

        support::freshRun();
        VirtualBoard& board = plugBoard();
        c.setUp(board);
        const CliRun run = cli(words);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(sentCommands(), window.sent);
        std::string expected = window.readData + "\n";
        if (c.result) expected += joined(words) + ": " + std::string(c.result->text) + "\n";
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
