// velmora-cli's soak: --repeat and --for run the steps pass after pass and
// end with a summary; --stop-on-fault ends it at the first failed step;
// --fault-log keeps the exchanges around each that failed. On the simulated
// bus's virtual clock, so that the answer times are the board's own.
#include "CliFixture.h"

#include "cli/AnswerTimes.h"
#include "cli/CommandLine.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;

class CliSoakTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        dir = fs::temp_directory_path() / ("velmora-soak-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        CliTest::TearDown();
    }

    // The virtual board, each answer as `shape` makes it of the board's own:
    // `n` counts the commands from 1; no answer is silence.
    using Shape = std::function<std::optional<simbus::Answer>(int n, simbus::Answer answer)>;
    void plugShapedBoard(Shape shape) {
        simbus::InterfaceSettings settings = simbus::boardInterface(plugged());
        // The bus keeps copies of the responder: the count is shared.
        settings.responder = [own = settings.responder, shape = std::move(shape),
                              n = std::make_shared<int>(0)](std::span<const std::uint8_t> data) {
            return shape(++*n, *own(data));
        };
        simbus::plug(settings);
    }
    VirtualBoard& plugged() {
        boards.push_back(std::make_unique<VirtualBoard>());
        return *boards.back();
    }

    static std::vector<std::string> linesOf(const std::string& text) {
        std::vector<std::string> lines;
        std::string::size_type start = 0;
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        EXPECT_EQ(start, text.size()) << "the last line is whole";
        return lines;
    }
    static std::vector<std::string> fileLines(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return linesOf(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    // The summary's lines: those from "soak:" on.
    static std::vector<std::string> summaryOf(const CliRun& run) {
        const auto at = run.out.rfind("soak: ");
        return at == std::string::npos ? std::vector<std::string>{} : linesOf(run.out.substr(at));
    }

    fs::path dir;
};

// A known pattern of answer times: 10, 10, 20, 20, ... 1000 us, the last
// answer 4.321 s in place of its 1000. Nearest rank over 200 answers: p50 is
// the 100th shortest (500), p99 the 198th (990); the maximum is exact far
// above the range where every microsecond has its own bucket.
TEST_F(CliSoakTest, TheSummaryGivesTheAnswerTimesOfAKnownPatternExactly) {
    constexpr int count = 200;
    const auto latency = [](int n) { return microseconds(n == count ? 4'321'000 : (n + 1) / 2 * 10); };
    plugShapedBoard([&](int n, simbus::Answer answer) {
        answer.latency = latency(n);
        return std::optional(answer);
    });
    // 2 * 10 * (1 + ... + 100) us, less 1000, plus 4321000.
    const microseconds total(4'421'000);

    const CliRun run = cli({"--repeat", "100", "read-port", ",", "read-ram", "7"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(summaryOf(run), (std::vector<std::string>{
                                  "soak: 100 passes, 200 steps (0 failed), 200 exchanges in 4.421 s",
                                  "failed exchanges: 0 (no answer 0, CRC BAD 0, not found 0, refused 0)",
                                  "answer time: p50 500 us, p99 990 us, max 4321000 us (200 answers)",
                                  "exit status: 0",
                              }));
    const std::vector<std::string> out = linesOf(run.out);
    ASSERT_EQ(out.size(), 404u) << "each step's two lines as always, then the summary's four";
    EXPECT_EQ(out[1], "read-port: 0");
    EXPECT_EQ(out[3], "read-ram 7: 0");

    // The same under --json: a line each step, then the summary's.
    support::freshRun();
    plugShapedBoard([&](int n, simbus::Answer answer) {
        answer.latency = latency(n);
        return std::optional(answer);
    });
    const CliRun json = cli({"--json", "--repeat", "100", "read-port", ",", "read-ram", "7"});
    EXPECT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> lines = linesOf(json.out);
    ASSERT_EQ(lines.size(), 201u);
    EXPECT_EQ(nlohmann::json::parse(lines[1])["command"], "read-ram 7");
    const nlohmann::json soak = nlohmann::json::parse(lines.back())["soak"];
    EXPECT_EQ(soak["passes"], 100);
    EXPECT_EQ(soak["steps"], 200);
    EXPECT_EQ(soak["failed_steps"], 0);
    EXPECT_EQ(soak["exchanges"], 200);
    EXPECT_EQ(soak["answer_us"],
              (nlohmann::json{{"count", 200}, {"p50", 500}, {"p99", 990}, {"max", 4321000}}));
    EXPECT_EQ(soak["us"], total.count()) << "the soak's length on the virtual clock";
    EXPECT_EQ(soak["status"], 0);
    EXPECT_EQ(soak["stopped"], false);
    EXPECT_TRUE(soak["fault_log"].is_null());
}

// Each pass: read-port answered, read-ram with a CRC that does not match,
// write-ram unanswered. How a failed step meets --keep-going and
// --stop-on-fault, the failures by kind and the exit status (the first
// failed step's).
TEST_F(CliSoakTest, FailuresAreCountedByKindAndTheFirstSetsTheExitStatus) {
    const auto arrange = [this] {
        support::freshRun();
        plugShapedBoard([](int, simbus::Answer answer) -> std::optional<simbus::Answer> {
            if (answer.data[0] == 3) return std::nullopt;         // write-ram: silence
            if (answer.data[0] == 2) answer.data.back() ^= 0xFF;  // read-ram: CRC BAD
            return answer;
        });
    };
    const std::vector<std::string> steps{"read-port", ",", "read-ram", "1", ",",
                                         "write-ram", "1", "2",        ",", "read-port"};
    struct Case {
        std::vector<std::string> options;
        std::string figures;  // the summary's first two lines
        std::size_t sent;
    };
    const Case cases[] = {
        // A failed step ends its pass; the next pass runs.
        {{"--repeat", "3"},
         "soak: 3 passes, 6 steps (3 failed), 6 exchanges in 0.000 s\n"
         "failed exchanges: 3 (no answer 0, CRC BAD 3, not found 0, refused 0)\n",
         6},
        // Each pass 12 s: the 6 s write-ram waited, and the 6 s the next
        // step waited for the answer still owed.
        {{"--keep-going", "--repeat", "3"},
         "soak: 3 passes, 12 steps (6 failed), 12 exchanges in 36.000 s\n"
         "failed exchanges: 6 (no answer 3, CRC BAD 3, not found 0, refused 0)\n",
         12},
        {{"--keep-going", "--stop-on-fault", "--repeat", "3"},
         "soak: 1 pass, 2 steps (1 failed), 2 exchanges in 0.000 s, stopped at the first fault\n"
         "failed exchanges: 1 (no answer 0, CRC BAD 1, not found 0, refused 0)\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        arrange();
        std::vector<std::string> words = c.options;
        words.insert(words.end(), steps.begin(), steps.end());
        const CliRun run = cli(words);
        EXPECT_EQ(run.status, 5) << "the first failure: CRC BAD";
        const std::vector<std::string> summary = summaryOf(run);
        ASSERT_EQ(summary.size(), 4u) << run.out;
        EXPECT_EQ(summary[0] + "\n" + summary[1] + "\n", c.figures);
        EXPECT_EQ(summary[3], "exit status: 5");
        EXPECT_EQ(sentCommands().size(), c.sent);
        EXPECT_NE(run.err.find("velmora-cli: read-ram 1: CRC BAD"), std::string::npos) << run.err;
    }

    // No board: every exchange "not found", for --for's time too.
    support::freshRun();
    const CliRun absent = cli({"--json", "--for", "1s", "read-port"});
    EXPECT_EQ(absent.status, 3);
    const nlohmann::json soak = nlohmann::json::parse(linesOf(absent.out).back())["soak"];
    EXPECT_EQ(soak["failures"]["not found"], soak["exchanges"]);
    EXPECT_GE(soak["exchanges"], 1);
    EXPECT_GE(soak["us"], 1'000'000);
    EXPECT_TRUE(soak["answer_us"]["p50"].is_null());
    EXPECT_EQ(soak["status"], 3);
}

// --for runs whole passes until its time is up, on the platform's clock: here
// 1 ms answers, two a pass, for 1 s of virtual time.
TEST_F(CliSoakTest, ASoakForADurationRunsPassesUntilItsTimeIsUp) {
    plugShapedBoard([](int, simbus::Answer answer) {
        answer.latency = microseconds(1000);
        return std::optional(answer);
    });
    const CliRun run = cli({"--for", "1s", "read-port", ",", "read-port"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(summaryOf(run).at(0), "soak: 500 passes, 1000 steps (0 failed), 1000 exchanges in 1.000 s");
    // Both: whichever ends first.
    support::freshRun();
    plugShapedBoard([](int, simbus::Answer answer) { return std::optional(answer); });
    EXPECT_EQ(
        summaryOf(cli({"--for", "1h", "--repeat", "7", "read-port"})).at(0).find("soak: 7 passes, 7 steps "),
        0u);
}

// The summary counts in words that agree with their number: one of each,
// and none.
TEST_F(CliSoakTest, TheSummarySaysOneOfAThingInTheSingular) {
    plugShapedBoard([](int n, simbus::Answer answer) -> std::optional<simbus::Answer> {
        if (n == 2) return std::nullopt;  // the second pass's read: no answer
        answer.latency = microseconds(1000);
        return answer;
    });
    const fs::path faults = dir / "faults.jsonl";
    const CliRun run =
        cli({"--repeat", "2", "--fault-log", faults.string(), "--fault-context", "0", "read-port"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(summaryOf(run), (std::vector<std::string>{
                                  "soak: 2 passes, 2 steps (1 failed), 2 exchanges in 6.001 s",
                                  "failed exchanges: 1 (no answer 1, CRC BAD 0, not found 0, refused 0)",
                                  "answer time: p50 1000 us, p99 1000 us, max 1000 us (1 answer)",
                                  "fault log: 1 fault, 1 exchange written to " + cli::shown(faults.string()),
                                  "exit status: 4",
                              }));

    support::freshRun();
    plugShapedBoard([](int, simbus::Answer answer) { return std::optional(answer); });
    const fs::path none = dir / "none.jsonl";
    const std::vector<std::string> one =
        summaryOf(cli({"--repeat", "1", "--fault-log", none.string(), "read-port"}));
    ASSERT_EQ(one.size(), 5u);
    EXPECT_EQ(one[0].substr(0, one[0].find(" in ")), "soak: 1 pass, 1 step (0 failed), 1 exchange");
    EXPECT_EQ(one[3], "fault log: 0 faults, 0 exchanges written to " + cli::shown(none.string()));
}

// Fifty reads of addresses 0 to 49, one exchange each; the reads of the
// addresses in `silent` get no answer. With 4 exchanges of context the fault
// log holds each fault's window: fewer before a fault in the first four,
// windows that meet as one, and the log's own lines of those exchanges.
TEST_F(CliSoakTest, TheFaultLogKeepsTheExchangesAroundEachFault) {
    const std::set<int> silent{2, 19, 22, 44};
    plugShapedBoard([&](int, simbus::Answer answer) -> std::optional<simbus::Answer> {
        if (silent.contains(answer.data[3])) return std::nullopt;
        return answer;
    });
    std::string script;
    for (int address = 0; address < 50; ++address) script += "read-ram " + std::to_string(address) + "\n";
    const fs::path faults = dir / "faults.jsonl";
    const fs::path all = dir / "all.jsonl";
    const CliRun run = cli({"--keep-going", "--repeat", "1", "--fault-log", faults.string(),
                            "--fault-context", "4", "--log", all.string(), "-"},
                           script);
    EXPECT_EQ(run.status, 4);
    const std::vector<std::string> everything = fileLines(all);
    ASSERT_EQ(everything.size(), 50u);
    std::vector<std::string> expected;
    for (const auto& [from, to] : {std::pair{0, 6}, {15, 26}, {40, 48}})
        for (int address = from; address <= to; ++address)
            expected.push_back(everything[std::size_t(address)]);
    EXPECT_EQ(fileLines(faults), expected);
    EXPECT_EQ(summaryOf(run).at(3), "fault log: 4 faults, " + std::to_string(expected.size()) +
                                        " exchanges written to " + cli::shown(faults.string()));

    // --stop-on-fault: the context before, its own line, nothing after; a
    // second run appends.
    support::freshRun();
    plugShapedBoard([&](int, simbus::Answer answer) -> std::optional<simbus::Answer> {
        if (silent.contains(answer.data[3])) return std::nullopt;
        return answer;
    });
    EXPECT_EQ(cli({"--stop-on-fault", "--repeat", "2", "--fault-log", faults.string(), "-"}, script).status,
              4);
    const std::vector<std::string> appended = fileLines(faults);
    ASSERT_EQ(appended.size(), expected.size() + 3) << "exchanges 1 to 3";
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), appended.begin()));
    EXPECT_EQ(nlohmann::json::parse(appended.back())["transfer"], "no answer");
    EXPECT_EQ(nlohmann::json::parse(appended.back())["sent"][2], 2);
    for (std::size_t i = expected.size(); i < appended.size(); ++i)
        EXPECT_EQ(nlohmann::json::parse(appended[i])["sent"][2], i - expected.size());

    // A run without a fault leaves the file as it was.
    support::freshRun();
    plugBoard();
    EXPECT_EQ(cli({"--repeat", "3", "--fault-log", faults.string(), "read-port"}).status, 0);
    EXPECT_EQ(fileLines(faults), appended);
}

TEST_F(CliSoakTest, BadSoakOptionsAreUsageErrorsBeforeAnythingIsSent) {
    plugBoard();
    std::ofstream(dir / "file") << "a file";
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const std::string passes = "is not a whole number of passes from 1 to 1000000000";
    const std::string duration = "is not a duration such as 90s, 10m, 8h or 1h30m, of at most 30d";
    const std::string context = "is not a whole number of exchanges from 0 to 10000";
    const std::vector<Case> cases{
        {{"--repeat", "0"}, "--repeat: \"0\" " + passes},
        {{"--repeat", "-1"}, "--repeat: \"-1\" " + passes},
        {{"--repeat", "1000000001"}, "--repeat: \"1000000001\" " + passes},
        {{"--repeat", "99999999999999999999999"}, "--repeat: \"99999999999999999999999\" " + passes},
        {{"--repeat", "1e3"}, "--repeat: \"1e3\" " + passes},
        {{"--repeat", "2.5"}, "--repeat: \"2.5\" " + passes},
        {{"--repeat", ""}, "--repeat: \"\" " + passes},
        {{"--for", "10"}, "--for: \"10\" " + duration},
        {{"--for", "0s"}, "--for: \"0s\" " + duration},
        {{"--for", "-5s"}, "--for: \"-5s\" " + duration},
        {{"--for", "1.5h"}, "--for: \"1.5h\" " + duration},
        {{"--for", "5m1h"}, "--for: \"5m1h\" " + duration},
        {{"--for", "1h1h"}, "--for: \"1h1h\" " + duration},
        {{"--for", "31d"}, "--for: \"31d\" " + duration},
        {{"--for", "9999999999s"}, "--for: \"9999999999s\" " + duration},
        {{"--for", "5 s"}, "--for: \"5 s\" " + duration},
        {{"--for", "h"}, "--for: \"h\" " + duration},
        {{"--for", "5w"}, "--for: \"5w\" " + duration},
        {{"--fault-log", "f", "--fault-context", "-1"}, "--fault-context: \"-1\" " + context},
        {{"--fault-log", "f", "--fault-context", "10001"}, "--fault-context: \"10001\" " + context},
        {{"--fault-context", "3"}, "--fault-context is the context of --fault-log FILE, which is not given"},
        {{"--fault-log", ""}, "--fault-log needs the path of a file"},
        {{"--fault-log", dir.string()}, "--fault-log " + cli::shown(dir.string()) + ": is a directory"},
        {{"--fault-log", (dir / "file" / "log").string()},
         "--fault-log " + cli::shown((dir / "file" / "log").string()) + ": cannot be written: "},
        {{"--fault-log", (dir / "missing" / "log").string()},
         "--fault-log " + cli::shown((dir / "missing" / "log").string()) + ": cannot be written: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> words = c.options;
        words.insert(words.end(), {"--keep-going", "write-ram", "3", "4"});
        const CliRun run = cli(words);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("velmora-cli: " + c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
        EXPECT_TRUE(sentCommands().empty());
    }
    // A step that cannot be read, or a CSV each pass: a soak refuses the run,
    // with --keep-going too.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--repeat", "2", "--keep-going", "read-port", ",", "read-pin", "9"},
          std::vector<std::string>{"--for", "1m", "dump", "--csv"}}) {
        const CliRun run = cli(words);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("velmora-cli: nothing was sent"), std::string::npos) << run.err;
        EXPECT_TRUE(sentCommands().empty());
    }
}

// Above the times that have a bucket each, a percentile is the upper end of
// its bucket: never below the true time, never 1/4096 above it; beyond the
// last bucket's start, the maximum.
TEST(SoakAnswerTimes, APercentileOfLongTimesIsItsTimeToAFourThousandthAndTheMaximumExact) {
    for (const std::int64_t us : {8191, 8192, 9001, 20'000, 1'234'567, 6'000'000, 67'108'863}) {
        SCOPED_TRACE(us);
        cli::AnswerTimes times;
        for (int i = 0; i < 99; ++i) times.add(microseconds(us));
        times.add(microseconds(us * 3));
        const microseconds p50 = times.percentile(50);
        EXPECT_GE(p50.count(), us);
        EXPECT_LE(p50.count(), us + us / 4096);
        EXPECT_EQ(times.percentile(99), p50);
        EXPECT_EQ(times.percentile(100), microseconds(us * 3));
        EXPECT_EQ(times.max(), microseconds(us * 3));
        EXPECT_EQ(times.count(), 100u);
    }
    cli::AnswerTimes longest;
    longest.add(microseconds(99'999'999));
    longest.add(microseconds(70'000'000));
    EXPECT_EQ(longest.percentile(50), microseconds(99'999'999)) << "both in the last bucket";
    EXPECT_EQ(cli::AnswerTimes().percentile(50), microseconds(0));
}

TEST(SoakDuration, ReadsWholeNumbersWithUnitsLargestFirst) {
    using namespace std::chrono_literals;
    const std::pair<const char*, std::chrono::seconds> cases[] = {
        {"90s", 90s},         {"10m", 10min}, {"8h", 8h},    {"1h30m", 90min}, {"2d", 48h},
        {"1d2h3m4s", 93784s}, {"0h5m", 5min}, {"30d", 720h}, {"007s", 7s},
    };
    for (const auto& [text, length] : cases) EXPECT_EQ(cli::durationOf(text), microseconds(length)) << text;
}

}  // namespace
