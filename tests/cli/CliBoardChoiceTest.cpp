// A rig of two boards: velmora-cli's list of them by port and serial number,
// --board by node, port: or serial:, the choice followed across a replug in
// one call, and selectors that name no board or more than one.
#include "CliFixture.h"

#include "hid/HIDmodule.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<nlohmann::json> jsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

class CliRigTest : public CliTest {
protected:
    // Boards A and B at /dev/hidraw1 and /dev/hidraw2, ports 1-1 and 1-2.
    void SetUp() override {
        CliTest::SetUp();
        a = plug("/dev/hidraw1", u"A-0001", "1-1", boardA);
        b = plug("/dev/hidraw2", u"B-0002", "1-2", boardB);
        boardA.ram()[5] = 11;
        boardB.ram()[5] = 22;
    }

    simbus::InterfaceId plug(const std::string& path, std::u16string serial, std::string port,
                             VirtualBoard& board) {
        simbus::InterfaceSettings settings = simbus::boardInterface(board, path);
        settings.serial = std::move(serial);
        settings.port = std::move(port);
        settings.product = u"I/O board";
        return simbus::plug(settings);
    }

    VirtualBoard boardA;
    VirtualBoard boardB;
    simbus::InterfaceId a = 0;
    simbus::InterfaceId b = 0;
};

TEST_F(CliRigTest, ListShowsEachBoardsPortAndSerialAndEachSelectorReachesItsBoard) {
    const CliRun list = cli({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out,
              "/dev/hidraw1  port 1-1  serial A-0001  version 0x0100  can be opened\n"
              "/dev/hidraw2  port 1-2  serial B-0002  version 0x0100  can be opened\n");

    const auto lines = jsonLines(cli({"--json", "list"}).out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["path"], "/dev/hidraw2");
    EXPECT_EQ(lines[1]["port"], "1-2");
    EXPECT_EQ(lines[1]["serial"], "B-0002");
    EXPECT_EQ(lines[1]["product"], "I/O board");
    EXPECT_TRUE(lines[1]["manufacturer"].is_null()) << "the board gives none";
    EXPECT_EQ(lines[1]["canOpen"], true);

    // A device's own strings are shown escaped.
    simbus::unplug(b);
    const simbus::InterfaceId odd = plug("/dev/hidraw2",
                                         u"\x01"
                                         u"B \\",
                                         "1-2", boardB);
    const std::string escapedList = cli({"list"}).out;
    EXPECT_NE(escapedList.find("/dev/hidraw2  port 1-2  serial \\x01B \\x5C  version"), std::string::npos)
        << escapedList;
    simbus::unplug(odd);
    b = plug("/dev/hidraw2", u"B-0002", "1-2", boardB);

    struct Case {
        std::string board;
        int ram5;
    };
    for (const Case& c : {Case{"serial:B-0002", 22}, Case{"serial:A-0001", 11}, Case{"port:1-2", 22},
                          Case{"port:1-1", 11}, Case{"/dev/hidraw2", 22}}) {
        SCOPED_TRACE(c.board);
        const CliRun run = cli({"--board", c.board, "read-ram", "5"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), "read-ram 5: " + std::to_string(c.ram5) + "\n");
    }

    const auto step =
        jsonLines(cli({"--json", "--board", "serial:B-0002", "read-ram", "5", ",", "status"}).out);
    ASSERT_EQ(step.size(), 2u);
    EXPECT_EQ(step[0]["board"], "/dev/hidraw2");
    EXPECT_EQ(step[0]["serial"], "B-0002");
    EXPECT_EQ(step[0]["port"], "1-2");
    EXPECT_EQ(step[1]["serial"], "B-0002");
    EXPECT_EQ(step[1]["port"], "1-2");
}

// The boards are pulled out during the second step and come back in the
// other order, B on A's old node: the third step finds A again.
TEST_F(CliRigTest, ABoardChosenByNodeIsFollowedAcrossAReplugWithinTheCall) {
    int writes = 0;
    simbus::onWrite([&](simbus::InterfaceId) {
        if (++writes != 2) return;
        simbus::unplug(a);
        simbus::unplug(b);
        plug("/dev/hidraw1", u"B-0002", "1-2", boardB);
        plug("/dev/hidraw2", u"A-0001", "1-1", boardA);
    });

    const CliRun run = cli({"--json", "--keep-going", "--board", "/dev/hidraw1", "write-ram", "5", "77", ",",
                            "read-ram", "5", ",", "read-ram", "5"});

    const auto lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[1]["status"], 4) << "pulled out while it answered";
    EXPECT_EQ(lines[2]["status"], 0);
    EXPECT_EQ(lines[2]["result"], 77);
    EXPECT_EQ(lines[2]["board"], "/dev/hidraw2");
    EXPECT_EQ(lines[2]["serial"], "A-0001");
    EXPECT_EQ(boardB.ram()[5], 22) << "the board that took the node was never written to";
}

