// The USB board on another machine, over USB/IP on the VM's loopback: usbipd
// and `usbip bind` export velmora-gadget's board, `usbip attach` brings it in
// again through vhci_hcd, and the console and velmora-cli work it there
// unchanged. The link ending during the dump, from either end, is an unplug;
// usbipd stopping is not (the link is the kernel's once attached); a link
// that goes silent ends the exchange without an answer and holds nothing.

#include "RealStackFixture.h"
#include "frmMain/boardNote.h"
#include "frmMain/frmMain.h"
#include "hid/linux/Closer.h"
#include "support/ChildProgram.h"
#include "support/EveryCommand.h"
#include "support/UsbIp.h"

#include <arpa/inet.h>
#include <limits.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>

namespace realstack {
namespace {

using support::usbip;
using support::usbipd;

std::string deviceOfNode(const std::string& node) {
    char resolved[PATH_MAX];
    const std::string link = "/sys/class/hidraw/" + node.substr(node.rfind('/') + 1) + "/device";
    return ::realpath(link.c_str(), resolved) != nullptr ? resolved : "";
}

// Brings the VM's loopback down or up: USB/IP's link on it then goes
// silent, or carries again.
bool setLoopback(bool up) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool done = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up)
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    else
        request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
    done = done && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return done;
}

// The link made silent (no packet passes, nothing tells either end), and
// carrying again after `limit` at the latest, so that a close the kernel
// keeps waiting ends then and a test that regresses fails instead of
// hanging; or when this goes.
class SilentLink {
public:
    explicit SilentLink(std::chrono::seconds limit) {
        silenced_ = setLoopback(false);
        watchdog_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, limit, [this] { return restored_; })) {
                restored_ = true;
                ranOut_ = true;
                // Where this process waits, for the failure's message.
                stuckIn_ =
                    support::runChild("/bin/sh", {"-c", "for t in /proc/" + std::to_string(::getpid()) +
                                                            "/task/*; do head -4 $t/stack; done"})
                        .out;
                setLoopback(true);
            }
        });
    }
    ~SilentLink() { restore(); }
    SilentLink(const SilentLink&) = delete;
    SilentLink& operator=(const SilentLink&) = delete;

    bool silenced() const { return silenced_; }
    // Whether the watchdog had to bring the link back.
    bool ranOut() {
        std::lock_guard lock(mutex_);
        return ranOut_;
    }
    // The kernel's stacks of this process's threads when the watchdog acted.
    std::string stuckIn() {
        std::lock_guard lock(mutex_);
        return stuckIn_;
    }
    void restore() {
        {
            std::lock_guard lock(mutex_);
            if (!restored_) setLoopback(true);
            restored_ = true;
        }
        done_.notify_all();
        if (watchdog_.joinable()) watchdog_.join();
    }

private:
    bool silenced_ = false;
    std::mutex mutex_;
    std::condition_variable done_;
    bool restored_ = false;
    bool ranOut_ = false;
    std::string stuckIn_;
    std::thread watchdog_;
};

// The board plugged in on the USB bus, exported by usbipd and attached again
// over 127.0.0.1: boardNode is the attached board's node. Everything is
// undone after each test, also a failed one.
class UsbIpTest : public RealStackTest {
protected:
    pid_t daemon = -1;
    std::string busId;  // the board's USB device on this side, "1-1"
    bool exported = false;
    std::unique_ptr<frmMain> form;
    std::optional<SilentLink> silentLink;

    const Board& boardKind() const override { return usbBoard; }

