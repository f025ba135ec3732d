// The session's record: a ring that keeps the newest exchanges, each with
// what the exchange told the face, and its line in the session log.
#include "frmMain/sessionLog.h"
#include "frmMain/sessionRecord.h"
#include "support/ConsoleFixture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Transfer = frmMain::Transfer;
using Verdict = CRCmodule::Verdict;

frmMain::Exchange answeredWith(std::uint8_t first) {
    frmMain::Exchange exchange{.transfer = Transfer::answered};
    exchange.sent[0] = first;
    return exchange;
}

TEST(SessionRecordTest, KeepsTheNewestExchangesOldestFirstAndGivesTheOldestWay) {
    SessionRecord record(3);
    EXPECT_EQ(record.size(), 0u);
    for (std::uint8_t k = 1; k <= 7; ++k) {
        record.add(answeredWith(k), k < 5 ? "/dev/hidraw1" : "/dev/hidraw2");
        EXPECT_EQ(record.newest().exchange.sent[0], k);
    }
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record.capacity(), 3u);
    EXPECT_EQ(record.added(), 7u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(record[i].exchange.sent[0], 5 + i) << i;
        EXPECT_EQ(record.board(record[i]), "/dev/hidraw2");
    }
    // A board seen before keeps its node; an exchange that sent nothing has none.
    record.add(answeredWith(8), "/dev/hidraw1");
    record.add({.transfer = Transfer::notFound}, "/dev/hidraw1");
    EXPECT_EQ(record.board(record[1]), "/dev/hidraw1");
    EXPECT_EQ(record.board(record[2]), "");
    EXPECT_EQ(record[0].exchange.sent[0], 7);

    // Another board on the same node, after a replug, is another board.
    record.add(answeredWith(9), "/dev/hidraw1", "A-0001", "1-1");
    record.add(answeredWith(10), "/dev/hidraw1", "B-0002", "1-2");
    EXPECT_EQ(record.boardOf(record[1]).serial, "A-0001");
    EXPECT_EQ(record.boardOf(record[2]).serial, "B-0002");
    EXPECT_EQ(record.boardOf(record[2]).port, "1-2");
    EXPECT_EQ(record.board(record[2]), "/dev/hidraw1");
}

class SessionRecordOnTheBus : public support::ConsoleTest {};

// Every way an exchange ends, on the simulated bus: the record holds what
// went out and came back, how it ended, where and when.
TEST_F(SessionRecordOnTheBus, EachExchangeIsRecordedWithItsBoardBytesVerdictAndTimes) {
    const Bytes badAnswer{13, 0, 7, 0, 0, 0, 0, 99};
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Transfer transfer;
        Verdict verdict;
        std::optional<Bytes> received;  // none: nothing sent
        const char* board;
    };
    const std::string boardPath = simbus::boardInterface(*board).path;
    const std::string scriptedPath = scriptedBoard(Bytes{}).path;
    const Case cases[] = {
        {"CRC OK", [] {}, Transfer::answered, Verdict::crcOk, Bytes{255, 1, 0, 0, 0, 0, 0, 0},
         boardPath.c_str()},
        {"CRC BAD", [&] { useScriptedBoard(badAnswer); }, Transfer::answered, Verdict::crcBad, badAnswer,
         scriptedPath.c_str()},
        {"CRC not in use", [this] { form->useCRC = false; }, Transfer::answered, Verdict::none,
         Bytes{255, 1, 0, 0, 0, 0, 0, 0}, boardPath.c_str()},
        {"NO ANSWER", [this] { useScriptedBoard(std::nullopt); }, Transfer::noAnswer, Verdict::noAnswer,
         Bytes(8, 0), scriptedPath.c_str()},
        {"not found", [this] { restart(false); }, Transfer::notFound, Verdict::none, std::nullopt, ""},
        {"refused", [this] { ui().type(ui().txtByte(2).index(), "256"); }, Transfer::refused, Verdict::none,
         std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = std::chrono::system_clock::now();
        restart();
        c.arrange();
        ui().click("cmdOnce");
        // The bus's clock is virtual: the record's times run on it from the
        // system clock's time when the console started.
        const auto after = std::chrono::system_clock::now() + simbus::now();
        const SessionRecord& record = form->record();
        ASSERT_EQ(record.size(), 1u);
        const SessionRecord::Entry& entry = record.newest();
        const frmMain::Exchange& exchange = entry.exchange;
        EXPECT_EQ(exchange.transfer, c.transfer);
        EXPECT_EQ(exchange.verdict, c.verdict);
        EXPECT_EQ(record.board(entry), c.board);
        EXPECT_GE(exchange.at, before);
        EXPECT_LE(exchange.at, after);
        if (c.received) {
            EXPECT_EQ(Bytes(exchange.sent.begin(), exchange.sent.end()), sentCommands().back());
            const auto received = exchange.receivedBytes();
            const Bytes got(received.begin(), received.end());
            // The virtual board's own CRC-8 ends its answers.
            if (c.transfer == Transfer::answered && c.verdict != Verdict::crcBad) {
                ASSERT_EQ(got.size(), 8u);
                EXPECT_EQ(Bytes(got.begin(), got.begin() + 7),
                          Bytes(c.received->begin(), c.received->begin() + 7));
            } else {
                EXPECT_EQ(got, *c.received);
            }
            EXPECT_EQ(exchange.took, c.transfer == Transfer::noAnswer ? std::chrono::microseconds(6s) : 0us);
        } else {
            EXPECT_TRUE(sentCommands().empty());
        }
    }
}

