#include "support/ConsoleFixture.h"
#include "support/RamReadCommand.h"

#include <algorithm>
#include <chrono>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;
using support::ConsoleTest;

class DumpTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        for (std::size_t a = 0; a < VirtualBoard::ramSize; ++a)
            board->ram()[a] = static_cast<std::uint8_t>(a * 7 % 256);
    }
    static Bytes readCommand(int address) {
        const auto command = support::ramReadCommand(address);
        return {command.begin(), command.end()};
    }
    static std::vector<std::string> values(const std::string& dump) {
        std::vector<std::string> out;
        if (dump.size() < 2 || dump.front() != '(' || dump.back() != ')') return out;
        std::string item;
        for (char c : dump.substr(1, dump.size() - 2)) {
            if (c == ',') {
                out.push_back(item);
                item.clear();
            } else {
                item += c;
            }
        }
        out.push_back(item);
        return out;
    }
};

TEST_F(DumpTest, ReadsEveryAddressInOrderAndListsTheValues) {
    ui().type("txtReadRAMByte", "5");
    ui().click("cmdReadRAMData");
    const auto sent = sentCommands();
    ASSERT_EQ(sent.size(), 512u);
    for (int a = 0; a < 512; ++a)
        EXPECT_EQ(sent[static_cast<std::size_t>(a)], readCommand(a)) << "address " << a;
    EXPECT_EQ(pumps, 512);

    const std::string& dump = field("txtInput").text();
    EXPECT_TRUE(dump.starts_with("( 0, 7, 14, 21,")) << dump.substr(0, 20);
    EXPECT_TRUE(dump.ends_with(", 235, 242, 249)")) << dump.substr(dump.size() - 20);  // 509..511
    EXPECT_EQ(dump.find('\n'), std::string::npos);
    const auto items = values(dump);
    ASSERT_EQ(items.size(), 512u);
    for (std::size_t a = 0; a < 512; ++a) {
        EXPECT_EQ(items[a], " " + std::to_string(a * 7 % 256)) << "address " << a;
        EXPECT_EQ(form->ramData[a], a * 7 % 256) << "address " << a;
    }
    EXPECT_EQ(sendFieldTexts(), (Texts{"2", " 1", " 255", "255", "255", "255", "255", "255"}));
    EXPECT_EQ(field("txtReadRAMByte").text(), "5");
    EXPECT_EQ(field("txtReadRAMByteValue").text(), "0");
    EXPECT_TRUE(field("lblReadData").caption().ends_with(" CRC OK"));
}

// What the plot shows while a dump runs: the addresses stored so far, from
// none before the first dump to all of them after it; a second dump starts
// again from none.
TEST_F(DumpTest, TheStoredAddressesGrowPassByPass) {
    EXPECT_EQ(form->ramDataStored, 0u);
    std::vector<std::size_t> stored;
    onPump = [&](int) { stored.push_back(form->ramDataStored); };
    ui().click("cmdReadRAMData");
    ASSERT_EQ(stored.size(), 512u);
    for (std::size_t pass = 0; pass < 512; ++pass) EXPECT_EQ(stored[pass], pass) << "pass " << pass;
    EXPECT_EQ(form->ramDataStored, 512u);

    stored.clear();
    ui().click("cmdReadRAMData");
    ASSERT_EQ(stored.size(), 512u);
    EXPECT_EQ(stored[0], 0u);
    EXPECT_EQ(stored[300], 300u);
    EXPECT_EQ(form->ramDataStored, 512u);
}

TEST_F(DumpTest, AZeroRAMGives512SpacedZeros) {
    std::fill(board->ram().begin(), board->ram().end(), 0);
    ui().click("cmdReadRAMData");
    std::string expected = "(";
    for (int a = 0; a < 512; ++a) expected += a == 0 ? " 0" : ", 0";
    EXPECT_EQ(field("txtInput").text(), expected + ")");
}

