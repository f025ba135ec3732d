// Which board velmora-cli talks to (--board, --wait, list) and what it prints
// for programs (--json).
#include "CliFixture.h"

#include "frmMain/boardNote.h"
#include "hid/HIDmodule.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string firstPath = "\\\\?\\hid#vid_0461&pid_0020#first";
const std::string secondPath = "\\\\?\\hid#vid_0461&pid_0020#second";

std::vector<nlohmann::json> jsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The answer to the first step comes 7 s late, after the step's time-out.
// From a board that answers in order, the step after it gets the late answer
// first and its own right behind it and shows its own; from one whose
// answers each take their own time, its own first and the late one behind
// it, which it shows (it cannot tell the two apart). Either way it is marked
// maybe late, and the steps after it show their own answers, unmarked.
TEST_F(CliTest, AfterAStepWithoutAnswerOnlyTheNextIsMarkedMaybeLateAndNoneIsShifted) {
    for (const bool inOrder : {true, false}) {
        SCOPED_TRACE(inOrder ? "answering in order" : "each answer in its own time");
        support::freshRun();
        VirtualBoard board;
        board.ram()[5] = 11;
        board.ram()[6] = 95;
        board.ram()[7] = 48;
        auto config = simbus::boardInterface(board);
        config.answersInOrder = inOrder;
        bool first = true;
        config.responder = [&first, inner = config.responder](std::span<const std::uint8_t> data) {
            std::optional<simbus::Answer> answer = inner(data);
            answer->latency =
                std::exchange(first, false) ? std::chrono::milliseconds(7000) : std::chrono::milliseconds(2);
            return answer;
        };
        simbus::plug(config);

        const CliRun run = cli({"--json", "--keep-going", "read-port", ",", "read-ram", "5", ",", "read-ram",
                                "6", ",", "read-ram", "7"});

        const auto lines = jsonLines(run.out);
        ASSERT_EQ(lines.size(), 4u) << run.out;
        std::vector<int> statuses;
        std::vector<nlohmann::json> results;
        std::vector<bool> marked;
        for (const auto& line : lines) {
            statuses.push_back(line["status"]);
            results.push_back(line["result"]);
            marked.push_back(line["maybe_late"]);
        }
        EXPECT_EQ(statuses, (std::vector<int>{4, 0, 0, 0}));
        EXPECT_EQ(results, (std::vector<nlohmann::json>{nullptr, inOrder ? 11 : 0, 95, 48}));
        EXPECT_EQ(marked, (std::vector<bool>{false, true, false, false}));
        EXPECT_EQ(run.status, 4);
    }
}

}  // namespace

