// The board commands: their table, and the handlers that run its rows. Each
// fills the send fields from its row's entry fields and runs the exchange;
// the reading ones show one byte of the answer in their result field.
#include "frmMain/commands.h"

#include "conversions/conversions.h"
#include "frmMain/frmMain.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace commands {
namespace {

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
    .button = "cmdReadRAMByte",
    .click = &frmMain::cmdReadRAMByte_Click,
    .code = 2,
    .resetFirst = false,
    .arguments = {Argument{.field = "txtReadRAMByte",
                           .sent = Argument::Sent::asHighLow,
                           .heldWhileTyping = true,
                           .name = "ADDRESS"}},
    .result = Result{.responseByte = 5, .field = "txtReadRAMByteValue"},
    .subcommand = "read-ram",
    .summary = "Read RAM Byte: the byte at ADDRESS (0 to 511)",
};
constexpr Command WriteRAMByte{
    .button = "cmdWriteRAMByte",
    .click = &frmMain::cmdWriteRAMByte_Click,
    .code = 3,
    .resetFirst = false,
    .arguments =
        {Argument{.field = "txtWriteRAMByte",
                  .sent = Argument::Sent::asHighLow,
                  .heldWhileTyping = true,
                  .name = "ADDRESS"},
         Argument{.field = "txtWriteRAMByteValue", .highest = 255, .heldWhileTyping = true, .name = "VALUE"}},
    .subcommand = "write-ram",
    .summary = "Write RAM Byte: VALUE (0 to 255) to ADDRESS (0 to 511)",
};
constexpr Command ReadADCByte{
    .button = "cmdReadADCByte",
    .click = &frmMain::cmdReadADCByte_Click,
    .code = 4,
    .resetFirst = false,
    .arguments = {Argument{
        .field = "txtReadADCBytePin", .highest = 4, .heldWhileTyping = true, .name = "PIN"}},
    .result = Result{.responseByte = 3, .field = "txtReadADCByteValue"},
    .subcommand = "read-adc",
    .summary = "Read ADC Byte: one reading of ADC pin PIN (0 to 4)",
};
constexpr Command ReadADCnTimes{
    .button = "cmdReadADCnTimes",
    .click = &frmMain::cmdReadADCnTimes_Click,
    .code = 5,
    .resetFirst = true,
    .arguments = {Argument{.field = "txtReadADCnTimes",
                           .sent = Argument::Sent::asHighLow,
                           .heldWhileTyping = true,
                           .name = "COUNT"},
                  Argument{
                      .field = "txtReadADCnTimesPin", .highest = 4, .heldWhileTyping = true, .name = "PIN"}},
    .subcommand = "read-adc-series",
    .summary =
        "Read ADC: COUNT readings (0 to 511) of ADC pin PIN (0 to 4) into the board's RAM, SPACING "
        "microseconds (--us) or milliseconds (--ms) apart (0 to 65535)",
};
constexpr Command ReadADCnTimesMS{
    .button = "cmdReadADCnTimesMS",
    .click = &frmMain::cmdReadADCnTimesMS_Click,
    .code = 7,
    .resetFirst = true,
    .arguments =
        {Argument{.field = "txtReadADCnTimesMS",
                  .sent = Argument::Sent::asHighLow,
                  .heldWhileTyping = true,
                  .name = "COUNT"},
         Argument{.field = "txtReadADCnTimesMSValue",
                  .sent = Argument::Sent::asHighLow,
                  .highest = 65535,
                  .name = "SPACING",
                  .afterOption = true},
         Argument{.field = "txtReadADCnTimesMSPin", .highest = 4, .heldWhileTyping = true, .name = "PIN"}},
    .subcommand = "read-adc-series",
    .variant = "--ms",
    .summary = "milliseconds between readings",
};
constexpr Command ClearRAM{.button = "cmdClearRAM",
                           .click = &frmMain::cmdClearRAM_Click,
                           .code = 8,
                           .resetFirst = true,
                           .subcommand = "clear-ram",
                           .summary = "Clear RAM: every RAM byte to 0"};
