// What velmora-cli is asked to do: the program's options and its list of
// steps, each one subcommand with its arguments as typed, read from the
// command line (steps apart by ",") or from a script, one step a line.
#pragma once

#include "window/ControlTable.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The program's exit statuses.
enum Status : int {
    done = 0,        // every command answered (with " CRC OK" where the CRC is in use)
    usageError = 2,  // unknown subcommand, missing argument, argument out of range: nothing sent
    notFound = 3,    // no board (after --wait)
    noAnswer = 4,    // the board did not answer
    crcBad = 5,      // an answer's CRC was wrong
};

// One argument of a button's row: the entry field it is typed into and its
// name in the help.
struct Argument {
    window::ControlName field;
    std::string_view name;
};

// What a subcommand does.
enum class Action {
    click,   // types its arguments into the row's fields and presses its button
    dump,    // presses "Read RAM Data" and prints the dump
    status,  // looks for the board, as the monitor's tick does
    list,    // lists every interface that is the board or may be
};

// One way of running a subcommand: one button of the window, or one of the
// program's own actions.
struct Form {
    std::string_view subcommand;  // "read-adc-series"
    // What picks this form among its subcommand's: an option, given last with
    // the form's last argument ("--us"), or a word given first ("on").
    std::optional<std::string_view> variant{};
    Action action = Action::click;
    std::optional<window::ControlName> button{};
    std::vector<Argument> arguments{};  // in the order they are given
    std::optional<window::ControlName> result{};
    std::string_view summary{};  // the help's line on the subcommand, or on the variant's option
};

// The subcommands, one form per button and action: the board commands' from
// their table, in the window's order of their buttons, and the program's own.
const std::vector<Form>& forms();

// One subcommand as the help shows it: its words with its arguments and
// options ("read-adc-series COUNT PIN [--us|--ms SPACING]"), its line of
// help, and whether it runs a command of the window's command table (the
// manual's list of those is made from these).
struct Usage {
    std::string words;
    std::string_view summary;
    bool boardCommand = false;
};
std::vector<Usage> usages();

// One step, its arguments checked for form (a number for every field) but
// not yet for range.
struct Step {
    const Form* form = nullptr;
    std::vector<std::string> arguments;
    bool csv = false;  // dump: address,value lines
    std::string text;  // as it is shown: "read-ram 300"
    int line = 0;      // the script's line that holds it; 0 on the command line
};

// The longest soak --for takes, and the most passes --repeat takes.
inline constexpr std::chrono::hours longestSoak{24 * 30};
inline constexpr std::uint64_t mostPasses = 1'000'000'000;
// The exchanges --fault-log keeps before and after each fault, unless
// --fault-context says; at most the most it takes.
inline constexpr std::size_t standardFaultContext = 20;
inline constexpr std::size_t mostFaultContext = 10'000;

struct Options {
    std::optional<std::string> board;  // --board PATH
    double waitSeconds = 0;            // --wait SECONDS
    std::optional<std::string> log;    // --log FILE
    bool json = false;
    bool hex = false;  // --hex: the text lines' bytes in hexadecimal
    bool keepGoing = false;
    // A soak: the steps run again and again, pass after pass, for --repeat
    // N passes or until --for DURATION has passed (whichever ends first),
    // then a summary.
    std::optional<std::uint64_t> repeat;              // --repeat N
    std::optional<std::chrono::microseconds> during;  // --for DURATION
    bool stopOnFault = false;                         // --stop-on-fault
    std::optional<std::string> faultLog;              // --fault-log FILE
    std::size_t faultContext = standardFaultContext;  // --fault-context K
    bool soak() const { return repeat || during; }
    bool fromInput = false;             // "-": the steps come from standard input
    std::vector<std::string> commands;  // the words after the options
};

// A step that could not be read: why, for standard error.
struct Refusal {
    std::string message;
};

// Reads the program's options. Help (for the program or one subcommand)
// goes to `out`, and then nothing is left to do: the result is the status.
// A usage error is written to `err`, with its status.
struct Parsed {
    std::optional<Options> options{};
    int status = done;
};
Parsed parseOptions(std::vector<std::string> arguments, std::ostream& out, std::ostream& err);

// Reads one step from its words: the subcommand and its arguments.
struct StepOrRefusal {
    std::optional<Step> step{};
    Refusal refusal{};
};
StepOrRefusal parseStep(const std::vector<std::string>& words);
// The same, always through the command-line parser (CLI11), which parseStep
// leaves out for a step of the plain shape; both read such a step alike.
StepOrRefusal parseStepFully(const std::vector<std::string>& words);

// A duration as --for takes it: whole numbers each with its unit, s, m, h or
// d, largest first ("90s", "10m", "8h", "1h30m"), more than none and at most
// longestSoak. Nothing: it is not one.
std::optional<std::chrono::microseconds> durationOf(std::string_view text);

// The words of one script line: none for a blank line or a comment.
std::vector<std::string> scriptWords(std::string_view line);

// An argument as a message quotes it: in double quotes, control characters
// as \xNN, long text cut. Every byte that is not part of a printable UTF-8
// character counts as a control character here: C0 and C1 controls, DEL,
// invalid UTF-8; so do the quote and the backslash, so that the text in the
// quotes reads one way only.
std::string shown(std::string_view text);
// A step's text in a message: escaped as shown() does, cut longer, and
// without the quotes, which the step's own arguments would not need.
std::string shownStep(std::string_view text);
// A device's own text in a line of output (a serial number, a port): escaped
// as shown() does, without the quotes, and cut only past 128 bytes (a USB
// string holds at most 126 characters).
std::string shownDeviceText(std::string_view text);
// A message of the command-line parser, which quotes the input as it came:
// each of `words` that shown() would change is put as shown() puts it, any
// other byte that is not printable is escaped, and the whole is cut.
std::string parserMessage(std::string_view message, const std::vector<std::string>& words);

}  // namespace cli