TEST_F(CliTest, BoardChoosesOneOfTwoBoardsByTheListedPath) {
    plugBoard(firstPath).ram()[5] = 11;
    plugBoard(secondPath).ram()[5] = 22;

    const CliRun first = cli({"read-ram", "5"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("read-ram 5: 11\n"), std::string::npos) << first.out;

    simbus::clearLog();
    const CliRun second = cli({"--board", secondPath, "read-ram", "5", ",", "status"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("read-ram 5: 22\nConnected " + secondPath + "\n"), std::string::npos)
        << second.out;
    for (const simbus::Call& open : simbus::calls(simbus::Function::CreateFileA))
        EXPECT_EQ(open.args.at(0), secondPath) << "the other board is not opened";

    // A path that the search does not list is never opened.
    simbus::clearLog();
    const CliRun absent = cli({"--board", "/dev/hidraw0", "read-ram", "5"});
    EXPECT_EQ(absent.status, 3);
    for (const simbus::Call& open : simbus::calls(simbus::Function::CreateFileA))
        EXPECT_NE(open.args.at(0), "/dev/hidraw0");
    EXPECT_TRUE(sentCommands().empty());
    EXPECT_EQ(HIDmodule::boardChoice(), HIDmodule::BoardChoice{}) << "the choice ends with the run";
}

TEST_F(CliTest, WaitLooksForTheBoardUntilItAppearsOrTheTimeIsUp) {
    VirtualBoard board;
    board.ram()[9] = 99;
    simbus::schedule(std::chrono::seconds(1), [&board] { simbus::plug(simbus::boardInterface(board)); });

    const CliRun early = cli({"--wait", "0.5", "read-ram", "9"});
    EXPECT_EQ(early.status, 3);
    EXPECT_EQ(simbus::now(), std::chrono::milliseconds(500))
        << "the wait costs what it was given, on the bus's clock";

    const CliRun waited = cli({"--wait", "2", "read-ram", "9"});
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_NE(waited.out.find("read-ram 9: 99\n"), std::string::npos) << waited.out;
    EXPECT_GE(simbus::now(), std::chrono::seconds(1));
    EXPECT_LE(simbus::now(), std::chrono::milliseconds(1100))
        << "found at the first search after the plug-in";

    support::freshRun();
    const CliRun noWait = cli({"read-ram", "9"});
    EXPECT_EQ(noWait.status, 3);
    EXPECT_EQ(simbus::now(), std::chrono::microseconds(0));
}

TEST_F(CliTest, ListPrintsEveryInterfaceWithTheBoardsIdsAndWhyOneCannotBeUsed) {
    plugBoard(firstPath);
    simbus::InterfaceSettings other;
    other.path = "\\\\?\\hid#vid_046d&pid_c077#mouse";
    other.vendorID = 0x046D;
    other.productID = 0xC077;
    simbus::plug(other);
    simbus::InterfaceSettings locked = simbus::boardInterface(*boards.front(), secondPath);
    locked.canOpen = false;
    locked.versionNumber = 0x0213;
    simbus::plug(locked);
    const std::string noLengthsPath = "\\\\?\\hid#vid_0461&pid_0020#nocaps";
    simbus::InterfaceSettings noLengths = simbus::boardInterface(*boards.front(), noLengthsPath);
    noLengths.capsReadable = false;
    simbus::plug(noLengths);

    const CliRun list = cli({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, firstPath + "  port -  serial -  version 0x0100  can be opened\n" + secondPath +
                            "  port -  serial -  version 0x0213  cannot be opened: " +
                            HIDmodule::errorText(ERROR_ACCESS_DENIED) + " (CreateFileA)\n" + noLengthsPath +
                            "  port -  serial -  version 0x0100  cannot be opened: HidP_GetCaps failed\n");
    EXPECT_EQ(simbus::openDeviceHandles(), 0);

    const CliRun onlyLocked = cli({"--keep-going", "--board", secondPath, "list", ",", "status"});
    EXPECT_EQ(onlyLocked.status, 3);
    EXPECT_NE(onlyLocked.err.find("no board that can be opened"), std::string::npos) << onlyLocked.err;
    HIDmodule::BoardFailure denied{"CreateFileA", ERROR_ACCESS_DENIED, secondPath};
    EXPECT_NE(onlyLocked.out.find("\nDisconnected: " + unusableBoardNote(denied) + "\n"), std::string::npos)
        << onlyLocked.out;

    const CliRun json = cli({"--json", "list"});
    const auto lines = jsonLines(json.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["path"], firstPath);
    EXPECT_EQ(lines[0]["version"], "0x0100");
    EXPECT_EQ(lines[0]["canOpen"], true);
    EXPECT_TRUE(lines[0]["reason"].is_null());
    EXPECT_EQ(lines[1]["canOpen"], false);
    EXPECT_EQ(lines[1]["reason"], unusableBoardNote(denied));
}

// Whether text holds part, shown with the text where it does not.
#define EXPECT_CONTAINS(text, part) EXPECT_NE((text).find(part), std::string::npos) << (text)

// Another program that has a board open gets its answers too, and the
// answers to its commands come here: list names it, beside the board it
// holds or shares, and status says who holds a board that cannot be opened.
TEST_F(CliTest, ListAndStatusNameTheOtherProgramsThatHaveABoardOpen) {
    VirtualBoard& board = plugBoard(firstPath);
    simbus::InterfaceSettings shared = simbus::boardInterface(board, secondPath);
    shared.openBy = {{99, "sleep"}, {4242, "python3"}};
    const std::string heldPath = "\\\\?\\hid#vid_0461&pid_0020#held";
    simbus::InterfaceSettings held = simbus::boardInterface(board, heldPath);
    held.canOpen = false;
    held.openError = ERROR_SHARING_VIOLATION;
    held.openBy = {{4242, "python3"}};
    simbus::plug(shared);
    simbus::plug(held);

    // This program's own handles on the first board are not another's.
    const CliRun list = cli({"status", ",", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    // Each board's line ends in its state and who else has it open.
    const auto lineOf = [&](const std::string& path) {
        const std::size_t start = list.out.find("\n" + path + "  ");
        if (start == std::string::npos) return std::string();
        return list.out.substr(start + 1, list.out.find('\n', start + 1) - start - 1);
    };
    const auto endsWith = [](const std::string& line, const std::string& end) {
        return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(endsWith(lineOf(firstPath), "  can be opened")) << list.out;
    EXPECT_TRUE(endsWith(lineOf(secondPath),
                         "  can be opened  open in sleep (process ID 99), python3 (process ID 4242)"))
        << list.out;
    EXPECT_TRUE(
        endsWith(lineOf(heldPath), "  cannot be opened: " + HIDmodule::errorText(ERROR_SHARING_VIOLATION) +
                                       " (CreateFileA)  open in python3 (process ID 4242)"))
        << list.out;

    const CliRun json = cli({"--json", "list"});
    const auto lines = jsonLines(json.out);
    ASSERT_EQ(lines.size(), 3u) << json.out;
    EXPECT_EQ(lines[0]["openBy"], nlohmann::json::array());
    EXPECT_EQ(lines[1]["openBy"], nlohmann::json::parse(R"([{"processId": 99, "name": "sleep"},
                                                             {"processId": 4242, "name": "python3"}])"));
    EXPECT_EQ(lines[2]["openBy"], nlohmann::json::parse(R"([{"processId": 4242, "name": "python3"}])"));
    EXPECT_CONTAINS(lines[2]["reason"].get<std::string>(),
                    "another program holds it: python3 (process ID 4242).");

    const CliRun status = cli({"--board", heldPath, "status"});
    EXPECT_EQ(status.status, 3);
    EXPECT_CONTAINS(status.out, "another program holds it: python3 (process ID 4242). Close that program");
}

TEST_F(CliTest, JsonGivesOneObjectALineWithTheBytesTheVerdictAndTheResult) {
    VirtualBoard& board = plugBoard();
    board.ram()[300] = 77;
    board.ram()[511] = 5;
    const CliRun run =
        cli({"--json", "read-ram", "300", ",", "crc", "off", ",", "read-port", ",", "dump", ",", "status"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    const auto sent = sentCommands();

    EXPECT_EQ(lines[0]["command"], "read-ram 300");
    EXPECT_EQ(lines[0]["status"], 0);
    EXPECT_EQ(lines[0]["sent"].get<std::vector<int>>(),
              (std::vector<int>{2, 1, 44, 255, 255, 255, 255, 255}));
    EXPECT_EQ(lines[0]["sent"].get<Bytes>(), sent[0]);
    const auto received = lines[0]["received"].get<Bytes>();
    ASSERT_EQ(received.size(), 8u);
    EXPECT_EQ(received[4], 77);
    EXPECT_EQ(received[7], VirtualBoard::crc8(std::span(received).first(7)));
    EXPECT_EQ(lines[0]["verdict"], "CRC OK");
    EXPECT_EQ(lines[0]["result"], 77);
    EXPECT_TRUE(lines[0]["us"].is_number_integer());
    EXPECT_GE(lines[0]["us"].get<long long>(), 0);

    EXPECT_EQ(lines[1]["command"], "crc off");
    EXPECT_TRUE(lines[1]["verdict"].is_null()) << "no CRC, no verdict";
    EXPECT_TRUE(lines[1]["result"].is_null()) << "the row has no result";
    EXPECT_EQ(lines[2]["result"], 0);

    EXPECT_EQ(lines[3]["command"], "dump");
    const auto ram = lines[3]["ram"].get<Bytes>();
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), board.ram().begin(), board.ram().end()));
    EXPECT_EQ(lines[3]["sent"].get<Bytes>(), sent.back());

    EXPECT_EQ(lines[4]["connected"], true);
    EXPECT_EQ(lines[4]["path"], "\\\\?\\hid#vid_0461&pid_0020#board");

    // A command that was not sent has no bytes.
    support::freshRun();
    const CliRun absent = cli({"--json", "read-port"});
    EXPECT_EQ(absent.status, 3);
    const auto none = jsonLines(absent.out);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0]["status"], 3);
    EXPECT_TRUE(none[0]["sent"].is_null());
    EXPECT_TRUE(none[0]["received"].is_null());
    EXPECT_TRUE(none[0]["us"].is_null()) << "no time for an exchange that did not take place";

    // The verdicts that are no success, with the bytes the line shows.
    struct Verdict {
        std::optional<Bytes> answer;
        int status;
        std::string verdict;
        Bytes received;
    };
    for (const Verdict& v :
         {Verdict{Bytes{13, 0, 7, 0, 0, 0, 0, 99}, 5, "CRC BAD", {13, 0, 7, 0, 0, 0, 0, 99}},
          Verdict{std::nullopt, 4, "NO ANSWER", Bytes(8, 0)}}) {
        SCOPED_TRACE(v.verdict);
        support::freshRun();
        simbus::InterfaceSettings scripted = simbus::boardInterface(*boards.front(), firstPath);
        scripted.responder = [answer =
                                  v.answer](std::span<const std::uint8_t>) -> std::optional<simbus::Answer> {
            if (!answer) return std::nullopt;
            return simbus::Answer{*answer, {}};
        };
        simbus::plug(scripted);
        const auto failed = jsonLines(cli({"--json", "read-port"}).out);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0]["status"], v.status);
        EXPECT_EQ(failed[0]["verdict"], v.verdict);
        EXPECT_EQ(failed[0]["received"].get<Bytes>(), v.received);
        EXPECT_EQ(failed[0]["sent"].get<Bytes>(), (Bytes{13, 255, 255, 255, 255, 255, 255, 255}));
        EXPECT_TRUE(failed[0]["us"].is_number_integer());
    }
}

// With --keep-going a step that cannot be read has its own JSON line where it
// stands, so that a program pairing lines with steps stays in step: its text
// escaped as a message shows it, status 2, nothing sent, and standard error's
// message for it.
TEST_F(CliTest, JsonGivesAStepThatCannotBeReadItsOwnLineInItsPlace) {
    struct Case {
        std::vector<std::string> words;
        std::string command;
    };
    const std::vector<Case> cases{
        {{"read-everything"}, "read-everything"},
        {{"read-pin", "9"}, "read-pin 9"},
        {{"write-ram", "3"}, "write-ram 3"},
        {{"read-ram", "3", "\xFF\n"}, "read-ram 3 \\xFF\\x0A"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        support::freshRun();
        plugBoard().ram()[5] = 11;
        std::vector<std::string> words{"--json", "--keep-going", "read-ram", "5", ","};
        words.insert(words.end(), c.words.begin(), c.words.end());
        words.insert(words.end(), {",", "read-port"});
        const CliRun run = cli(words);
        EXPECT_EQ(run.status, 2);
        const auto lines = jsonLines(run.out);
        ASSERT_EQ(lines.size(), 3u) << run.out;
        EXPECT_EQ(lines[0]["result"], 11);
        EXPECT_EQ(lines[2]["command"], "read-port");

        const nlohmann::json& refused = lines[1];
        EXPECT_EQ(refused["command"], c.command);
        EXPECT_EQ(refused["status"], 2);
        for (const char* field : {"sent", "received", "verdict", "result", "us"})
            EXPECT_TRUE(refused[field].is_null()) << field;
        EXPECT_EQ(refused["maybe_late"], false);
        ASSERT_TRUE(refused["error"].is_string());
        EXPECT_EQ("velmora-cli: " + refused["error"].get<std::string>() + "\n", run.err);
        EXPECT_EQ(sentCommands().size(), 2u);
    }
}
