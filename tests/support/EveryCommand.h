// Every board command clicked in the console against a board on a real HID
// stack, each answer compared with what a second firmware model answers to
// the same bytes, and the RAM dump with that model's RAM.
#pragma once

#include "board/VirtualBoard.h"
#include "conversions/conversions.h"
#include "crc/CRCmodule.h"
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
    struct Shown {
        window::ControlName field;
        int responseByte;
    };
    struct Case {
        window::ControlName button;
        std::vector<Typed> typed;
        std::optional<Shown> result;
    };
    // Pin 3 reads a constant: the series leave the same RAM on both boards.
    const std::vector<Case> cases{
        {"cmdClearRAM", {}, {}},
        {"cmdSetRAMByte", {{"txtSetRAMByte", "7"}}, {}},
        {"cmdWriteRAMByte", {{"txtWriteRAMByte", "300"}, {"txtWriteRAMByteValue", "77"}}, {}},
        {"cmdReadRAMByte", {{"txtReadRAMByte", "300"}}, Shown{"txtReadRAMByteValue", 5}},
        {"cmdReadRAMByte", {{"txtReadRAMByte", "12"}}, Shown{"txtReadRAMByteValue", 5}},
        {"cmdWritePort", {{"txtWritePort", "165"}}, {}},
        {"cmdReadPort", {}, Shown{"txtReadPort", 3}},
        {"cmdWritePin", {{"txtWritePin", "6"}, {"txtWritePinValue", "1"}}, {}},
        {"cmdReadPin", {{"txtReadPin", "6"}}, Shown{"txtReadPinValue", 4}},
        {"cmdReadPin", {{"txtReadPin", "1"}}, Shown{"txtReadPinValue", 4}},
        {"cmdReadADCByte", {{"txtReadADCBytePin", "3"}}, Shown{"txtReadADCByteValue", 3}},
        {"cmdReadADCnTimes", {{"txtReadADCnTimes", "5"}, {"txtReadADCnTimesPin", "3"}}, {}},
        {"cmdReadADCnTimesUS",
         {{"txtReadADCnTimesUS", "4"}, {"txtReadADCnTimesUSValue", "100"}, {"txtReadADCnTimesUSPin", "3"}},
         {}},
        {"cmdReadADCnTimesMS",
         {{"txtReadADCnTimesMS", "3"}, {"txtReadADCnTimesMSValue", "2"}, {"txtReadADCnTimesMSPin", "3"}},
         {}},
        {"cmdClearUseCRC", {}, {}},
        {"cmdReadPort", {}, Shown{"txtReadPort", 3}},
        {"cmdSetUseCRC", {}, {}},
        {"cmdOnce", {{"txtByte(0)", "99"}}, {}},  // an unknown command
    };

    // The same firmware beside the console: what the board must answer.
    VirtualBoard twin;
    // One click, its answer compared with the twin's answer to the bytes
    // that the exchange has just sent (commandBytes holds them).
    const auto clickAndCompare = [&](std::string_view button, const std::optional<Shown>& result) {
        const std::string name(button);
        ui.click(*window::controlIndex(button));
        ASSERT_TRUE(HIDmodule::deviceDetected) << name;

        const auto reply = twin.handle(std::span<const std::uint8_t, 8>(commandBytes.data(), 8), {});
        std::vector<std::uint8_t> report{0};
        report.insert(report.end(), reply.bytes.begin(), reply.bytes.end());
        std::string expected = conversions::readDataLine(report);
        if (form.useCRC) expected = CRCmodule::responseCheck(report, expected);
        EXPECT_EQ(readData(), expected) << name;
        if (form.useCRC) {
            EXPECT_TRUE(readData().ends_with(" CRC OK")) << name;
        }
        ASSERT_TRUE(HIDmodule::inputReport.has_value());
        EXPECT_EQ(*HIDmodule::inputReport, report) << name;
        if (result) {
            EXPECT_EQ(std::stoi(ui[result->field].text()),
                      report.at(static_cast<std::size_t>(result->responseByte)))
                << name;
        }
    };

    // Every command button's case of the tests' one table, in its order, with
    // the fields it types; the board states the cases set up are left out,
    // since the two boards start alike.
    for (const CommandButtonCase& c : commandButtonCases) {
        for (const auto& [field, text] : c.typed) ui.type(*window::controlIndex(field), std::string(text));
        clickAndCompare(c.button, std::nullopt);
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Then a run across the commands: reads of what was written, the CRC
    // off and on again, and a code the board does not know.
    for (const Case& c : cases) {
        for (const Typed& t : c.typed) ui.type(t.field, t.text);
        clickAndCompare(ui.at(c.button.index).name(), c.result);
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
