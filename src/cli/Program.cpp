#include "cli/Program.h"

#include "cli/CommandLine.h"
#include "cli/Session.h"

#include <algorithm>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace cli {

namespace {

// The words of one step, and the script's line that holds them (0 on the
// command line).
struct Words {
    std::vector<std::string> words;
    int line = 0;
};

// The words of each step: the command line's apart by a lone ",", or the
// script's lines.
std::vector<Words> stepWords(bool fromInput, std::vector<std::string> commands, std::istream& in) {
    std::vector<Words> steps;
    if (fromInput) {
        int number = 0;
        for (std::string text; std::getline(in, text);) {
            ++number;
            if (auto words = scriptWords(text); !words.empty()) steps.push_back({std::move(words), number});
        }
        return steps;
    }
    steps.reserve(static_cast<std::size_t>(std::ranges::count(commands, ",")) + 1);
    steps.emplace_back();
    for (std::string& word : commands) {
        if (word == ",") {
            steps.emplace_back();
        } else {
            steps.back().words.push_back(std::move(word));
        }
    }
    return steps;
}

// One step as it was read: the step, or its words as typed and why it
// cannot be run.
struct ReadStep {
    std::optional<Step> step{};
    std::string text{};
    Refusal refusal{};
};

// The words of a step as one text, apart by blanks.
std::string wordsText(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text.append(text.empty() ? "" : " ").append(word);
    return text;
}

// Why a dump's CSV cannot have standard output to itself; nothing when it
// can: standard output holds one CSV and nothing else.
std::optional<std::string> csvRefusal(const Options& options, bool csvBefore) {
    if (options.json) return "--csv and --json would both write standard output; give one of them";
    if (csvBefore) return "a second CSV: standard output holds the one of the first \"dump --csv\"";
    return std::nullopt;
}

}  // namespace

int runProgram(std::vector<std::string> arguments, std::istream& in, std::ostream& out, std::ostream& err) {
    Parsed parsed = parseOptions(std::move(arguments), out, err);
    if (!parsed.options) return parsed.status;
    Options& options = *parsed.options;
    if (options.fromInput && !options.commands.empty()) {
        err << "velmora-cli: \"-\" reads the steps from standard input and takes no others\n";
        return usageError;
    }
    if (!options.fromInput && options.commands.empty()) {
        err << "velmora-cli: no subcommand; see velmora-cli --help\n";
        return usageError;
    }

    Session session(options, out, err);
    // Every step is read and checked before the first one runs.
    const std::vector<Words> allWords = stepWords(options.fromInput, std::move(options.commands), in);
    std::vector<ReadStep> steps;
    steps.reserve(allWords.size());
    int status = done;
    bool csvOnOutput = false;
    for (const auto& [words, line] : allWords) {
        StepOrRefusal read =
            words.empty() ? StepOrRefusal{.refusal = {"an empty step between two \",\""}} : parseStep(words);
        if (read.step) {
            read.step->line = line;
            std::optional<std::string> why = session.refusal(*read.step);
            if (!why && read.step->csv) why = csvRefusal(options, csvOnOutput);
            if (why) {
                read = {.refusal = {shownStep(read.step->text) + ": " + *why}};
            } else if (read.step->csv) {
                csvOnOutput = true;
            }
        }
        if (!read.step) {
            err << "velmora-cli: " << (line > 0 ? "line " + std::to_string(line) + ": " : "")
                << read.refusal.message << "\n";
            if (status == done) status = usageError;
            steps.push_back({.text = wordsText(words), .refusal = std::move(read.refusal)});
        } else {
            steps.push_back({.step = std::move(read.step)});
        }
    }
    if (status != done && !options.keepGoing) {
        err << "velmora-cli: nothing was sent\n";
        return status;
    }
    // A log that cannot be written stops the run before anything is sent.
    if (options.log) {
        if (const std::optional<std::string> why = session.openLog(*options.log)) {
            err << "velmora-cli: " << *why << "\n"
                << "velmora-cli: nothing was sent\n";
            return usageError;
        }
    }
    if (csvOnOutput) session.keepLinesOffOutput();

    // With --keep-going a step that cannot be read counts where it stands.
    status = done;
    for (const auto& [step, text, refusal] : steps) {
        const int result = step ? session.run(*step) : session.refused(text, refusal.message);
        if (result == done) continue;
        if (status == done) status = result;
        if (!options.keepGoing) break;
    }
    return status;
}

}  // namespace cli
