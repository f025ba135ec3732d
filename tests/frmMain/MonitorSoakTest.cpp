// The connection monitor over a long run: 10,000 ticks are about five and a
// half hours of the console standing open. The bus's log is off, so the run
// stays fast; the bus still counts every handle and event.
#include "support/ConsoleFixture.h"

namespace {

constexpr int ticks = 10'000;

class MonitorSoakTest : public support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        simbus::setLogging(false);
    }
    void tick() { ui().tick("timerCheckConnection"); }
};

TEST_F(MonitorSoakTest, TenThousandTicksWithTheBoardPresentEndWithExactlyItsTwoHandlesOpen) {
    for (int i = 0; i < ticks; ++i) tick();
    EXPECT_EQ(simbus::openDeviceHandles(), 2);
    EXPECT_EQ(simbus::openEvents(), 1) << "one read event for the whole run";
    EXPECT_EQ(simbus::outstandingPreparsedData(), 0);
    EXPECT_EQ(simbus::outstandingDeviceInfoSets(), 0);
    EXPECT_EQ(simbus::invalidCloses(), 0);
    EXPECT_EQ(field("lblConnect").caption(), "Connected");

    // The pair the last tick opened is the one in use.
    ui().click("cmdReadPort");
    EXPECT_TRUE(field("lblReadData").caption().ends_with(" CRC OK")) << field("lblReadData").caption();
    ui().unload();
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    EXPECT_EQ(simbus::invalidCloses(), 0);
}

TEST_F(MonitorSoakTest, TenThousandTicksWithTheBoardAbsentEndWithNoHandleOpen) {
    restart(false);
    simbus::setLogging(false);
    // Another HID device is present, so every tick opens and closes something.
    simbus::InterfaceSettings mouse;
    mouse.path = "\\\\?\\hid#vid_046d&pid_c077#mouse";
    mouse.vendorID = 0x046D;
    mouse.productID = 0xC077;
    simbus::plug(mouse);

    for (int i = 0; i < ticks; ++i) tick();
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    EXPECT_EQ(simbus::openEvents(), 0) << "no board was ever found, so no read event was made";
    EXPECT_EQ(simbus::outstandingDeviceInfoSets(), 0);
    EXPECT_EQ(simbus::invalidCloses(), 0);
    EXPECT_EQ(field("lblConnect").caption(), "Disconnected");
    ui().unload();
    EXPECT_EQ(simbus::invalidCloses(), 0);
}

TEST_F(MonitorSoakTest, TenThousandTicksWithTheBoardComingAndGoingKeepAtMostOnePairOpen) {
    // Unplugged for three ticks in every ten, and once between a write and
    // its read, so that time-outs close the pair as well as searches do.
    int worst = 0;
    for (int i = 0; i < ticks; ++i) {
        const int phase = i % 10;
        if (phase == 7) unplugBoard();
        if (phase == 0 && i > 0) plugBoard();
        if (i % 1000 == 3) {
            simbus::onWrite([this](simbus::InterfaceId) { unplugBoard(); });
            ui().click("cmdReadPort");
            simbus::onWrite({});
            ASSERT_EQ(simbus::openDeviceHandles(), 0) << "tick " << i << ": the time-out closed both";
            plugBoard();
        }
        tick();
        const bool present = phase < 7;
        ASSERT_EQ(field("lblConnect").caption(), present ? "Connected" : "Disconnected") << "tick " << i;
        ASSERT_EQ(simbus::openDeviceHandles(), present ? 2 : 0) << "tick " << i;
        worst = std::max(worst, simbus::openDeviceHandles());
    }
    EXPECT_EQ(worst, 2);
    EXPECT_EQ(simbus::openEvents(), 1);
    EXPECT_EQ(simbus::invalidCloses(), 0);
    ui().unload();
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    EXPECT_EQ(simbus::invalidCloses(), 0);
}

}  // namespace