TEST_F(DumpTest, AButtonAndAMonitorTickRunBetweenTwoExchanges) {
    onPump = [this](int n) {
        if (n == 100) ui().click("cmdReadADCnTimesMS");
        if (n == 200) ui().tick("timerCheckConnection");
    };
    ui().click("cmdReadRAMData");
    const auto sent = sentCommands();
    ASSERT_EQ(sent.size(), 513u);
    EXPECT_EQ(sent[98], readCommand(98));
    EXPECT_EQ(sent[99], (Bytes{7, 1, 255, 0, 1, 0, 255, 255}));
    // The series left its arguments in send bytes 3 to 7; the dump rewrites only 0 to 2.
    EXPECT_EQ(sent[100], (Bytes{2, 0, 99, 0, 1, 0, 255, 255}));
    EXPECT_EQ(sent[512], (Bytes{2, 1, 255, 0, 1, 0, 255, 255}));
    EXPECT_EQ(field("lblConnect").caption(), "Connected");
    // The tick replaced the handles between two exchanges; every address still read.
    const auto items = values(field("txtInput").text());
    ASSERT_EQ(items.size(), 512u);
    for (std::size_t a = 300; a < 512; ++a) EXPECT_EQ(items[a], " " + std::to_string(board->ram()[a])) << a;
}

TEST_F(DumpTest, ASecondDumpRunsWholeInsideTheFirst) {
    int dumpTexts = 0;
    ui().setObserver([&](const window::Control& c) { dumpTexts += c.name() == "txtInput"; });
    onPump = [this](int n) {
        if (n == 10) ui().click("cmdReadRAMData");
    };
    ui().click("cmdReadRAMData");
    const auto sent = sentCommands();
    ASSERT_EQ(sent.size(), 1024u);
    for (int a = 0; a < 9; ++a) EXPECT_EQ(sent[static_cast<std::size_t>(a)], readCommand(a));
    for (int a = 0; a < 512; ++a)
        EXPECT_EQ(sent[static_cast<std::size_t>(9 + a)], readCommand(a)) << "inner " << a;
    for (int a = 9; a < 512; ++a)
        EXPECT_EQ(sent[static_cast<std::size_t>(512 + a)], readCommand(a)) << "outer " << a;
    EXPECT_EQ(dumpTexts, 1) << "the second text is the same as the first";
    EXPECT_EQ(values(field("txtInput").text()).size(), 512u);
}

TEST_F(DumpTest, ClosingTheWindowStopsTheDumpAndNothingTouchesTheBoardAfterward) {
    onPump = [this](int n) {
        if (n == 100) {
            ui().unload();
            ui().tick("timerCheckConnection");  // still queued behind the close
            ui().click("cmdReadPort");
        }
    };
    ui().click("cmdReadRAMData");
    EXPECT_EQ(sentCommands().size(), 99u);
    EXPECT_EQ(field("txtInput").text(), "");
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    EXPECT_EQ(simbus::invalidCloses(), 0);
    const auto& log = simbus::log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().function, "CloseHandle") << "the unload's closes are the last calls";
    EXPECT_EQ(pumps, 100);
}

TEST_F(DumpTest, AClosingInsideASecondDumpStopsBoth) {
    onPump = [this](int n) {
        if (n == 10) ui().click("cmdReadRAMData");
        if (n == 20) ui().unload();
    };
    ui().click("cmdReadRAMData");
    EXPECT_EQ(sentCommands().size(), 9u + 9u);
    EXPECT_EQ(pumps, 20);
    EXPECT_EQ(field("txtInput").text(), "");
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    EXPECT_EQ(simbus::log().back().function, "CloseHandle");
}

TEST_F(DumpTest, AnUnplugInTheMiddleCostsNoTimeOutAndTheRestReadZero) {
    onPump = [this](int n) {
        if (n == 200) unplugBoard();
    };
    const auto before = simbus::now();
    ui().click("cmdReadRAMData");
    EXPECT_EQ(simbus::calls("WaitForSingleObject").size(), 199u) << "the read after the unplug cannot start";
    EXPECT_EQ(simbus::calls("WriteFile").size(), 200u) << "199 answered, one into the void";
    EXPECT_LT(simbus::now() - before, std::chrono::milliseconds(1000));
    const auto items = values(field("txtInput").text());
    ASSERT_EQ(items.size(), 512u);
    EXPECT_EQ(items[198], " " + std::to_string(198 * 7 % 256));
    for (std::size_t a = 199; a < 512; ++a) EXPECT_EQ(items[a], " 0") << a;
    EXPECT_EQ(field("lblReadData").caption(), " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER");
}

