// The whole console, headless, working the virtual board through the Linux
// layer and the kernel's HID stack: the search, every command, a board that
// stops answering or answers late, an unplug in the middle of an exchange
// and of the dump, the monitor. The tests of ConsoleOnEveryBoard run on the
// USB board (velmora-gadget, bound by usbhid) too.

#include "RealStackFixture.h"
#include "board/VirtualBoard.h"
#include "conversions/conversions.h"
#include "crc/CRCmodule.h"
#include "frmMain/frmMain.h"
#include "support/EveryCommand.h"
#include "support/OpenDescriptors.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace realstack {
namespace {

constexpr window::Colour green{0, 150, 0};
constexpr window::Colour red{150, 0, 0};

class ConsoleOnRealStack : public RealStackTest {
protected:
    std::unique_ptr<frmMain> form;

    void SetUp() override {
        RealStackTest::SetUp();
        if (HasFatalFailure()) return;
        form = std::make_unique<frmMain>();
        form->processEvents = [] {};
        ui().load();
    }
    void TearDown() override {
        if (form && !ui().isUnloaded()) ui().unload();
        form.reset();
        RealStackTest::TearDown();
    }

    window::WindowModel& ui() { return form->model(); }
    window::Control& field(window::ControlName name) { return form->model()[name]; }
    const std::string& readData() { return field("lblReadData").caption(); }

    void tick() { ui().tick("timerCheckConnection"); }
    void expectConnected(bool connected, const std::string& when) {
        EXPECT_EQ(field("lblConnect").caption(), connected ? "Connected" : "Disconnected") << when;
        EXPECT_EQ(field("lblConnect").textColour(), connected ? green : red) << when;
    }
    static std::size_t boardDescriptors() { return support::descriptorsUnder("/dev/hidraw").size(); }
};

using ConsoleOnEveryBoard = OnEveryBoard<ConsoleOnRealStack>;
INSTANTIATE_TEST_SUITE_P(Board, ConsoleOnEveryBoard, everyBoard, boardName);

TEST_F(ConsoleOnRealStack, TheMonitorFindsTheBoardBehindAnotherHidDevice) {
    // The other device takes the lower hidraw number, so the search meets it first.
    unplugBoard();
    UhidDevice other(0x0461, 0x0021, unnumberedDescriptor);
    ASSERT_TRUE(other.created());
    const auto otherNode = nodeOf(0x0461, 0x0021);
    ASSERT_TRUE(otherNode.has_value());
    replugBoard();
    ASSERT_LT(*otherNode, boardNode);

    tick();
    expectConnected(true, "after the first tick");
    EXPECT_EQ(HIDmodule::devicePath, boardNode);
    EXPECT_TRUE(support::descriptorsOn(*otherNode).empty()) << "the other device is closed again";
    EXPECT_EQ(support::descriptorsOn(boardNode).size(), 2u);
    EXPECT_EQ(HIDmodule::hidCaps.InputReportByteLength, 9);
    EXPECT_EQ(HIDmodule::hidCaps.OutputReportByteLength, 9);
}

TEST_P(ConsoleOnEveryBoard, EveryCommandRoundTripsWithTheRightAnswerAndCrc) {
    support::expectAnswersOfTheSecondModel(*form);
}

TEST_P(ConsoleOnEveryBoard, ABoardThatStopsAnsweringTimesOutAndIsFoundAgain) {
    ui().click("cmdReadPort");
    ASSERT_TRUE(readData().ends_with(" CRC OK")) << readData();
    silenceBoard();

    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().starts_with(" 0, 0, 0, 0, 0, 0, 0, 0")) << readData();
    EXPECT_FALSE(HIDmodule::deviceDetected);
    EXPECT_EQ(boardDescriptors(), 0u) << "a time-out closes both handles";
    ASSERT_TRUE(HIDmodule::inputReport.has_value());
    EXPECT_EQ(*HIDmodule::inputReport, std::vector<std::uint8_t>(9, 0));

    wakeBoard();
    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().ends_with(" CRC OK")) << readData();
    EXPECT_TRUE(HIDmodule::deviceDetected);
    EXPECT_EQ(boardDescriptors(), 2u);
}

