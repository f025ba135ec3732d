#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>

namespace cli {

namespace {

constexpr std::string_view programName = "velmora-cli";

// How a subcommand is described in the help: its words and one line on it.
struct Help {
    std::string_view subcommand;
    std::string_view summary;
};

constexpr std::array helps{
    Help{"send", "Read/Write: sends the eight bytes B0 to B7 as they are"},
    Help{"read-ram", "Read RAM Byte: the byte at ADDRESS (0 to 511)"},
    Help{"write-ram", "Write RAM Byte: VALUE (0 to 255) to ADDRESS (0 to 511)"},
    Help{"read-adc", "Read ADC Byte: one reading of ADC pin PIN (0 to 4)"},
    Help{"read-adc-series",
         "Read ADC: COUNT readings (0 to 511) of ADC pin PIN (0 to 4) into the board's RAM, SPACING "
         "microseconds (--us) or milliseconds (--ms) apart (0 to 65535)"},
    Help{"clear-ram", "Clear RAM: every RAM byte to 0"},
    Help{"write-byte-to-ram", "Write Byte to RAM: VALUE (0 to 255), without an address"},
    Help{"crc", "Set Use CRC (on) / Clear Use CRC (off): answers carry a CRC-8, checked"},
    Help{"read-port", "Read Port B"},
    Help{"write-port", "Write Port B: VALUE (0 to 255)"},
    Help{"read-pin", "Read Pin: the level of port B pin PIN (0 to 7)"},
    Help{"write-pin", "Write Pin: LEVEL (0 or 1) to port B pin PIN (0 to 7)"},
    Help{"dump",
         "Read RAM Data: all 512 RAM bytes, as the window's dump text or (--csv) address,value lines"},
    Help{"demo", "Demo Write Port B: the pattern of 30 values on port B, 100 ms apart"},
    Help{"status", "Connected and the board's path, or Disconnected"},
    Help{"list", "every interface with the board's IDs: its path, its version, whether it can be opened"},
};

constexpr std::string_view footer =
    R"(Several steps in one call run in order over one search, apart by a lone ",":
  velmora-cli crc on , read-adc-series 100 0 --us 50 , dump --csv
"velmora-cli -" reads one step a line from standard input ("#" comments and
blank lines skipped; messages name the line). Every step is checked before
the first one runs; a run stops at the first step that fails unless
--keep-going.

Every argument is a whole number in the range its field takes; an argument
the window would change or refuse is refused, and nothing is sent.
Arguments are data: none of them reaches a shell or a format string, and
--board only picks among the interfaces that the search lists.

Results go to standard output, messages to standard error.
Exit status (of the first step that failed):
  0  every command was answered (with " CRC OK" where the CRC is in use)
  2  usage error: unknown subcommand, missing or extra argument, or an
     argument out of its range or not a number; nothing was sent
  3  board not found (after --wait)
  4  no answer from the board
  5  " CRC BAD": an answer's CRC was wrong
"velmora-cli SUBCOMMAND --help" describes one subcommand.)";

// The step parser: every subcommand with its arguments, built once.
struct StepParser {
    CLI::App app{"", std::string(programName)};
    std::map<std::string, CLI::App*, std::less<>> subcommands;

