#include "cli/CommandLine.h"

#include "conversions/conversions.h"
#include "frmMain/commands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>

namespace cli {

namespace {

constexpr std::string_view programName = "velmora-cli";

// A form's variant is an option ("--us"), given last with its argument.
bool byOption(const Form& form) { return form.variant && form.variant->starts_with("--"); }
// ... or a word ("on"), given right after the subcommand, in place of arguments.
bool byWord(const Form& form) { return form.variant && !byOption(form); }

// The forms of one subcommand, in the table's order.
std::vector<const Form*> formsOf(std::string_view subcommand) {
    std::vector<const Form*> found;
    for (const Form& form : forms())
        if (form.subcommand == subcommand) found.push_back(&form);
    return found;
}

constexpr std::string_view footer =
    R"(Several steps in one call run in order over one search, apart by a lone ",":
  velmora-cli crc on , read-adc-series 100 0 --us 50 , dump --csv
"velmora-cli -" reads one step a line from standard input ("#" comments and
blank lines skipped; messages name the line). Every step is checked before
the first one runs; a run stops at the first step that fails unless
--keep-going.

With a "dump --csv" in the run, standard output holds that CSV alone: the
other steps' lines go to standard error. One CSV a run, and not with --json.

A soak (--repeat, --for) runs the steps pass after pass; a failed step ends
its pass (every step runs with --keep-going), --stop-on-fault ends the soak.
Its summary comes last: exchanges, failures by kind, answer time p50, p99
and maximum (with --json one line, {"soak":...}). --fault-log FILE keeps the
K exchanges (--fault-context K, default 20) before and after each that
failed: no answer, CRC BAD, not found, refused. Ctrl+C or SIGTERM stops a
soak after the step under way, with its summary; a second ends it at once.

Every argument is a whole number in the range its field takes; an argument
the window would change or refuse is refused, and nothing is sent.
Arguments are data: none of them reaches a shell or a format string, and
--board only picks among the interfaces that the search lists: a port or
serial number that two boards share is a usage error, and one that no board
has is "board not found", with the boards there are.

Results go to standard output, messages to standard error.
Exit status (of the first step that failed):
  0  every command was answered (with " CRC OK" where the CRC is in use)
  2  usage error: unknown subcommand, missing or extra argument, an
     argument out of its range or not a number, or an option's value that
     cannot be; nothing was sent, unless --keep-going ran the other steps
  3  board not found (after --wait)
  4  no answer from the board
  5  " CRC BAD": an answer's CRC was wrong
  130, 143  a soak stopped by SIGINT (Ctrl+C) or SIGTERM with no step failed
"velmora-cli SUBCOMMAND --help" describes one subcommand.)";

// The step parser: every subcommand with its arguments, built once.
struct StepParser {
    CLI::App app{"", std::string(programName)};
    std::map<std::string, CLI::App*, std::less<>> subcommands;

    StepParser() {
        app.require_subcommand(1, 1);
        for (const Form& form : forms()) {
            if (subcommands.contains(form.subcommand)) continue;
            CLI::App* sub = app.add_subcommand(std::string(form.subcommand), std::string(form.summary));
            subcommands.emplace(std::string(form.subcommand), sub);
            std::vector<std::string> words;
            CLI::Option* previous = nullptr;
            for (const Form* variant : formsOf(form.subcommand)) {
                if (byWord(*variant)) words.emplace_back(*variant->variant);
                if (!byOption(*variant)) continue;
                // The option that picks a variant, with its argument.
                CLI::Option* option = sub->add_option(std::string(*variant->variant))
                                          ->description(std::string(variant->summary))
                                          ->option_text(std::string(variant->arguments.back().name));
                if (previous) option->excludes(previous);
                previous = option;
            }
            if (!words.empty()) {
                std::string described;
                for (const std::string& word : words) described += (described.empty() ? "" : " or ") + word;
                sub->add_option("STATE")->description(described)->required()->check(CLI::IsMember(words));
                continue;
            }
            // The arguments that are given in place, not after an option.
            for (const Argument& argument : form.arguments)
                sub->add_option(std::string(argument.name))->required();
            if (form.action == Action::dump)
                sub->add_flag("--csv")->description("address,value lines, with a header");
        }
    }
};

StepParser& stepParser() {
    static StepParser parser;
    return parser;
}

std::string usageLines() {
    std::string lines;
    for (const Usage& usage : usages())
        lines += "  " + usage.words + "\n      " + std::string(usage.summary) + "\n";
    return lines;
}

// The form of a board command: its subcommand, its button, its fields in the
// order they are given (an option's argument last).
Form formOf(const commands::Command& command) {
    Form form{.subcommand = command.subcommand,
              .button = command.button,
              .result = command.result ? std::optional(command.result->field) : std::nullopt,
              .summary = command.summary};
    if (!command.variant.empty()) form.variant = command.variant;
    for (const bool afterOption : {false, true})
        for (const std::optional<commands::Argument>& argument : command.arguments)
            if (argument && argument->afterOption == afterOption)
                form.arguments.push_back({argument->field, argument->name});
    return form;
}

}  // namespace

