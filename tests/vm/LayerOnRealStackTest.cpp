// The Linux layer against the kernel's HID stack beyond the platform's
// contract (tests/platform, run here on a uhid device of its own): hidraw
// nodes of the virtual board and of devices the test creates on /dev/uhid,
// numbered reports, IDs above the signed range, a device plugged after a
// snapshot, descriptors and permissions.

#include "RealStackFixture.h"
#include "crc/CRCmodule.h"
#include "support/OpenDescriptors.h"

#include <sys/stat.h>

namespace realstack {
namespace {

class LayerOnRealStack : public RealStackTest {
protected:
    std::vector<HANDLE> opened;

    void TearDown() override {
        for (HANDLE h : opened) CloseHandle(h);
        RealStackTest::TearDown();
    }

    HANDLE open(const std::string& path, DWORD flags = 0) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, flags, nullptr);
        if (h != INVALID_HANDLE_VALUE) opened.push_back(h);
        return h;
    }
    HANDLE event() {
        HANDLE h = CreateEventA(nullptr, TRUE, TRUE, "");
        opened.push_back(h);
        return h;
    }
    static HIDP_CAPS capsOf(HANDLE h) {
        HIDP_CAPS caps{};
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        EXPECT_TRUE(HidD_GetPreparsedData(h, &preparsed));
        EXPECT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
        EXPECT_TRUE(HidD_FreePreparsedData(preparsed));
        return caps;
    }
};

TEST_F(LayerOnRealStack, ASnapshotLeavesOutADevicePluggedAfterItAndTheNextHasIt) {
    GUID hid{};
    HidD_GetHidGuid(&hid);
    HDEVINFO set = SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    UhidDevice other(0x1234, 0x0001, unnumberedDescriptor);
    ASSERT_TRUE(other.created());
    ASSERT_TRUE(nodeOf(0x1234, 0x0001).has_value());
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    EXPECT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 0, &data));
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 1, &data)) << "plugged after the snapshot";
    SetupDiDestroyDeviceInfoList(set);

    set = SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &hid, 1, &data)) << "a new snapshot has both";
    SetupDiDestroyDeviceInfoList(set);
}

using LayerOnEveryBoard = OnEveryBoard<LayerOnRealStack>;
INSTANTIATE_TEST_SUITE_P(Board, LayerOnEveryBoard, everyBoard, boardName);

TEST_P(LayerOnEveryBoard, TheBoardsAttributesAndReportLengths) {
    HANDLE h = open(boardNode);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    ASSERT_TRUE(HidD_GetAttributes(h, &attributes));
    EXPECT_EQ(attributes.VendorID, 0x0461);
    EXPECT_EQ(attributes.ProductID, 0x0020);
    EXPECT_EQ(attributes.VersionNumber, boardKind().versionNumber) << "a USB board's bcdDevice, else 0";

    const HIDP_CAPS caps = capsOf(h);
    EXPECT_EQ(caps.InputReportByteLength, 9);
    EXPECT_EQ(caps.OutputReportByteLength, 9);
    EXPECT_EQ(caps.FeatureReportByteLength, 0);
    EXPECT_EQ(caps.UsagePage, 0xFF00);
    EXPECT_EQ(caps.Usage, 0x0001);
}

TEST_F(LayerOnRealStack, IdsAboveTheSignedRangeAndNumberedReportLengths) {
    // hidraw gives vendor and product as signed 16-bit numbers.
    UhidDevice other(0xFEED, 0xBEEF, numberedDescriptor);
    ASSERT_TRUE(other.created());
    const auto node = nodeOf(0xFEED, 0xBEEF);
    ASSERT_TRUE(node.has_value()) << "nodeOf compares the unsigned IDs";
    HANDLE h = open(*node);
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    ASSERT_TRUE(HidD_GetAttributes(h, &attributes));
    EXPECT_EQ(attributes.VendorID, 0xFEED);
    EXPECT_EQ(attributes.ProductID, 0xBEEF);
    const HIDP_CAPS caps = capsOf(h);
    EXPECT_EQ(caps.InputReportByteLength, 17);
    EXPECT_EQ(caps.OutputReportByteLength, 4);
}