    void SetUp() override {
        struct stat st {};
        if (::stat(usbipd.c_str(), &st) != 0 || ::stat(usbip.c_str(), &st) != 0)
            GTEST_SKIP() << "usbip is not installed (scripts/install-deps vm)";
        RealStackTest::SetUp();
        if (HasFatalFailure()) return;
        // .../usb1/1-1/1-1:1.0/0003:0461:0020.0001: the USB device holds the interface.
        const std::string hidDevice = deviceOfNode(boardNode);
        const std::string interface = hidDevice.substr(0, hidDevice.rfind('/'));
        const std::string usbDevice = interface.substr(0, interface.rfind('/'));
        busId = usbDevice.substr(usbDevice.rfind('/') + 1);

        ASSERT_TRUE(support::startUsbipd(&daemon)) << "usbipd does not listen on 127.0.0.1:3240";

        const BindWatch released;
        const support::Ended bind = support::runChild(usbip, {"bind", "-b", busId});
        ASSERT_EQ(bind.status, 0) << bind.err;
        exported = true;
        ASSERT_TRUE(released.unbound(HIDmodule::boardVendorID, HIDmodule::boardProductID))
            << "usbhid keeps the exported board";
        const BindWatch attachedWatch;
        const support::Ended attach = support::runChild(usbip, {"attach", "-r", "127.0.0.1", "-b", busId});
        ASSERT_EQ(attach.status, 0) << attach.err;
        ASSERT_TRUE(attachedWatch.bound(HIDmodule::boardVendorID, HIDmodule::boardProductID));
        const auto node = nodeOf(HIDmodule::boardVendorID, HIDmodule::boardProductID);
        ASSERT_TRUE(node.has_value());
        boardNode = *node;
        ASSERT_NE(deviceOfNode(boardNode).find("/vhci_hcd."), std::string::npos) << deviceOfNode(boardNode);

        form = std::make_unique<frmMain>();
        form->processEvents = [] {};
        form->model().load();
    }
    void TearDown() override {
        if (silentLink) silentLink->restore();
        if (form && !form->model().isUnloaded()) form->model().unload();
        form.reset();
        support::detachAllImported();
        silentLink.reset();
        // A close that waited on the link is over once it is detached.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!hidraw::closesOver() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(hidraw::closesOver()) << "a close still waits after the detach";
        if (exported) {
            support::runChild(usbip, {"unbind", "-b", busId});
            // A board unplugged while exported stays in the driver's table of
            // devices to take, which unbind cannot reach without the device.
            std::ofstream("/sys/bus/usb/drivers/usbip-host/match_busid") << "del " + busId;
            exported = false;
        }
        support::stopUsbipd(&daemon);
        EXPECT_EQ(support::importedPorts(), std::vector<std::string>{}) << "nothing left attached";
        struct stat st {};
        EXPECT_NE(::lstat(("/sys/bus/usb/drivers/usbip-host/" + busId).c_str(), &st), 0)
            << "nothing left exported";
        RealStackTest::TearDown();
    }

    // The board's USB disconnect on the exporting side.
    void unplugExportedBoard() {
        board->signal(SIGUSR2);
        ASSERT_TRUE(board->expect("unplugged"));
    }

    window::WindowModel& ui() { return form->model(); }
    const std::string& readData() { return ui()["lblReadData"].caption(); }
};

TEST_F(UsbIpTest, TheConsoleAndTheCliFindAndWorkTheAttachedBoard) {
    support::expectAnswersOfTheSecondModel(*form);

    const char* cli = std::getenv("VELMORA_CLI");
    ASSERT_NE(cli, nullptr);
    const support::Ended list = support::runChild(cli, {"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    // The serial number comes over the link; the port is vhci_hcd's. This
    // test's console has the board open: list names this process.
    std::string self;
    std::getline(std::ifstream("/proc/self/comm"), self);
    EXPECT_TRUE(std::regex_match(
        list.out,
        std::regex(boardNode + "  port \\d+-\\d+  serial VM0123  version 0x0123  can be opened  open in " +
                   self + " \\(process ID " + std::to_string(::getpid()) + "\\)\n")))
        << list.out << "the exported board is not listed";
    const support::Ended run = support::runChild(cli, {"write-ram", "300", "77", ",", "read-ram", "300"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nread-ram 300: 77\n"), std::string::npos) << run.out;
    // The attached node belongs to root as any new node does.
    const support::Ended status = support::runChild(cli, {"status"}, 65534);
    EXPECT_EQ(status.status, 3);
    EXPECT_EQ(status.out.rfind("Disconnected: A board is plugged in, but " + boardNode +
                                   " cannot be opened: permission denied.",
                               0),
              0u)
        << status.out;
}

// The link ends half way through the dump, from either end: a detach on
// this side, or the board unplugged on the other. Either is an unplug here:
// the exchange under way ends without an answer, no later one waits for a
// time-out, and the board is gone.
TEST_F(UsbIpTest, TheLinkEndingDuringTheDumpIsAnUnplug) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"detached here", [] { support::detachAllImported(); }},
        {"unplugged on the other side", [this] { unplugExportedBoard(); }},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            // The next case on a board exported and attached afresh.
            TearDown();
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
        }
        first = false;
        ui().type("txtSetRAMByte", "9");
        ui().click("cmdSetRAMByte");
        ASSERT_TRUE(readData().ends_with(" CRC OK")) << readData();
        int exchanges = 0;
        form->processEvents = [&c, &exchanges] {
            if (++exchanges == 101) c.end();
        };
        const auto start = std::chrono::steady_clock::now();
        ui().click("cmdReadRAMData");
        const auto took = std::chrono::steady_clock::now() - start;
        form->processEvents = [] {};

        EXPECT_EQ(exchanges, 512);
        EXPECT_LT(took, std::chrono::milliseconds(HIDmodule::readTimeoutMs)) << "no hang";
        EXPECT_EQ(readData(), " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER");
        for (std::size_t address = 0; address < 100; ++address)
            ASSERT_EQ(form->ramData[address], 9) << "address " << address;
        ui().tick("timerCheckConnection");
        EXPECT_EQ(ui()["lblConnect"].caption(), "Disconnected");
    }
}

