// The one table of the tests with a case for every command button of the
// window: clicked once in a fresh run against the virtual board, the fields
// typed before the click and the board's state, the command's bytes on the
// wire, and the field that shows the answer; and what the button sends from
// the fields as the window opens. Each view's tests walk these cases through
// their own widgets, frmMain's tests the fields' defaults, and the tests on
// the kernel's HID stack walk them against a second firmware model, in this
// order (the CRC switched last). CommandsTest checks that every command of
// the console's table has its case here and that the case agrees with it.
#pragma once

#include "board/VirtualBoard.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

struct CommandButtonCase {
    struct Typed {
        std::string_view field;
        std::string_view text;
    };
    struct RamByte {
        std::size_t address;
        std::uint8_t value;
    };
    struct Shown {
        std::string_view field;
        std::string_view text;
    };

    std::string_view button;
    // Typed over in this order before the click.
    std::vector<Typed> typed{};
    // The board before the click.
    std::optional<RamByte> ram{};
    std::optional<std::uint8_t> portB{};
    // Command bytes 1 to 8.
    std::vector<std::uint8_t> sent{};
    std::optional<Shown> result{};
    // The answer carries a CRC that the console checks: the read-data line
    // ends with "CRC OK". Not so for the command that turns the CRC off.
    bool crcChecked = true;
    // Clicked in a fresh run with every field as the window opens: command
    // bytes 1 to 8 and the texts of the send fields txtByte(0) to txtByte(7).
    struct Defaults {
        std::vector<std::uint8_t> sent;
        std::vector<std::string> fields;
    };
    Defaults fromDefaults{};

    void setUp(VirtualBoard& board) const {
        if (ram) board.ram()[ram->address] = ram->value;
        if (portB) board.setPortB(*portB);
    }
};

inline const std::vector<CommandButtonCase> commandButtonCases{
    {.button = "cmdOnce",
     .sent = {255, 255, 255, 255, 255, 255, 255, 255},
     .fromDefaults = {{255, 255, 255, 255, 255, 255, 255, 255},
                      {"255", "255", "255", "255", "255", "255", "255", "255"}}},
    // ReadRAMByte, WriteRAMByte and ReadADCByte leave the other send fields as they stand.
    {.button = "cmdReadRAMByte",
     .typed = {{"txtReadRAMByte", "300"}},
     .ram = CommandButtonCase::RamByte{300, 77},
     .sent = {2, 1, 44, 255, 255, 255, 255, 255},
     .result = CommandButtonCase::Shown{"txtReadRAMByteValue", "77"},
     .fromDefaults = {{2, 0, 0, 255, 255, 255, 255, 255},
                      {"2", " 0", " 0", "255", "255", "255", "255", "255"}}},
    {.button = "cmdWriteRAMByte",
     .typed = {{"txtWriteRAMByteValue", "99"}, {"txtWriteRAMByte", "258"}},
     .sent = {3, 1, 2, 99, 255, 255, 255, 255},
     .fromDefaults = {{3, 0, 0, 0, 255, 255, 255, 255}, {"3", " 0", " 0", "0", "255", "255", "255", "255"}}},
    {.button = "cmdReadADCByte",
     .typed = {{"txtReadADCBytePin", "3"}},
     .sent = {4, 3, 255, 255, 255, 255, 255, 255},
     .result = CommandButtonCase::Shown{"txtReadADCByteValue", "200"},
     .fromDefaults = {{4, 0, 255, 255, 255, 255, 255, 255},
                      {"4", "0", "255", "255", "255", "255", "255", "255"}}},
    // The series on pin 3, which reads a constant: they leave the same RAM on
    // a board and on a second firmware model.
    {.button = "cmdReadADCnTimes",
     .typed = {{"txtReadADCnTimesPin", "3"}},
     .sent = {5, 1, 255, 3, 255, 255, 255, 255},
     .fromDefaults = {{5, 1, 255, 0, 255, 255, 255, 255},
                      {"5", " 1", " 255", "0", "255", "255", "255", "255"}}},
    {.button = "cmdReadADCnTimesUS",
     .typed = {{"txtReadADCnTimesUSPin", "3"}},
     .sent = {12, 1, 255, 0, 1, 3, 255, 255},
     .fromDefaults = {{12, 1, 255, 0, 1, 0, 255, 255}, {"12", " 1", " 255", " 0", " 1", "0", "255", "255"}}},
    {.button = "cmdReadADCnTimesMS",
     .typed = {{"txtReadADCnTimesMSPin", "3"}},
     .sent = {7, 1, 255, 0, 1, 3, 255, 255},
     .fromDefaults = {{7, 1, 255, 0, 1, 0, 255, 255}, {"7", " 1", " 255", " 0", " 1", "0", "255", "255"}}},
    {.button = "cmdClearRAM",
     .sent = {8, 255, 255, 255, 255, 255, 255, 255},
     .fromDefaults = {{8, 255, 255, 255, 255, 255, 255, 255},
                      {"8", "255", "255", "255", "255", "255", "255", "255"}}},
    {.button = "cmdSetRAMByte",
     .typed = {{"txtSetRAMByte", "17"}},
     .sent = {9, 17, 255, 255, 255, 255, 255, 255},
     .fromDefaults = {{9, 255, 255, 255, 255, 255, 255, 255},
                      {"9", "255", "255", "255", "255", "255", "255", "255"}}},
    {.button = "cmdReadPort",
     .portB = 0xA5,
     .sent = {13, 255, 255, 255, 255, 255, 255, 255},
     .result = CommandButtonCase::Shown{"txtReadPort", "165"},
     .fromDefaults = {{13, 255, 255, 255, 255, 255, 255, 255},
                      {"13", "255", "255", "255", "255", "255", "255", "255"}}},
    {.button = "cmdWritePort",
     .typed = {{"txtWritePort", "129"}},
     .sent = {14, 129, 255, 255, 255, 255, 255, 255},
     .fromDefaults = {{14, 0, 255, 255, 255, 255, 255, 255},
                      {"14", "0", "255", "255", "255", "255", "255", "255"}}},
    {.button = "cmdReadPin",
     .typed = {{"txtReadPin", "5"}},
     .portB = 0x20,
     .sent = {15, 5, 255, 255, 255, 255, 255, 255},
     .result = CommandButtonCase::Shown{"txtReadPinValue", "1"},
     .fromDefaults = {{15, 0, 255, 255, 255, 255, 255, 255},
                      {"15", "0", "255", "255", "255", "255", "255", "255"}}},
    {.button = "cmdWritePin",
     .typed = {{"txtWritePin", "6"}, {"txtWritePinValue", "1"}},
     .sent = {16, 6, 1, 255, 255, 255, 255, 255},
     .fromDefaults = {{16, 0, 0, 255, 255, 255, 255, 255},
                      {"16", "0", "0", "255", "255", "255", "255", "255"}}},
    {.button = "cmdClearUseCRC",
     .sent = {11, 255, 255, 255, 255, 255, 255, 255},
     .crcChecked = false,
     .fromDefaults = {{11, 255, 255, 255, 255, 255, 255, 255},
                      {"11", "255", "255", "255", "255", "255", "255", "255"}}},
    {.button = "cmdSetUseCRC",
     .sent = {10, 255, 255, 255, 255, 255, 255, 255},
     .fromDefaults = {{10, 255, 255, 255, 255, 255, 255, 255},
                      {"10", "255", "255", "255", "255", "255", "255", "255"}}},
};

}  // namespace support
