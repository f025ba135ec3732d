#include "velmora-sim/CommandLine.h"

#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "cli/Program.h"
#include "replay/Replay.h"

#include <algorithm>
#include <array>
#include <optional>
#include <ostream>
#include <utility>

namespace simcli {

namespace {

// The board's interface on the bus, answered by the recording in place of
// the firmware.
simbus::InterfaceSettings replayInterface(replay::Player& player) {
    simbus::InterfaceSettings config = simbus::boardIdentity();
    config.responder = [&player](std::span<const std::uint8_t> data) -> std::optional<simbus::Answer> {
        std::array<std::uint8_t, 8> request{};
        std::copy_n(data.begin(), std::min(data.size(), request.size()), request.begin());
        const replay::Player::Reply reply = player.request(request);
        if (reply.outcome != replay::Player::Outcome::answered) return std::nullopt;
        return simbus::Answer{std::vector<std::uint8_t>(reply.bytes.begin(), reply.bytes.end()), reply.after};
    };
    return config;
}

int runOn(simbus::InterfaceSettings board, const std::vector<std::string>& arguments, std::istream& in,
          std::ostream& out, std::ostream& err) {
    const simbus::InterfaceId plugged = simbus::plug(std::move(board));
    const int status = cli::runProgram(arguments, in, out, err);
    simbus::unplug(plugged);
    return status;
}

}  // namespace

int run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err) {
    simbus::useClock(simbus::Clock::virtualClock);
    // Nobody reads the bus's log here; a long script would only grow it.
    simbus::setLogging(false);

    // "--replay LOG" among the options, or "--replay=LOG": no step of
    // velmora-cli takes either word.
    std::optional<std::string> replayed;
    std::vector<std::string> rest = arguments;
    for (auto word = rest.begin(); word != rest.end(); ++word) {
        if (word->starts_with("--replay=")) {
            replayed = word->substr(std::string_view("--replay=").size());
            rest.erase(word);
            break;
        }
        if (*word == "--replay") {
            if (word + 1 == rest.end()) {
                err << "velmora-sim: --replay needs the session log to play back\n";
                return 2;
            }
            replayed = *(word + 1);
            rest.erase(word, word + 2);
            break;
        }
    }
    if (!replayed) {
        VirtualBoard board(boardAnswerTime);
        return runOn(simbus::boardInterface(board), rest, in, out, err);
    }

    std::optional<replay::Player> player;
    try {
        player.emplace(replay::readFile(*replayed));
    } catch (const replay::BadLog& e) {
        err << "velmora-sim: cannot replay " << e.what() << "\n";
        return 2;
    }
    const int status = runOn(replayInterface(*player), rest, in, out, err);
    err << player->summary();
    return status;
}

}  // namespace simcli
