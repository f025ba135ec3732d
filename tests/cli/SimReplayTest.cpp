// velmora-sim --replay LOG: a session logged with velmora-cli --log played
// back as the board, in this process, on the simulated bus's virtual clock.
#include "CliFixture.h"

#include "cli/CommandLine.h"
#include "velmora-sim/CommandLine.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SimReplayTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        dir = fs::temp_directory_path() / ("velmora-replay-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        recorded = (dir / "recorded.jsonl").string();
        replayed = (dir / "replayed.jsonl").string();
    }
    void TearDown() override {
        fs::remove_all(dir);
        CliTest::TearDown();
    }

    // velmora-sim given these arguments, as its main runs them, on a fresh bus.
    static CliRun sim(const std::vector<std::string>& arguments, const std::string& input = "") {
        support::freshRun();
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        CliRun run;
        run.status = simcli::run(arguments, in, out, err);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    static std::vector<nlohmann::json> logOf(const std::string& path) {
        std::vector<nlohmann::json> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
    static void write(const std::string& path, const std::vector<nlohmann::json>& lines) {
        std::ofstream out(path, std::ios::binary);
        for (const nlohmann::json& line : lines) out << line.dump() << "\n";
    }

    fs::path dir;
    std::string recorded;
    std::string replayed;
};

}  // namespace

TEST_F(SimReplayTest, ASessionLoggedThenReplayedShowsTheSameLinesAfterTheRecordedTimes) {
    // A board in a state a fresh virtual board is not in: what the replay
    // shows can only be the recording's.
    VirtualBoard& board = plugBoard();
    board.ram()[300] = 77;
    board.setPortB(0x5A);
    const std::string script =
        "read-ram 300\nread-port\ncrc off\nread-adc 0\nwrite-ram 5 9\nread-ram 5\ncrc on\nread-ram "
        "300\ndump\n";
    const CliRun original = cli({"--log", recorded, "-"}, script);
    ASSERT_EQ(original.status, 0) << original.err;
    ASSERT_NE(original.out.find("read-ram 300: 77\n"), std::string::npos) << original.out;
    // A different answer time for every exchange: the replay keeps each on
    // the bus's clock.
    std::vector<nlohmann::json> lines = logOf(recorded);
    std::chrono::microseconds total{0};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i]["us"] = 1000 + 7 * i;
        total += std::chrono::microseconds{lines[i]["us"].get<long long>()};
    }
    write(recorded, lines);

    const CliRun replay = sim({"--replay", recorded, "--log", replayed, "-"}, script);

    EXPECT_EQ(replay.status, original.status);
    EXPECT_EQ(replay.out, original.out);
    EXPECT_EQ(replay.err, original.err + "replay: " + std::to_string(lines.size()) +
                              " requests: " + std::to_string(lines.size()) +
                              " answered as recorded, 0 silent as recorded, 0 not in the recording\n"
                              "replay: the session followed the recording\n");
    EXPECT_GE(simbus::now(), total);
    EXPECT_LT(simbus::now(), total + std::chrono::milliseconds{1});
    // The replayed session's log is the recorded one, its answer times too,
    // but for the wall-clock times.
    std::vector<nlohmann::json> after = logOf(replayed);
    ASSERT_EQ(after.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i].erase("time");
        after[i].erase("time");
        EXPECT_EQ(after[i], lines[i]) << "line " << i + 1;
    }
}

