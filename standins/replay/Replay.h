// A recorded session played back as the board: the session log
// (docs/session-log.md) read into its exchanges, and a player that answers
// each request with the answer recorded for the same request, in the
// recorded order and after the recorded time, and keeps count of where the
// session departs from the recording. velmora-sim and velmora-board present
// it; it knows nothing of either, nor of the console.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace replay {

using Bytes = std::array<std::uint8_t, 8>;

// One exchange of the log that sent a request: the log's line (from 1), the
// request, and what came back: the answer (its first eight bytes, zeros
// where a shorter report had none) after `took`, or nothing.
struct Exchange {
    std::size_t line = 0;
    Bytes sent{};
    bool answered = false;
    Bytes received{};
    std::chrono::microseconds took{0};
};

// A log that cannot be replayed: the message names the line and what is
// wrong with it. Of a file, also its path as given, apart, and the message
// after it, for a program that shows the path its own way.
class BadLog : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    BadLog(std::string file, const std::string& after)
        : std::runtime_error(file + after), file_(std::move(file)), after_(after) {}

    // The file's path, empty for a log that is no file's.
    const std::string& file() const { return file_; }
    // The message after the path: " line 2: not JSON", ": cannot be opened: ...".
    const std::string& afterFile() const { return after_; }

private:
    std::string file_;
    std::string after_;
};

// The longest line a log may hold; a longer one is not a session log's.
inline constexpr std::size_t longestLine = 64 * 1024;
// The longest answer time a line may give: twice the console's time-out
// (an answer that may be late), and then some.
inline constexpr std::chrono::microseconds longestAnswer = std::chrono::seconds{60};

// The exchanges of a session log that sent something, in the log's order;
// the exchanges that sent nothing ("not found", "refused") are left out, as
// are fields the reader does not know. Throws BadLog naming the line
// ("line 3: ...") for a line that is not the format, is longer than
// longestLine, holds a byte a log never holds, or is cut short.
std::vector<Exchange> read(std::istream& in);
// The same of the file at `path`; the message begins with the path.
std::vector<Exchange> readFile(const std::string& path);

// Plays a recording back, one request at a time.
class Player {
public:
    explicit Player(std::vector<Exchange> recording);

    enum class Outcome {
        answered,     // as recorded
        silent,       // as recorded: the recorded request got no answer
        notRecorded,  // the recording has no answer left for this request: none given
    };
    struct Reply {
        Outcome outcome = Outcome::notRecorded;
        Bytes bytes{};                       // the answer, for `answered`
        std::chrono::microseconds after{0};  // how long after the request it is due
    };

    // The reply to the next request: the first recorded exchange of the same
    // request that has not been played yet.
    Reply request(std::span<const std::uint8_t, 8> bytes);

    std::size_t requests() const { return requests_; }
    std::size_t answered() const { return answered_; }
    std::size_t silent() const { return silent_; }
    std::size_t notRecorded() const { return notRecorded_; }
    // Requests played from further on in the recording than its next
    // exchange not yet played.
    std::size_t outOfOrder() const { return outOfOrder_; }
    // Recorded exchanges not played (yet).
    std::size_t unplayed() const { return recording_.size() - played_; }
    bool followed() const { return notRecorded_ == 0 && outOfOrder_ == 0 && unplayed() == 0; }

    // Where the session departed from the recording, a line each, every line
    // beginning with "replay: ": the counts, then the first departures.
    std::string summary() const;

private:
    std::vector<Exchange> recording_;
    std::vector<bool> playedAt_;
    std::map<Bytes, std::deque<std::size_t>> waiting_;  // per request, its exchanges not yet played
    std::size_t next_ = 0;                              // the first exchange not yet played
    std::size_t played_ = 0;
    std::size_t requests_ = 0;
    std::size_t answered_ = 0;
    std::size_t silent_ = 0;
    std::size_t notRecorded_ = 0;
    std::size_t outOfOrder_ = 0;
    std::vector<std::string> departures_;  // the first few, described
};

// Bytes as the log writes them: "[2,1,44,255,255,255,255,255]".
std::string text(std::span<const std::uint8_t> bytes);

}  // namespace replay