TEST_F(DumpTest, WithNoAnswerInThisRunEveryAddressReadsZero) {
    restart(false);
    ui().click("cmdReadRAMData");
    EXPECT_TRUE(simbus::calls("WriteFile").empty());
    const auto items = values(field("txtInput").text());
    ASSERT_EQ(items.size(), 512u);
    EXPECT_EQ(std::count(items.begin(), items.end(), " 0"), 512);

    // Answers too short to hold byte 5.
    useScriptedBoard(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 5);
    ui().click("cmdReadRAMData");
    EXPECT_EQ(simbus::calls("WriteFile").size(), 512u);
    EXPECT_EQ(form->ramData, std::vector<std::uint8_t>(512, 0));
}

TEST_F(ConsoleTest, TheDemoWritesItsThirtyValuesToPortBWithAPauseAfterEach) {
    const Bytes pattern{1, 2, 4,  8,  16, 32,  64,  128, 64,  32,  16,  8,   4,   2,   1,
                        3, 7, 15, 31, 63, 127, 255, 254, 252, 248, 240, 224, 192, 128, 0};
    const auto before = simbus::now();
    ui().click("cmdDemoWritePortB");

    const auto sent = sentCommands();
    ASSERT_EQ(sent.size(), 30u);
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_EQ(sent[i], (Bytes{14, pattern[i], 255, 255, 255, 255, 255, 255})) << "step " << i;
    // A write, then a pause of 100 ms, thirty times.
    std::vector<std::string> order;
    for (const simbus::Call& call : simbus::log())
        if (call.function == "WriteFile" || call.function == "Sleep")
            order.push_back(call.function == "Sleep" ? "Sleep " + call.args.at(0)
                                                     : std::string(simbus::nameOf(call.function)));
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i) expected.insert(expected.end(), {"WriteFile", "Sleep 100"});
    EXPECT_EQ(order, expected);
    EXPECT_GE(simbus::now() - before, std::chrono::milliseconds(3000));
    EXPECT_EQ(pumps, 0) << "the demo runs no window events";

    EXPECT_EQ(board->portB(), 0);
    EXPECT_EQ(field("txtWritePort").text(), "0");
    EXPECT_EQ(sendFieldTexts(), (Texts{"14", "0", "255", "255", "255", "255", "255", "255"}));
    EXPECT_TRUE(field("lblReadData").caption().starts_with(" 14, 0, 0,")) << field("lblReadData").caption();
}

// The window's table says which clicks let the window's events run while
// they work, and the views choose the click's pointer by it: exactly those
// clicks run them, with the board there and without it.
TEST_F(ConsoleTest, ExactlyTheClicksThatTheTableSaysLetEventsRunRunThem) {
    for (const bool withBoard : {true, false}) {
        for (std::size_t i = 0; i < window::controlCount; ++i) {
            const window::ControlRow& row = window::controlTable[i];
            if (row.kind != window::ControlKind::button) continue;
            restart(withBoard);
            ui().click(i);
            EXPECT_EQ(pumps > 0, row.letsEventsRun) << row.name << (withBoard ? "" : ", no board");
        }
    }
}

TEST_F(ConsoleTest, TheDemoTakesAllItsStepsWithTheBoardAbsent) {
    restart(false);
    ui().click("cmdDemoWritePortB");
    EXPECT_TRUE(simbus::calls("WriteFile").empty());
    EXPECT_EQ(simbus::calls("Sleep").size(), 30u);
    EXPECT_EQ(field("txtWritePort").text(), "0");
}

}  // namespace
