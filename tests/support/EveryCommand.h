// Every board command clicked in the console against a board on a real HID
// stack, each answer compared with what a second firmware model answers to
// the same bytes, and the RAM dump with that model's RAM.
#pragma once

#include "board/VirtualBoard.h"
#include "frmMain/commands.h"
#include "frmMain/frmMain.h"
#include "hid/HIDmodule.h"
#include "support/CommandButtons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// The board must be freshly plugged in (its firmware as after power-up) and
// the window loaded.
inline void expectAnswersOfTheSecondModel(frmMain& form) {
    window::WindowModel& ui = form.model();
    const auto readData = [&ui]() -> const std::string& { return ui["lblReadData"].caption(); };

    struct Typed {
        window::ControlName field;
        std::string text;
    };
    struct Case {
        window::ControlName button;
        std::vector<Typed> typed;
    };
    // Pin 3 reads a constant: the series leave the same RAM on both boards.
    const std::vector<Case> cases{
        {"cmdClearRAM", {}},
        {"cmdSetRAMByte", {{"txtSetRAMByte", "7"}}},
        {"cmdWriteRAMByte", {{"txtWriteRAMByte", "300"}, {"txtWriteRAMByteValue", "77"}}},
        {"cmdReadRAMByte", {{"txtReadRAMByte", "300"}}},
        {"cmdReadRAMByte", {{"txtReadRAMByte", "12"}}},
        {"cmdWritePort", {{"txtWritePort", "165"}}},
        {"cmdReadPort", {}},
        {"cmdWritePin", {{"txtWritePin", "6"}, {"txtWritePinValue", "1"}}},
        {"cmdReadPin", {{"txtReadPin", "6"}}},
        {"cmdReadPin", {{"txtReadPin", "1"}}},
        {"cmdReadADCByte", {{"txtReadADCBytePin", "3"}}},
        {"cmdReadADCnTimes", {{"txtReadADCnTimes", "5"}, {"txtReadADCnTimesPin", "3"}}},
        {"cmdReadADCnTimesUS",
         {{"txtReadADCnTimesUS", "4"}, {"txtReadADCnTimesUSValue", "100"}, {"txtReadADCnTimesUSPin", "3"}}},
        {"cmdReadADCnTimesMS",
         {{"txtReadADCnTimesMS", "3"}, {"txtReadADCnTimesMSValue", "2"}, {"txtReadADCnTimesMSPin", "3"}}},
        {"cmdClearUseCRC", {}},
        {"cmdReadPort", {}},
        {"cmdSetUseCRC", {}},
        {"cmdOnce", {{"txtByte(0)", "99"}}},  // an unknown command
    };

    // The read-data line as the console must show it: the eight response
    // bytes, each after a space, apart by commas, and the verdict while the
    // CRC is in use. Written here, not taken from the console, which it checks.
    const auto lineOf = [](std::span<const std::uint8_t> responseBytes, bool withVerdict) {
        std::string line;
        for (const std::uint8_t byte : responseBytes)
            line += (line.empty() ? " " : ", ") + std::to_string(byte);
        return withVerdict ? line + " CRC OK" : line;
    };

    // The same firmware beside the console: what the board must answer.
    VirtualBoard twin;
    // One click, its answer compared with the twin's answer to the bytes
    // that the exchange has just sent (commandBytes holds them).
    const auto clickAndCompare = [&](std::string_view button) {
        const std::string name(button);
        ui.click(*window::controlIndex(button));
        ASSERT_TRUE(HIDmodule::deviceDetected) << name;

        const auto reply = twin.handle(std::span<const std::uint8_t, 8>(commandBytes.data(), 8), {});
        EXPECT_EQ(readData(), lineOf(reply.bytes, form.useCRC)) << name;
        std::vector<std::uint8_t> report{0};  // the report ID, then response bytes 1 to 8
        report.insert(report.end(), reply.bytes.begin(), reply.bytes.end());
        ASSERT_TRUE(HIDmodule::inputReport.has_value());
        EXPECT_EQ(*HIDmodule::inputReport, report) << name;
        // A reading command shows its row's response byte of that answer.
        for (const commands::Command& command : commands::table())
            if (command.result && window::controlTable[command.button.index].name == button) {
                EXPECT_EQ(ui[command.result->field].text(),
                          std::to_string(report.at(static_cast<std::size_t>(command.result->responseByte))))
                    << name;
            }
    };

    // Every command button's case of the tests' one table, in its order, with
    // the fields it types; the board states the cases set up are left out,
    // since the two boards start alike.
    for (const CommandButtonCase& c : commandButtonCases) {
        for (const auto& [field, text] : c.typed) ui.type(*window::controlIndex(field), std::string(text));
        clickAndCompare(c.button);
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Then a run across the commands: reads of what was written, the CRC
    // off and on again, and a code the board does not know.
    for (const Case& c : cases) {
        for (const Typed& t : c.typed) ui.type(t.field, t.text);
        clickAndCompare(ui.at(c.button.index).name());
        if (::testing::Test::HasFatalFailure()) return;
    }

    // And the RAM dump: 512 exchanges in a row.
    ui.click("cmdReadRAMData");
    ASSERT_EQ(form.ramData.size(), VirtualBoard::ramSize);
    EXPECT_TRUE(std::equal(form.ramData.begin(), form.ramData.end(), twin.ram().begin())) << "RAM dump";
    EXPECT_EQ(form.ramData[300], twin.ram()[300]);
    EXPECT_EQ(form.ramData[0], 200) << "a reading of pin 3 by the last series";
}

}  // namespace support