TEST_F(CliRigTest, ASelectorThatNamesNoBoardOrTwoSendsNothingAndSaysWhatIsThere) {
    simbus::InterfaceSettings mouse;
    mouse.path = "/dev/hidraw3";
    mouse.vendorID = 0x046D;
    mouse.productID = 0xC077;
    mouse.port = "1-3";
    simbus::plug(mouse);
    const std::string present =
        "\"/dev/hidraw1\" (serial \"A-0001\", port \"1-1\"); \"/dev/hidraw2\" (serial \"B-0002\", port "
        "\"1-2\")";
    const std::string longSerial = "serial:\x01" + std::string(500, 'x');

    struct Case {
        std::vector<std::string> words;
        int status;
        std::string message;  // the head of standard error's line
    };
    const std::vector<Case> cases{
        {{"--board", "serial:C-0003"},
         3,
         "board not found: --board \"serial:C-0003\" matches no board of those present: " + present},
        {{"--board", "port:1-3"},
         3,
         "board not found: --board \"port:1-3\" matches no board of those present: " + present},
        {{"--board", "/dev/sda"},
         3,
         "board not found: --board \"/dev/sda\" matches no board of those present: " + present},
        {{"--board", longSerial}, 3, "board not found: --board \"serial:\\x01xxxx"},
        {{"--board", "port:"}, 2, ""},
        {{"--board", "serial:"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.at(1).substr(0, 20));
        simbus::clearLog();
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"read-ram", "5"});
        const CliRun run = cli(words);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(sentCommands().empty());
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x01'), std::string::npos) << "escaped";
        EXPECT_LT(run.err.size(), 1000u) << "cut";
        for (const simbus::Call& open : simbus::calls(simbus::Function::CreateFileA))
            EXPECT_NE(open.args.at(0), "/dev/sda") << "only what the search lists is opened";
    }

    // Two boards that give the same serial number: neither is taken.
    simbus::unplug(b);
    plug("/dev/hidraw2", u"A-0001", "1-2", boardB);
    simbus::clearLog();
    const CliRun twice = cli({"--json", "--board", "serial:A-0001", "read-ram", "5"});
    EXPECT_EQ(twice.status, 2);
    EXPECT_TRUE(sentCommands().empty());
    EXPECT_NE(
        twice.err.find("--board \"serial:A-0001\" matches 2 boards: \"/dev/hidraw1\" (serial \"A-0001\", "
                       "port \"1-1\"); \"/dev/hidraw2\" (serial \"A-0001\", port \"1-2\")"),
        std::string::npos)
        << twice.err;
    const auto lines = jsonLines(twice.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["status"], 2);
    EXPECT_TRUE(lines[0]["error"].is_string());
    // The port tells them apart.
    const CliRun byPort = cli({"--board", "port:1-2", "read-ram", "5"});
    EXPECT_EQ(byPort.status, 0) << byPort.err;
    EXPECT_NE(byPort.out.find("read-ram 5: 22"), std::string::npos);
}

}  // namespace
