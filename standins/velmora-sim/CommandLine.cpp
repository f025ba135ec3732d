#include "velmora-sim/CommandLine.h"

#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "cli/CommandLine.h"
#include "cli/Program.h"
#include "replay/Replay.h"
#include "velmora-sim/ReplayedBoard.h"

#include <charconv>
#include <memory>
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
        // The path as velmora-cli's messages show an argument: a control
        // character in it reaches no terminal.
        err << "velmora-sim: cannot replay " << cli::shown(e.file()) << e.afterFile() << "\n";
        return std::nullopt;
    }
}

std::optional<Boards> takeBoards(std::vector<std::string>& arguments, std::ostream& err) {
    constexpr std::string_view option = "--boards";
    if (arguments.empty() || !arguments.front().starts_with(option)) return Boards{};
    std::string_view value;
    std::size_t taken = 1;
    if (arguments.front() == option) {
        if (arguments.size() < 2) {
            err << "velmora-sim: --boards needs the number of boards, 1 to " << mostBoards << "\n";
            return std::nullopt;
        }
        value = arguments[1];
        taken = 2;
    } else if (arguments.front().starts_with("--boards=")) {
        value = std::string_view(arguments.front()).substr(option.size() + 1);
    } else {
        return Boards{};  // another option that begins alike: velmora-cli's to refuse
    }
    int count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (error != std::errc() || end != value.data() + value.size() || count < 1 || count > mostBoards) {
        err << "velmora-sim: --boards takes a number of boards from 1 to " << mostBoards << ", not "
            << cli::shown(value) << "\n";
        return std::nullopt;
    }
    arguments.erase(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(taken));
    return Boards{.count = count, .rig = true};
}

int run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err,
        Boards boards) {
    simbus::useClock(simbus::Clock::virtualClock);
    // Nobody reads the bus's log here; a long script would only grow it.
    simbus::setLogging(false);

    const ReplayArguments replayed = replayArguments(arguments);
    if (replayed.missing) {
        err << "velmora-sim: --replay needs the session log to play back\n";
        return 2;
    }
    if (!replayed.log) {
        std::vector<std::unique_ptr<VirtualBoard>> rig;
        std::vector<simbus::InterfaceId> plugged;
        for (int k = 1; k <= boards.count; ++k) {
            VirtualBoard& board = *rig.emplace_back(std::make_unique<VirtualBoard>(boardAnswerTime));
            plugged.push_back(simbus::plug(boards.rig ? simbus::rigBoardInterface(board, k)
                                                      : simbus::boardInterface(board)));
        }
        const int status = cli::runProgram(replayed.rest, in, out, err);
        for (const simbus::InterfaceId id : plugged)
            if (simbus::isPlugged(id)) simbus::unplug(id);
        return status;
    }
    if (boards.rig) {
        err << "velmora-sim: --replay plays one board back; it takes no --boards\n";
        return 2;
    }
    std::optional<std::vector<replay::Exchange>> recording = readReplay(*replayed.log, err);
    if (!recording) return 2;
    const ReplayedBoard board(std::move(*recording));
    const int status = cli::runProgram(replayed.rest, in, out, err);
    err << board.player().summary();
    return status;
}

}  // namespace simcli
