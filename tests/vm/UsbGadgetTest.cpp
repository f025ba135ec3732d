// velmora-gadget itself, on dummy_hcd's USB bus: what the host sees of the
// board, what the program says when it cannot set up its gadget, that no
// gadget outlives the program, also when the test program dies, and a board
// that never answers or answers with reports of the wrong length.

#include "RealStackFixture.h"
#include "frmMain/frmMain.h"
#include "support/ChildProgram.h"

#include <sys/wait.h>

#include <limits.h>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace realstack {
namespace {

class UsbGadgetTest : public RealStackTest {
protected:
    const Board& boardKind() const override { return usbBoard; }

    static std::string gadgetProgram() { return std::getenv(usbBoard.program); }

    // Starts the board anew with these arguments, once the one before has gone.
    void restartBoard(const std::vector<std::string>& arguments) {
        board.reset();
        const BindWatch watch;
        board.emplace(usbBoard.program, arguments);
        ASSERT_TRUE(board->expect("plugged"));
        ASSERT_TRUE(watch.bound(HIDmodule::boardVendorID, HIDmodule::boardProductID));
        const auto node = nodeOf(HIDmodule::boardVendorID, HIDmodule::boardProductID);
        ASSERT_TRUE(node.has_value());
        boardNode = *node;
    }
};

std::string firstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

TEST_F(UsbGadgetTest, TheHostSeesTheBoardOnTheUsbBusWithItsVersionAndSerialNumber) {
    const std::string hidraw = "/sys/class/hidraw/" + boardNode.substr(boardNode.rfind('/') + 1);
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath((hidraw + "/device").c_str(), resolved), nullptr);
    const std::string hidDevice = resolved;
    EXPECT_TRUE(hidDevice.starts_with("/sys/devices/platform/dummy_hcd.0/usb")) << hidDevice;

    // The HID device sits on the USB interface, which sits on the USB device.
    const std::string interface = hidDevice.substr(0, hidDevice.rfind('/'));
    const std::string usbDevice = interface.substr(0, interface.rfind('/'));
    ASSERT_TRUE(::realpath((interface + "/driver").c_str(), resolved));
    EXPECT_STREQ(std::strrchr(resolved, '/'), "/usbhid");
    const std::pair<const char*, const char*> attributes[] = {
        {"idVendor", "0461"}, {"idProduct", "0020"},       {"bcdDevice", "0123"},
        {"serial", "VM0123"}, {"manufacturer", "Velmora"}, {"product", "Virtual I/O board"},
    };
    for (const auto& [name, value] : attributes) EXPECT_EQ(firstLine(usbDevice + "/" + name), value) << name;
}

// Nothing is made when the gadget cannot be set up, and the program says why.
TEST_F(UsbGadgetTest, ItSaysWhyItCannotSetUpItsGadgetAndMakesNothing) {
    const std::vector<std::string> running = gadgets();
    ASSERT_EQ(running.size(), 1u);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<uid_t> user;
        std::string says;
    };
    const Case cases[] = {
        {"not root", {}, 65534, "velmora-gadget: it needs root"},
        {"no such controller", {"--udc", "absent.0"}, {}, "there is no USB device controller absent.0: load"},
        {"the controller is taken",
         {},
         {},
         "the controller dummy_udc.0 already serves the gadget " + running[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const support::Ended run = support::runChild(gadgetProgram(), c.arguments, c.user);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(gadgets(), running);
    }
}

// A test program that dies leaves its board to end: the board removes its
// gadget, so that the next test finds the controller free.
TEST_F(UsbGadgetTest, TheGadgetOfATestProgramThatDiedIsRemoved) {
    board.reset();
    ASSERT_EQ(gadgets(), std::vector<std::string>{}) << "removed at SIGTERM";
    const pid_t child = ::fork();
    if (child == 0) {
        BoardProcess orphan(usbBoard.program);
        ::_exit(orphan.expect("plugged") ? 0 : 1);  // no destructor runs
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the board did not start";
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!gadgets().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(gadgets(), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(restartBoard({}));
}

// A board that enumerates but never answers, or answers one byte short or
// four bytes long (the host drops both: too short for the report; more than
// its endpoint's buffer, an overflow): the exchange ends as one without an
// answer, within one time-out, and the board, still plugged in, is found
// again.
TEST_F(UsbGadgetTest, ABoardThatNeverAnswersOrAnswersWithTheWrongLengthIsNoAnswerWithinOneTimeOut) {
    const std::vector<std::string> cases[] = {
        {"--silent"}, {"--answer-length", "7"}, {"--answer-length", "12"}};
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        ASSERT_NO_FATAL_FAILURE(restartBoard(arguments));
        HIDmodule::resetModuleState();
        frmMain form;
        form.processEvents = [] {};
        form.model().load();
        const auto start = std::chrono::steady_clock::now();
        form.model().click("cmdReadPort");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(form.model()["lblReadData"].caption(), " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER");
        EXPECT_LT(took, std::chrono::milliseconds(HIDmodule::readTimeoutMs + 1000));
        form.model().tick("timerCheckConnection");
        EXPECT_EQ(form.model()["lblConnect"].caption(), "Connected");
        form.model().unload();
    }
}

}  // namespace
}  // namespace realstack
