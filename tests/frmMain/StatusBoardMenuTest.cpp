// The window's choice among several boards, headless on the simulated bus:
// lblConnect's menu lists the boards plugged in, the one picked is the board
// every command goes to from then on, also after both are pulled out and
// plugged in again the other way round, and the tooltip names the board in
// use. With one board the status is as it always was.
#include "support/ConsoleFixture.h"

#include <string>
#include <vector>

namespace {

class StatusBoardMenuTest : public support::ConsoleTest {
protected:
    VirtualBoard second;
    std::vector<simbus::InterfaceId> rig;

    // A new run with the window's choice on, the boards given plugged in.
    void restartWith(std::vector<simbus::InterfaceSettings> boards) {
        restart(false);
        form->offerBoardChoice = true;
        rig.clear();
        for (auto& settings : boards) rig.push_back(simbus::plug(std::move(settings)));
    }
    void restartWithTwo() {
        restartWith({simbus::rigBoardInterface(*board, 1), simbus::rigBoardInterface(second, 2)});
    }
    window::Control& status() { return field("lblConnect"); }
    void tick() { ui().tick("timerCheckConnection"); }
    std::vector<std::string> entries() {
        std::vector<std::string> texts;
        for (const window::MenuEntry& e : status().menu())
            texts.push_back((e.checked ? "[x] " : "[ ] ") + e.text + (e.enabled ? "" : " (disabled)"));
        return texts;
    }
    // Opens the menu and picks the entry that names `serial`.
    void pick(const std::string& serial) {
        ui().openMenu(status().index());
        const auto& menu = status().menu();
        for (std::size_t k = 0; k < menu.size(); ++k)
            if (menu[k].text.starts_with("Serial " + serial)) {
                ui().chooseMenuEntry(status().index(), k);
                return;
            }
        ADD_FAILURE() << "no entry names " << serial;
    }
    // Writes a byte into RAM address 7 of whichever board the window uses.
    void writeRam7(const std::string& value) {
        ui().type("txtWriteRAMByte", "7");
        ui().type("txtWriteRAMByteValue", value);
        ui().click("cmdWriteRAMByte");
    }
};

const std::string node1 = "\\\\?\\hid#vid_0461&pid_0020#board1";
const std::string node2 = "\\\\?\\hid#vid_0461&pid_0020#board2";

TEST_F(StatusBoardMenuTest, WithOneBoardThereIsNoMenuAndTheTooltipStaysEmpty) {
    restartWith({simbus::rigBoardInterface(*board, 1)});
    tick();
    EXPECT_EQ(status().caption(), "Connected");
    EXPECT_TRUE(status().menu().empty());
    EXPECT_EQ(status().toolTip(), "");
    ui().openMenu(status().index());
    EXPECT_TRUE(status().menu().empty()) << "opened, it still offers nothing";
}

TEST_F(StatusBoardMenuTest, TwoBoardsAreListedAndTheFirstIsInUseUntilAnotherIsPicked) {
    restartWithTwo();
    tick();
    EXPECT_EQ(entries(), (std::vector<std::string>{"[x] Serial VB-0001, port 1-1, " + node1,
                                                   "[ ] Serial VB-0002, port 1-2, " + node2}));
    EXPECT_EQ(status().toolTip(), "In use: Serial VB-0001, port 1-1, " + node1 + ".");

    pick("VB-0002");
    EXPECT_EQ(status().caption(), "Connected") << "shown at once, without waiting for a tick";
    EXPECT_EQ(entries(), (std::vector<std::string>{"[ ] Serial VB-0001, port 1-1, " + node1,
                                                   "[x] Serial VB-0002, port 1-2, " + node2}));
    EXPECT_EQ(status().toolTip(), "In use: Serial VB-0002, port 1-2, " + node2 + ".");
    writeRam7("42");
    EXPECT_EQ(second.ram()[7], 42);
    EXPECT_EQ(board->ram()[7], 0);
}

// Both boards pulled out and plugged in again the other way round, each on
// the other's old node: the board picked is still the one in use, by its
// serial number; the board that took its node is not.
TEST_F(StatusBoardMenuTest, ThePickHoldsAcrossAReplugInTheOtherOrder) {
    restartWithTwo();
    tick();
    pick("VB-0002");
    for (const simbus::InterfaceId id : rig) simbus::unplug(id);
    tick();
    EXPECT_EQ(status().caption(), "Disconnected");
    EXPECT_EQ(
        status().toolTip(),
        "The board chosen (serial VB-0002) is not plugged in. Plug it in, or choose another in this menu.");
    EXPECT_EQ(status().menu().size(), 0u) << "nothing is plugged in to choose from";

    auto second2 = simbus::rigBoardInterface(second, 2);
    second2.path = node1;
    auto first1 = simbus::rigBoardInterface(*board, 1);
    first1.path = node2;
    simbus::plug(second2);
    simbus::plug(first1);
    tick();
    EXPECT_EQ(status().caption(), "Connected");
    EXPECT_EQ(status().toolTip(), "In use: Serial VB-0002, port 1-2, " + node1 + ".");
    writeRam7("9");
    EXPECT_EQ(second.ram()[7], 9);
    EXPECT_EQ(board->ram()[7], 0);
}

// The board picked is away and another is there: "Disconnected", and the
// menu still offers the one that is there.
TEST_F(StatusBoardMenuTest, WhileTheBoardPickedIsAwayTheMenuOffersTheOther) {
    restartWithTwo();
    tick();
    pick("VB-0002");
    simbus::unplug(rig[1]);
    tick();
    EXPECT_EQ(status().caption(), "Disconnected");
    EXPECT_EQ(entries(), (std::vector<std::string>{"[ ] Serial VB-0001, port 1-1, " + node1}));
    pick("VB-0001");
    EXPECT_EQ(status().caption(), "Connected");
    EXPECT_EQ(status().toolTip(), "In use: Serial VB-0001, port 1-1, " + node1 + ".");
}

// A board without a serial number is followed by its port; one that cannot
// be opened is listed with why, and cannot be picked.
TEST_F(StatusBoardMenuTest, ABoardWithoutSerialGoesByItsPortAndOneThatCannotBeOpenedIsListedGrey) {
    VirtualBoard third;
    auto plain = simbus::rigBoardInterface(second, 2);
    plain.serial.clear();
    auto held = simbus::rigBoardInterface(third, 3);
    held.canOpen = false;
    held.openError = ERROR_SHARING_VIOLATION;
    restartWith({simbus::rigBoardInterface(*board, 1), plain, held});
    tick();
    const std::string node3 = "\\\\?\\hid#vid_0461&pid_0020#board3";
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"[x] Serial VB-0001, port 1-1, " + node1,
                                        "[ ] No serial number, port 1-2, " + node2,
                                        "[ ] Serial VB-0003, port 1-3, " + node3 +
                                            ": cannot be used (held by another program) (disabled)"}));
    ui().chooseMenuEntry(status().index(), 2);
    EXPECT_EQ(status().toolTip(), "In use: Serial VB-0001, port 1-1, " + node1 + ".")
        << "a grey entry picks nothing";

    ui().chooseMenuEntry(status().index(), 1);
    EXPECT_EQ(HIDmodule::boardChoice(), (HIDmodule::BoardChoice{HIDmodule::BoardChoice::By::port, "1-2"}));
    EXPECT_EQ(status().toolTip(), "In use: No serial number, port 1-2, " + node2 + ".");
}

// The command line's window offers no choice: its ticks list nothing.
TEST_F(StatusBoardMenuTest, WithoutTheViewsWordTheTickListsNothingAndOffersNoMenu) {
    restartWithTwo();
    form->offerBoardChoice = false;
    simbus::clearLog();
    tick();
    EXPECT_EQ(simbus::calls("SetupDiGetClassDevsA").size(), 1u) << "the search alone";
    EXPECT_TRUE(status().menu().empty());
    EXPECT_EQ(status().toolTip(), "");
}

}  // namespace
