// velmora-cli, the program itself ($VELMORA_CLI), against velmora-board on
// the kernel's HID stack and velmora-gadget on a USB bus: a sequence that
// ends in the dump, no board, a board that stops answering, a script whose
// first step times out, a soak for a time, a board the user may not open (with its version
// read as the search reads it); velmora-board playing a recorded session;
// another program that has the board open, named.

#include "RealStackFixture.h"
#include "platform/HoldingProcess.h"
#include "support/ChildProgram.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace realstack {
namespace {

class CliOnRealStack : public RealStackTest {
protected:
    std::string program;

    void SetUp() override {
        RealStackTest::SetUp();
        if (HasFatalFailure()) return;
        const char* cli = std::getenv("VELMORA_CLI");
        ASSERT_NE(cli, nullptr) << "VELMORA_CLI must name the velmora-cli program";
        program = cli;
    }

    support::Ended cli(const std::vector<std::string>& arguments, std::optional<uid_t> user = std::nullopt) {
        return support::runChild(program, arguments, user);
    }
};

using CliOnEveryBoard = OnEveryBoard<CliOnRealStack>;
INSTANTIATE_TEST_SUITE_P(Board, CliOnEveryBoard, everyBoard, boardName);

TEST_P(CliOnEveryBoard, ASequenceEndsInTheDumpOfTheBoardsRam) {
    // Pin 3 reads a constant 200: the series fills RAM 0 to 9 with it.
    const support::Ended run = cli({"clear-ram",
                                    ",",
                                    "write-byte-to-ram",
                                    "9",
                                    ",",
                                    "write-ram",
                                    "300",
                                    "77",
                                    ",",
                                    "write-ram",
                                    "511",
                                    "5",
                                    ",",
                                    "read-adc-series",
                                    "10",
                                    "3",
                                    "--us",
                                    "100",
                                    ",",
                                    "read-ram",
                                    "300",
                                    ",",
                                    "dump",
                                    "--csv"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Standard output is the CSV alone; the other steps' lines went to
    // standard error.
    const std::string& dump = run.out;
    std::string expected = "address,value\n";
    for (int address = 0; address < 512; ++address) {
        const int value = address < 10 ? 200 : address == 300 ? 77 : address == 511 ? 5 : 9;
        expected += std::to_string(address) + "," + std::to_string(value) + "\n";
    }
    EXPECT_EQ(dump, expected);
    EXPECT_NE(run.err.find("\nread-ram 300: 77\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("NO ANSWER"), std::string::npos) << run.err;
}

TEST_P(CliOnEveryBoard, NoBoardIsStatusThree) {
    unplugBoard();
    const support::Ended status = cli({"status"});
    EXPECT_EQ(status.status, 3) << status.err;
    EXPECT_EQ(status.out, "Disconnected\n");
    const support::Ended command = cli({"read-port"});
    EXPECT_EQ(command.status, 3) << command.err;
    EXPECT_EQ(command.out, "");
}

// A soak for a time on the machine's clock: it ends once the time is up, the
// figures of its answers in order, every step answered.
TEST_P(CliOnEveryBoard, ASoakForTwoSecondsEndsWhenTheyArePassedWithItsAnswersTimed) {
    const auto start = std::chrono::steady_clock::now();
    const support::Ended run = cli({"--json", "--for", "2s", "read-port"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<nlohmann::json> records;
    for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
    ASSERT_GE(records.size(), 2u) << run.out;
    const nlohmann::json soak = records.back()["soak"];
    EXPECT_EQ(soak["steps"], records.size() - 1) << "a line each step, then the summary";
    EXPECT_EQ(soak["exchanges"], soak["steps"]);
    EXPECT_EQ(soak["answer_us"]["count"], soak["exchanges"]);
    EXPECT_EQ(soak["failed_steps"], 0);
    EXPECT_GE(soak["us"].get<long long>(), 2'000'000);
    EXPECT_GE(took, std::chrono::seconds(2));
    const long long p50 = soak["answer_us"]["p50"], p99 = soak["answer_us"]["p99"],
                    max = soak["answer_us"]["max"];
    EXPECT_GT(p50, 0);
    EXPECT_LE(p50, p99);
    EXPECT_LE(p99, max);
    EXPECT_LT(max, std::chrono::microseconds(std::chrono::milliseconds(HIDmodule::readTimeoutMs)).count());
}

TEST_F(CliOnRealStack, ABoardThatStopsAnsweringIsStatusFourWithinOneTimeOut) {
    silenceBoard();
    const auto start = std::chrono::steady_clock::now();
    const support::Ended run = cli({"read-port", ",", "read-port"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(run.out, " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER\n") << "the run stops at the first failure";
    EXPECT_GE(took, std::chrono::milliseconds(HIDmodule::readTimeoutMs));
    EXPECT_LT(took, std::chrono::milliseconds(2 * HIDmodule::readTimeoutMs));
}

// A script whose first step gets no answer in time: the step after it is
// marked maybe late ("maybe_late") and shows its own answer, and the steps
// after that theirs, unshifted. Either the board answers the first step 7 s
// late, after the time-out (a series of 350 readings 20 ms apart), and the
// next step's read gets that answer and its own behind it; or the board is
// silent through the first step and answers again from the second, whose
// read then waits one more time-out for the answer it cannot know is lost.
TEST_P(CliOnEveryBoard, AScriptWhoseFirstStepTimesOutShowsEveryLaterStepItsOwnAnswer) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::vector<std::string> first;
        bool silent;
        std::chrono::milliseconds atLeast, below;
    };
    const Case cases[] = {
        {"answered 7 s late", {"read-adc-series", "350", "3", "--ms", "20"}, false, 7000ms, 10'000ms},
        {"never answered", {"read-port"}, true, 12'000ms, 15'000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(
            cli({"write-ram", "400", "11", ",", "write-ram", "401", "95", ",", "write-ram", "402", "48"})
                .status,
            0);
        std::thread wake;
        if (c.silent) {
            silenceBoard();
            wake = std::thread([this] {
                std::this_thread::sleep_for(3s);
                board->signal(SIGUSR1);
            });
        }
        std::vector<std::string> script{"--json", "--keep-going"};
        script.insert(script.end(), c.first.begin(), c.first.end());
        for (const char* address : {"400", "401", "402"})
            script.insert(script.end(), {",", "read-ram", address});
        const auto start = std::chrono::steady_clock::now();

        const support::Ended run = cli(script);

        const auto took = std::chrono::steady_clock::now() - start;
        if (wake.joinable()) {
            wake.join();
            ASSERT_TRUE(board->expect("answering"));
        }
        EXPECT_EQ(run.status, 4) << run.err;
        std::vector<nlohmann::json> steps;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) steps.push_back(nlohmann::json::parse(line));
        ASSERT_EQ(steps.size(), 4u) << run.out;
        std::vector<int> statuses;
        std::vector<nlohmann::json> results;
        std::vector<bool> marked;
        for (const auto& step : steps) {
            statuses.push_back(step["status"]);
            results.push_back(step["result"]);
            marked.push_back(step["maybe_late"]);
        }
        EXPECT_EQ(statuses, (std::vector<int>{4, 0, 0, 0}));
        EXPECT_EQ(results, (std::vector<nlohmann::json>{nullptr, 11, 95, 48}));
        EXPECT_EQ(marked, (std::vector<bool>{false, true, false, false}));
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
    }
}

TEST_P(CliOnEveryBoard, ABoardTheUserMayNotOpenIsStatusThreeWithTheReason) {
    // Right after plug-in the node belongs to root: no udev rule runs here.
    struct stat st {};
    ASSERT_EQ(::stat(boardNode.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 0007, 0u) << "the node must not be open to everyone for this test";
    constexpr uid_t nobody = 65534;
    // The version as the layer reads it: a USB board's bcdDevice; a board
    // without a USB device behind it has none: 0.
    HANDLE h =
        CreateFileA(boardNode.c_str(), GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    ASSERT_TRUE(HidD_GetAttributes(h, &attributes));
    CloseHandle(h);
    EXPECT_EQ(attributes.VersionNumber, boardKind().versionNumber);
    char version[16];
    std::snprintf(version, sizeof version, "0x%04x", attributes.VersionNumber);

    // Its place and serial number as the system tells them, also to a user
    // who may not open it: velmora-board's default phys and no serial; the
    // gadget's port on dummy_hcd and its serial number.
    const bool usb = &boardKind() == &usbBoard;
    const std::string known = "  port " + (usb ? dummyHcdPort() : std::string("velmora-board")) +
                              "  serial " + (usb ? "VM0123" : "-") + "  version " + version;
    const support::Ended list = cli({"list"}, nobody);
    EXPECT_EQ(list.status, 3) << list.err;
    EXPECT_EQ(list.out, boardNode + known + "  cannot be opened: permission denied (CreateFileA)\n");
    const support::Ended status = cli({"status"}, nobody);
    EXPECT_EQ(status.status, 3) << status.err;
    EXPECT_EQ(status.out.rfind("Disconnected: A board is plugged in, but " + boardNode +
                                   " cannot be opened: permission denied.",
                               0),
              0u)
        << status.out;

    const support::Ended asRoot = cli({"list"});
    EXPECT_EQ(asRoot.status, 0) << asRoot.err;
    EXPECT_EQ(asRoot.out, boardNode + known + "  can be opened\n");
}

// A rig of two uhid boards told apart by their uniq and phys: list shows
// both, and a command reaches each by its serial number or its place.
TEST_F(CliOnRealStack, TwoBoardsAreListedByPortAndSerialAndEachIsReachedByIt) {
    const BindWatch watch;
    BoardProcess second(uhidBoard.program, {"--serial", "RIG-B", "--phys", "rig-b"});
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.expect("plugged"));
    ASSERT_TRUE(watch.bound(HIDmodule::boardVendorID, HIDmodule::boardProductID));

    const support::Ended list = cli({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    std::vector<std::string> lines;
    std::istringstream in(list.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("  ")));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"  port rig-b  serial RIG-B  version 0x0000  can be opened",
                                        "  port velmora-board  serial -  version 0x0000  can be opened"}))
        << list.out;

    const support::Ended toB = cli({"--board", "serial:RIG-B", "write-ram", "300", "66"});
    EXPECT_EQ(toB.status, 0) << toB.err;
    const support::Ended toFirst = cli({"--board", "port:velmora-board", "write-ram", "300", "55"});
    EXPECT_EQ(toFirst.status, 0) << toFirst.err;
    const support::Ended fromB = cli({"--json", "--board", "port:rig-b", "read-ram", "300"});
    EXPECT_EQ(fromB.status, 0) << fromB.err;
    const nlohmann::json record = nlohmann::json::parse(fromB.out);
    EXPECT_EQ(record["result"], 66);
    EXPECT_EQ(record["serial"], "RIG-B");
    EXPECT_EQ(record["port"], "rig-b");
    const support::Ended fromFirst = cli({"--board", boardNode, "read-ram", "300"});
    EXPECT_NE(fromFirst.out.find("read-ram 300: 55\n"), std::string::npos) << fromFirst.out;
}

// Two USB boards, one on each of dummy_hcd's controllers, each with its own
// serial number: list shows each with its port on its own bus, a command
// reaches each by serial and by port, and the one unplugged leaves the other
// in use.
class CliOnTwoUsbBoards : public CliOnRealStack {
protected:
    const Board& boardKind() const override { return usbBoard; }
};

TEST_F(CliOnTwoUsbBoards, EachIsListedOnItsOwnBusAndReachedByItsSerialAndPort) {
    const std::string firstPort = dummyHcdPort(0), secondPort = dummyHcdPort(1);
    ASSERT_NE(secondPort, "") << "dummy_hcd has no second controller (num=2)";
    ASSERT_NE(firstPort, secondPort);
    const BindWatch watch;
    BoardProcess second(usbBoard.program,
                        {"--version", "0x0123", "--serial", "VM0456", "--udc", "dummy_udc.1"});
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.expect("plugged"));
    ASSERT_TRUE(watch.bound(HIDmodule::boardVendorID, HIDmodule::boardProductID));

    const auto listed = [&] {
        const support::Ended list = cli({"list"});
        EXPECT_EQ(list.status, 0) << list.err;
        std::vector<std::string> lines;
        std::istringstream in(list.out);
        for (std::string line; std::getline(in, line);) {
            // The board of the fixture keeps its node; the other has its own.
            if (line.find("serial VM0123") != std::string::npos) {
                EXPECT_EQ(line.rfind(boardNode + "  ", 0), 0u) << line;
            } else {
                EXPECT_NE(line.rfind(boardNode + "  ", 0), 0u) << line;
            }
            lines.push_back(line.substr(line.find("  ")));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const std::string first = "  port " + firstPort + "  serial VM0123  version 0x0123  can be opened";
    const std::string other = "  port " + secondPort + "  serial VM0456  version 0x0123  can be opened";
    EXPECT_EQ(listed(), (std::vector<std::string>{first, other}));

    // A byte written to each, by serial and by port, read back from each.
    const support::Ended toOther = cli({"--board", "serial:VM0456", "write-ram", "300", "66"});
    EXPECT_EQ(toOther.status, 0) << toOther.err;
    const support::Ended toFirst = cli({"--board", "port:" + firstPort, "write-ram", "300", "55"});
    EXPECT_EQ(toFirst.status, 0) << toFirst.err;
    struct Read {
        std::string selector, serial, port;
        int value;
    };
    for (const Read& read : {Read{"port:" + secondPort, "VM0456", secondPort, 66},
                             Read{"serial:VM0123", "VM0123", firstPort, 55}}) {
        const support::Ended run = cli({"--json", "--board", read.selector, "read-ram", "300"});
        EXPECT_EQ(run.status, 0) << read.selector << ": " << run.err;
        const nlohmann::json record = nlohmann::json::parse(run.out, nullptr, false);
        EXPECT_EQ(record["result"], read.value) << read.selector << ": " << run.out;
        EXPECT_EQ(record["serial"], read.serial) << read.selector;
        EXPECT_EQ(record["port"], read.port) << read.selector;
    }

    // The second unplugged (unbound from its controller): the first stays.
    const BindWatch unplug;
    second.signal(SIGUSR2);
    ASSERT_TRUE(second.expect("unplugged"));
    ASSERT_TRUE(unplug.unbound(HIDmodule::boardVendorID, HIDmodule::boardProductID));
    EXPECT_EQ(listed(), std::vector<std::string>{first});
    const support::Ended gone = cli({"--board", "serial:VM0456", "read-ram", "300"});
    EXPECT_EQ(gone.status, 3) << gone.out;
    const support::Ended stays = cli({"--board", "port:" + firstPort, "read-ram", "300"});
    EXPECT_EQ(stays.status, 0) << stays.err;
    EXPECT_NE(stays.out.find("read-ram 300: 55\n"), std::string::npos) << stays.out;
}

// velmora-board --replay LOG: the answer the log recorded for the request,
// on the kernel's HID stack after the recorded 0.3 s, and at exit the
// replay's summary, with the recorded request that never came.
class CliOnAReplayingBoard : public CliOnRealStack {
protected:
    const Board& boardKind() const override { return replayingBoard; }

    static inline const Board replayingBoard{
        "UhidReplay",
        "VELMORA_BOARD",
        {"--replay", VELMORA_SOURCE_DIR "/tests/standins/replay/bench-session.jsonl"},
        0};
};

TEST_F(CliOnAReplayingBoard, TheRecordedAnswerComesAfterItsTimeAndTheSummaryAtExit) {
    const auto start = std::chrono::steady_clock::now();
    const support::Ended run = cli({"read-ram", "300"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, " 2, 0, 1, 44, 77, 0, 0, 244 CRC OK\nread-ram 300: 77\n") << "the firmware's RAM is 0";
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::milliseconds(HIDmodule::readTimeoutMs));

    board->signal(SIGTERM);
    ASSERT_TRUE(board->expect("unplugged"));
    EXPECT_TRUE(board->expect(
        "replay: 1 request: 1 answered as recorded, 0 silent as recorded, 0 not in the recording"));
    EXPECT_TRUE(board->expect("replay: line 3 [2,1,45,255,255,255,255,255]: never requested"));
}

// hidraw refuses no open for another's: a program beside this one takes the
// board's answers too, and list names it where the system lets it be seen.
TEST_P(CliOnEveryBoard, ListNamesAnotherProgramThatHasTheBoardOpen) {
    const platform::HoldingProcess holder(boardNode);
    ASSERT_NE(holder.pid(), 0) << "sleep did not open " << boardNode;
    const std::string named =
        "  can be opened  open in sleep (process ID " + std::to_string(holder.pid()) + ")\n";

    const support::Ended list = cli({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out.substr(list.out.find("  can be opened")), named) << list.out;
    const support::Ended json = cli({"--json", "list"});
    EXPECT_EQ(json.status, 0) << json.err;
    const nlohmann::json record = nlohmann::json::parse(json.out);
    EXPECT_EQ(record["openBy"], nlohmann::json::parse(R"([{"processId": )" + std::to_string(holder.pid()) +
                                                      R"(, "name": "sleep"}])"));

    // Opened by another user, root's sleep cannot be seen: the node is made
    // open to all for this, and nobody is named.
    struct stat st {};
    ASSERT_EQ(::stat(boardNode.c_str(), &st), 0);
    ASSERT_EQ(::chmod(boardNode.c_str(), 0666), 0);
    constexpr uid_t nobody = 65534;
    const support::Ended unseen = cli({"list"}, nobody);
    ::chmod(boardNode.c_str(), st.st_mode & 07777);
    EXPECT_EQ(unseen.status, 0) << unseen.err;
    EXPECT_EQ(unseen.out.substr(unseen.out.find("  can be opened")), "  can be opened\n") << unseen.out;
}

}  // namespace
}  // namespace realstack
