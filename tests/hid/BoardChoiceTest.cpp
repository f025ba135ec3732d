// Which board the transport takes where several are plugged in: by node, by
// port or by serial number; a choice by node following its board across a
// replug; and what the list tells of each board.
#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "hid/HIDmodule.h"
#include "support/FreshRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using By = HIDmodule::BoardChoice::By;

class BoardChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { support::freshRun(); }
    void TearDown() override { support::freshRun(); }

    simbus::InterfaceId plug(VirtualBoard& board, const std::string& path, std::u16string serial,
                             std::string port) {
        simbus::InterfaceSettings settings = simbus::boardInterface(board, path);
        settings.serial = std::move(serial);
        settings.port = std::move(port);
        return simbus::plug(settings);
    }
    // The paths CreateFileA was asked to open since the log was cleared.
    static std::vector<std::string> opened() {
        std::vector<std::string> paths;
        for (const simbus::Call& c : simbus::calls(simbus::Function::CreateFileA))
            paths.push_back(c.args.at(0));
        return paths;
    }

    VirtualBoard first;
    VirtualBoard second;
};

TEST_F(BoardChoiceTest, TheSearchTakesTheChosenBoardByNodePortOrSerial) {
    simbus::InterfaceSettings mouse;
    mouse.path = "mouse";
    mouse.vendorID = 0x046D;
    mouse.productID = 0xC077;
    mouse.port = "1-3";
    simbus::plug(mouse);
    plug(first, "/dev/hidraw1", u"A-0001", "1-1");
    plug(second, "/dev/hidraw2", u"B-0002", "1-2");

    struct Case {
        HIDmodule::BoardChoice choice;
        std::string taken;  // empty: none
        std::vector<std::string> opened;
    };
    const std::vector<Case> cases{
        {{}, "/dev/hidraw1", {"mouse", "/dev/hidraw1", "/dev/hidraw1"}},
        {{By::node, "/dev/hidraw2"}, "/dev/hidraw2", {"/dev/hidraw2", "/dev/hidraw2"}},
        // Decided before anything is opened.
        {{By::port, "1-2"}, "/dev/hidraw2", {"/dev/hidraw2", "/dev/hidraw2"}},
        {{By::port, "1-3"}, "", {"mouse"}},
        {{By::port, "9-9"}, "", {}},
        {{By::serial, "B-0002"}, "/dev/hidraw2", {"mouse", "/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw2"}},
        {{By::serial, "B-000"}, "", {"mouse", "/dev/hidraw1", "/dev/hidraw2"}},
        {{By::node, "/dev/sda"}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice.text.empty() ? "the first board" : c.choice.text);
        HIDmodule::closeHandles();
        HIDmodule::chooseBoard(c.choice);
        simbus::clearLog();
        EXPECT_EQ(HIDmodule::locateDevice(), !c.taken.empty());
        EXPECT_EQ(opened(), c.opened);
        if (c.taken.empty()) {
            EXPECT_EQ(HIDmodule::boardIdentity, HIDmodule::BoardIdentity{});
            EXPECT_EQ(simbus::openDeviceHandles(), 0);
            continue;
        }
        EXPECT_EQ(HIDmodule::devicePath, c.taken);
        const bool isSecond = c.taken == "/dev/hidraw2";
        EXPECT_EQ(HIDmodule::boardIdentity,
                  (HIDmodule::BoardIdentity{isSecond ? "B-0002" : "A-0001", isSecond ? "1-2" : "1-1"}));
    }
}

