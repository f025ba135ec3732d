// velmora-cli --log FILE: every exchange appended to the session log as it
// ends, one JSON object a line; a log that cannot be written stops the run
// before anything is sent.
#include "CliFixture.h"

#include "cli/CommandLine.h"

#include <nlohmann/json.hpp>

#ifdef __linux__
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CliLogTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        dir = fs::temp_directory_path() / ("velmora-log-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        log = (dir / "session.jsonl").string();
    }
    void TearDown() override {
        fs::remove_all(dir);
        CliTest::TearDown();
    }

    std::vector<std::string> logLines() const {
        const std::string text = logText();
        EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line is whole";
        std::vector<std::string> lines;
        std::string::size_type start = 0;
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    std::string logText() const {
        std::ifstream in(fs::u8path(log), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path dir;
    std::string log;  // UTF-8
};

// The fields of docs/session-log.md, in its order, with their types.
const std::regex documentedLine(
    R"re(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z","board":("[^"]*"|null),)re"
    R"re("serial":("[^"]*"|null),"port":("[^"]*"|null),)re"
    R"re("sent":(\[(\d+,){7}\d+\]|null),"received":(\[((\d+,)*\d+)?\]|null),)re"
    R"re("transfer":"(answered|no answer|not found|refused)","verdict":("CRC OK"|"CRC BAD"|"NO ANSWER"|null),)re"
    R"re("maybe_late":(true|false),"us":(\d+|null)\})re");

TEST_F(CliLogTest, EveryExchangeIsALineAsDocumentedAndASecondRunAppends) {
    const std::string path = "\\\\?\\hid#vid_0461&pid_0020#board";
    plugBoard(path).ram()[300] = 77;
    const CliRun first = cli({"--log", log, "read-ram", "300", ",", "crc", "off", ",", "dump"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::vector<std::string> lines = logLines();
    const std::vector<Bytes> sent = sentCommands();
    ASSERT_EQ(lines.size(), sent.size()) << "one line an exchange, the dump's too";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_TRUE(std::regex_match(lines[i], documentedLine));
        const nlohmann::json line = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(line["sent"].get<Bytes>(), sent[i]);
        EXPECT_EQ(line["board"], path);
        EXPECT_EQ(line["transfer"], "answered");
    }
    const nlohmann::json readRam = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(readRam["received"].get<Bytes>()[4], 77);
    EXPECT_EQ(readRam["verdict"], "CRC OK");
    EXPECT_TRUE(nlohmann::json::parse(lines[2])["verdict"].is_null()) << "the CRC off";
    EXPECT_LE(nlohmann::json::parse(lines[0])["time"].get<std::string>(),
              nlohmann::json::parse(lines.back())["time"].get<std::string>());

    // The next run's lines follow: a board that is not there, then a silent one.
    support::freshRun();
    const CliRun absent = cli({"--log", log, "read-port"});
    EXPECT_EQ(absent.status, 3);
    simbus::InterfaceSettings silent = simbus::boardInterface(*boards.front(), path);
    silent.responder = [](std::span<const std::uint8_t>) { return std::optional<simbus::Answer>(); };
    simbus::plug(silent);
    EXPECT_EQ(cli({"--log", log, "read-port"}).status, 4);
    const std::vector<std::string> after = logLines();
    ASSERT_EQ(after.size(), lines.size() + 2);
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), after.begin())) << "the first run's lines kept";
    const nlohmann::json notFound = nlohmann::json::parse(after[lines.size()]);
    EXPECT_EQ(notFound["transfer"], "not found");
    EXPECT_TRUE(notFound["sent"].is_null());
    EXPECT_TRUE(notFound["us"].is_null());
    const nlohmann::json noAnswer = nlohmann::json::parse(after.back());
    EXPECT_EQ(noAnswer["transfer"], "no answer");
    EXPECT_EQ(noAnswer["verdict"], "NO ANSWER");
    EXPECT_TRUE(noAnswer["us"].is_number_integer());
    for (const std::string& line : after) EXPECT_TRUE(std::regex_match(line, documentedLine)) << line;
}

