// velmora-cli, the program itself ($VELMORA_CLI), against velmora-board on
// the kernel's HID stack and velmora-gadget on a USB bus: a sequence that
// ends in the dump, no board, a board that stops answering, a board the
// user may not open (with its version read as the search reads it).

#include "RealStackFixture.h"
#include "support/ChildProgram.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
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

    const support::Ended list = cli({"list"}, nobody);
    EXPECT_EQ(list.status, 3) << list.err;
    EXPECT_EQ(list.out,
              boardNode + "  version " + version + "  cannot be opened: permission denied (CreateFileA)\n");
    const support::Ended status = cli({"status"}, nobody);
    EXPECT_EQ(status.status, 3) << status.err;
    EXPECT_EQ(status.out.rfind("Disconnected: A board is plugged in, but " + boardNode +
                                   " cannot be opened: permission denied.",
                               0),
              0u)
        << status.out;

    const support::Ended asRoot = cli({"list"});
    EXPECT_EQ(asRoot.status, 0) << asRoot.err;
    EXPECT_EQ(asRoot.out, boardNode + "  version " + version + "  can be opened\n");
}

}  // namespace
}  // namespace realstack
