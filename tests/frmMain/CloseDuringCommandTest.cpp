// Closing the window while a command runs, at each point where something can
// still happen: between a write and its read (the bus's write hook) and, in
// the RAM dump, where it lets the window's events run (the event hook). Each
// command must end, the unload must close the handles once, and nothing may
// use them, open the board again or send anything afterwards.
#include "frmMain/commands.h"
#include "support/ConsoleFixture.h"

#include <chrono>

namespace {

class CloseDuringCommandTest : public support::ConsoleTest {
protected:
    // Where the unload's calls end in the log; nothing at all after it.
    std::size_t unloadEnd = 0;
    std::vector<std::string> closedHandles;
    simbus::Microseconds closedAt{0};

    void closeNow() {
        closedHandles = {simbus::handleName(HIDmodule::HIDHandle), simbus::handleName(HIDmodule::ReadHandle)};
        ui().unload();
        unloadEnd = simbus::log().size();
        closedAt = simbus::now();
    }
    void closeAtWrite(int nth) {
        simbus::onWrite([this, nth, writes = 0](simbus::InterfaceId) mutable {
            if (++writes == nth) closeNow();
        });
    }

    // What the command did after the unload, or "" when it did nothing that
    // it should not have.
    std::string misuseAfterClose() const {
        const auto& log = simbus::log();
        for (std::size_t i = unloadEnd; i < log.size(); ++i) {
            const simbus::Call& call = log[i];
            if (call.function == "WriteFile" || call.function == "CreateFileA" ||
                call.function == "SetupDiGetClassDevsA")
                return std::string(simbus::nameOf(call.function)) + " after the close";
            for (const std::string& arg : call.args)
                for (const std::string& closed : closedHandles)
                    if (arg == closed)
                        return std::string(simbus::nameOf(call.function)) + " on the closed handle " + closed;
        }
        return "";
    }
};

TEST_F(CloseDuringCommandTest, AClosingBetweenAWriteAndItsReadEndsEveryCommandWithNothingAfterIt) {
    struct Case {
        std::size_t button;
        int closeAtWrite;
    };
    // Every button of the window, closed at its first write; the two series
    // also in their middle and at their last write.
    std::vector<Case> cases;
    for (std::size_t i = 0; i < window::controlCount; ++i)
        if (window::controlTable[i].kind == window::ControlKind::button) cases.push_back({i, 1});
    ASSERT_EQ(cases.size(), commands::table().size() + 3)
        << "the commands, the exchange's and the series' buttons";
    const std::size_t dump = window::ControlName("cmdReadRAMData").index;
    const std::size_t demo = window::ControlName("cmdDemoWritePortB").index;
    cases.insert(cases.end(), {{dump, 256}, {dump, 512}, {demo, 15}, {demo, 30}});
    for (const Case& c : cases) {
        restart();
        // An earlier answer, so that the read event is no longer in its
        // first, signalled state.
        ui().click("cmdReadPort");
        const std::string name =
            std::string(ui().at(c.button).name()) + ", closed at write " + std::to_string(c.closeAtWrite);
        closeAtWrite(c.closeAtWrite);
        ui().click(c.button);
        simbus::onWrite({});

        ASSERT_TRUE(ui().isUnloaded()) << name << ": the close came";
        EXPECT_EQ(simbus::calls("WriteFile").size(), static_cast<std::size_t>(c.closeAtWrite) + 1) << name;
        EXPECT_EQ(misuseAfterClose(), "") << name;
        EXPECT_EQ(simbus::openDeviceHandles(), 0) << name;
        EXPECT_EQ(simbus::invalidCloses(), 0) << name;
        // At most the read in progress waits out its time-out; the demo
        // takes no more steps and no more pauses.
        EXPECT_LE(simbus::now() - closedAt, std::chrono::milliseconds(HIDmodule::readTimeoutMs)) << name;
    }
}

TEST_F(CloseDuringCommandTest, AClosingWhileTheDumpLetsEventsRunStopsItBeforeItsNextExchange) {
    for (int closeAtPass : {1, 2, 256, 512}) {
        restart();
        const std::string name = "closed before pass " + std::to_string(closeAtPass);
        onPump = [this, closeAtPass](int pass) {
            if (pass == closeAtPass) closeNow();
        };
        ui().click("cmdReadRAMData");

        EXPECT_EQ(pumps, closeAtPass) << name;
        EXPECT_EQ(simbus::calls("WriteFile").size(), static_cast<std::size_t>(closeAtPass) - 1) << name;
        EXPECT_EQ(unloadEnd, simbus::log().size()) << name << ": the unload's closes are the last calls";
        EXPECT_EQ(misuseAfterClose(), "") << name;
        EXPECT_EQ(simbus::openDeviceHandles(), 0) << name;
        EXPECT_EQ(simbus::invalidCloses(), 0) << name;
        EXPECT_EQ(field("txtInput").text(), "") << name;
    }
}

}  // namespace