// Unplugged while the console waits: the exchange ends at once, without an
// answer, with both handles closed.
TEST_P(ConsoleOnEveryBoard, AnUnplugDuringTheReadEndsTheExchangeAtOnceWithNoAnswer) {
    struct Case {
        const char* name;
        bool silent;        // the board answers nothing
        const char* count;  // else a series of this many readings 20 ms apart
        std::chrono::milliseconds unplugAfter;
    };
    const Case cases[] = {
        {"during a pending read", true, "1", 300ms},
        {"during a 7 s late answer", false, "350", 1000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tick();
        expectConnected(true, "plugged");
        if (c.silent) silenceBoard();
        ui().type("txtReadADCnTimesMS", c.count);
        ui().type("txtReadADCnTimesMSValue", "20");
        std::thread unplug([this, &c] {
            std::this_thread::sleep_for(c.unplugAfter);
            board->signal(SIGUSR2);
        });
        const auto start = std::chrono::steady_clock::now();
        ui().click("cmdReadADCnTimesMS");
        const auto took = std::chrono::steady_clock::now() - start;
        unplug.join();
        ASSERT_TRUE(board->expect("unplugged"));

        EXPECT_EQ(readData(), " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER");
        EXPECT_LT(took, c.unplugAfter + 2000ms) << "no wait for the time-out";
        EXPECT_FALSE(HIDmodule::deviceDetected);
        EXPECT_EQ(boardDescriptors(), 0u) << "both handles closed";

        tick();
        expectConnected(false, "unplugged");
        ui().click("cmdReadPort");
        EXPECT_FALSE(HIDmodule::deviceDetected) << "nothing to send to";

        replugBoard();
        if (c.silent) wakeBoard();
        tick();
        expectConnected(true, "plugged in again");
        ui().click("cmdReadPort");
        EXPECT_TRUE(readData().starts_with(" 13, 0,") && readData().ends_with(" CRC OK")) << readData();
    }
}

// Unplugged half way through the dump: the exchange under way ends without
// an answer and those after it find no board, none waiting for a time-out;
// the addresses read before the unplug keep their values, and the board
// plugged in again is found by the next search.
TEST_P(ConsoleOnEveryBoard, AnUnplugDuringTheDumpEndsItAtOnceAndTheReplugIsFound) {
    ui().type("txtSetRAMByte", "9");
    ui().click("cmdSetRAMByte");
    ASSERT_TRUE(readData().ends_with(" CRC OK")) << readData();

    // The dump lets the window's events run before each exchange: the board
    // goes before the exchange of address 100.
    int exchanges = 0;
    form->processEvents = [this, &exchanges] {
        if (++exchanges == 101) unplugBoard();
    };
    const auto start = std::chrono::steady_clock::now();
    ui().click("cmdReadRAMData");
    const auto took = std::chrono::steady_clock::now() - start;
    form->processEvents = [] {};

    EXPECT_EQ(exchanges, 512) << "the dump runs to its end";
    EXPECT_LT(took, std::chrono::milliseconds(HIDmodule::readTimeoutMs)) << "no wait for a time-out";
    EXPECT_EQ(readData(), " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER");
    for (std::size_t address = 0; address < form->ramData.size(); ++address)
        ASSERT_EQ(form->ramData[address], address < 100 ? 9 : 0) << "address " << address;
    EXPECT_EQ(boardDescriptors(), 0u);
    tick();
    expectConnected(false, "unplugged during the dump");

    replugBoard();
    tick();
    expectConnected(true, "plugged in again");
    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().starts_with(" 13, 0,") && readData().ends_with(" CRC OK")) << readData();
}

// A series of 350 readings 20 ms apart is answered 7 s after it was sent:
// after the time-out. The answer lands on the handles the monitor opens
// next; the next command shows its own answer, not that one.
TEST_F(ConsoleOnRealStack, AnAnswerAfterTheTimeOutIsNotShownAsTheNextCommandsAnswer) {
    ui().type("txtReadADCnTimesMS", "350");
    ui().type("txtReadADCnTimesMSValue", "20");
    const auto start = std::chrono::steady_clock::now();
    ui().click("cmdReadADCnTimesMS");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(readData(), " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER");
    EXPECT_GE(took, 6000ms);
    EXPECT_EQ(boardDescriptors(), 0u) << "a time-out closes both handles";

    tick();
    expectConnected(true, "found again while the series runs");
    std::this_thread::sleep_for(2000ms);  // the late answer has come by now

    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().starts_with(" 13, 0,") && readData().ends_with(" CRC OK")) << readData();
    EXPECT_TRUE(HIDmodule::deviceDetected);
}