const std::vector<Form>& forms() {
    using N = window::ControlName;
    static const std::vector<Form> table = [] {
        std::vector<Form> all{
            {.subcommand = "send",
             .button = N("cmdOnce"),
             .arguments = {{"txtByte(0)", "B0"},
                           {"txtByte(1)", "B1"},
                           {"txtByte(2)", "B2"},
                           {"txtByte(3)", "B3"},
                           {"txtByte(4)", "B4"},
                           {"txtByte(5)", "B5"},
                           {"txtByte(6)", "B6"},
                           {"txtByte(7)", "B7"}},
             .summary = "Read/Write: sends the eight bytes B0 to B7 as they are"},
        };
        std::vector<const commands::Command*> rows;
        for (const commands::Command& command : commands::table()) rows.push_back(&command);
        std::ranges::sort(rows, {}, [](const commands::Command* c) { return c->button.index; });
        for (const commands::Command* command : rows) all.push_back(formOf(*command));
        all.insert(all.end(),
                   {
                       {.subcommand = "dump",
                        .action = Action::dump,
                        .button = N("cmdReadRAMData"),
                        .summary = "Read RAM Data: all 512 RAM bytes, as the window's dump text or (--csv) "
                                   "address,value lines"},
                       {.subcommand = "demo",
                        .button = N("cmdDemoWritePortB"),
                        .summary = "Demo Write Port B: the pattern of 30 values on port B, 100 ms apart"},
                       {.subcommand = "status",
                        .action = Action::status,
                        .summary = "Connected and the board's path, or Disconnected"},
                       {.subcommand = "list",
                        .action = Action::list,
                        .summary = "every interface with the board's IDs: its path, port, serial number, "
                                   "version, whether it can be opened"},
                   });
        return all;
    }();
    return table;
}

std::vector<Usage> usages() {
    std::vector<Usage> all;
    for (const Form& form : forms()) {
        const std::vector<const Form*> variants = formsOf(form.subcommand);
        if (variants.front() != &form) continue;
        std::string words(form.subcommand), wordVariants, options, optionArgument;
        for (const Form* variant : variants) {
            if (byWord(*variant))
                wordVariants += (wordVariants.empty() ? " " : "|") + std::string(*variant->variant);
            if (byOption(*variant)) {
                options += (options.empty() ? " [" : "|") + std::string(*variant->variant);
                optionArgument = std::string(variant->arguments.back().name);
            }
            if (variant->variant) continue;
            for (const Argument& argument : variant->arguments) words += " " + std::string(argument.name);
        }
        words += wordVariants;
        if (!options.empty()) words += options + " " + optionArgument + "]";
        if (form.action == Action::dump) words += " [--csv]";
        const bool boardCommand =
            form.button && commands::runsACommand(window::controlTable[form.button->index]);
        all.push_back({.words = words, .summary = form.summary, .boardCommand = boardCommand});
    }
    return all;
}

namespace {

// The program's help gives its own synopsis as the usage, in place of the
// parser's one line.
class ProgramHelp : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: velmora-cli [OPTIONS] SUBCOMMAND [ARGUMENTS] [, SUBCOMMAND [ARGUMENTS]]...\n"
               "       velmora-cli [OPTIONS] -\n";
    }
};

// --wait's check: a finite number of seconds up to a day. NaN passes every
// comparison's negation, so the test is that the value lies in the range.
std::string secondsToWait(std::string& text) {
    constexpr int longest = 86400;
    double seconds = 0;
    if (CLI::detail::lexical_cast(text, seconds) && std::isfinite(seconds) && seconds >= 0 &&
        seconds <= longest)
        return {};
    return shown(text) + " is not a number of seconds from 0 to " + conversions::plainDecimal(longest);
}

