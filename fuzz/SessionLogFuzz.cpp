// A session log of any bytes read for replay: it is read, or refused with a
// message that names a line of it, and never crashes. What is read plays
// back: every exchange's own request gets its answer, and the summary's
// every line is the replay's.
#include "FuzzCheck.h"
#include "replay/Replay.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto lines = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) + 1;
    std::istringstream in(input);
    std::vector<replay::Exchange> exchanges;
    try {
        exchanges = replay::read(in);
    } catch (const replay::BadLog& e) {
        const std::string_view message = e.what();
        fuzz::check(message.starts_with("line "), "a refusal names its line", input);
        const std::size_t line = std::stoul(std::string(message.substr(5)));
        fuzz::check(line >= 1 && line <= lines, "the line named is one of the log's", input);
        return 0;
    }
    std::size_t before = 0;
    for (const replay::Exchange& exchange : exchanges) {
        fuzz::check(exchange.line > before && exchange.line <= lines, "exchanges keep the log's order",
                    input);
        before = exchange.line;
    }
    replay::Player player(exchanges);
    for (const replay::Exchange& exchange : exchanges) {
        const replay::Player::Reply reply = player.request(exchange.sent);
        fuzz::check(reply.outcome != replay::Player::Outcome::notRecorded, "a recorded request is answered",
                    input);
    }
    fuzz::check(player.followed(), "the log's own requests in its order follow it", input);
    std::istringstream summary(player.summary());
    for (std::string line; std::getline(summary, line);)
        fuzz::check(line.starts_with("replay: "), "the summary's lines are the replay's", input);
    return 0;
}
