// The fourteen board commands: each fills the send fields from its row's
// entry fields and runs the exchange; the reading ones show one byte of the
// answer in their result field.
#include "conversions/conversions.h"
#include "frmMain/frmMain.h"

#include <array>
#include <optional>
#include <string>

namespace commands {

// Where an argument comes from: an entry field's text, copied into one send
// field, or the high and low byte of its number, put into two.
struct Argument {
    enum class Sent { asText, asHighLow };
    window::ControlName field;
    Sent sent = Sent::asText;
    // The largest number the field takes, for the note on a field that is
    // not a number; none: the board's last RAM address, maxRAMAddress.
    std::optional<int> highest{};
};

enum class CrcUse { unchanged, set, cleared };

// The answer's byte that a reading command shows, and where.
struct Result {
    int responseByte;
    window::ControlName field;
};

struct Command {
    int code;
    bool resetFirst;  // false: the bytes it does not set go out as the send fields stand
    std::array<std::optional<Argument>, 3> arguments{};  // in send-field order
    CrcUse crc = CrcUse::unchanged;
    std::optional<Result> result{};
};

namespace {

using Sent = Argument::Sent;

// A field's text as a note quotes it: whole while short, else its head and
// an ellipsis, so a note stays one short line whatever was pasted.
std::string quoted(const std::string& text) {
    constexpr std::size_t head = 24;  // bytes
    if (text.size() <= head) return "\"" + text + "\"";
    // Cut before a character, not inside one.
    std::size_t cut = head;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return "\"" + text.substr(0, cut) + "\u2026\"";
}

constexpr Command ReadRAMByte{
    .code = 2,
    .resetFirst = false,
    .arguments = {Argument{.field = "txtReadRAMByte", .sent = Sent::asHighLow}},
    .result = Result{.responseByte = 5, .field = "txtReadRAMByteValue"},
};
constexpr Command WriteRAMByte{
    .code = 3,
    .resetFirst = false,
    .arguments = {Argument{.field = "txtWriteRAMByte", .sent = Sent::asHighLow},
                  Argument{.field = "txtWriteRAMByteValue"}},
};
constexpr Command ReadADCByte{
    .code = 4,
    .resetFirst = false,
    .arguments = {Argument{.field = "txtReadADCBytePin"}},
    .result = Result{.responseByte = 3, .field = "txtReadADCByteValue"},
};
constexpr Command ReadADCnTimes{
    .code = 5,
    .resetFirst = true,
    .arguments = {Argument{.field = "txtReadADCnTimes", .sent = Sent::asHighLow},
                  Argument{.field = "txtReadADCnTimesPin"}},
};
constexpr Command ReadADCnTimesMS{
    .code = 7,
    .resetFirst = true,
    .arguments = {Argument{.field = "txtReadADCnTimesMS", .sent = Sent::asHighLow},
                  Argument{.field = "txtReadADCnTimesMSValue", .sent = Sent::asHighLow, .highest = 65535},
                  Argument{.field = "txtReadADCnTimesMSPin"}},
};
constexpr Command ClearRAM{.code = 8, .resetFirst = true};
constexpr Command SetRAMByte{
    .code = 9,
    .resetFirst = true,
    .arguments = {Argument{.field = "txtSetRAMByte"}},
};
constexpr Command SetUseCRC{.code = 10, .resetFirst = true, .crc = CrcUse::set};
constexpr Command ClearUseCRC{.code = 11, .resetFirst = true, .crc = CrcUse::cleared};
constexpr Command ReadADCnTimesUS{
    .code = 12,
    .resetFirst = true,
    .arguments = {Argument{.field = "txtReadADCnTimesUS", .sent = Sent::asHighLow},
                  Argument{.field = "txtReadADCnTimesUSValue", .sent = Sent::asHighLow, .highest = 65535},
                  Argument{.field = "txtReadADCnTimesUSPin"}},
};
constexpr Command ReadPort{
    .code = 13,
    .resetFirst = true,
    .result = Result{.responseByte = 3, .field = "txtReadPort"},
};
constexpr Command WritePort{
    .code = 14,
    .resetFirst = true,
    .arguments = {Argument{.field = "txtWritePort"}},
};
constexpr Command ReadPin{
    .code = 15,
    .resetFirst = true,
    .arguments = {Argument{.field = "txtReadPin"}},
    .result = Result{.responseByte = 4, .field = "txtReadPinValue"},
};
constexpr Command WritePin{
    .code = 16,
    .resetFirst = true,
    .arguments = {Argument{.field = "txtWritePin"}, Argument{.field = "txtWritePinValue"}},
};

constexpr std::array all{&ReadRAMByte, &WriteRAMByte, &ReadADCByte, &ReadADCnTimes, &ReadADCnTimesMS,
                         &ClearRAM,    &SetRAMByte,   &SetUseCRC,   &ClearUseCRC,   &ReadADCnTimesUS,
                         &ReadPort,    &WritePort,    &ReadPin,     &WritePin};

}  // namespace
}  // namespace commands

void frmMain::runCommand(const commands::Command& command) {
    if (command.resetFirst) resetFields();
    window_.txtByte(0).setText(conversions::plainDecimal(command.code));

    int sendByte = 1;
    for (const std::optional<commands::Argument>& argument : command.arguments) {
        if (!argument) break;
        window::Control& field = window_.at(argument->field.index);
        if (argument->sent == commands::Argument::Sent::asText) {
            window_.txtByte(sendByte++).setText(field.text());
            continue;
        }
        const auto split = conversions::splitHighLow(field.text());
        if (!split) {
            // Nothing is sent; the field says why.
            const int highest = argument->highest.value_or(maxRAMAddress);
            const std::string range = " (0 to " + conversions::plainDecimal(highest) + ")";
            field.markError(field.text().empty()
                                ? "a number is needed" + range
                                : commands::quoted(field.text()) + " is not a number" + range);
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
    if (!command.result || transfer == Transfer::refused) return;
    if (const auto byte = responseByte(command.result->responseByte))
        window_.at(command.result->field.index).setText(conversions::plainDecimal(*byte));
}

std::optional<int> frmMain::highestOf(window::ControlName field) const {
    if (const std::optional<int> limit = limitOf(field)) return limit;
    for (const commands::Command* command : commands::all)
        for (const std::optional<commands::Argument>& argument : command->arguments)
            if (argument && argument->field.index == field.index &&
                argument->sent == commands::Argument::Sent::asHighLow)
                return argument->highest.value_or(maxRAMAddress);
    return std::nullopt;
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