    StepParser() {
        app.require_subcommand(1, 1);
        for (const Form& form : forms()) {
            if (subcommands.contains(form.subcommand)) continue;
            const auto help = std::ranges::find(helps, form.subcommand, &Help::subcommand);
            CLI::App* sub = app.add_subcommand(std::string(form.subcommand),
                                               help == helps.end() ? "" : std::string(help->summary));
            subcommands.emplace(std::string(form.subcommand), sub);
            if (form.subcommand == "crc") {
                sub->add_option("STATE")
                    ->description("on or off")
                    ->required()
                    ->check(CLI::IsMember({"on", "off"}));
                continue;
            }
            // The arguments that are given in place, not after an option.
            for (const Argument& argument : form.arguments) {
                if (form.variant && argument.name == "SPACING") continue;
                sub->add_option(std::string(argument.name))->required();
            }
            if (form.action == Action::dump)
                sub->add_flag("--csv")->description("address,value lines, with a header");
        }
        // The options that pick a variant of a subcommand, with their argument.
        for (const Form& form : forms()) {
            if (!form.variant || !form.variant->starts_with("--")) continue;
            CLI::App* sub = subcommands.at(std::string(form.subcommand));
            if (sub->get_option_no_throw(std::string(*form.variant)) != nullptr) continue;
            sub->add_option(std::string(*form.variant), *form.variant == "--us"
                                                            ? "microseconds between readings"
                                                            : "milliseconds between readings")
                ->option_text("SPACING");
        }
        if (CLI::Option* us = subcommands.at("read-adc-series")->get_option_no_throw("--us"))
            us->excludes(subcommands.at("read-adc-series")->get_option("--ms"));
    }
};

StepParser& stepParser() {
    static StepParser parser;
    return parser;
}

std::string usageLines() {
    std::string lines;
    for (const Help& help : helps) {
        std::string words(help.subcommand);
        if (help.subcommand == "crc") words += " on|off";
        for (const Form& form : forms()) {
            if (form.subcommand != help.subcommand || form.variant) continue;
            for (const Argument& argument : form.arguments) words += " " + std::string(argument.name);
        }
        if (help.subcommand == "read-adc-series") words += " [--us|--ms SPACING]";
        if (help.subcommand == "dump") words += " [--csv]";
        lines += "  " + words + "\n      " + std::string(help.summary) + "\n";
    }
    return lines;
}

}  // namespace

const std::vector<Form>& forms() {
    using N = window::ControlName;
    static const std::vector<Form> table{
        {.subcommand = "send",
         .button = N("cmdOnce"),
         .arguments = {{"txtByte(0)", "B0"},
                       {"txtByte(1)", "B1"},
                       {"txtByte(2)", "B2"},
                       {"txtByte(3)", "B3"},
                       {"txtByte(4)", "B4"},
                       {"txtByte(5)", "B5"},
                       {"txtByte(6)", "B6"},
                       {"txtByte(7)", "B7"}}},
        {.subcommand = "read-ram",
         .button = N("cmdReadRAMByte"),
         .arguments = {{"txtReadRAMByte", "ADDRESS"}},
         .result = N("txtReadRAMByteValue")},
        {.subcommand = "write-ram",
         .button = N("cmdWriteRAMByte"),
         .arguments = {{"txtWriteRAMByte", "ADDRESS"}, {"txtWriteRAMByteValue", "VALUE"}}},
        {.subcommand = "read-adc",
         .button = N("cmdReadADCByte"),
         .arguments = {{"txtReadADCBytePin", "PIN"}},
         .result = N("txtReadADCByteValue")},
        {.subcommand = "read-adc-series",
         .button = N("cmdReadADCnTimes"),
         .arguments = {{"txtReadADCnTimes", "COUNT"}, {"txtReadADCnTimesPin", "PIN"}}},
        {.subcommand = "read-adc-series",
         .variant = "--us",
         .button = N("cmdReadADCnTimesUS"),
         .arguments = {{"txtReadADCnTimesUS", "COUNT"},
                       {"txtReadADCnTimesUSPin", "PIN"},
                       {"txtReadADCnTimesUSValue", "SPACING"}}},
        {.subcommand = "read-adc-series",
         .variant = "--ms",
         .button = N("cmdReadADCnTimesMS"),
         .arguments = {{"txtReadADCnTimesMS", "COUNT"},
                       {"txtReadADCnTimesMSPin", "PIN"},
                       {"txtReadADCnTimesMSValue", "SPACING"}}},
        {.subcommand = "clear-ram", .button = N("cmdClearRAM")},
        {.subcommand = "write-byte-to-ram",
         .button = N("cmdSetRAMByte"),
         .arguments = {{"txtSetRAMByte", "VALUE"}}},
        {.subcommand = "crc", .variant = "on", .button = N("cmdSetUseCRC")},
        {.subcommand = "crc", .variant = "off", .button = N("cmdClearUseCRC")},
        {.subcommand = "read-port", .button = N("cmdReadPort"), .result = N("txtReadPort")},
        {.subcommand = "write-port", .button = N("cmdWritePort"), .arguments = {{"txtWritePort", "VALUE"}}},
        {.subcommand = "read-pin",
         .button = N("cmdReadPin"),
         .arguments = {{"txtReadPin", "PIN"}},
         .result = N("txtReadPinValue")},
        {.subcommand = "write-pin",
         .button = N("cmdWritePin"),
         .arguments = {{"txtWritePin", "PIN"}, {"txtWritePinValue", "LEVEL"}}},
        {.subcommand = "dump", .action = Action::dump, .button = N("cmdReadRAMData")},
        {.subcommand = "demo", .button = N("cmdDemoWritePortB")},
        {.subcommand = "status", .action = Action::status},
        {.subcommand = "list", .action = Action::list},
    };
    return table;
}

