#include "replay/Replay.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using replay::Bytes;
using replay::Player;

std::vector<replay::Exchange> readText(const std::string& text) {
    std::istringstream in(text);
    return replay::read(in);
}

// A line as velmora-cli --log writes it, with the fields given.
std::string line(const std::string& sent, const std::string& received, const std::string& transfer,
                 const std::string& us, const std::string& more = "") {
    return R"({"time":"2027-01-04T20:33:12.012345Z","board":"/dev/hidraw3","sent":)" + sent +
           R"(,"received":)" + received + R"(,"transfer":")" + transfer +
           R"(","verdict":null,"maybe_late":false,"us":)" + us + more + "}\n";
}

const std::string readRam300 = "[2,1,44,255,255,255,255,255]";
const std::string readPort = "[8,255,255,255,255,255,255,255]";
constexpr Bytes readRam300Bytes{2, 1, 44, 255, 255, 255, 255, 255};
constexpr Bytes readPortBytes{8, 255, 255, 255, 255, 255, 255, 255};

}  // namespace

TEST(ReplayLog, EveryExchangeThatSentIsReadWithItsAnswerAndTimeWhateverElseTheLineHolds) {
    std::string log = line(readRam300, "[2,0,1,44,77,0,0,244]", "answered", "1034") +
                      // Fields the reader does not know, and a shorter answer.
                      line(readPort, "[8,0,90]", "answered", "980", R"(,"serial":"VM0123","port":"1-1.4")") +
                      line("null", "null", "not found", "null") + line(readPort, "[]", "refused", "null") +
                      "\n" + line(readRam300, "[0,0,0,0,0,0,0,0]", "no answer", "6000123");
    // Through a Windows editor.
    log.insert(log.size() - 1, "\r");
    const std::vector<replay::Exchange> exchanges = readText(log);
    ASSERT_EQ(exchanges.size(), 3u) << "nothing was sent at lines 3 and 4; line 5 is empty";
    EXPECT_EQ(exchanges[0].line, 1u);
    EXPECT_EQ(exchanges[0].sent, readRam300Bytes);
    EXPECT_TRUE(exchanges[0].answered);
    EXPECT_EQ(exchanges[0].received, (Bytes{2, 0, 1, 44, 77, 0, 0, 244}));
    EXPECT_EQ(exchanges[0].took, 1034us);
    EXPECT_EQ(exchanges[1].received, (Bytes{8, 0, 90, 0, 0, 0, 0, 0})) << "zeros where the report had none";
    EXPECT_EQ(exchanges[2].line, 6u);
    EXPECT_FALSE(exchanges[2].answered);
    EXPECT_TRUE(readText("").empty());
}