TEST_F(SimReplayTest, ARecordedSilenceIsSilenceAndDeparturesAreCountedAndNamed) {
    plugBoard().ram()[300] = 77;
    ASSERT_EQ(cli({"--log", recorded, "read-ram", "300", ",", "read-port", ",", "read-ram", "301", ",",
                   "read-adc", "3"})
                  .status,
              0);
    // Edited: the first answer's CRC spoiled, the port's answer lost.
    std::vector<nlohmann::json> lines = logOf(recorded);
    ASSERT_EQ(lines.size(), 4u);
    lines[0]["received"][7] = lines[0]["received"][7].get<int>() ^ 1;
    lines[1]["transfer"] = "no answer";
    write(recorded, lines);

    // The port after the RAM's second read, a read never recorded, the ADC's
    // never made.
    const CliRun run = sim({"--keep-going", "--replay", recorded, "-"},
                           "read-ram 300\nread-ram 301\nread-port\nread-ram 7\n");

    EXPECT_EQ(run.status, 5) << "the first failure: the spoiled CRC";
    EXPECT_EQ(run.out,
              " 2, 0, 1, 44, 77, 0, 0, 245 CRC BAD\n"
              "read-ram 300: 77\n"
              " 2, 0, 1, 45, 0, 0, 0, 90 CRC OK\n"
              "read-ram 301: 0\n"
              " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER\n"
              " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER\n");
    EXPECT_NE(
        run.err.find("replay: 4 requests: 2 answered as recorded, 1 silent as recorded, 1 not in the "
                     "recording\n"
                     "replay: the session departed from the recording: 1 request not in it, 1 request out "
                     "of its order, 1 recorded request never made\n"
                     "replay: request 2 " +
                     lines[2]["sent"].dump() + ": played line 3 before line 2\n"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(": not in the recording, no answer given\nreplay: line 4 " +
                           lines[3]["sent"].dump() + ": never requested\n"),
              std::string::npos)
        << run.err;
}

TEST_F(SimReplayTest, ALogThatCannotBeReplayedIsAUsageErrorWithNothingRun) {
    std::ofstream(recorded, std::ios::binary) << "{\"transfer\":\"not found\"}\n{\"sent\":\n";
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    const std::string missing = (dir / "missing.jsonl").string();
    const std::vector<Case> cases{
        {{"--replay", recorded, "--log", replayed, "read-port"},
         "velmora-sim: cannot replay " + cli::shown(recorded) + " line 2: not JSON\n"},
        {{"--replay=" + recorded, "--log", replayed, "read-port"},
         "velmora-sim: cannot replay " + cli::shown(recorded) + " line 2: not JSON\n"},
        {{"--replay"}, "velmora-sim: --replay needs the session log to play back\n"},
        // The path shown as any argument is, with why it cannot be read.
        {{"--replay", missing, "--log", replayed, "read-port"},
         "velmora-sim: cannot replay " + cli::shown(missing) +
             ": cannot be opened: " + std::strerror(ENOENT) + "\n"},
        {{"--replay", dir.string(), "--log", replayed, "read-port"},
         "velmora-sim: cannot replay " + cli::shown(dir.string()) + ": is a directory, not a session log\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const CliRun run = sim(c.words);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(replayed)) << "no step ran";
    }

    // A control character in the path reaches no terminal (why the file
    // cannot be opened is the system's: no such file, or no such name).
    const CliRun control = sim({"--replay", "x\x01y.jsonl", "read-port"});
    EXPECT_EQ(control.status, 2);
    EXPECT_EQ(control.err.rfind("velmora-sim: cannot replay \"x\\x01y.jsonl\": cannot be opened: ", 0), 0u)
        << control.err;
    EXPECT_EQ(control.err.find('\x01'), std::string::npos);
}

// Only "--replay LOG" alone opens the window on the replay; with steps it is
// velmora-cli on the replay.
TEST(SimReplayArguments, TheWindowReplaysALogGivenAloneAndVelmoraCliRunsAnyStepsGiven) {
    using Words = std::vector<std::string>;
    const std::vector<std::pair<Words, std::optional<std::string>>> cases{
        {{"--replay", "bench.jsonl"}, "bench.jsonl"},
        {{"--replay=bench.jsonl"}, "bench.jsonl"},
        {{"--replay", "bench.jsonl", "read-port"}, std::nullopt},
        {{"--json", "--replay=bench.jsonl", "-"}, std::nullopt},
        {{"--replay"}, std::nullopt},
        {{"read-port"}, std::nullopt},
    };
    for (const auto& [words, log] : cases) EXPECT_EQ(simcli::replayInWindow(words), log) << words.front();
}