namespace {

// The program's options, read by CLI11 (also its help). The status to end
// with when nothing is left to do: help was given, or a usage error.
std::optional<int> readOptions(const std::vector<std::string>& arguments, Options& options, std::ostream& out,
                               std::ostream& err) {
    CLI::App app{
        "velmora-cli: every command of the Velmora console from a shell, for scripts and test rigs.\n"
        "velmora-cli [OPTIONS] SUBCOMMAND [ARGUMENTS] [, SUBCOMMAND [ARGUMENTS]]...\n"
        "velmora-cli [OPTIONS] -",
        std::string(programName)};
    std::string board;
    app.add_option(
           "--board", board,
           "the board at PATH, one of the paths that \"list\" prints; without it the first board found")
        ->option_text("PATH");
    app.add_option("--wait", options.waitSeconds,
                   "wait up to SECONDS for the board to appear (default: do not wait)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0.0, 86400.0));
    app.add_flag("--json", options.json, "one JSON object a line for each step (JSON Lines)");
    app.add_flag("--keep-going", options.keepGoing, "run every step, also after one that failed");
    // Everything from the first word that is not an option on: the steps.
    app.prefix_command();
    app.footer("Subcommands:\n" + usageLines() + "\n" + std::string(footer));

    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(std::move(reversed));
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return done;
    } catch (const CLI::ParseError& e) {
        err << programName << ": " << e.what() << "\n"
            << programName << ": see " << programName << " --help\n";
        return usageError;
    }
    for (std::string& word : app.remaining()) options.commands.push_back(std::move(word));
    if (!board.empty()) options.board = board;
    return std::nullopt;
}

}  // namespace

Parsed parseOptions(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    // "velmora-cli [OPTIONS] SUBCOMMAND ... --help": that subcommand's help.
    const auto isHelp = [](const std::string& w) { return w == "--help" || w == "-h"; };
    const bool help = std::ranges::any_of(arguments, isHelp);
    StepParser* parser = help ? &stepParser() : nullptr;
    const auto first = std::ranges::find_if(arguments, [parser](const std::string& word) {
        return parser && parser->subcommands.contains(word);
    });
    if (first != arguments.end() && std::any_of(first, arguments.end(), isHelp)) {
        out << parser->subcommands.find(*first)->second->help(std::string(programName));
        return {.status = done};
    }

    Options options;
    if (!help && (arguments.empty() || !arguments.front().starts_with('-') || arguments.front() == "-")) {
        // No options: every word belongs to the steps, as the parser below
        // would leave them. Most calls from scripts are such.
        options.commands = arguments;
    } else if (const std::optional<int> status = readOptions(arguments, options, out, err)) {
        return {.status = *status};
    }
    if (!options.commands.empty() && options.commands.front() == "-") {
        options.fromInput = true;
        options.commands.erase(options.commands.begin());
    }
    return {.options = std::move(options)};
}

