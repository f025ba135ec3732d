// The whole console, headless, working the virtual board through the Linux
// layer and the kernel's HID stack: the search, every command, a board that
// stops answering or answers late, an unplug in the middle of an exchange,
// the monitor.

#include "RealStackFixture.h"
#include "board/VirtualBoard.h"
#include "conversions/conversions.h"
#include "crc/CRCmodule.h"
#include "frmMain/frmMain.h"
#include "support/EveryCommand.h"
#include "support/OpenDescriptors.h"

#include <memory>
#include <span>
#include <thread>
#include <utility>

namespace realstack {
namespace {

constexpr window::Rgb green{0, 150, 0};
constexpr window::Rgb red{150, 0, 0};

class ConsoleOnRealStack : public RealStackTest {
protected:
    std::unique_ptr<frmMain> form;

    void SetUp() override {
        RealStackTest::SetUp();
        if (HasFatalFailure()) return;
        form = std::make_unique<frmMain>();
        form->processEvents = [] {};
        ui().load();
    }
    void TearDown() override {
        if (form && !ui().isUnloaded()) ui().unload();
        form.reset();
        RealStackTest::TearDown();
    }

    window::WindowModel& ui() { return form->model(); }
    window::Control& field(window::ControlName name) { return form->model()[name]; }
    const std::string& readData() { return field("lblReadData").caption(); }

    void tick() { ui().tick("timerCheckConnection"); }
    void expectConnected(bool connected, const std::string& when) {
        EXPECT_EQ(field("lblConnect").caption(), connected ? "Connected" : "Disconnected") << when;
        EXPECT_EQ(field("lblConnect").textColour(), connected ? green : red) << when;
    }
    static std::size_t boardDescriptors() { return support::descriptorsUnder("/dev/hidraw").size(); }
};

TEST_F(ConsoleOnRealStack, TheMonitorFindsTheBoardBehindAnotherHidDevice) {
    // The other device takes the lower hidraw number, so the search meets it first.
    unplugBoard();
    UhidDevice other(0x0461, 0x0021, unnumberedDescriptor);
    ASSERT_TRUE(other.created());
    const auto otherNode = nodeOf(0x0461, 0x0021);
    ASSERT_TRUE(otherNode.has_value());
    replugBoard();
    ASSERT_LT(*otherNode, boardNode);

    tick();
    expectConnected(true, "after the first tick");
    EXPECT_EQ(HIDmodule::devicePath, boardNode);
    EXPECT_TRUE(support::descriptorsOn(*otherNode).empty()) << "the other device is closed again";
    EXPECT_EQ(support::descriptorsOn(boardNode).size(), 2u);
    EXPECT_EQ(HIDmodule::hidCaps.InputReportByteLength, 9);
    EXPECT_EQ(HIDmodule::hidCaps.OutputReportByteLength, 9);
}

TEST_F(ConsoleOnRealStack, EveryCommandRoundTripsWithTheRightAnswerAndCrc) {
    support::expectAnswersOfTheSecondModel(*form);
}

TEST_F(ConsoleOnRealStack, ABoardThatStopsAnsweringTimesOutAndIsFoundAgain) {
    ui().click("cmdReadPort");
    ASSERT_TRUE(readData().ends_with(" CRC OK")) << readData();
    silenceBoard();

    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().starts_with(" 0, 0, 0, 0, 0, 0, 0, 0")) << readData();
    EXPECT_FALSE(HIDmodule::deviceDetected);
    EXPECT_EQ(boardDescriptors(), 0u) << "a time-out closes both handles";
    ASSERT_TRUE(HIDmodule::inputReport.has_value());
    EXPECT_EQ(*HIDmodule::inputReport, std::vector<std::uint8_t>(9, 0));

    wakeBoard();
    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().ends_with(" CRC OK")) << readData();
    EXPECT_TRUE(HIDmodule::deviceDetected);
    EXPECT_EQ(boardDescriptors(), 2u);
}

// Unplugged while the console waits: the exchange ends at once, without an
// answer, with both handles closed.
TEST_F(ConsoleOnRealStack, AnUnplugDuringTheReadEndsTheExchangeAtOnceWithNoAnswer) {
    struct Case {
        const char* name;
        bool silent;        // the board answers nothing
        const char* count;  // else a series of this many readings 20 ms apart
        std::chrono::milliseconds unplugAfter;
    };
    const Case cases[] = {
        {"during a pending read", true, "1", 300ms},
        {"during a 7 s late answer", false, "350", 1000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tick();
        expectConnected(true, "plugged");
        if (c.silent) silenceBoard();
        ui().type("txtReadADCnTimesMS", c.count);
        ui().type("txtReadADCnTimesMSValue", "20");
        std::thread unplug([this, &c] {
            std::this_thread::sleep_for(c.unplugAfter);
            board->signal(SIGUSR2);
        });
        const auto start = std::chrono::steady_clock::now();
        ui().click("cmdReadADCnTimesMS");
        const auto took = std::chrono::steady_clock::now() - start;
        unplug.join();
        ASSERT_TRUE(board->expect("unplugged"));

        EXPECT_EQ(readData(), " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER");
        EXPECT_LT(took, c.unplugAfter + 2000ms) << "no wait for the time-out";
        EXPECT_FALSE(HIDmodule::deviceDetected);
        EXPECT_EQ(boardDescriptors(), 0u) << "both handles closed";

        tick();
        expectConnected(false, "unplugged");
        ui().click("cmdReadPort");
        EXPECT_FALSE(HIDmodule::deviceDetected) << "nothing to send to";

        replugBoard();
        if (c.silent) wakeBoard();
        tick();
        expectConnected(true, "plugged in again");
        ui().click("cmdReadPort");
        EXPECT_TRUE(readData().starts_with(" 13, 0,") && readData().ends_with(" CRC OK")) << readData();
    }
}

// A series of 350 readings 20 ms apart is answered 7 s after it was sent:
// after the time-out. The answer lands on the handles the monitor opens
// next; the next command shows its own answer, not that one.
TEST_F(ConsoleOnRealStack, AnAnswerAfterTheTimeOutIsNotShownAsTheNextCommandsAnswer) {
    ui().type("txtReadADCnTimesMS", "350");
    ui().type("txtReadADCnTimesMSValue", "20");
    const auto start = std::chrono::steady_clock::now();
    ui().click("cmdReadADCnTimesMS");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(readData(), " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER");
    EXPECT_GE(took, 6000ms);
    EXPECT_EQ(boardDescriptors(), 0u) << "a time-out closes both handles";

    tick();
    expectConnected(true, "found again while the series runs");
    std::this_thread::sleep_for(2000ms);  // the late answer has come by now

    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().starts_with(" 13, 0,") && readData().ends_with(" CRC OK")) << readData();
    EXPECT_TRUE(HIDmodule::deviceDetected);
}

TEST_F(ConsoleOnRealStack, MonitorTicksKeepOnePairOfDescriptorsAndUnloadClosesIt) {
    for (int i = 0; i < 50; ++i) {
        tick();
        ASSERT_EQ(field("lblConnect").caption(), "Connected") << "tick " << i;
    }
    EXPECT_EQ(boardDescriptors(), 2u);
    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().ends_with(" CRC OK")) << readData();

    ui().unload();
    EXPECT_EQ(boardDescriptors(), 0u);
}

}  // namespace
}  // namespace realstack