// An exchange is dated when its report goes out, and its answer timed, on
// the platform's clock, the one the transport waits on: exact on the bus's
// virtual clock, to the microsecond, over a long run too.
TEST_F(SessionRecordOnTheBus, TimesRunOnThePlatformsClockToTheMicrosecond) {
    const auto before = std::chrono::system_clock::now();
    restart();
    ui().tick("timerCheckConnection");
    board->setAnswerLatency(3ms);
    const auto last = [this] { return form->record().newest().exchange; };
    ui().click("cmdOnce");
    const frmMain::Exchange first = last();
    EXPECT_GE(first.at, before);
    EXPECT_LE(first.at, std::chrono::system_clock::now() + simbus::now());
    EXPECT_EQ(first.took, 3ms);

    const auto pause = 9h + 59min + 59s + 999'999us;
    simbus::advance(pause);
    board->setAnswerLatency(1017us);
    ui().click("cmdOnce");
    const frmMain::Exchange second = last();
    EXPECT_EQ(second.at - first.at, first.took + pause);
    EXPECT_EQ(second.took, 1017us);

    // An exchange that sends nothing is dated when it gives up.
    simbus::advance(1us);
    ui().type(ui().txtByte(0).index(), "-1");
    ui().click("cmdOnce");
    EXPECT_EQ(last().transfer, Transfer::refused);
    EXPECT_EQ(last().at - second.at, second.took + 1us);
}

// The log's line of an exchange, as docs/session-log.md gives it.
TEST(SessionLogTest, AnExchangeIsOneLineOfTheDocumentedFields) {
    using namespace std::chrono;
    SessionRecord record(4);
    frmMain::Exchange answered{.transfer = Transfer::answered,
                               .sent = {2, 1, 44, 255, 255, 255, 255, 255},
                               .received = {2, 0, 1, 44, 77, 0, 0, 244},
                               .receivedCount = 8,
                               .verdict = Verdict::crcOk,
                               .maybeLate = true,
                               .at = sys_days{2027y / 1 / 4} + 20h + 3min + 12s + 5us,
                               .took = 1034us};
    record.add(answered, "\\\\?\\hid#vid_0461&pid_0020#\"b\"\x01\xC3\xA9");
    EXPECT_EQ(
        sessionLog::line(record, record.newest()),
        R"({"time":"2027-01-04T20:03:12.000005Z","board":"\\\\?\\hid#vid_0461&pid_0020#\"b\"\u0001\u00e9",)"
        R"("serial":null,"port":null,"sent":[2,1,44,255,255,255,255,255],"received":[2,0,1,44,77,0,0,244],"transfer":"answered",)"
        R"("verdict":"CRC OK","maybe_late":true,"us":1034})");

    frmMain::Exchange notFound{.transfer = Transfer::notFound, .at = sys_days{1970y / 1 / 1} + 999999us};
    record.add(notFound, "/dev/hidraw0");
    EXPECT_EQ(sessionLog::line(record, record.newest()),
              R"({"time":"1970-01-01T00:00:00.999999Z","board":null,"serial":null,"port":null,"sent":null,)"
              R"("received":null,)"
              R"("transfer":"not found","verdict":null,"maybe_late":false,"us":null})");
    // Every line is JSON that a reader takes as it is: its texts as they were.
    EXPECT_EQ(nlohmann::json::parse(sessionLog::line(record, record[0]))["board"],
              "\\\\?\\hid#vid_0461&pid_0020#\"b\"\x01\xC3\xA9");
}

// A text beyond ASCII in the log: each UTF-8 character as its \uXXXX, which a
// reader takes as that character; a byte that is no part of UTF-8 as the
// character of its value. The line stays printable ASCII.
TEST(SessionLogTest, ATextBeyondAsciiIsReadBackAsItWas) {
    struct Case {
        std::string text;
        std::string quoted;
        std::string read;  // what a JSON reader makes of it, as UTF-8
    };
    const Case cases[] = {
        {"SN-\xC3\x98\xE2\x82\xAC", R"("SN-\u00d8\u20ac")", "SN-\xC3\x98\xE2\x82\xAC"},
        {"\xF0\x9F\x94\x8C", R"("\ud83d\udd0c")", "\xF0\x9F\x94\x8C"},            // beyond U+FFFF: a pair
        {"a\xFF!", R"("a\u00ff!")", "a\xC3\xBF!"},                                // a stray byte
        {"\xC0\x80", R"("\u00c0\u0080")", "\xC3\x80\xC2\x80"},                    // an overlong NUL
        {"\xED\xA0\x80", R"("\u00ed\u00a0\u0080")", "\xC3\xAD\xC2\xA0\xC2\x80"},  // a surrogate
        {"\xE2\x82", R"("\u00e2\u0082")", "\xC3\xA2\xC2\x82"},                    // cut short
        {"\x7F\t", R"("\u007f\u0009")", "\x7F\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quoted);
        const std::string quoted = sessionLog::quoted(c.text);
        EXPECT_EQ(quoted, c.quoted);
        EXPECT_TRUE(std::ranges::all_of(quoted, [](char ch) { return ch >= 0x20 && ch < 0x7F; }));
        EXPECT_EQ(nlohmann::json::parse(quoted).get<std::string>(), c.read);
    }
}

TEST(SessionLogTest, TimesAreUtcToTheMicrosecond) {
    using namespace std::chrono;
    struct Case {
        system_clock::time_point at;
        const char* text;
    };
    const Case cases[] = {
        {sys_days{2028y / 2 / 29} + 23h + 59min + 59s + 999999us, "2028-02-29T23:59:59.999999Z"},
        {sys_days{2027y / 12 / 31}, "2027-12-31T00:00:00.000000Z"},
        {sys_days{1970y / 1 / 1} + 1us + nanoseconds(999), "1970-01-01T00:00:00.000001Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(sessionLog::timeText(c.at), c.text);
}

}  // namespace
