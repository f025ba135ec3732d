// The system's notifications of interfaces arriving and leaving, headless on
// the simulated bus: the test stands in for the view's event loop, which
// hands each burst to Form_DeviceChange and runs the posted serve. On Windows
// the notifications go to a window (WM_DEVICECHANGE): the Win32 view's tests
// have them (tests/standins/velmora-sim/PlugWindowTest.cpp).
#include "support/ConsoleFixture.h"
#include "support/SearchesInLog.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;

class DeviceChangeTest : public support::ConsoleTest {
protected:
    int posts = 0;

    // Asks for notifications, as the view does once its window exists.
    void watch() {
        ASSERT_TRUE(form->watchDeviceChanges(nullptr));
        form->postDeviceChange = [this] { ++posts; };
    }
    // One pass of the event loop: the notifications waiting are handed over,
    // then what was posted runs.
    void eventLoopPass() {
        form->Form_DeviceChange();
        for (; served_ < posts; ++served_) form->serveDeviceChange();
    }
    static std::size_t searches() { return simbus::calls("SetupDiGetClassDevsA").size(); }
    std::string status() { return field("lblConnect").caption(); }

    static simbus::InterfaceSettings mouse(std::string path) {
        simbus::InterfaceSettings config;
        config.path = std::move(path);
        config.vendorID = 0x046D;
        config.productID = 0xC077;
        return config;
    }

private:
    int served_ = 0;
};

#if !defined(_WIN32)
TEST_F(DeviceChangeTest, PlugAndUnplugShowAtOnceAndABurstCostsOneSearch) {
    watch();
    unplugBoard();
    eventLoopPass();
    EXPECT_EQ(status(), "Disconnected");
    EXPECT_EQ(searches(), 1u);

    // Five changes before the loop comes round to serve them, each handed
    // over as it comes: one post, one search.
    simbus::clearLog();
    const auto first = simbus::plug(mouse("mouse 1"));
    form->Form_DeviceChange();
    simbus::plug(mouse("mouse 2"));
    form->Form_DeviceChange();
    simbus::unplug(first);
    plugBoard();
    simbus::plug(mouse("mouse 3"));
    form->Form_DeviceChange();
    form->Form_DeviceChange();  // nothing more waits
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(searches(), 0u) << "served from the event loop, not when told";
    eventLoopPass();
    EXPECT_EQ(searches(), 1u);
    EXPECT_EQ(status(), "Connected");
    EXPECT_EQ(field("lblConnect").textColour(), window::darkGreen);
    eventLoopPass();
    EXPECT_EQ(searches(), 1u) << "served once";

    // A tick that comes first serves the notification too.
    unplugBoard();
    form->Form_DeviceChange();
    ui().tick("timerCheckConnection");
    eventLoopPass();
    EXPECT_EQ(searches(), 2u);
    EXPECT_EQ(status(), "Disconnected");

    // Unloaded, the window hears no more.
    ui().unload();
    plugBoard();
    form->Form_DeviceChange();
    form->serveDeviceChange();
    EXPECT_EQ(searches(), 2u);
    EXPECT_EQ(simbus::calls("UnregisterDeviceNotification").size(), 1u);
}

TEST_F(DeviceChangeTest, ANotificationDuringAnExchangeOfTheDumpIsServedBetweenTwoExchanges) {
    watch();
    ui().tick("timerCheckConnection");
    onPump = [this](int) { eventLoopPass(); };
    // A device arrives while the 100th exchange waits for its answer.
    int writes = 0;
    simbus::onWrite([&](simbus::InterfaceId) {
        if (++writes == 100) simbus::plug(mouse("mouse"));
    });
    for (int a = 0; a < 512; ++a)
        board->ram()[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(a / 3);
    simbus::clearLog();

    ui().click("cmdReadRAMData");

    const support::SearchPlaces places = support::searchPlaces();
    EXPECT_EQ(places.writesBefore, std::vector<std::size_t>{100}) << "one search, after the 100th exchange";
    EXPECT_EQ(places.insideAnExchange, 0);
    EXPECT_EQ(simbus::calls("WriteFile").size(), 512u);
    EXPECT_EQ(status(), "Connected");
    for (int a = 0; a < 512; ++a) ASSERT_EQ(form->ramData[static_cast<std::size_t>(a)], a / 3) << a;
}

#endif

TEST_F(DeviceChangeTest, TheFirstCommandAfterAPlugInIsAnsweredWhileTheDriverIsStillBeingBound) {
    restart(false);
#if !defined(_WIN32)
    watch();
#endif
    simbus::setBindDelay(30ms);
    plugBoard();
#if !defined(_WIN32)
    form->Form_DeviceChange();
    EXPECT_EQ(posts, 0) << "not arrived before its bind";
#endif

    ui().click("cmdReadPort");

    EXPECT_TRUE(field("lblReadData").caption().ends_with(" CRC OK")) << field("lblReadData").caption();
    EXPECT_GE(simbus::now(), 30ms);
#if !defined(_WIN32)
    eventLoopPass();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(status(), "Connected");
#endif
}

}  // namespace