// --repeat's check: a whole number of passes, at least one.
std::string passes(std::string& text) {
    const std::optional<double> value = conversions::wholeNumber(text);
    const bool digits =
        !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    if (digits && value && *value >= 1 && *value <= static_cast<double>(mostPasses)) return {};
    return shown(text) + " is not a whole number of passes from 1 to " +
           conversions::plainDecimal(static_cast<std::int64_t>(mostPasses));
}

// --for's check.
std::string duration(std::string& text) {
    if (durationOf(text)) return {};
    return shown(text) + " is not a duration such as 90s, 10m, 8h or 1h30m, of at most " +
           conversions::plainDecimal(longestSoak.count() / 24) + "d";
}

// --fault-context's check.
std::string exchangesAround(std::string& text) {
    const std::optional<double> value = conversions::wholeNumber(text);
    const bool digits =
        !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    if (digits && value && *value <= static_cast<double>(mostFaultContext)) return {};
    return shown(text) + " is not a whole number of exchanges from 0 to " +
           conversions::plainDecimal(static_cast<std::int64_t>(mostFaultContext));
}

// The program's options, read by CLI11 (also its help). The status to end
// with when nothing is left to do: help was given, or a usage error.
std::optional<int> readOptions(const std::vector<std::string>& arguments, Options& options, std::ostream& out,
                               std::ostream& err) {
    CLI::App app{"velmora-cli: every command of the Velmora console from a shell, for scripts and test rigs.",
                 std::string(programName)};
    app.formatter(std::make_shared<ProgramHelp>());
    std::string board;
    CLI::Option* boardOption =
        app.add_option(
               "--board", board,
               "the board at the node PATH, at the port port:PATH or with the serial number serial:TEXT, as "
               "\"list\" prints them; followed across a replug within the call; without it the first board "
               "found")
            ->option_text("BOARD");
    app.add_option("--wait", options.waitSeconds,
                   "wait up to SECONDS for the board to appear (default: do not wait)")
        ->option_text("SECONDS")
        ->check(CLI::Validator(secondsToWait, "SECONDS"));
    std::string log;
    CLI::Option* logOption =
        app.add_option("--log", log,
                       "append every exchange to FILE as it ends, one JSON object a line (the session log)")
            ->option_text("FILE");
    app.add_flag("--json", options.json, "one JSON object a line for each step (JSON Lines)");
    app.add_flag("--hex", options.hex,
                 "the bytes of the read-data line, the result and the dump in hexadecimal, two digits each");
    app.add_flag("--keep-going", options.keepGoing, "run every step, also after one that failed");
    std::string repeat;
    CLI::Option* repeatOption =
        app.add_option("--repeat", repeat, "a soak: run the steps N times over, then a summary")
            ->option_text("N")
            ->check(CLI::Validator(passes, "N"));
    std::string during;
    CLI::Option* forOption =
        app.add_option("--for", during,
                       "a soak: run the steps over and over until DURATION (90s, 10m, 8h, 1h30m) has passed, "
                       "then a summary")
            ->option_text("DURATION")
            ->check(CLI::Validator(duration, "DURATION"));
    app.add_flag("--stop-on-fault", options.stopOnFault,
                 "end the run after the first step that fails, also with --keep-going");
    std::string faultLog;
    CLI::Option* faultLogOption =
        app.add_option("--fault-log", faultLog,
                       "append the exchanges around each one that failed to FILE, as --log writes them")
            ->option_text("FILE");
    std::string context;
    CLI::Option* contextOption =
        app.add_option("--fault-context", context,
                       "the exchanges --fault-log keeps before and after each that failed (default " +
                           std::to_string(standardFaultContext) + ")")
            ->option_text("K")
            ->check(CLI::Validator(exchangesAround, "K"));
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
        err << programName << ": " << parserMessage(e.what(), arguments) << "\n"
            << programName << ": see " << programName << " --help\n";
        return usageError;
    }
    // "--board=" is an empty path too, which the parser would take as
    // "--board" followed by its value.
    if ((boardOption->count() > 0 && board.empty()) ||
        std::ranges::find(arguments, "--board=") != arguments.end()) {
        err << programName << ": --board needs a path, one of those that \"list\" prints\n";
        return usageError;
    }
    if (options.hex && options.json) {
        err << programName << ": --hex writes the text lines in hexadecimal, and --json's bytes are numbers; "
            << "give one of them\n";
        return usageError;
    }
    for (const std::string_view prefix : {"port:", "serial:"}) {
        if (board != prefix) continue;
        err << programName << ": --board " << prefix << " needs "
            << (prefix == "port:" ? "a port" : "a serial number") << ", one of those that \"list\" prints\n";
        return usageError;
    }
    for (std::string& word : app.remaining()) options.commands.push_back(std::move(word));
    if (boardOption->count() > 0) options.board = board;
    if (logOption->count() > 0) {
        if (log.empty()) {
            err << programName << ": --log needs the path of a file\n";
            return usageError;
        }
        options.log = log;
    }
    if (faultLogOption->count() > 0) {
        if (faultLog.empty()) {
            err << programName << ": --fault-log needs the path of a file\n";
            return usageError;
        }
        options.faultLog = faultLog;
    }
    if (contextOption->count() > 0 && faultLogOption->count() == 0) {
        err << programName << ": --fault-context is the context of --fault-log FILE, which is not given\n";
        return usageError;
    }
    // The checks above let only these through.
    if (repeatOption->count() > 0) options.repeat = static_cast<std::uint64_t>(std::stoull(repeat));
    if (forOption->count() > 0) options.during = durationOf(during);
    if (contextOption->count() > 0) options.faultContext = static_cast<std::size_t>(std::stoull(context));
    return std::nullopt;
}

}  // namespace

