#include "frmMain/commands.h"
#include "support/CommandButtons.h"
#include "support/ConsoleFixture.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

class CommandsTest : public support::ConsoleTest {};

// The one table of per-command cases (support/CommandButtons.h) has a case
// for every command of the console's table, and each case agrees with its
// row: the code goes out first, the same field shows the answer, and the
// answer's CRC is checked except after the command that turns it off.
TEST(CommandTable, EveryCommandHasItsButtonCaseAndTheCaseAgreesWithItsRow) {
    const auto& cases = support::commandButtonCases;
    const auto nameOf = [](window::ControlName control) { return window::controlTable[control.index].name; };
    for (const commands::Command& command : commands::table()) {
        const std::string_view button = nameOf(command.button);
        ASSERT_EQ(std::ranges::count(cases, button, &support::CommandButtonCase::button), 1)
            << button << " needs one case in support::commandButtonCases";
        const support::CommandButtonCase& c =
            *std::ranges::find(cases, button, &support::CommandButtonCase::button);
        EXPECT_EQ(c.sent.at(0), command.code) << button;
        EXPECT_EQ(c.fromDefaults.sent.at(0), command.code) << button;
        ASSERT_EQ(c.result.has_value(), command.result.has_value()) << button;
        if (c.result) {
            EXPECT_EQ(c.result->field, nameOf(command.result->field)) << button;
        }
        EXPECT_EQ(c.crcChecked, command.crc != commands::CrcUse::cleared) << button;
        for (const auto& typed : c.typed)
            EXPECT_TRUE(std::ranges::any_of(
                command.arguments,
                [&](const auto& argument) { return argument && nameOf(argument->field) == typed.field; }))
                << button << " types " << typed.field << ", which is none of its arguments";
    }
    // And no case for anything else but the exchange's own button.
    for (const support::CommandButtonCase& c : cases)
        EXPECT_TRUE(c.button == "cmdOnce" ||
                    std::ranges::any_of(
                        commands::table(),
                        [&](const commands::Command& command) { return nameOf(command.button) == c.button; }))
            << c.button << " runs no command of the table";
}

// A row's line of help names the ranges of its arguments in words; each
// range it names is the range of an argument of its subcommand, so the help
// cannot keep a range the row no longer has.
TEST(CommandTable, TheRangesInTheHelpAreTheRangesOfTheArguments) {
    const int lastAddress = 511;
    for (const commands::Command& command : commands::table()) {
        std::set<int> ranges;
        for (const commands::Command& other : commands::table())
            if (other.subcommand == command.subcommand)
                for (const auto& argument : other.arguments)
                    if (argument) ranges.insert(argument->highest.value_or(lastAddress));
        const std::string summary(command.summary);
        for (const std::string& form : {std::string("(0 to "), std::string("(0 or ")}) {
            for (std::size_t at = summary.find(form); at != std::string::npos;
                 at = summary.find(form, at + 1)) {
                const int highest = std::stoi(summary.substr(at + form.size()));
                EXPECT_TRUE(ranges.contains(highest)) << command.subcommand << ": " << summary;
            }
        }
    }
}

// Every command button, clicked with every field as the window opens, sends
// its code and the arguments those fields give, and the send fields show
// them.
TEST_F(CommandsTest, EachButtonSendsItsCodeAndArgumentsFromTheDefaultFields) {
    for (const support::CommandButtonCase& c : support::commandButtonCases) {
        restart();
        ui().click(*window::controlIndex(c.button));
        EXPECT_EQ(sentCommands(), std::vector<Bytes>{c.fromDefaults.sent}) << c.button;
        EXPECT_EQ(sendFieldTexts(), c.fromDefaults.fields) << c.button;
        EXPECT_EQ(ui().txtByte(0).errorNote(), "") << c.button;
    }
}

// Every command button, with its case's fields typed and its board set up,
// sends its case's bytes, and the reading commands show the byte of the
// answer that the case expects: a command that shows the wrong response
// byte fails here.
TEST_F(CommandsTest, EachButtonSendsItsBytesAndShowsItsAnswer) {
    for (const support::CommandButtonCase& c : support::commandButtonCases) {
        restart();
        c.setUp(*board);
        for (const auto& [typedField, text] : c.typed)
            ui().type(*window::controlIndex(typedField), std::string(text));
        simbus::clearLog();
        ui().click(*window::controlIndex(c.button));
        EXPECT_EQ(sentCommands(), std::vector<Bytes>{c.sent}) << c.button;
        const std::string& line = field("lblReadData").caption();
        EXPECT_EQ(line.rfind(" " + std::to_string(c.sent.at(0)) + ",", 0), 0u) << c.button << ": " << line;
        EXPECT_EQ(line.ends_with(" CRC OK"), c.crcChecked) << c.button << ": " << line;
        if (c.result) {
            EXPECT_EQ(ui().at(*window::controlIndex(c.result->field)).text(), c.result->text) << c.button;
        }
    }
}

