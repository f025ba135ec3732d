// velmora-cli --log FILE: every exchange appended to the session log as it
// ends, one JSON object a line; a log that cannot be written stops the run
// before anything is sent.
#include "CliFixture.h"

#include <nlohmann/json.hpp>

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
        std::ifstream in(log, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line is whole";
        std::vector<std::string> lines;
        std::string::size_type start = 0;
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    fs::path dir;
    std::string log;
};

// The fields of docs/session-log.md, in its order, with their types.
const std::regex documentedLine(
    R"re(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z","board":("[^"]*"|null),)re"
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
    plugBoard("/dev/hidraw7");
    const CliRun run = cli({"--json", "--log", log, "read-port"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json step = nlohmann::json::parse(run.out);
    const nlohmann::json logged = nlohmann::json::parse(logLines().at(0));
    for (const char* field : {"time", "board", "sent", "received", "transfer", "verdict", "maybe_late"})
        EXPECT_EQ(step[field], logged[field]) << field;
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

}  // namespace
#endif
