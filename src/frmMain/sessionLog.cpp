#include "frmMain/sessionLog.h"

#include "crc/CRCmodule.h"

#include <array>
#include <cstdio>
#include <span>

namespace sessionLog {

namespace {

void appendBytes(std::string& out, std::span<const std::uint8_t> bytes) {
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(bytes[i]);
    }
    out += ']';
}

}  // namespace

std::string timeText(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto us = floor<microseconds>(at);
    const auto day = floor<days>(us);
    const year_month_day date{day};
    const hh_mm_ss<microseconds> time{us - day};
    std::array<char, 40> text{};
    const int length = std::snprintf(
        text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<long long>(time.subseconds().count()));
    return std::string(text.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

std::string_view transferWord(frmMain::Transfer transfer) {
    switch (transfer) {
        case frmMain::Transfer::answered:
            return "answered";
        case frmMain::Transfer::noAnswer:
            return "no answer";
        case frmMain::Transfer::notFound:
            return "not found";
        case frmMain::Transfer::refused:
            return "refused";
    }
    return "refused";
}

std::string quoted(std::string_view text) {
    constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string line(const SessionRecord& record, const SessionRecord::Entry& entry) {
    const frmMain::Exchange& exchange = entry.exchange;
    const bool sent = exchange.wasSent();
    std::string out = "{\"time\":\"" + timeText(exchange.at) + "\",\"board\":";
    const SessionRecord::Board& board = record.boardOf(entry);
    out += board.node.empty() ? "null" : quoted(board.node);
    out += ",\"serial\":";
    out += board.serial.empty() ? "null" : quoted(board.serial);
    out += ",\"port\":";
    out += board.port.empty() ? "null" : quoted(board.port);
    out += ",\"sent\":";
    if (sent) {
        appendBytes(out, exchange.sent);
    } else {
        out += "null";
    }
    out += ",\"received\":";
    if (sent) {
        appendBytes(out, exchange.receivedBytes());
    } else {
        out += "null";
    }
    out += ",\"transfer\":\"";
    out += transferWord(exchange.transfer);
    out += "\",\"verdict\":";
    const std::string_view verdict = CRCmodule::verdictText(exchange.verdict);
    out += verdict.empty() ? std::string("null") : quoted(verdict.substr(1));
    out += ",\"maybe_late\":";
    out += exchange.maybeLate ? "true" : "false";
    out += ",\"us\":";
    out += sent ? std::to_string(exchange.took.count()) : std::string("null");
    out += '}';
    return out;
}

}  // namespace sessionLog