constexpr Command SetRAMByte{
    .button = "cmdSetRAMByte",
    .click = &frmMain::cmdSetRAMByte_Click,
    .code = 9,
    .resetFirst = true,
    .arguments = {Argument{
        .field = "txtSetRAMByte", .highest = 255, .heldWhileTyping = true, .name = "VALUE"}},
    .subcommand = "write-byte-to-ram",
    .summary = "Write Byte to RAM: VALUE (0 to 255), without an address",
};
constexpr Command SetUseCRC{
    .button = "cmdSetUseCRC",
    .click = &frmMain::cmdSetUseCRC_Click,
    .code = 10,
    .resetFirst = true,
    .crc = CrcUse::set,
    .subcommand = "crc",
    .variant = "on",
    .summary = "Set Use CRC (on) / Clear Use CRC (off): answers carry a CRC-8, checked",
};
constexpr Command ClearUseCRC{
    .button = "cmdClearUseCRC",
    .click = &frmMain::cmdClearUseCRC_Click,
    .code = 11,
    .resetFirst = true,
    .crc = CrcUse::cleared,
    .subcommand = "crc",
    .variant = "off",
};
constexpr Command ReadADCnTimesUS{
    .button = "cmdReadADCnTimesUS",
    .click = &frmMain::cmdReadADCnTimesUS_Click,
    .code = 12,
    .resetFirst = true,
    .arguments =
        {Argument{.field = "txtReadADCnTimesUS",
                  .sent = Argument::Sent::asHighLow,
                  .heldWhileTyping = true,
                  .name = "COUNT"},
         Argument{.field = "txtReadADCnTimesUSValue",
                  .sent = Argument::Sent::asHighLow,
                  .highest = 65535,
                  .name = "SPACING",
                  .afterOption = true},
         Argument{.field = "txtReadADCnTimesUSPin", .highest = 4, .heldWhileTyping = true, .name = "PIN"}},
    .subcommand = "read-adc-series",
    .variant = "--us",
    .summary = "microseconds between readings",
};
constexpr Command ReadPort{
    .button = "cmdReadPort",
    .click = &frmMain::cmdReadPort_Click,
    .code = 13,
    .resetFirst = true,
    .result = Result{.responseByte = 3, .field = "txtReadPort"},
    .subcommand = "read-port",
    .summary = "Read Port B",
};
constexpr Command WritePort{
    .button = "cmdWritePort",
    .click = &frmMain::cmdWritePort_Click,
    .code = 14,
    .resetFirst = true,
    .arguments = {Argument{
        .field = "txtWritePort", .highest = 255, .heldWhileTyping = true, .name = "VALUE"}},
    .subcommand = "write-port",
    .summary = "Write Port B: VALUE (0 to 255)",
};
constexpr Command ReadPin{
    .button = "cmdReadPin",
    .click = &frmMain::cmdReadPin_Click,
    .code = 15,
    .resetFirst = true,
    .arguments = {Argument{.field = "txtReadPin", .highest = 7, .heldWhileTyping = true, .name = "PIN"}},
    .result = Result{.responseByte = 4, .field = "txtReadPinValue"},
    .subcommand = "read-pin",
    .summary = "Read Pin: the level of port B pin PIN (0 to 7)",
};
constexpr Command WritePin{
    .button = "cmdWritePin",
    .click = &frmMain::cmdWritePin_Click,
    .code = 16,
    .resetFirst = true,
    .arguments = {Argument{.field = "txtWritePin", .highest = 7, .heldWhileTyping = true, .name = "PIN"},
                  Argument{
                      .field = "txtWritePinValue", .highest = 1, .heldWhileTyping = true, .name = "LEVEL"}},
    .subcommand = "write-pin",
    .summary = "Write Pin: LEVEL (0 or 1) to port B pin PIN (0 to 7)",
};

constexpr std::array rows{ReadRAMByte, WriteRAMByte, ReadADCByte, ReadADCnTimes, ReadADCnTimesMS,
                          ClearRAM,    SetRAMByte,   SetUseCRC,   ClearUseCRC,   ReadADCnTimesUS,
                          ReadPort,    WritePort,    ReadPin,     WritePin};

static_assert(std::ranges::adjacent_find(rows, std::ranges::greater_equal{}, &Command::code) == rows.end(),
              "the codes rise through the rows, each once");
static_assert(std::ranges::all_of(rows,
                                  [](const Command& command) {
                                      return window::controlTable[command.button.index].kind ==
                                             window::ControlKind::button;
                                  }),
              "every command is run by a button");
static_assert(std::ranges::none_of(rows, [](const Command& command) { return command.subcommand.empty(); }),
              "every command has its subcommand on the command line");

constexpr bool everyCommandButtonHasItsRow() {
    for (std::size_t i = 0; i < window::controlCount; ++i)
        if (runsACommand(window::controlTable[i]) &&
            std::ranges::none_of(rows, [i](const Command& c) { return c.button.index == i; }))
            return false;
    return true;
}
static_assert(everyCommandButtonHasItsRow(), "every command button of the window has its row in the table");

// The fields held while typing are the text boxes whose Change has a handler:
// the limit check, bound to each from its row.
constexpr bool heldWhileTypingOnlyWhereTheFieldRaisesChange() {
    std::size_t held = 0;
    for (const Command& command : rows)
        for (const std::optional<Argument>& argument : command.arguments) {
            if (!argument) continue;
            const window::ControlRow& field = window::controlTable[argument->field.index];
            if (field.kind != window::ControlKind::textBox) return false;
            if (argument->heldWhileTyping != (field.event == window::ControlEvent::Change)) return false;
            held += argument->heldWhileTyping;
        }
    std::size_t changing = 0;
    for (const window::ControlRow& row : window::controlTable)
        changing += row.event == window::ControlEvent::Change;
    return held == changing;
}
static_assert(heldWhileTypingOnlyWhereTheFieldRaisesChange(),
              "an argument is held while typing exactly where its text box raises Change, each once");

}  // namespace

std::span<const Command> table() { return rows; }

const Argument* argumentIn(window::ControlName field) {
    for (const Command& command : rows)
        for (const std::optional<Argument>& argument : command.arguments)
            if (argument && argument->field.index == field.index) return &*argument;
    return nullptr;
}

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
    const commands::Argument* argument = commands::argumentIn(field);
    if (!argument) return std::nullopt;
    return argument->highest.value_or(maxRAMAddress);
}

void frmMain::wireCommands() {
    for (const commands::Command& command : commands::table()) {
        const auto click = command.click;
        window_.setHandler(command.button, [this, click] { (this->*click)(); });
        for (const std::optional<commands::Argument>& argument : command.arguments)
            if (argument && argument->heldWhileTyping) {
                const window::ControlName field = argument->field;
                window_.setHandler(field, [this, field] { limitField(field); });
            }
    }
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