TEST(ReplayLog, ALineThatIsNotTheFormatIsAnErrorNamingTheLine) {
    const std::string good = line(readRam300, "[2,0,1,44,77,0,0,244]", "answered", "1034");
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases{
        {"not json\n", "line 1: not JSON"},
        {good + "[1,2,3]\n", "line 2: not a JSON object"},
        {good + good + "{\"sent\":[1,2,3,4,5,6,7,8]}\n", "line 3: no \"transfer\""},
        {line(readRam300, "[]", "lost", "1"), "line 1: \"transfer\" must be"},
        {line("[2,1,44]", "[]", "answered", "1"), "line 1: \"sent\" must be 8 numbers from 0 to 255"},
        {line("[2,1,44,255,255,255,255,256]", "[]", "answered", "1"),
         "must be 8 numbers from 0 to 255, not 256"},
        {line("[2,1,44,255,255,255,255,-1]", "[]", "no answer", "1"), "from 0 to 255, not -1"},
        {line("[2,1,44,255,255,255,255,\"x\"]", "[]", "answered", "1"), "\"sent\" must be 8 numbers"},
        {line("null", "[]", "answered", "1"), "line 1: \"sent\" must be"},
        {line(readRam300, "[2,0,1,44,1000]", "answered", "1"), "\"received\" must be at most 64 numbers"},
        {line(readRam300, "[2,0]", "answered", "-5"), "line 1: \"us\" must be a whole number"},
        {line(readRam300, "[2,0]", "answered", "60000001"), "\"us\" must be a whole number"},
        {line(readRam300, "[2,0]", "answered", "1.5"), "\"us\" must be a whole number"},
        {R"({"sent":[2,1,44,255,255,255,255,255],"transfer":"answered","us":1})"
         "\n",
         "line 1: no \"received\""},
        // Bytes a log never holds: its strings escape everything outside
        // printable ASCII.
        {good + "{\"board\":\"/dev/hid\x80\"}\n", "line 2: byte 19 is 0x80, which a session log never holds"},
        {std::string("{\"board\":\"\0\"}\n", 14), "line 1: byte 11 is 0x00"},
        {good + "\x1b[2J\n", "line 2: byte 1 is 0x1b"},
        // Cut short: a run that stopped while writing its last line.
        {good + good.substr(0, 40), "line 2: cut short"},
        {"{", "line 1: cut short"},
        // A megabyte on one line is refused at the limit, not read whole.
        {good + std::string(1 << 20, ' ') + "\n", "line 2: longer than 65536 bytes"},
        {good + std::string(1 << 20, 'x'), "line 2: longer than 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            readText(c.text);
            ADD_FAILURE() << "read without an error";
        } catch (const replay::BadLog& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(ReplayLog, AFileThatCannotBeReadIsAnErrorNamingIt) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmora-replay-test";
    std::filesystem::create_directories(dir);
    const std::string bad = (dir / "bad.jsonl").string();
    std::ofstream(bad) << "{}\n";
    const std::vector<std::pair<std::string, std::string>> cases{
        {(dir / "missing.jsonl").string(), "missing.jsonl: cannot be opened"},
        {dir.string(), "velmora-replay-test: is a directory"},
        {bad, "bad.jsonl line 1: no \"transfer\""},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        try {
            replay::readFile(path);
            ADD_FAILURE() << "read without an error";
        } catch (const replay::BadLog& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

// A log's path is UTF-8, beyond ASCII too (on Windows, not the ANSI code
// page).
TEST(ReplayLog, AFileIsNamedByItsPathInUtf8) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "velmora-replay-utf8";
    const std::string path = dir.string() +
                             "/s\xc3\xa9"
                             "ance \xce\xbb.jsonl";
    fs::create_directories(dir);
    std::ofstream(fs::u8path(path), std::ios::binary)
        << line(readRam300, "[2,0,1,44,77,0,0,244]", "answered", "1034");
    const std::vector<replay::Exchange> read = replay::readFile(path);
    fs::remove_all(dir);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].sent, readRam300Bytes);
}

TEST(ReplayPlayer, EachRequestGetsTheNextAnswerRecordedForItAfterItsTime) {
    // The same request twice, with a different answer each time, and a
    // request that got none.
    Player player(readText(line(readRam300, "[2,0,1,44,77,0,0,244]", "answered", "1034") +
                           line(readPort, "[8,0,90,0,0,0,0,77]", "answered", "500") +
                           line(readRam300, "[2,0,1,44,78,0,0,11]", "answered", "2000") +
                           line(readPort, "[0,0,0,0,0,0,0,0]", "no answer", "6000000")));
    struct Step {
        Bytes request;
        Player::Outcome outcome;
        Bytes answer;
        std::chrono::microseconds after;
    };
    const std::vector<Step> steps{
        {readRam300Bytes, Player::Outcome::answered, {2, 0, 1, 44, 77, 0, 0, 244}, 1034us},
        {readPortBytes, Player::Outcome::answered, {8, 0, 90, 0, 0, 0, 0, 77}, 500us},
        {readRam300Bytes, Player::Outcome::answered, {2, 0, 1, 44, 78, 0, 0, 11}, 2000us},
        {readPortBytes, Player::Outcome::silent, {}, 6000000us},
    };
    for (const Step& step : steps) {
        const Player::Reply reply = player.request(step.request);
        EXPECT_EQ(reply.outcome, step.outcome);
        if (step.outcome == Player::Outcome::answered) {
            EXPECT_EQ(reply.bytes, step.answer);
            EXPECT_EQ(reply.after, step.after);
        }
    }
    EXPECT_TRUE(player.followed());
    EXPECT_EQ(player.summary(),
              "replay: 4 requests: 3 answered as recorded, 1 silent as recorded, 0 not in the recording\n"
              "replay: the session followed the recording\n");
}

TEST(ReplayPlayer, DeparturesFromTheRecordingAreCountedAndTheFirstOnesNamed) {
    constexpr Bytes readRam7{2, 0, 7, 255, 255, 255, 255, 255};
    Player player(readText(line(readRam300, "[2,0,1,44,77,0,0,244]", "answered", "10") +
                           line(readPort, "[8,0,90,0,0,0,0,77]", "answered", "10") +
                           line("[1,255,255,255,255,255,255,255]", "[1,0,0,0,0,0,0,0]", "answered", "10")));
    // Out of order: the port before the RAM; a request never recorded; the
    // port again, whose one answer is played already; the third never made.
    EXPECT_EQ(player.request(readPortBytes).outcome, Player::Outcome::answered);
    EXPECT_EQ(player.request(readRam300Bytes).outcome, Player::Outcome::answered);
    EXPECT_EQ(player.request(readRam7).outcome, Player::Outcome::notRecorded);
    EXPECT_EQ(player.request(readPortBytes).outcome, Player::Outcome::notRecorded);
    EXPECT_EQ(player.requests(), 4u);
    EXPECT_EQ(player.answered(), 2u);
    EXPECT_EQ(player.notRecorded(), 2u);
    EXPECT_EQ(player.outOfOrder(), 1u) << "the RAM's answer came next after the port's, as recorded";
    EXPECT_EQ(player.unplayed(), 1u);
    EXPECT_FALSE(player.followed());
    EXPECT_EQ(player.summary(),
              "replay: 4 requests: 2 answered as recorded, 0 silent as recorded, 2 not in the recording\n"
              "replay: the session departed from the recording: 2 requests not in it, 1 request out of its "
              "order, 1 recorded request never made\n"
              "replay: request 1 [8,255,255,255,255,255,255,255]: played line 2 before line 1\n"
              "replay: request 3 [2,0,7,255,255,255,255,255]: not in the recording, no answer given\n"
              "replay: request 4 [8,255,255,255,255,255,255,255]: its recorded answers all played already, "
              "no answer given\n"
              "replay: line 3 [1,255,255,255,255,255,255,255]: never requested\n");
}

TEST(ReplayPlayer, ALongDepartureNamesItsFirstTenAndCountsTheRest) {
    Player player({});
    for (std::uint8_t code = 0; code < 25; ++code) player.request(Bytes{code, 0, 0, 0, 0, 0, 0, 0});
    const std::string summary = player.summary();
    EXPECT_NE(summary.find("request 10 [9,0,0,0,0,0,0,0]: not in the recording"), std::string::npos)
        << summary;
    EXPECT_EQ(summary.find("request 11 "), std::string::npos) << summary;
    EXPECT_NE(summary.find("replay: and 15 more\n"), std::string::npos) << summary;
}