namespace {

// The step of a form, its arguments in the form's order, as it is shown:
// "read-adc-series 100 0 --us 50".
Step stepOf(const Form& form, std::vector<std::string> arguments, bool csv) {
    Step step{
        .form = &form, .arguments = std::move(arguments), .csv = csv, .text = std::string(form.subcommand)};
    if (form.subcommand == "crc") step.text += " " + std::string(*form.variant);
    for (std::size_t i = 0; i < step.arguments.size(); ++i) {
        if (form.arguments[i].name == "SPACING") step.text += " " + std::string(*form.variant);
        step.text += " " + step.arguments[i];
    }
    if (csv) step.text += " --csv";
    return step;
}

// A step of the plain shape: its subcommand, exactly its arguments (none that
// looks like an option), then the option of its variant with its argument,
// or --csv for the dump. Read straight from the table, since a long script
// is mostly such steps; parseStepFully reads any other.
std::optional<Step> plainStep(const std::vector<std::string>& words) {
    std::vector<std::string> given(words.begin() + 1, words.end());
    std::optional<std::string_view> variant;
    bool csv = false;
    if (given.size() >= 2 && (given[given.size() - 2] == "--us" || given[given.size() - 2] == "--ms")) {
        variant = given[given.size() - 2] == "--us" ? "--us" : "--ms";
        given.erase(given.end() - 2);
    } else if (!given.empty() && given.back() == "--csv") {
        csv = true;
        given.pop_back();
    }
    if (words.front() == "crc" && given.size() == 1 && (given[0] == "on" || given[0] == "off")) {
        variant = given[0] == "on" ? "on" : "off";
        given.clear();
    }
    for (const std::string& word : given)
        if (word.starts_with('-')) return std::nullopt;
    for (const Form& form : forms()) {
        if (form.subcommand != words.front() || form.variant != variant) continue;
        if (given.size() != form.arguments.size() || (csv && form.action != Action::dump))
            return std::nullopt;
        return stepOf(form, std::move(given), csv);
    }
    return std::nullopt;
}

}  // namespace

StepOrRefusal parseStep(const std::vector<std::string>& words) {
    if (auto step = plainStep(words)) return {.step = std::move(step)};
    return parseStepFully(words);
}

StepOrRefusal parseStepFully(const std::vector<std::string>& words) {
    StepParser& parser = stepParser();
    if (!parser.subcommands.contains(words.front()))
        return {.refusal = {"unknown subcommand " + shown(words.front()) + "; see velmora-cli --help"}};
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        parser.app.parse(std::move(reversed));
    } catch (const CLI::ParseError& e) {
        std::string step;
        for (const std::string& word : words) step += (step.empty() ? "" : " ") + word;
        return {.refusal = {shown(step) + ": " + e.what()}};
    }
    const CLI::App* sub = parser.app.get_subcommands().front();
    const std::string name = sub->get_name();

    std::optional<std::string> variant;
    if (name == "crc") variant = sub->get_option("STATE")->results().front();
    for (const char* option : {"--us", "--ms"})
        if (const CLI::Option* o = sub->get_option_no_throw(option); o != nullptr && o->count() > 0)
            variant = option;

    const Form* form = nullptr;
    for (const Form& f : forms())
        if (f.subcommand == name && f.variant == variant) form = &f;
    std::vector<std::string> arguments;
    for (const Argument& argument : form->arguments) {
        const CLI::Option* option = argument.name == "SPACING" ? sub->get_option(*variant)
                                                               : sub->get_option(std::string(argument.name));
        arguments.push_back(option->results().front());
    }
    const CLI::Option* csv = sub->get_option_no_throw("--csv");
    return {.step = stepOf(*form, std::move(arguments), csv != nullptr && csv->count() > 0)};
}

std::vector<std::string> scriptWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) break;
        if (line[start] == '#') break;
        const std::size_t end = std::min(line.find_first_of(" \t\r\n", start), line.size());
        words.emplace_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

std::string shown(std::string_view text) {
    constexpr std::size_t head = 40;
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size() && i < head; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    if (text.size() > head) quoted += "...";
    return quoted + "\"";
}

}  // namespace cli
