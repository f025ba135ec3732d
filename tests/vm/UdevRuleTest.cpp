// The packaged udev rule (packaging/70-velmora.rules) and the README's rule
// for a group, applied by the real systemd-udevd in the VM: the USB board's
// hidraw node is tagged for uaccess and given to the group, and an ordinary
// user of that group works the board with velmora-cli; a uhid board with the
// board's IDs and another USB HID device are left alone. Without a seat
// (no logind here) the uaccess tag grants nothing by itself: the tag is what
// can be seen.

#include "RealStackFixture.h"
#include "support/ChildProgram.h"
#include "usb-gadget/UsbGadget.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace realstack {
namespace {

const std::string udevd = "/lib/systemd/systemd-udevd";
const std::string rules = "/run/udev/rules.d";
constexpr const char* seenRule = "99-velmora-test-seen.rules";

std::string textOf(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The README's example of a rule that gives the node to a group.
std::string readmeGroupRule() {
    std::ifstream readme(VELMORA_SOURCE_DIR "/README.md");
    for (std::string line; std::getline(readme, line);) {
        const auto start = line.find("`KERNEL==\"hidraw*\"");
        if (start == std::string::npos || line.find("GROUP=") == std::string::npos) continue;
        const auto end = line.find('`', start + 1);
        return line.substr(start + 1, end - start - 1);
    }
    return {};
}

class UdevRuleTest : public ::testing::Test {
protected:
    pid_t daemon = -1;

    void SetUp() override {
        struct stat st {};
        if (::stat(udevd.c_str(), &st) != 0)
            GTEST_SKIP() << "udev is not installed (scripts/install-deps vm)";
        ASSERT_NE(::getgrnam("plugdev"), nullptr) << "the README's rule names the group plugdev";
        ::mkdir("/run/udev", 0755);
        ::mkdir(rules.c_str(), 0755);
        const std::string group = readmeGroupRule();
        ASSERT_NE(group, "") << "the README's GROUP rule";
        std::ofstream(rules + "/70-velmora.rules")
            << textOf(VELMORA_SOURCE_DIR "/packaging/70-velmora.rules");
        std::ofstream(rules + "/71-velmora-readme-group.rules") << group << "\n";
        // Marks every hidraw node udev has handled, matched or not.
        std::ofstream(rules + "/" + seenRule) << "KERNEL==\"hidraw*\", ENV{VELMORA_TEST_SEEN}=\"1\"\n";
        daemon = ::fork();
        if (daemon == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::execl(udevd.c_str(), udevd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready once its control socket is there.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (::stat("/run/udev/control", &st) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(::stat("/run/udev/control", &st), 0) << "systemd-udevd did not start";
    }
    void TearDown() override {
        if (daemon > 0) {
            ::kill(daemon, SIGTERM);
            ::waitpid(daemon, nullptr, 0);
        }
        for (const char* name : {"70-velmora.rules", "71-velmora-readme-group.rules", seenRule})
            ::unlink((rules + "/" + name).c_str());
    }

    // What udev made of the node: its group, mode and tags, once it has
    // handled it.
    struct Applied {
        std::string group;
        mode_t mode = 0;
        bool uaccess = false;
    };
    static std::optional<Applied> appliedTo(const std::string& node) {
        struct stat st {};
        if (::stat(node.c_str(), &st) != 0) return std::nullopt;
        const std::string database =
            "/run/udev/data/c" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        std::string data;
        while ((data = textOf(database)).find("E:VELMORA_TEST_SEEN=1") == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
        if (::stat(node.c_str(), &st) != 0) return std::nullopt;
        const group* owner = ::getgrgid(st.st_gid);
        return Applied{owner ? owner->gr_name : std::to_string(st.st_gid), st.st_mode & 0777,
                       data.find("\nG:uaccess\n") != std::string::npos || data.starts_with("G:uaccess\n")};
    }
};

TEST_F(UdevRuleTest, TheRuleGivesTheUsbBoardsNodeAndNothingElse) {
    struct Case {
        const char* name;
        std::uint16_t product;
        // Plugs the device in; it goes with the object returned.
        std::function<std::shared_ptr<void>()> plug;
        bool matched;
    };
    const auto boardProgram = [](const Board& kind) {
        return [&kind]() -> std::shared_ptr<void> {
            auto process = std::make_shared<BoardProcess>(kind.program, kind.arguments);
            return process->expect("plugged") ? process : nullptr;
        };
    };
    const Case cases[] = {
        {"the USB board", 0x0020, boardProgram(usbBoard), true},
        {"a uhid board with the board's IDs", 0x0020, boardProgram(uhidBoard), false},
        {"another USB HID device of the same maker", 0x0021,
         []() -> std::shared_ptr<void> {
             auto gadget = std::make_shared<usbgadget::Gadget>("velmora-other");
             const bool made = gadget->create({.vendorId = 0x0461,
                                               .productId = 0x0021,
                                               .version = 0x0100,
                                               .manufacturer = "Velmora tests",
                                               .product = "another device",
                                               .serialNumber = "O1",
                                               .reportDescriptor = support::unnumberedDescriptor,
                                               .reportLength = 8}) &&
                               gadget->bind(usbgadget::virtualController);
             return made ? gadget : nullptr;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BindWatch watch;
        const std::shared_ptr<void> device = c.plug();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(watch.bound(0x0461, c.product));
        const auto node = nodeOf(0x0461, c.product);
        ASSERT_TRUE(node.has_value());
        const auto applied = appliedTo(*node);
        ASSERT_TRUE(applied.has_value()) << "udev did not handle " << *node;
        EXPECT_EQ(applied->uaccess, c.matched);
        EXPECT_EQ(applied->group, c.matched ? "plugdev" : "root");
        EXPECT_EQ(applied->mode, c.matched ? 0660u : 0600u);
        if (!c.matched) continue;

        // An ordinary user of the group works the board.
        const gid_t plugdev = ::getgrnam("plugdev")->gr_gid;
        constexpr uid_t nobody = 65534;
        const support::Ended run =
            support::runChild(std::getenv("VELMORA_CLI"), {"read-port", ",", "status"}, nobody, plugdev);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind(" 13, 0,", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("\nConnected " + *node + "\n"), std::string::npos) << run.out;
        const support::Ended outsider = support::runChild(std::getenv("VELMORA_CLI"), {"status"}, nobody);
        EXPECT_EQ(outsider.status, 3) << "not of the group: " << outsider.out;
    }
}

}  // namespace
}  // namespace realstack