TEST_F(CommandsTest, TheThreeUnresetCommandsSendWhatThePreviousCommandLeft) {
    ui().click("cmdWritePin");
    ui().type("txtReadRAMByte", "300");
    ui().click("cmdReadRAMByte");
    ui().click("cmdReadADCnTimesMS");
    ui().type("txtReadRAMByte", "0");
    ui().click("cmdReadRAMByte");
    const auto sent = sentCommands();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], (Bytes{2, 1, 44, 255, 255, 255, 255, 255}));
    EXPECT_EQ(sent[3], (Bytes{2, 0, 0, 0, 1, 0, 255, 255}));
}

TEST_F(CommandsTest, AHighLowFieldTakesTheFloorOfItsNumber) {
    ui().type("txtReadADCnTimesUSValue", "2.7");
    ui().click("cmdReadADCnTimesUS");
    EXPECT_EQ(sentCommands(), (std::vector<Bytes>{{12, 1, 255, 0, 2, 0, 255, 255}}));
    EXPECT_EQ(ui().txtByte(4).text(), " 2");
}

TEST_F(CommandsTest, ReadingCommandsShowTheirResponseByte) {
    ui().type("txtWriteRAMByteValue", "77");
    ui().type("txtWriteRAMByte", "300");
    ui().click("cmdWriteRAMByte");
    ui().type("txtReadRAMByte", "300");
    ui().click("cmdReadRAMByte");
    EXPECT_EQ(field("txtReadRAMByteValue").text(), "77");
    EXPECT_EQ(board->ram()[300], 77);

    ui().type("txtWritePort", "170");
    ui().click("cmdWritePort");
    ui().click("cmdReadPort");
    EXPECT_EQ(field("txtReadPort").text(), "170");

    ui().type("txtWritePin", "0");
    ui().type("txtWritePinValue", "1");
    ui().click("cmdWritePin");
    ui().type("txtReadPin", "0");
    ui().click("cmdReadPin");
    EXPECT_EQ(field("txtReadPinValue").text(), "1");
    EXPECT_EQ(board->portB(), 171);

    ui().type("txtReadADCBytePin", "3");
    ui().click("cmdReadADCByte");
    EXPECT_EQ(field("txtReadADCByteValue").text(), "200");

    ui().type("txtSetRAMByte", "9");
    ui().click("cmdSetRAMByte");
    EXPECT_EQ(board->ram()[511], 9);
    ui().click("cmdClearRAM");
    EXPECT_EQ(board->ram()[0], 0);
    for (const simbus::Call& call : simbus::calls("WriteFile")) EXPECT_NE(call.result, "FALSE");
}

TEST_F(CommandsTest, CrcUseIsSwitchedBeforeTheCommandsOwnExchange) {
    ui().click("cmdClearUseCRC");
    EXPECT_FALSE(form->useCRC);
    EXPECT_FALSE(field("lblReadData").caption().ends_with("CRC OK")) << field("lblReadData").caption();
    EXPECT_EQ(field("lblReadData").caption().find("CRC"), std::string::npos);
    ui().click("cmdReadPort");
    EXPECT_EQ(field("lblReadData").caption().find("CRC"), std::string::npos);

    ui().click("cmdSetUseCRC");
    EXPECT_TRUE(form->useCRC);
    EXPECT_TRUE(field("lblReadData").caption().ends_with(" CRC OK")) << field("lblReadData").caption();
    ui().click("cmdReadPort");
    EXPECT_TRUE(field("lblReadData").caption().ends_with(" CRC OK")) << field("lblReadData").caption();
}