Parsed parseOptions(std::vector<std::string> arguments, std::ostream& out, std::ostream& err) {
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
        options.commands = std::move(arguments);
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
    std::string& text = step.text;
    if (byWord(form)) text.append(" ").append(*form.variant);
    for (std::size_t i = 0; i < step.arguments.size(); ++i) {
        if (byOption(form) && i + 1 == step.arguments.size()) text.append(" ").append(*form.variant);
        text.append(" ").append(step.arguments[i]);
    }
    if (csv) text.append(" --csv");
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
    const std::vector<const Form*> variants = formsOf(words.front());
    const auto picks = [&](const std::string& word, bool option) {
        return std::ranges::find_if(
            variants, [&](const Form* form) { return form->variant == word && byOption(*form) == option; });
    };
    if (const auto form = given.size() >= 2 ? picks(given[given.size() - 2], true) : variants.end();
        form != variants.end()) {
        variant = (*form)->variant;
        given.erase(given.end() - 2);
    } else if (!given.empty() && given.back() == "--csv") {
        csv = true;
        given.pop_back();
    }
    if (const auto form = given.size() == 1 ? picks(given[0], false) : variants.end();
        form != variants.end()) {
        variant = (*form)->variant;
        given.clear();
    }
    for (const std::string& word : given)
        if (word.starts_with('-')) return std::nullopt;
    for (const Form* form : variants) {
        if (form->variant != variant) continue;
        if (given.size() != form->arguments.size() || (csv && form->action != Action::dump))
            return std::nullopt;
        return stepOf(*form, std::move(given), csv);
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
        return {.refusal = {shown(step) + ": " + parserMessage(e.what(), words)}};
    }
    const CLI::App* sub = parser.app.get_subcommands().front();
    const std::string name = sub->get_name();

    std::optional<std::string> variant;
    if (const CLI::Option* state = sub->get_option_no_throw("STATE")) variant = state->results().front();
    const std::vector<const Form*> variants = formsOf(name);
    for (const Form* f : variants)
        if (byOption(*f) && sub->get_option(std::string(*f->variant))->count() > 0) variant = *f->variant;

    const Form* form = nullptr;
    for (const Form* f : variants)
        if (f->variant == variant) form = f;
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < form->arguments.size(); ++i) {
        const CLI::Option* option = byOption(*form) && i + 1 == form->arguments.size()
                                        ? sub->get_option(std::string(*variant))
                                        : sub->get_option(std::string(form->arguments[i].name));
        arguments.push_back(option->results().front());
    }
    const CLI::Option* csv = sub->get_option_no_throw("--csv");
    return {.step = stepOf(*form, std::move(arguments), csv != nullptr && csv->count() > 0)};
}