// The same late answer with the next command sent at once, before it comes
// and with no tick between: the board answers in order, so the next
// command's read gets the late answer first and its own right behind it. It
// shows its own, marked maybe late, and the commands after it are not
// shifted by one.
TEST_P(ConsoleOnEveryBoard, TheCommandRightAfterATimeOutTakesTheLateAnswerAndItsOwnAndNothingShifts) {
    std::vector<bool> marked;
    form->exchanged = [&marked](const frmMain::Exchange& exchange) { marked.push_back(exchange.maybeLate); };
    ui().type("txtWritePort", "90");
    ui().click("cmdWritePort");
    ui().type("txtReadADCnTimesMS", "350");
    ui().type("txtReadADCnTimesMSValue", "20");
    ui().click("cmdReadADCnTimesMS");
    EXPECT_EQ(readData(), " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER");

    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().starts_with(" 13, 0, 90,") && readData().ends_with(" CRC OK")) << readData();
    ui().type("txtWritePort", "165");
    ui().click("cmdWritePort");
    EXPECT_TRUE(readData().starts_with(" 14, 0, 165,")) << readData();
    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().starts_with(" 13, 0, 165,")) << readData();
    EXPECT_EQ(field("txtReadPort").text(), "165");
    EXPECT_EQ(marked, (std::vector<bool>{false, false, true, false, false}));
}

// Whether a hidraw node of the board's IDs is in sysfs: the earliest moment
// a search can meet it, while the kernel may still be binding its driver.
bool boardNodeInSysfs() {
    DIR* dir = ::opendir("/sys/class/hidraw");
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream uevent(std::string("/sys/class/hidraw/") + entry->d_name + "/device/uevent");
        for (std::string line; !found && std::getline(uevent, line);)
            found = line == "HID_ID=0003:00000461:00000020";
    }
    ::closedir(dir);
    return found;
}

TEST_P(ConsoleOnEveryBoard, ACommandSentTheMomentTheBoardsNodeAppearsIsAnswered) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        unplugBoard();
        ASSERT_FALSE(HIDmodule::locateDevice());
        board->signal(SIGUSR2);  // plugged in again; nothing waits for the bind
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!boardNodeInSysfs()) ASSERT_LT(std::chrono::steady_clock::now(), deadline);

        ui().click("cmdReadPort");

        EXPECT_TRUE(readData().starts_with(" 13, 0,") && readData().ends_with(" CRC OK")) << readData();
        ASSERT_TRUE(board->expect("plugged"));
    }
}

// Runs `body` in a child process as the user nobody, with VELMORA_TRACE set;
// what it printed and what it wrote to standard error.
struct AsNobody {
    std::string out;
    std::string err;
    int status = -1;
};
template <class Body>
AsNobody runAsNobody(Body body) {
    int out[2];
    int err[2];
    AsNobody result;
    if (::pipe(out) != 0 || ::pipe(err) != 0) return result;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        ::setenv("VELMORA_TRACE", "1", 1);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    const auto drain = [](int fd) {
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(n));
        ::close(fd);
        return text;
    };
    result.out = drain(out[0]);
    result.err = drain(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST_F(ConsoleOnRealStack, ANodeThisUserMayNotOpenGivesThePermissionReasonAndTheTraceItsError) {
    // Right after plug-in the node belongs to root until udev's rule has run.
    struct stat st {};
    ASSERT_EQ(::stat(boardNode.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 0007, 0u) << "the node must not be open to everyone for this test";

    const AsNobody run = runAsNobody([] {
        HIDmodule::resetModuleState();
        frmMain console;
        console.processEvents = [] {};
        console.model().load();
        console.model().tick("timerCheckConnection");
        std::printf("%s\n%s", console.model()["lblConnect"].caption().c_str(),
                    console.model()["lblConnect"].toolTip().c_str());
        console.model().unload();
    });

    ASSERT_EQ(run.status, 0) << "10: cannot drop root";
    EXPECT_EQ(run.out,
              "Disconnected\nA board is plugged in, but " + boardNode +
                  " cannot be opened: permission denied. Install the udev rule (see the README), then "
                  "plug the board in again.");
    EXPECT_NE(run.err.find("velmora: CreateFileA(" + boardNode + ") failed: error 5 (permission denied)\n"),
              std::string::npos)
        << run.err;
}

TEST_F(ConsoleOnRealStack, MonitorTicksKeepOnePairOfDescriptorsAndUnloadClosesIt) {
    for (int i = 0; i < 50; ++i) {
        tick();
        ASSERT_EQ(field("lblConnect").caption(), "Connected") << "tick " << i;
    }
    EXPECT_EQ(boardDescriptors(), 2u);
    ui().click("cmdReadPort");
    EXPECT_TRUE(readData().ends_with(" CRC OK")) << readData();

    ui().unload();
    EXPECT_EQ(boardDescriptors(), 0u);
}

}  // namespace
}  // namespace realstack