TEST_F(CommandsTest, AHighLowFieldThatIsNoNumberStopsTheCommandAndIsMarked) {
    struct Case {
        window::ControlName entry;
        window::ControlName button;
        std::string text;
        std::string note;
    };
    const std::vector<Case> cases{
        {"txtReadRAMByte", "cmdReadRAMByte", "", "a number is needed (0 to 511)"},
        {"txtWriteRAMByte", "cmdWriteRAMByte", "12abc", "\"12abc\" is not a number (0 to 511)"},
        {"txtReadADCnTimes", "cmdReadADCnTimes", "x", "\"x\" is not a number (0 to 511)"},
        {"txtReadADCnTimesMSValue", "cmdReadADCnTimesMS", "1 2", "\"1 2\" is not a number (0 to 65535)"},
        {"txtReadADCnTimesUSValue", "cmdReadADCnTimesUS", "1e999", "\"1e999\" is not a number (0 to 65535)"},
        // The note quotes 24 bytes at most, cut before a character, never inside one.
        {"txtReadADCnTimesUSValue", "cmdReadADCnTimesUS", std::string(24, 'x'),
         "\"" + std::string(24, 'x') + "\" is not a number (0 to 65535)"},
        {"txtReadADCnTimesMSValue", "cmdReadADCnTimesMS", std::string(1 << 20, '7') + "x",
         "\"" + std::string(24, '7') + "\u2026\" is not a number (0 to 65535)"},
        {"txtWriteRAMByte", "cmdWriteRAMByte", std::string(23, 'a') + "\u00e9b",
         "\"" + std::string(23, 'a') + "\u2026\" is not a number (0 to 511)"},
    };
    for (const Case& c : cases) {
        restart();
        const std::string name(ui().at(c.entry.index).name());
        ui().type(c.entry.index, c.text);
        ui().click(c.button.index);
        EXPECT_TRUE(simbus::calls("WriteFile").empty()) << name;
        EXPECT_EQ(field("lblReadData").caption(), "") << name;
        EXPECT_EQ(ui().at(c.entry.index).errorNote(), c.note) << name;
        EXPECT_EQ(ui().at(c.entry.index).textColour(), window::darkRed) << name;
        ui().type(c.entry.index, "1");
        EXPECT_EQ(ui().at(c.entry.index).errorNote(), "") << name;
    }
}

TEST_F(CommandsTest, ASpacingBeyond65535IsRefusedByTheExchange) {
    ui().type("txtReadADCnTimesMSValue", "70000");
    ui().click("cmdReadADCnTimesMS");
    EXPECT_TRUE(simbus::calls("WriteFile").empty());
    EXPECT_EQ(ui().txtByte(3).text(), " 273");
    EXPECT_EQ(ui().txtByte(3).errorNote(), "273 is not a byte (0 to 255)");
    EXPECT_EQ(ui().txtByte(4).errorNote(), "");
}

TEST_F(CommandsTest, AReadingCommandThatIsRefusedLeavesItsResultField) {
    ui().type("txtWritePort", "99");
    ui().click("cmdWritePort");
    ui().click("cmdReadPort");
    ASSERT_EQ(field("txtReadPort").text(), "99");
    ui().type("txtReadRAMByte", "1");
    ui().click("cmdReadRAMByte");
    const std::string line = field("lblReadData").caption();
    ui().type(ui().txtByte(7).index(), "256");  // ReadRAMByte keeps send byte 7
    simbus::clearLog();
    field("txtReadRAMByteValue").setText("42");
    ui().click("cmdReadRAMByte");
    EXPECT_TRUE(simbus::calls("WriteFile").empty());
    EXPECT_EQ(field("txtReadRAMByteValue").text(), "42");
    EXPECT_EQ(field("lblReadData").caption(), line);
}

TEST_F(CommandsTest, WithTheBoardAbsentAResultFieldShowsTheLastAnswerOfTheRun) {
    ui().type("txtWritePort", "99");
    ui().click("cmdWritePort");
    ui().click("cmdReadPort");
    unplugBoard();
    // The board is still taken as present: this read cannot start and leaves zeros.
    ui().click("cmdReadPort");
    EXPECT_EQ(field("txtReadPort").text(), "0");
    EXPECT_TRUE(field("lblReadData").caption().ends_with("NO ANSWER"));

    restart();
    ui().type("txtWritePort", "99");
    ui().click("cmdWritePort");
    ui().click("cmdReadPort");
    field("txtReadPort").setText("1");  // so that a rewrite shows
    // Gone, and known to be gone after a failed search of the monitor.
    unplugBoard();
    ui().tick("timerCheckConnection");
    const std::string lastLine = field("lblReadData").caption();
    ui().click("cmdReadPort");
    EXPECT_EQ(field("txtReadPort").text(), "99");
    EXPECT_EQ(field("lblReadData").caption(), lastLine);
    EXPECT_EQ(sendFieldTexts(), (Texts{"13", "255", "255", "255", "255", "255", "255", "255"}));
}

TEST_F(CommandsTest, BeforeAnyAnswerOfTheRunAResultFieldStaysAsItIs) {
    restart(false);
    field("txtReadPinValue").setText("5");
    ui().click("cmdReadPin");
    EXPECT_EQ(field("txtReadPinValue").text(), "5");
    EXPECT_EQ(ui().txtByte(0).text(), "15");
    EXPECT_EQ(field("lblReadData").caption(), "");
    EXPECT_TRUE(simbus::calls("WriteFile").empty());
}

}  // namespace
