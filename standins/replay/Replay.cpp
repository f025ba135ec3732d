#include "replay/Replay.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <optional>
#include <streambuf>
#include <utility>

namespace replay {

namespace {

using nlohmann::json;

// Departures described one by one in the summary; the rest only counted.
constexpr std::size_t describedDepartures = 10;

[[noreturn]] void bad(std::size_t line, const std::string& what) {
    throw BadLog("line " + std::to_string(line) + ": " + what);
}

// The bytes of a field that holds a list of numbers from 0 to 255, at most
// `most` of them (exactly `most` when `exact`).
std::vector<std::uint8_t> bytesOf(const json& object, const char* name, std::size_t most, bool exact,
                                  std::size_t line) {
    const std::string says = std::string("\"") + name + "\" must be " + (exact ? "" : "at most ") +
                             std::to_string(most) + " numbers from 0 to 255";
    const auto field = object.find(name);
    if (field == object.end()) bad(line, std::string("no \"") + name + "\"");
    if (!field->is_array() || field->size() > most || (exact && field->size() != most)) bad(line, says);
    std::vector<std::uint8_t> bytes;
    for (const json& value : *field) {
        if (!value.is_number_integer()) bad(line, says);
        const auto number = value.get<long long>();
        if (number < 0 || number > 255) bad(line, says + ", not " + std::to_string(number));
        bytes.push_back(static_cast<std::uint8_t>(number));
    }
    return bytes;
}

Exchange exchangeOf(const json& object, std::size_t line) {
    Exchange exchange;
    exchange.line = line;
    const std::vector<std::uint8_t> sent = bytesOf(object, "sent", 8, true, line);
    std::copy(sent.begin(), sent.end(), exchange.sent.begin());
    const auto transfer = object.find("transfer");
    exchange.answered = transfer != object.end() && *transfer == "answered";
    if (!exchange.answered) return exchange;
    // Up to a full-speed report's 64 bytes; the board's report is eight.
    const std::vector<std::uint8_t> received = bytesOf(object, "received", 64, false, line);
    std::copy_n(received.begin(), std::min(received.size(), exchange.received.size()),
                exchange.received.begin());
    const auto us = object.find("us");
    if (us == object.end()) bad(line, "no \"us\"");
    if (!us->is_number_integer() || us->get<long long>() < 0 || us->get<long long>() > longestAnswer.count())
        bad(line, "\"us\" must be a whole number of microseconds from 0 to " +
                      std::to_string(longestAnswer.count()));
    exchange.took = std::chrono::microseconds{us->get<long long>()};
    return exchange;
}

// One line's exchange, or nothing for a line that sent nothing.
std::optional<Exchange> parseLine(const std::string& text, std::size_t line) {
    // The log escapes every byte outside printable ASCII inside its strings
    // and writes none outside them.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte > 0x7e) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", byte);
            bad(line, "byte " + std::to_string(i + 1) + " is " + hex + ", which a session log never holds");
        }
    }
    const json object = json::parse(text, nullptr, false);
    if (object.is_discarded()) bad(line, "not JSON");
    if (!object.is_object()) bad(line, "not a JSON object");
    const auto transfer = object.find("transfer");
    if (transfer == object.end()) bad(line, "no \"transfer\"");
    if (*transfer == "not found" || *transfer == "refused") return std::nullopt;
    if (*transfer != "answered" && *transfer != "no answer")
        bad(line, "\"transfer\" must be \"answered\", \"no answer\", \"not found\" or \"refused\"");
    return exchangeOf(object, line);
}

}  // namespace

std::string text(std::span<const std::uint8_t> bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(bytes[i]);
    }
    return out + "]";
}

