#include "support/ConsoleFixture.h"

namespace {

class LifecycleTest : public support::ConsoleTest {};

TEST(FormLoad, ShowsTheWindowFirstThenSetsTheStateWithoutLookingForTheBoard) {
    support::freshRun();
    frmMain form;
    std::int16_t maxWhenShown = -1;
    bool crcWhenShown = true;
    form.showWindow = [&] {
        maxWhenShown = form.maxRAMAddress;
        crcWhenShown = form.useCRC;
    };
    form.model().load();
    EXPECT_EQ(maxWhenShown, 0);
    EXPECT_FALSE(crcWhenShown);
    EXPECT_EQ(form.maxRAMAddress, 511);
    EXPECT_TRUE(form.useCRC);
    EXPECT_EQ(form.ramData, std::vector<std::uint8_t>(512, 0));
    EXPECT_TRUE(simbus::log().empty());
    form.model().unload();
}

TEST_F(LifecycleTest, TheStatusIsEmptyUntilTheFirstTickEvenAfterAnExchange) {
    EXPECT_EQ(field("lblConnect").caption(), "");
    ui().click("cmdReadPort");
    EXPECT_EQ(simbus::calls("WriteFile").size(), 1u) << "the exchange found the board itself";
    EXPECT_EQ(field("lblConnect").caption(), "");
    EXPECT_FALSE(field("lblConnect").textColour().has_value());
}

TEST_F(LifecycleTest, EveryTickSearchesAndShowsConnectedOrDisconnected) {
    ui().tick("timerCheckConnection");
    EXPECT_EQ(field("lblConnect").caption(), "Connected");
    EXPECT_EQ(field("lblConnect").textColour(), window::darkGreen);
    simbus::clearLog();
    ui().tick("timerCheckConnection");
    EXPECT_EQ(simbus::calls("SetupDiGetClassDevsA").size(), 1u) << "searches also while the board is open";
    EXPECT_EQ(field("lblConnect").caption(), "Connected");

    unplugBoard();
    ui().tick("timerCheckConnection");
    EXPECT_EQ(field("lblConnect").caption(), "Disconnected");
    EXPECT_EQ(field("lblConnect").textColour(), window::darkRed);
    EXPECT_EQ(simbus::openDeviceHandles(), 0);

    plugBoard();
    ui().tick("timerCheckConnection");
    EXPECT_EQ(field("lblConnect").caption(), "Connected");
    EXPECT_EQ(field("lblConnect").textColour(), window::darkGreen);
    ui().click("cmdReadPort");
    EXPECT_TRUE(field("lblReadData").caption().ends_with(" CRC OK"));
}

TEST_F(LifecycleTest, ABoardThatCannotBeUsedShowsDisconnectedAndItsTooltipSaysWhy) {
    struct Case {
        const char* name;
        DWORD openError;  // 0: opens, but has no report lengths
        std::string says;
        std::vector<simbus::Holder> openBy{};  // as the system names them
    };
    const std::string plugged = "A board is plugged in, but ";
    const Case cases[] = {
#if defined(_WIN32)
        {"access denied", ERROR_ACCESS_DENIED,
         plugged + "Windows denies this program access to it. Close the programs that may use it, then "
                   "plug the board in again."},
#else
        {"access denied", ERROR_ACCESS_DENIED,
         plugged + "/dev/hidraw3 cannot be opened: permission denied. Install the udev rule (see the "
                   "README), then plug the board in again."},
#endif
        {"held by another program", ERROR_SHARING_VIOLATION,
         plugged + "another program holds it. Close that program; the board is then found within 2 seconds."},
        {"still being closed", ERROR_SEM_TIMEOUT,
         plugged + "it stopped answering, and the system is still closing it; until then no HID device can "
                   "be opened. Plug it in again (over USB/IP: detach it and attach it again)."},
        {"held by a program the system names",
         ERROR_SHARING_VIOLATION,
         plugged + "another program holds it: python3 (process ID 4242). Close that program; the board is "
                   "then found within 2 seconds.",
         {{4242, "python3"}}},
        {"held by more programs than the note names, one without a name",
         ERROR_SHARING_VIOLATION,
         plugged + "other programs hold it: python3 (process ID 4242), process ID 4, velmora-cli (process ID "
                   "17) and 1 more. Close those programs; the board is then found within 2 seconds.",
         {{4242, "python3"}, {4, ""}, {17, "velmora-cli"}, {18, "sleep"}}},
        {"no report lengths", 0,
         plugged + "its report lengths cannot be read, so no command can be sent to it. Plug it in again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart(false);
        auto config = scriptedBoard(Bytes(8, 0));
        config.path = "/dev/hidraw3";
        config.canOpen = c.openError == 0;
        config.openError = c.openError;
        config.openBy = c.openBy;
        if (c.openError == 0) config.inputReportLength = 0;
        boardId = simbus::plug(config);
        window::Control& status = field("lblConnect");

        ui().tick("timerCheckConnection");
        EXPECT_EQ(status.caption(), "Disconnected");
        EXPECT_EQ(status.textColour(), window::darkRed);
        EXPECT_EQ(status.toolTip(), c.says);
        EXPECT_EQ(status.note(), c.says) << "what the views show and say";
        // An exchange in between, which cannot send, leaves the status as it is.
        ui().click("cmdReadPort");
        EXPECT_EQ(status.textColour(), window::darkRed);
        EXPECT_EQ(status.toolTip(), c.says);

        // Put right, and plugged in again: the next tick finds it, and the
        // reason goes.
        unplugBoard();
        boardId = simbus::plug(scriptedBoard(Bytes(8, 0)));
        ui().tick("timerCheckConnection");
        EXPECT_EQ(status.caption(), "Connected");
        EXPECT_EQ(status.toolTip(), "");
        EXPECT_EQ(status.note(), "");
    }
    // No board at all: nothing to say beyond "Disconnected".
    unplugBoard();
    ui().tick("timerCheckConnection");
    EXPECT_EQ(field("lblConnect").caption(), "Disconnected");
    EXPECT_EQ(field("lblConnect").toolTip(), "");
}

TEST_F(LifecycleTest, ATimeOutBetweenTicksLeavesTheStatusAsTheLastTickSetIt) {
    ui().tick("timerCheckConnection");
    simbus::onWrite([](simbus::InterfaceId id) { simbus::unplug(id); });
    ui().click("cmdReadPort");
    EXPECT_FALSE(HIDmodule::deviceDetected);
    EXPECT_EQ(field("lblConnect").caption(), "Connected");
}

TEST_F(LifecycleTest, ATickWhileTheBoardIsOpenMovesTheCommandsOntoThePairItOpened) {
    ui().tick("timerCheckConnection");
    const std::string firstHid = simbus::handleName(HIDmodule::HIDHandle);
    const std::string firstRead = simbus::handleName(HIDmodule::ReadHandle);
    ui().tick("timerCheckConnection");
    const std::string hid = simbus::handleName(HIDmodule::HIDHandle);
    const std::string read = simbus::handleName(HIDmodule::ReadHandle);
    EXPECT_NE(hid, firstHid);
    EXPECT_NE(read, firstRead);
    EXPECT_EQ(simbus::openDeviceHandles(), 2) << "the first pair closed";

    simbus::clearLog();
    ui().click("cmdReadPort");
    const auto writes = simbus::calls("WriteFile");
    const auto reads = simbus::calls("ReadFile");
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(writes[0].args[0], hid);
    EXPECT_EQ(reads.back().args[0], read);
    EXPECT_TRUE(field("lblReadData").caption().ends_with(" CRC OK")) << field("lblReadData").caption();
}

TEST_F(LifecycleTest, UnloadClosesTheOpenHandlesAndSendsNothing) {
    ui().tick("timerCheckConnection");
    const std::string hid = simbus::handleName(HIDmodule::HIDHandle);
    const std::string read = simbus::handleName(HIDmodule::ReadHandle);
    simbus::clearLog();
    ui().unload();
    const auto closes = simbus::calls("CloseHandle");
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].args.at(0), hid);
    EXPECT_EQ(closes[1].args.at(0), read);
    EXPECT_TRUE(simbus::calls("WriteFile").empty());
    EXPECT_EQ(simbus::log().size(), 2u);
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    EXPECT_EQ(simbus::openEvents(), 1) << "the read event is kept to the end";
}

TEST_F(LifecycleTest, UnloadWithNoHandleOpenClosesNothing) {
    // Never found.
    restart(false);
    ui().unload();
    EXPECT_TRUE(simbus::calls("CloseHandle").empty());

    // Closed by a time-out.
    restart();
    simbus::onWrite([](simbus::InterfaceId id) { simbus::unplug(id); });
    ui().click("cmdReadPort");
    ASSERT_EQ(simbus::openDeviceHandles(), 0);
    simbus::clearLog();
    ui().unload();
    EXPECT_TRUE(simbus::calls("CloseHandle").empty());
    EXPECT_EQ(simbus::invalidCloses(), 0);
}

}  // namespace
