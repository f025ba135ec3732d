#include "velmora-sim/CommandLine.h"

#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "cli/Program.h"
#include "replay/Replay.h"
#include "velmora-sim/ReplayedBoard.h"

#include <optional>
#include <ostream>
#include <string_view>

namespace simcli {

namespace {

constexpr std::string_view replayOption = "--replay";
constexpr std::string_view replayEquals = "--replay=";

// What a replay is given: the log, and the arguments without the option.
struct ReplayArguments {
    std::optional<std::string> log;
    std::vector<std::string> rest;
    bool missing = false;  // "--replay" last, without its log
};

// "--replay LOG" among the options, or "--replay=LOG": no step of
// velmora-cli takes either word.
ReplayArguments replayArguments(const std::vector<std::string>& arguments) {
    ReplayArguments found{.log = std::nullopt, .rest = arguments};
    for (auto word = found.rest.begin(); word != found.rest.end(); ++word) {
        if (word->starts_with(replayEquals)) {
            found.log = word->substr(replayEquals.size());
            found.rest.erase(word);
            break;
        }
        if (*word == replayOption) {
            if (word + 1 == found.rest.end()) {
                found.missing = true;
                break;
            }
            found.log = *(word + 1);
            found.rest.erase(word, word + 2);
            break;
        }
    }
    return found;
}

}  // namespace

std::optional<std::string> replayInWindow(const std::vector<std::string>& arguments) {
    ReplayArguments found = replayArguments(arguments);
    if (!found.log || !found.rest.empty()) return std::nullopt;
    return found.log;
}

std::optional<std::vector<replay::Exchange>> readReplay(const std::string& log, std::ostream& err) {
    try {
        return replay::readFile(log);
    } catch (const replay::BadLog& e) {
        err << "velmora-sim: cannot replay " << e.what() << "\n";
        return std::nullopt;
    }
}

int run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err) {
    simbus::useClock(simbus::Clock::virtualClock);
    // Nobody reads the bus's log here; a long script would only grow it.
    simbus::setLogging(false);

    const ReplayArguments replayed = replayArguments(arguments);
    if (replayed.missing) {
        err << "velmora-sim: --replay needs the session log to play back\n";
        return 2;
    }
    if (!replayed.log) {
        VirtualBoard board(boardAnswerTime);
        const simbus::InterfaceId plugged = simbus::plug(simbus::boardInterface(board));
        const int status = cli::runProgram(replayed.rest, in, out, err);
        simbus::unplug(plugged);
        return status;
    }
    std::optional<std::vector<replay::Exchange>> recording = readReplay(*replayed.log, err);
    if (!recording) return 2;
    const ReplayedBoard board(std::move(*recording));
    const int status = cli::runProgram(replayed.rest, in, out, err);
    err << board.player().summary();
    return status;
}

}  // namespace simcli
