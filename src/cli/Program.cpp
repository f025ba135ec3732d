#include "cli/Program.h"

#include "cli/CommandLine.h"
#include "cli/Session.h"
#include "cli/Soak.h"
#include "cli/StopRequest.h"
#include "frmMain/exchangeClock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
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
    if (options.soak()) return "a soak would write the CSV again each pass; dump without --csv in a soak";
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

    // The soak's figures, which the session's exchanges count into: made
    // before it, so that they outlive it.
    std::optional<Soak> soak;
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
    // A soak would refuse the same step again in every pass: it runs only
    // steps that can all be read, with --keep-going too.
    if (status != done && (!options.keepGoing || options.soak())) {
        err << "velmora-cli: nothing was sent\n";
        return status;
    }
    // A log that cannot be written stops the run before anything is sent.
    std::optional<std::string> why;
    if (options.log) why = session.openLog(*options.log);
    // The log and the fault log in one file would hold the exchanges around
    // a fault twice, out of their order.
    if (std::error_code error; !why && options.log && options.faultLog &&
                               std::filesystem::equivalent(std::filesystem::u8path(*options.log),
                                                           std::filesystem::u8path(*options.faultLog), error))
        why = "--fault-log " + shown(*options.faultLog) + " is the file of --log; give it a file of its own";
    if (!why && options.faultLog) why = session.openFaultLog(*options.faultLog, options.faultContext);
    if (why) {
        err << "velmora-cli: " << *why << "\n"
            << "velmora-cli: nothing was sent\n";
        return usageError;
    }
    if (csvOnOutput) session.keepLinesOffOutput();

    if (options.soak()) session.countInto(soak.emplace());
    // A soak stopped by the user (Ctrl+C, SIGTERM) ends between two steps,
    // with its summary; any other run ends as a program does.
    std::optional<StopRequests> stops;
    if (soak) stops.emplace();
    // A soak's time is on the platform's clock, as the answers' are.
    const ExchangeClock clock;
    const ExchangeClock::Count started = clock.now();
    // With --keep-going a step that cannot be read counts where it stands.
    status = done;
    bool stopped = false;
    for (std::uint64_t passes = 1; !stopped; ++passes) {
        const ExchangeClock::Count passStarted = clock.now();
        bool cut = false;  // the pass ended before its last step by the user's stop
        for (const auto& [step, text, refusal] : steps) {
            cut = stops && stops->asked();
            if (cut) break;
            const int result = step ? session.run(*step) : session.refused(text, refusal.message);
            if (soak) soak->stepEnded(result);
            if (result == done) continue;
            if (status == done) status = result;
            stopped = options.stopOnFault;
            if (stopped || !options.keepGoing) break;
        }
        if (soak && !cut) soak->passEnded();
        if (stops && stops->asked()) break;
        if (!soak || (options.repeat && passes >= *options.repeat)) break;
        if (options.during) {
            const ExchangeClock::Count now = clock.now();
            if (clock.between(started, now) >= *options.during) break;
            // A pass that took no time on the clock (the status of a board
            // on a virtual clock) lets a millisecond pass, so that the time
            // comes.
            if (now == passStarted) session.idle();
        }
    }
    if (soak) {
        // A failure is the soak's verdict, stopped or not; a stop with none
        // says the run did not come to its end.
        if (stops->asked() && status == done) status = stops->status();
        const Soak::Ending ending{.took = clock.between(started, clock.now()),
                                  .status = status,
                                  .stopped = stopped,
                                  .interrupted = stops->asked() ? std::optional(stops->name()) : std::nullopt,
                                  .faultLog = options.faultLog,
                                  .faults = session.faultLog().faults(),
                                  .faultLines = session.faultLog().written()};
        out << (options.json ? soak->json(ending) + "\n" : soak->text(ending));
        out.flush();
    }
    return status;
}

}  // namespace cli