// --json's line of a step carries the log's fields of its last exchange.
TEST_F(CliLogTest, JsonLinesCarryTheLogsFieldsOfTheirLastExchange) {
    VirtualBoard board;
    simbus::InterfaceSettings settings = simbus::boardInterface(board, "/dev/hidraw7");
    settings.serial = u"SN-\u00d87";  // beyond ASCII: the same text in both
    settings.port = "3-2";
    simbus::plug(settings);
    const CliRun run = cli({"--json", "--log", log, "read-port"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json step = nlohmann::json::parse(run.out);
    const nlohmann::json logged = nlohmann::json::parse(logLines().at(0));
    for (const char* field :
         {"time", "board", "serial", "port", "sent", "received", "transfer", "verdict", "maybe_late"})
        EXPECT_EQ(step[field], logged[field]) << field;
    EXPECT_EQ(logged["serial"],
              "SN-\xC3\x98"
              "7");
    EXPECT_EQ(logged["port"], "3-2");
}

// A --json step's "us" is the step's time on the clock of its exchanges' own
// (here the simulated bus's virtual clock): a dump's the sum of its 512
// exchanges'.
TEST_F(CliLogTest, AJsonStepsTimeIsOnTheClockOfItsExchanges) {
    plugBoard("/dev/hidraw7").setAnswerLatency(std::chrono::microseconds(700));
    const CliRun run = cli({"--json", "--log", log, "read-port", ",", "dump"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> logged = logLines();
    ASSERT_EQ(logged.size(), 513u);
    const std::string::size_type firstEnd = run.out.find('\n');
    const nlohmann::json step = nlohmann::json::parse(run.out.substr(0, firstEnd));
    const nlohmann::json first = nlohmann::json::parse(logged[0]);
    EXPECT_GT(first["us"].get<long long>(), 0);
    EXPECT_EQ(step["us"], first["us"]) << "one exchange: the step's time is the answer's";

    const nlohmann::json dump = nlohmann::json::parse(run.out.substr(firstEnd + 1));
    long long exchanges = 0;
    for (std::size_t i = 1; i < logged.size(); ++i)
        exchanges += nlohmann::json::parse(logged[i])["us"].get<long long>();
    EXPECT_EQ(dump["us"], exchanges);

    // A board that does not answer: the step's time is the transport's wait
    // for the answer, 6 s on the virtual clock too.
    support::freshRun();
    fs::remove(log);
    simbus::InterfaceSettings silent = simbus::boardInterface(*boards.front(), "/dev/hidraw7");
    silent.responder = [](std::span<const std::uint8_t>) { return std::optional<simbus::Answer>(); };
    simbus::plug(silent);
    const CliRun unanswered = cli({"--json", "--log", log, "read-port"});
    ASSERT_EQ(unanswered.status, 4) << unanswered.err;
    const nlohmann::json waited = nlohmann::json::parse(logLines().at(0));
    EXPECT_GE(waited["us"].get<long long>(), 6'000'000);
    EXPECT_EQ(nlohmann::json::parse(unanswered.out)["us"], waited["us"]);
}

// A path beyond ASCII names the file it says, on Windows too (given as
// UTF-8, as the program's arguments reach the session).
TEST_F(CliLogTest, APathBeyondAsciiIsTheFilesOwnName) {
    plugBoard();
    const std::string folder = dir.string() +
                               "/s\xc3\xa9"
                               "ance \xce\xbb";
    fs::create_directories(fs::u8path(folder));
    log = folder + "/run \xe2\x80\x94 \xe6\x97\xa5.jsonl";
    const CliRun run = cli({"--log", log, "read-port"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(fs::u8path(log)));
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], documentedLine)) << lines[0];
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::u8path(folder)), fs::directory_iterator()), 1)
        << "no other file made";
}