TEST_P(LayerOnEveryBoard, TheBoardsAnswerHasReportId0AtIndex0) {
    HANDLE writer = open(boardNode);
    HANDLE reader = open(boardNode, FILE_FLAG_OVERLAPPED);
    HANDLE ev = event();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    std::vector<std::uint8_t> answer(9, 0xAA);
    ReadFile(reader, answer.data(), 9, nullptr, &ov);
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);

    const Bytes writeRam{0, 3, 0x01, 0x2C, 77, 0, 0, 0, 0};  // RAM[300] = 77
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(writer, writeRam.data(), 9, &written, nullptr));
    EXPECT_EQ(written, 9u);
    ASSERT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ov.InternalHigh, 9u) << "8 bytes from hidraw and the report ID put back";
    EXPECT_EQ(answer[0], 0);
    const Bytes expected{3, 0, 0x01, 0x2C, 77, 0, 0};
    EXPECT_EQ(Bytes(answer.begin() + 1, answer.begin() + 8), expected);
    EXPECT_EQ(answer[8], CRCmodule::responseCrc(answer));
}

TEST_F(LayerOnRealStack, NumberedReportsKeepTheirIdBothWays) {
    UhidDevice other(0x1234, 0x0002, numberedDescriptor);
    ASSERT_TRUE(other.created());
    const auto node = nodeOf(0x1234, 0x0002);
    ASSERT_TRUE(node.has_value());
    HANDLE writer = open(*node);
    HANDLE reader = open(*node, FILE_FLAG_OVERLAPPED);

    const Bytes report2{2, 0x11, 0x22, 0x33};
    EXPECT_TRUE(WriteFile(writer, report2.data(), 4, nullptr, nullptr));
    EXPECT_EQ(other.nextOutput(), report2);

    HANDLE ev = event();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    std::vector<std::uint8_t> buffer(17, 0xAA);
    ReadFile(reader, buffer.data(), 17, nullptr, &ov);
    ASSERT_TRUE(other.input({1, 0xA, 0xB, 0xC, 0xD}));
    ASSERT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ov.InternalHigh, 5u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{1, 0xA, 0xB, 0xC, 0xD}));
}

TEST_P(LayerOnEveryBoard, TheBoardsDescriptorsAreCloseOnExec) {
    ASSERT_TRUE(HIDmodule::locateDevice());
    const auto fds = support::descriptorsUnder("/dev/hidraw");
    ASSERT_EQ(fds.size(), 2u) << "the write and the read handle";
    int nonBlocking = 0;
    for (const int fd : fds) {
        EXPECT_TRUE(support::isCloseOnExec(fd)) << "fd " << fd;
        EXPECT_FALSE(support::survivesExec(fd)) << "fd " << fd << " reached a started program";
        if (support::isNonBlocking(fd)) ++nonBlocking;
    }
    EXPECT_EQ(nonBlocking, 1) << "only the overlapped read handle";
}

TEST_F(LayerOnRealStack, ANodeThisUserMayNotOpenIsNotTheBoard) {
    // Right after plug-in the node belongs to root until udev's rule has run.
    struct stat st {};
    ASSERT_EQ(::stat(boardNode.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 0007, 0u) << "the node must not be open to everyone for this test";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        HIDmodule::resetModuleState();
        if (HIDmodule::locateDevice()) ::_exit(11);
        HANDLE h = CreateFileA(boardNode.c_str(), GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        if (h != INVALID_HANDLE_VALUE) ::_exit(12);
        ::_exit(GetLastError() == ERROR_ACCESS_DENIED ? 0 : 13);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot drop root, 11: found, 12: opened, 13: other error";
}

}  // namespace
}  // namespace realstack
