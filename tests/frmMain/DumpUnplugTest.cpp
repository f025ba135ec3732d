// The RAM dump with the board pulled out before each one of its 512 passes
// in turn: 512 dumps, about 131,000 exchanges. To keep that fast the bus's
// log is off (writes are counted by the bus's write hook, waits by the
// virtual clock, since the board itself answers at once) and so is CRC use,
// on the board and in the console: the CRC, folded bit by bit on both sides,
// is most of an exchange's cost and no part of what is tested here.
#include "support/ConsoleFixture.h"

#include <chrono>

namespace {

class DumpUnplugTest : public support::ConsoleTest {};

TEST_F(DumpUnplugTest, AnUnplugBeforeAnyPassCostsNoWaitAndAReplugWorksAgain) {
    using std::chrono::milliseconds;
    const auto ramValue = [](int a) { return static_cast<std::uint8_t>(a * 7 % 255 + 1); };  // never 0
    for (int unplugBefore = 0; unplugBefore < 512; ++unplugBefore) {
        restart();
        simbus::setLogging(false);
        for (int a = 0; a < 512; ++a) board->ram()[static_cast<std::size_t>(a)] = ramValue(a);
        ui().click("cmdClearUseCRC");
        ASSERT_FALSE(board->crcEnabled());
        // The monitor has found the board, so even the first pass writes to it.
        ui().tick("timerCheckConnection");
        int writes = 0;
        simbus::onWrite([&writes](simbus::InterfaceId) { ++writes; });
        onPump = [this, unplugBefore](int pass) {
            if (pass == unplugBefore + 1) unplugBoard();
        };

        const auto start = simbus::now();
        ui().click("cmdReadRAMData");
        const auto took = simbus::now() - start;

        const std::string name = "unplugged before pass " + std::to_string(unplugBefore);
        ASSERT_EQ(pumps, 512) << name << ": the dump went through all its passes";
        ASSERT_EQ(took, milliseconds(0)) << name << ": a read that cannot start is not waited for";
        ASSERT_EQ(writes, unplugBefore) << name << ": the passes after the unplug send nothing";
        ASSERT_EQ(simbus::openDeviceHandles(), 0) << name;
        ASSERT_FALSE(HIDmodule::deviceDetected) << name;
        for (int a = 0; a < 512; ++a) {
            const std::uint8_t expected = a < unplugBefore ? ramValue(a) : 0;
            ASSERT_EQ(form->ramData[static_cast<std::size_t>(a)], expected) << name << ", address " << a;
        }
        const std::string& dump = field("txtInput").text();
        ASSERT_TRUE(dump.starts_with('(') && dump.ends_with(')')) << name;
        ASSERT_EQ(std::count(dump.begin(), dump.end(), ','), 511) << name;

        // Plugged in again, the next command finds the board and is answered.
        onPump = {};
        plugBoard();
        ui().type("txtReadRAMByte", std::to_string(unplugBefore));
        ui().click("cmdReadRAMByte");
        ASSERT_EQ(writes, unplugBefore + 1) << name;
        ASSERT_EQ(field("txtReadRAMByteValue").text(), std::to_string(ramValue(unplugBefore))) << name;
        ASSERT_FALSE(field("lblReadData").caption().ends_with("NO ANSWER")) << name;
        ASSERT_EQ(simbus::openDeviceHandles(), 2) << name;
        ASSERT_EQ(simbus::invalidCloses(), 0) << name;
    }
}

}  // namespace
