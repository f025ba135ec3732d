// The order in which Tab moves the focus through the window, from the
// button that has it at start back to just before it.
#pragma once

#include <string_view>
#include <vector>

namespace support {

inline const std::vector<std::string_view> focusOrder{
    "cmdOnce",
    "txtByte(0)",
    "txtByte(1)",
    "txtByte(2)",
    "txtByte(3)",
    "txtByte(4)",
    "txtByte(5)",
    "txtByte(6)",
    "txtByte(7)",
    "cmdReadRAMByte",
    "cmdWriteRAMByte",
    "cmdReadADCByte",
    "cmdReadADCnTimes",
    "txtReadADCnTimes",
    "cmdReadADCnTimesUS",
    "txtReadADCnTimesUS",
    "txtReadADCnTimesUSValue",
    "cmdReadADCnTimesMS",
    "txtReadADCnTimesMS",
    "txtReadADCnTimesMSValue",
    "cmdClearRAM",
    "cmdSetRAMByte",
    "txtSetRAMByte",
    "cmdSetUseCRC",
    "cmdClearUseCRC",
    "cmdReadPort",
    "cmdWritePort",
    "cmdReadPin",
    "txtReadPin",
    "cmdWritePin",
    "txtWritePin",
    "txtWritePinValue",
    "txtWritePort",
    "txtWriteRAMByteValue",
    "txtWriteRAMByte",
    "txtInput",
    "txtReadRAMByte",
    "cmdReadRAMData",
    "txtReadADCnTimesUSPin",
    "txtReadADCnTimesMSPin",
    "txtReadADCnTimesPin",
    "txtReadADCBytePin",
    "cmdDemoWritePortB",
};

}  // namespace support
