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

TEST_F(LifecycleTest, ATimeOutBetweenTicksLeavesTheStatusAsTheLastTickSetIt) {
    ui().tick("timerCheckConnection");
    simbus::onWrite([](simbus::InterfaceId id) { simbus::unplug(id); });
    ui().click("cmdReadPort");
    EXPECT_FALSE(HIDmodule::deviceDetected);
    EXPECT_EQ(field("lblConnect").caption(), "Connected");
}

TEST_F(LifecycleTest, ThousandsOfTicksKeepOnePairOfHandlesOpen) {
    for (int i = 0; i < 2000; ++i) ui().tick("timerCheckConnection");
    EXPECT_EQ(simbus::openDeviceHandles(), 2);
    EXPECT_EQ(simbus::openEvents(), 1);
    ui().unload();
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    EXPECT_EQ(simbus::invalidCloses(), 0);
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
