// The fourteen board commands: each fills the send fields from its row's
// entry fields and runs the exchange; the reading ones show one byte of the
// answer in their result field.
#include "conversions/conversions.h"
#include "frmMain/frmMain.h"

#include <array>

namespace commands {

// Where an argument comes from: a copy of an entry field's text into one send
// field, or the high and low byte of its number into two.
struct Argument {
    std::size_t field = window::controlCount;
    bool highLow = false;
    int highest = 0;  // for the note on a field that is not a number; 0: maxRAMAddress
};

enum class CrcUse { unchanged, set, cleared };

struct Command {
    int code;
    bool resetFirst;  // false: the bytes it does not set go out as the send fields stand
    std::array<Argument, 3> arguments{};
    CrcUse crc = CrcUse::unchanged;
    int responseByte = 0;  // shown in resultField; 0: none
    std::size_t resultField = window::controlCount;
};

namespace {

constexpr std::size_t at(window::ControlName name) { return name.index; }
constexpr Argument copyOf(window::ControlName name) { return {name.index, false, 0}; }
constexpr Argument highLowOf(window::ControlName name, int highest = 0) {
    return {name.index, true, highest};
}

constexpr Command ReadRAMByte{
    2, false, {highLowOf("txtReadRAMByte")}, CrcUse::unchanged, 5, at("txtReadRAMByteValue")};
constexpr Command WriteRAMByte{3, false, {highLowOf("txtWriteRAMByte"), copyOf("txtWriteRAMByteValue")}};
constexpr Command ReadADCByte{
    4, false, {copyOf("txtReadADCBytePin")}, CrcUse::unchanged, 3, at("txtReadADCByteValue")};
constexpr Command ReadADCnTimes{5, true, {highLowOf("txtReadADCnTimes"), copyOf("txtReadADCnTimesPin")}};
constexpr Command ReadADCnTimesMS{
    7,
    true,
    {highLowOf("txtReadADCnTimesMS"), highLowOf("txtReadADCnTimesMSValue", 65535),
     copyOf("txtReadADCnTimesMSPin")}};
constexpr Command ClearRAM{8, true};
constexpr Command SetRAMByte{9, true, {copyOf("txtSetRAMByte")}};
constexpr Command SetUseCRC{10, true, {}, CrcUse::set};
constexpr Command ClearUseCRC{11, true, {}, CrcUse::cleared};
constexpr Command ReadADCnTimesUS{
    12,
    true,
    {highLowOf("txtReadADCnTimesUS"), highLowOf("txtReadADCnTimesUSValue", 65535),
     copyOf("txtReadADCnTimesUSPin")}};
constexpr Command ReadPort{13, true, {}, CrcUse::unchanged, 3, at("txtReadPort")};
constexpr Command WritePort{14, true, {copyOf("txtWritePort")}};
constexpr Command ReadPin{15, true, {copyOf("txtReadPin")}, CrcUse::unchanged, 4, at("txtReadPinValue")};
constexpr Command WritePin{16, true, {copyOf("txtWritePin"), copyOf("txtWritePinValue")}};

}  // namespace
}  // namespace commands

void frmMain::runCommand(const commands::Command& command) {
    if (command.resetFirst) resetFields();
    window_.txtByte(0).setText(conversions::plainDecimal(command.code));

    int sendByte = 1;
    for (const commands::Argument& argument : command.arguments) {
        if (argument.field == window::controlCount) break;
        window::Control& field = window_.at(argument.field);
        if (!argument.highLow) {
            window_.txtByte(sendByte++).setText(field.text());
            continue;
        }
        const auto split = conversions::splitHighLow(field.text());
        if (!split) {
            // Nothing is sent; the field says why.
            const int highest = argument.highest != 0 ? argument.highest : maxRAMAddress;
            const std::string range = " (0 to " + conversions::plainDecimal(highest) + ")";
            field.markError(field.text().empty() ? "a number is needed" + range
                                                 : "\"" + field.text() + "\" is not a number" + range);
            return;
        }
        window_.txtByte(sendByte++).setText(conversions::spacedDecimal(split->first));
        window_.txtByte(sendByte++).setText(conversions::spacedDecimal(split->second));
    }

    if (command.crc == commands::CrcUse::set) useCRC = true;
    if (command.crc == commands::CrcUse::cleared) useCRC = false;

    const Transfer transfer = exchange();

    // Shown after every exchange that was not refused, also one that found
    // no board: the field then shows the byte of the last answer of this run.
    // Before any answer, or when the answer is too short, it stays as it is.
    if (command.responseByte == 0 || transfer == Transfer::refused) return;
    if (const auto byte = responseByte(command.responseByte))
        window_.at(command.resultField).setText(conversions::plainDecimal(*byte));
}

void frmMain::cmdReadRAMByte_Click() { runCommand(commands::ReadRAMByte); }
void frmMain::cmdWriteRAMByte_Click() { runCommand(commands::WriteRAMByte); }
void frmMain::cmdReadADCByte_Click() { runCommand(commands::ReadADCByte); }
void frmMain::cmdReadADCnTimes_Click() { runCommand(commands::ReadADCnTimes); }
void frmMain::cmdReadADCnTimesUS_Click() { runCommand(commands::ReadADCnTimesUS); }
void frmMain::cmdReadADCnTimesMS_Click() { runCommand(commands::ReadADCnTimesMS); }
void frmMain::cmdClearRAM_Click() { runCommand(commands::ClearRAM); }
void frmMain::cmdSetRAMByte_Click() { runCommand(commands::SetRAMByte); }
void frmMain::cmdSetUseCRC_Click() { runCommand(commands::SetUseCRC); }
void frmMain::cmdClearUseCRC_Click() { runCommand(commands::ClearUseCRC); }
void frmMain::cmdReadPort_Click() { runCommand(commands::ReadPort); }
void frmMain::cmdWritePort_Click() { runCommand(commands::WritePort); }
void frmMain::cmdReadPin_Click() { runCommand(commands::ReadPin); }
void frmMain::cmdWritePin_Click() { runCommand(commands::WritePin); }