std::optional<std::chrono::microseconds> durationOf(std::string_view text) {
    struct Unit {
        char letter;
        std::chrono::seconds length;
    };
    static constexpr std::array<Unit, 4> units{{{'d', std::chrono::days(1)},
                                                {'h', std::chrono::hours(1)},
                                                {'m', std::chrono::minutes(1)},
                                                {'s', std::chrono::seconds(1)}}};
    std::chrono::seconds total{0};
    std::size_t nextUnit = 0;  // units come largest first, each once
    std::size_t at = 0;
    while (at < text.size()) {
        std::uint64_t number = 0;
        const std::size_t start = at;
        // Any more digits than this is longer than the longest soak anyway.
        constexpr std::size_t mostDigits = 9;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            if (at - start == mostDigits) return std::nullopt;
            number = number * 10 + static_cast<std::uint64_t>(text[at] - '0');
        }
        if (at == start || at == text.size()) return std::nullopt;
        const auto unit = std::find_if(units.begin() + static_cast<std::ptrdiff_t>(nextUnit), units.end(),
                                       [&](const Unit& u) { return u.letter == text[at]; });
        if (unit == units.end()) return std::nullopt;
        nextUnit = static_cast<std::size_t>(unit - units.begin()) + 1;
        total += unit->length * static_cast<std::int64_t>(number);
        if (total > longestSoak) return std::nullopt;
        ++at;
    }
    if (total <= std::chrono::seconds(0)) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::microseconds>(total);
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

namespace {

// The length of the UTF-8 character that starts `text`, when it is a whole,
// well-formed one that a terminal prints as it is (no C1 control character);
// 0 otherwise.
std::size_t printableCharacter(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    std::size_t length = 0;
    unsigned codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3Fu);
    }
    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    const bool c1 = codePoint >= 0x80 && codePoint <= 0x9F;
    if (overlong || surrogate || c1 || codePoint > 0x10FFFF) return 0;
    return length;
}

void appendEscaped(std::string& out, unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
}

// `text` with every byte that is not part of a printable character as \xNN,
// and also `"` and `\` when `quotes`; cut after `head` bytes of it.
std::string escapedText(std::string_view text, std::size_t head, bool quotes) {
    // Most texts are printable ASCII within the head, and come out as they are.
    const auto plain = [quotes](char c) {
        return c >= 0x20 && c < 0x7F && !(quotes && (c == '"' || c == '\\'));
    };
    if (text.size() <= head && std::ranges::all_of(text, plain)) return std::string(text);
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = printableCharacter(text.substr(at));
        if (at + std::max<std::size_t>(length, 1) > head) break;
        if (length == 0 || (quotes && (text[at] == '"' || text[at] == '\\'))) {
            appendEscaped(out, static_cast<unsigned char>(text[at]));
            ++at;
        } else {
            out += text.substr(at, length);
            at += length;
        }
    }
    if (at < text.size()) out += "...";
    return out;
}

// How much of an argument a message quotes.
constexpr std::size_t quotedHead = 40;

}  // namespace

std::string shown(std::string_view text) { return "\"" + escapedText(text, quotedHead, true) + "\""; }

std::string shownStep(std::string_view text) {
    constexpr std::size_t stepHead = 80;
    return escapedText(text, stepHead, true);
}

std::string shownDeviceText(std::string_view text) {
    constexpr std::size_t deviceHead = 128;
    return escapedText(text, deviceHead, true);
}

std::string parserMessage(std::string_view message, const std::vector<std::string>& words) {
    // The words that would not come out as they are, longest first, so that
    // a word inside another is not found in it.
    std::vector<std::string_view> unsafe;
    for (const std::string& word : words)
        if (!word.empty() && escapedText(word, quotedHead, false) != word) unsafe.emplace_back(word);
    std::ranges::sort(unsafe, std::greater{}, &std::string_view::size);
    std::string out;
    std::size_t at = 0;
    while (at < message.size()) {
        const auto word = std::ranges::find_if(
            unsafe, [&](std::string_view w) { return message.substr(at).starts_with(w); });
        if (word != unsafe.end()) {
            out += shown(*word);
            at += word->size();
        } else if (const std::size_t length = printableCharacter(message.substr(at)); length > 0) {
            out += message.substr(at, length);
            at += length;
        } else {
            appendEscaped(out, static_cast<unsigned char>(message[at]));
            ++at;
        }
    }
    // What is left of input the words did not hold (a part of a word).
    constexpr std::size_t messageHead = 400;
    return escapedText(out, messageHead, false);
}

}  // namespace cli
