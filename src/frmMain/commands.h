// The board commands as data: each row names its button, its code,
// its arguments' fields and how each is sent, its use of the CRC flag, the
// answer's byte it shows, and its subcommand of the command line, with absent
// parts left out. The rows are in
// commands.cpp, beside the handlers that run them; the tests read the table
// to walk every command.
#pragma once

#include "window/ControlTable.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

class frmMain;

namespace commands {

// Where an argument comes from: an entry field's text, copied into one send
// field, or the high and low byte of its number, put into two.
struct Argument {
    enum class Sent { asText, asHighLow };
    window::ControlName field;
    Sent sent = Sent::asText;
    // The field's range is 0 to this: the bound of its typing limit, the range
    // the command line takes and the note on a field that is not a number
    // give it. None: 0 to the board's last RAM address, maxRAMAddress, as it
    // stands when the range is needed.
    std::optional<int> highest{};
    // The field is held within its range while the user types: its Change
    // runs the limit check, which puts the range's end in place of a number
    // beyond it.
    bool heldWhileTyping = false;
    // Its name in the command line's help: "ADDRESS".
    std::string_view name{};
    // Given after the option that picks its row (the row's variant), not in place.
    bool afterOption = false;
};

enum class CrcUse { unchanged, set, cleared };

// The answer's byte that a reading command shows, and where.
struct Result {
    // Response byte k, 1 to 8, numbered as the input report holds them: the
    // report ID at index 0, response byte k at inputReport[k]. (The board's
    // model keeps the eight without the ID, response byte k at bytes[k - 1].)
    int responseByte;
    window::ControlName field;
};

struct Command {
    window::ControlName button;  // the button whose Click runs it
    void (frmMain::*click)();    // that Click handler, bound to the button with the row
    int code;
    bool resetFirst;  // false: the bytes it does not set go out as the send fields stand
    std::array<std::optional<Argument>, 3> arguments{};  // in send-field order
    CrcUse crc = CrcUse::unchanged;
    std::optional<Result> result{};
    // The command line's subcommand that runs it, and what picks this row
    // where one subcommand runs several: an option with its argument ("--us")
    // or a word ("on").
    std::string_view subcommand;
    std::string_view variant{};
    // One line of help: on the subcommand (on its first row), or on the option.
    std::string_view summary{};
};

// Every board command, in the order of their codes.
std::span<const Command> table();

// The argument that an entry field holds, in whichever row; null for a field
// that is no command's argument.
const Argument* argumentIn(window::ControlName field);

// Whether a button runs a row of the table: every button but the exchange's
// own and the two series'.
constexpr bool runsACommand(const window::ControlRow& row) {
    return row.kind == window::ControlKind::button && row.name != "cmdOnce" && row.name != "cmdReadRAMData" &&
           row.name != "cmdDemoWritePortB";
}

}  // namespace commands
