// The USB board on another machine, over USB/IP on the VM's loopback: usbipd
// and `usbip bind` export velmora-gadget's board, `usbip attach` brings it in
// again through vhci_hcd, and the console and velmora-cli work it there
// unchanged. The link ending during the dump, from either end, is an unplug.

#include "RealStackFixture.h"
#include "frmMain/frmMain.h"
#include "support/ChildProgram.h"
#include "support/EveryCommand.h"
#include "support/UsbIp.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <memory>
#include <regex>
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

// The board plugged in on the USB bus, exported by usbipd and attached again
// over 127.0.0.1: boardNode is the attached board's node. Everything is
// undone after each test, also a failed one.
class UsbIpTest : public RealStackTest {
protected:
    pid_t daemon = -1;
    std::string busId;  // the board's USB device on this side, "1-1"
    bool exported = false;
    std::unique_ptr<frmMain> form;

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
        if (form && !form->model().isUnloaded()) form->model().unload();
        form.reset();
        support::detachAllImported();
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
    EXPECT_EQ(list.out, boardNode + "  version 0x0123  can be opened\n")
        << "the exported board is not listed";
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

}  // namespace
}  // namespace realstack