std::vector<Exchange> read(std::istream& in) {
    std::vector<Exchange> exchanges;
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr) throw BadLog("nothing to read");
    std::string text;
    for (std::size_t line = 1;; ++line) {
        text.clear();
        int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) break;
        for (; c != std::char_traits<char>::eof() && c != '\n'; c = buffer->sbumpc()) {
            if (text.size() == longestLine)
                bad(line,
                    "longer than " + std::to_string(longestLine) + " bytes, which no session log's line is");
            text += static_cast<char>(c);
        }
        if (c != '\n')
            bad(line,
                "cut short: it ends without its line feed (a run that stopped while writing it?); "
                "remove it to replay the lines before it");
        // A log that went through a Windows editor.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty()) continue;
        if (std::optional<Exchange> exchange = parseLine(text, line)) exchanges.push_back(*exchange);
    }
    return exchanges;
}

std::vector<Exchange> readFile(const std::string& path) {
    // The path is UTF-8, as the programs' arguments are (on Windows too).
    const std::filesystem::path file = std::filesystem::u8path(path);
    std::error_code ignored;
    if (std::filesystem::is_directory(file, ignored))
        throw BadLog(path, ": is a directory, not a session log");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw BadLog(path, std::string(": cannot be opened: ") + std::strerror(errno));
    try {
        return read(in);
    } catch (const BadLog& e) {
        throw BadLog(path, std::string(" ") + e.what());
    }
}

Player::Player(std::vector<Exchange> recording)
    : recording_(std::move(recording)), playedAt_(recording_.size(), false) {
    for (std::size_t i = 0; i < recording_.size(); ++i) waiting_[recording_[i].sent].push_back(i);
}

Player::Reply Player::request(std::span<const std::uint8_t, 8> bytes) {
    ++requests_;
    Bytes key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    const auto found = waiting_.find(key);
    if (found == waiting_.end() || found->second.empty()) {
        ++notRecorded_;
        if (departures_.size() < describedDepartures)
            departures_.push_back("request " + std::to_string(requests_) + " " + text(key) + ": " +
                                  (found == waiting_.end() ? "not in the recording"
                                                           : "its recorded answers all played already") +
                                  ", no answer given");
        return {};
    }
    const std::size_t at = found->second.front();
    found->second.pop_front();
    const Exchange& exchange = recording_[at];
    if (at != next_) {
        ++outOfOrder_;
        if (departures_.size() < describedDepartures)
            departures_.push_back("request " + std::to_string(requests_) + " " + text(key) +
                                  ": played line " + std::to_string(exchange.line) + " before line " +
                                  std::to_string(recording_[next_].line));
    }
    playedAt_[at] = true;
    ++played_;
    while (next_ < recording_.size() && playedAt_[next_]) ++next_;
    if (!exchange.answered) {
        ++silent_;
        return {Outcome::silent, {}, exchange.took};
    }
    ++answered_;
    return {Outcome::answered, exchange.received, exchange.took};
}

std::string Player::summary() const {
    const auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string out = "replay: " + count(requests_, "request", "requests") + ": " +
                      std::to_string(answered_) + " answered as recorded, " + std::to_string(silent_) +
                      " silent as recorded, " + std::to_string(notRecorded_) + " not in the recording\n";
    if (followed()) return out + "replay: the session followed the recording\n";
    out += "replay: the session departed from the recording: " + count(notRecorded_, "request", "requests") +
           " not in it, " + count(outOfOrder_, "request", "requests") + " out of its order, " +
           count(unplayed(), "recorded request", "recorded requests") + " never made\n";
    std::size_t described = 0;
    for (const std::string& departure : departures_) {
        out += "replay: " + departure + "\n";
        ++described;
    }
    for (std::size_t i = 0; i < recording_.size() && described < describedDepartures; ++i) {
        if (playedAt_[i]) continue;
        out += "replay: line " + std::to_string(recording_[i].line) + " " + text(recording_[i].sent) +
               ": never requested\n";
        ++described;
    }
    const std::size_t departures = notRecorded_ + outOfOrder_ + unplayed();
    if (departures > described) out += "replay: and " + std::to_string(departures - described) + " more\n";
    return out;
}

}  // namespace replay