// A log whose last line a stopped run left cut short: this run's lines
// begin on the next, each whole, and it says so; a log that ends whole is
// simply appended to.
TEST_F(CliLogTest, ALogLeftCutShortGetsItsNewLinesOnALineOfTheirOwn) {
    plugBoard();
    const std::string whole =
        R"({"time":"2027-01-04T20:33:12.012345Z","board":null,"sent":null,)"
        R"("received":null,"transfer":"not found","verdict":null,"maybe_late":false,"us":null})";
    struct Case {
        std::string before;
        bool cutShort;
    };
    const Case cases[] = {
        {whole + "\n" + whole.substr(0, 40), true},
        {whole + "\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        std::ofstream(fs::u8path(log), std::ios::binary | std::ios::trunc) << c.before;
        const CliRun run = cli({"--log", log, "read-port", ",", "read-port"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err.find("its last line was cut short") != std::string::npos, c.cutShort) << run.err;
        const std::string text = logText();
        ASSERT_EQ(text.substr(0, c.before.size()), c.before) << "what was there stays";
        const std::string added = text.substr(c.before.size());
        ASSERT_EQ(added.substr(0, c.cutShort ? 1 : 0), c.cutShort ? "\n" : "");
        const std::vector<std::string> lines = logLines();
        ASSERT_GE(lines.size(), 2u);
        for (std::size_t n = lines.size() - 2; n < lines.size(); ++n)
            EXPECT_TRUE(std::regex_match(lines[n], documentedLine)) << lines[n];
        EXPECT_EQ(std::ranges::count(added, '\n'), c.cutShort ? 3 : 2);
    }
}

TEST_F(CliLogTest, ALogThatCannotBeWrittenStopsTheRunBeforeAnythingIsSent) {
    plugBoard();
    std::ofstream(dir / "file") << "a file";
    struct Case {
        std::string path;
        std::string why;
    };
    const Case cases[] = {
        {dir.string(), "is a directory"},
        {(dir / "missing" / "log").string(), "cannot be written"},
        {(dir / "file" / "log").string(), "cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (const bool keepGoing : {false, true}) {
            std::vector<std::string> words{"--log", c.path, "write-ram", "3", "4"};
            if (keepGoing) words.insert(words.begin(), "--keep-going");
            const CliRun run = cli(words);
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find("velmora-cli: --log "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << run.err;
            EXPECT_TRUE(sentCommands().empty());
            EXPECT_TRUE(run.out.empty());
        }
    }
    EXPECT_EQ(cli({"--log", "", "read-port"}).status, 2);
    EXPECT_TRUE(sentCommands().empty());

    // The fault log in the log's own file, by the same name or another.
    for (const std::string& faults : {log, (dir / "." / fs::u8path(log).filename()).string()}) {
        SCOPED_TRACE(faults);
        const CliRun same = cli({"--log", log, "--fault-log", faults, "--repeat", "2", "read-port"});
        EXPECT_EQ(same.status, 2);
        EXPECT_EQ(same.err, "velmora-cli: --fault-log " + cli::shown(faults) +
                                " is the file of --log; give it a file of its own\n"
                                "velmora-cli: nothing was sent\n");
        EXPECT_TRUE(sentCommands().empty());
    }
}

}  // namespace

#ifdef __linux__
namespace {

// A log that fills up (here the kernel's always-full device): said once on
// standard error, and the run goes on without its log.
TEST_F(CliLogTest, ALogThatFillsUpIsSaidOnceAndTheRunGoesOn) {
    plugBoard().ram()[3] = 9;
    const CliRun plain = cli({"read-ram", "3", ",", "read-ram", "3"});
    const CliRun run = cli({"--log", "/dev/full", "read-ram", "3", ",", "read-ram", "3"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, plain.out);
    EXPECT_NE(run.out.find("read-ram 3: 9"), std::string::npos) << run.out;
    EXPECT_EQ(run.err,
              "velmora-cli: --log \"/dev/full\": cannot be written: No space left on device; the run goes on "
              "without its log\n");
    EXPECT_EQ(sentCommands().size(), 4u);
}

// A run killed in the middle, here at the write of an exchange's report
// (the process kills itself from the bus's hook): every exchange that ended
// before is in the log, each line whole, and nothing else.
TEST_F(CliLogTest, AProcessKilledWhileItLogsKeepsEveryLineBeforeWhole) {
    plugBoard();
    for (const std::size_t killedAt : {1u, 2u, 300u, 1025u}) {
        SCOPED_TRACE("killed at the write of exchange " + std::to_string(killedAt));
        fs::remove(log);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::size_t writes = 0;
            simbus::onWrite([&](simbus::InterfaceId) {
                if (++writes == killedAt) ::kill(::getpid(), SIGKILL);
            });
            cli({"--log", log, "read-ram", "3", ",", "dump", ",", "dump", ",", "dump"});
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        const std::vector<std::string> lines = logLines();
        EXPECT_EQ(lines.size(), killedAt - 1);
        for (std::size_t n = 0; n < lines.size(); ++n)
            ASSERT_TRUE(std::regex_match(lines[n], documentedLine)) << "line " << n + 1 << ": " << lines[n];
    }
}

}  // namespace
#endif