// Unplugged, the two boards come back in the other order: the second takes
// the first's old node. A choice by node stays with its board (by serial,
// else by port); taking the first board takes whichever is first now.
TEST_F(BoardChoiceTest, AChoiceByNodeFollowsItsBoardAcrossAReplugInTheOtherOrder) {
    struct Case {
        const char* what;
        std::u16string firstSerial;
        std::string firstPort;
        HIDmodule::BoardChoice choice;
        std::string afterReplug;
    };
    const std::vector<Case> cases{
        {"by its serial number", u"A-0001", "1-1", {By::node, "/dev/hidraw1"}, "/dev/hidraw2"},
        {"by its port, having no serial number", u"", "1-1", {By::node, "/dev/hidraw1"}, "/dev/hidraw2"},
        {"the first board", u"A-0001", "1-1", {}, "/dev/hidraw1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::freshRun();
        const auto a = plug(first, "/dev/hidraw1", c.firstSerial, c.firstPort);
        const auto b = plug(second, "/dev/hidraw2", u"B-0002", "1-2");
        HIDmodule::chooseBoard(c.choice);
        ASSERT_TRUE(HIDmodule::locateDevice());
        EXPECT_EQ(HIDmodule::devicePath, "/dev/hidraw1");

        simbus::unplug(a);
        simbus::unplug(b);
        EXPECT_FALSE(HIDmodule::locateDevice());
        plug(second, "/dev/hidraw1", u"B-0002", "1-2");
        plug(first, "/dev/hidraw2", c.firstSerial, c.firstPort);
        ASSERT_TRUE(HIDmodule::locateDevice());
        EXPECT_EQ(HIDmodule::devicePath, c.afterReplug);
        EXPECT_EQ(HIDmodule::boardChoice(), c.choice) << "the choice itself stays as it was given";

        commandBytes = {};
        commandBytes[0] = 3;  // write RAM byte 5 = 9
        commandBytes[2] = 5;
        commandBytes[3] = 9;
        ASSERT_TRUE(HIDmodule::exchangeReports());
        EXPECT_EQ((c.afterReplug == "/dev/hidraw2" ? first : second).ram()[5], 9);
    }
}

TEST_F(BoardChoiceTest, TheListTellsEachBoardsSerialPortAndStringsWhateverIsChosen) {
    simbus::InterfaceSettings named = simbus::boardInterface(first, "/dev/hidraw1");
    named.serial = u"A-0001";
    named.product = u"I/O board";
    named.manufacturer = u"Maker \u00e9";
    named.port = "1-1.3";
    simbus::plug(named);
    // A lone surrogate, a pair and a control character, as a device may give them.
    simbus::InterfaceSettings odd = simbus::boardInterface(second, "/dev/hidraw2");
    odd.serial = std::u16string{u'\xD800', u'x', u'\xD83D', u'\xDE00', u'\x01'};
    odd.canOpen = false;
    simbus::plug(odd);
    HIDmodule::chooseBoard({By::serial, "nothing like it"});

    const auto boards = HIDmodule::listBoards();

    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].path, "/dev/hidraw1");
    EXPECT_EQ(boards[0].identity, (HIDmodule::BoardIdentity{"A-0001", "1-1.3"}));
    EXPECT_EQ(boards[0].product, "I/O board");
    EXPECT_EQ(boards[0].manufacturer, "Maker \xC3\xA9");
    EXPECT_FALSE(boards[0].failure.has_value());
    EXPECT_EQ(boards[1].identity, (HIDmodule::BoardIdentity{"\xEF\xBF\xBDx\xF0\x9F\x98\x80\x01", ""}))
        << "read on the handle with no access";
    EXPECT_EQ(boards[1].product, "");
    ASSERT_TRUE(boards[1].failure.has_value());
    EXPECT_EQ(simbus::openDeviceHandles(), 0);

    EXPECT_TRUE(HIDmodule::matches({By::port, "1-1.3"}, boards[0]));
    EXPECT_FALSE(HIDmodule::matches({By::port, "1-1.3"}, boards[1]));
    EXPECT_TRUE(HIDmodule::matches({By::serial, "A-0001"}, boards[0]));
    EXPECT_TRUE(HIDmodule::matches({By::node, "/dev/hidraw2"}, boards[1]));
    EXPECT_TRUE(HIDmodule::matches({}, boards[1]));
}

}  // namespace
