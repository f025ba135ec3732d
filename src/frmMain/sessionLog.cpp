#include "frmMain/sessionLog.h"

#include "crc/CRCmodule.h"

#include <array>
#include <cstdio>
#include <span>
#include <utility>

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

namespace {

// The code point of the UTF-8 sequence at the start of `text`, and its
// length; a length of 0 where it is not one (a stray byte, an overlong form,
// a surrogate, beyond U+10FFFF).
std::pair<char32_t, std::size_t> utf8At(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
    } else {
        return {0, 0};
    }
    if (text.size() < length) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return {0, 0};
        point = point << 6 | (byte(i) & 0x3Fu);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0, 0};
    return {point, length};
}

void appendUnit(std::string& out, char32_t unit) {
    constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xFu];
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += text[at++];
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += text[at++];
        } else if (const auto [point, length] = utf8At(text.substr(at)); length > 0) {
            // A character as itself to a JSON reader: beyond U+FFFF as its
            // pair of surrogates.
            if (point > 0xFFFF) {
                appendUnit(out, 0xD800 + ((point - 0x10000) >> 10));
                appendUnit(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
            } else {
                appendUnit(out, point);
            }
            at += length;
        } else {
            // A control character, or a byte that is no part of UTF-8 (a
            // node's name may hold any): the character of the byte's value.
            appendUnit(out, byte);
            ++at;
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