// Once attached, the link is the kernel's: usbipd only serves new
// connections, so its end during the dump changes nothing there, and a
// detach afterwards is an unplug all the same.
TEST_F(UsbIpTest, UsbipdStoppingLeavesTheAttachedBoardWorkingAndADetachIsStillAnUnplug) {
    ui().type("txtSetRAMByte", "9");
    ui().click("cmdSetRAMByte");
    ASSERT_TRUE(readData().ends_with(" CRC OK")) << readData();
    int exchanges = 0;
    form->processEvents = [this, &exchanges] {
        if (++exchanges == 101) support::stopUsbipd(&daemon);
    };
    ui().click("cmdReadRAMData");
    form->processEvents = [] {};
    EXPECT_EQ(daemon, -1) << "usbipd was stopped during the dump";
    EXPECT_TRUE(readData().ends_with(" CRC OK")) << readData();
    ASSERT_EQ(form->ramDataStored, 512u);
    for (std::size_t address = 0; address < 512; ++address)
        ASSERT_EQ(form->ramData[address], 9) << "address " << address;
    EXPECT_EQ(support::importedPorts().size(), 1u) << "the board is still attached";

    support::detachAllImported();
    const auto start = std::chrono::steady_clock::now();
    ui().click("cmdReadPort");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(HIDmodule::readTimeoutMs));
    EXPECT_EQ(readData(), " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER");
    ui().tick("timerCheckConnection");
    EXPECT_EQ(ui()["lblConnect"].caption(), "Disconnected");
}

// The link goes silent while the console waits for an answer: no packet
// passes, and neither end is told. The exchange ends at its time-out without
// an answer; the kernel's close of the node, which waits for the link, holds
// the console no longer than the platform allows; and the next look says why
// the board cannot be had. The link comes back after 20 s at the latest, so
// that a hang fails the test instead of holding it.
TEST_F(UsbIpTest, ALinkThatGoesSilentDuringAnExchangeIsNoAnswerThenDisconnectedWithoutAHang) {
    ui().click("cmdReadPort");
    ASSERT_TRUE(readData().ends_with(" CRC OK")) << readData();
    // The command goes over, and nothing comes back to end the wait.
    silenceBoard();
    form->showWindowHeld = [this] {
        if (!silentLink) silentLink.emplace(20s);
    };
    const auto start = std::chrono::steady_clock::now();
    ui().click("cmdReadPort");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(silentLink && silentLink->silenced()) << "the link was cut during the exchange";
    EXPECT_EQ(readData(), " 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER");
    EXPECT_LT(took, std::chrono::milliseconds(HIDmodule::readTimeoutMs) + 2s) << "the close holds nothing";

    const auto looked = std::chrono::steady_clock::now();
    ui().tick("timerCheckConnection");
    EXPECT_LT(std::chrono::steady_clock::now() - looked, 1s);
    EXPECT_EQ(ui()["lblConnect"].caption(), "Disconnected");
    EXPECT_EQ(ui()["lblConnect"].toolTip(),
              unusableBoardNote(HIDmodule::BoardFailure{"CreateFileA", ERROR_SEM_TIMEOUT, boardNode}));
    EXPECT_FALSE(silentLink->ranOut()) << "the watchdog had to bring the link back; stuck in:\n"
                                       << silentLink->stuckIn();
}

// The same for velmora-cli: " NO ANSWER", status 4, and the program ends,
// though the kernel's close of its node still waits for the link.
TEST_F(UsbIpTest, VelmoraCliOnALinkThatGoesSilentEndsWithNoAnswer) {
    const char* cli = std::getenv("VELMORA_CLI");
    ASSERT_NE(cli, nullptr);
    // While that close waits, every open and close of a hidraw node waits
    // with it: this process holds none of the board's.
    form->model().unload();
    HIDmodule::closeHandles();
    silenceBoard();
    std::optional<SilentLink> link;
    // The exchange's command is written within a moment of the start (the
    // run takes 0.1 s on an answering board); its answer is owed for 6 s.
    std::thread cut([&link] {
        std::this_thread::sleep_for(2s);
        link.emplace(20s);
    });
    const auto start = std::chrono::steady_clock::now();
    const support::Ended run = support::runChild(cli, {"read-port"});
    const auto took = std::chrono::steady_clock::now() - start;
    cut.join();
    ASSERT_TRUE(link && link->silenced());
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(run.out.rfind(" 0, 0, 0, 0, 0, 0, 0, 0 NO ANSWER\n", 0), 0u) << run.out;
    EXPECT_LT(took, std::chrono::milliseconds(HIDmodule::readTimeoutMs) + 3s) << "velmora-cli ended";
    EXPECT_FALSE(link->ranOut()) << "the watchdog had to bring the link back";
    link->restore();
}

}  // namespace
}  // namespace realstack
