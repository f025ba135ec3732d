// The hidraw layer's reads of sysfs, on small trees of files laid out as the
// kernel lays out sysfs: the list of nodes, the USB version number, and a
// device's strings and place.

#include "hid/linux/HidrawNodes.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SysfsTree : public ::testing::Test {
protected:
    fs::path root;
    std::string sys;

    void SetUp() override {
        char pattern[] = "/tmp/velmora-sysfs.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        sys = (root / "sys").string();
        fs::create_directories(root / "sys/class");
        fs::create_directories(root / "sys/bus");
        fs::create_directories(root / "sys/dev/char");
    }
    void TearDown() override { fs::remove_all(root); }

    static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

    // A device directory under sys/devices: its subsystem link and uevent,
    // as the kernel gives them.
    void device(const std::string& path, const std::string& subsystem, const std::string& devtype = "") {
        const fs::path dir = root / "sys/devices" / path;
        fs::create_directories(dir);
        fs::create_directories(root / "sys/bus" / subsystem);
        fs::create_directory_symlink(fs::relative(root / "sys/bus" / subsystem, dir), dir / "subsystem");
        write(dir / "uevent", devtype.empty() ? "MAJOR=1\n" : "DEVTYPE=" + devtype + "\nPRODUCT=x\n");
    }
    void usbDevice(const std::string& path, const std::string& bcd) {
        device(path, "usb", "usb_device");
        write(root / "sys/devices" / path / "bcdDevice", bcd + "\n");
    }
    // The node's entry in sys/dev/char, a relative link as in sysfs.
    void charDevice(dev_t number, const std::string& path) {
        const fs::path link =
            root / "sys/dev/char" / (std::to_string(major(number)) + ":" + std::to_string(minor(number)));
        fs::create_directory_symlink(fs::relative(root / "sys/devices" / path, link.parent_path()), link);
    }
};

TEST_F(SysfsTree, NodesComeByTheirNumber) {
    for (const char* name : {"hidraw10", "hidraw2", "hidraw0"})
        fs::create_directories(root / "sys/class/hidraw" / name);
    const auto nodes = hidraw::listHidrawNodes(sys, "/dev");
    ASSERT_TRUE(nodes.has_value());
    EXPECT_EQ(*nodes, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw2", "/dev/hidraw10"}));
}

TEST_F(SysfsTree, NoHidrawClassIsNoNodesAndAnUnreadableOneAFailure) {
    const auto none = hidraw::listHidrawNodes(sys, "/dev");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    write(root / "sys/class/hidraw", "");  // not a directory
    EXPECT_FALSE(hidraw::listHidrawNodes(sys, "/dev").has_value());
}

TEST_F(SysfsTree, TheVersionIsTheNearestUsbDevicesBcdDevice) {
    const std::string hub = "pci0000:00/0000:00:14.0/usb1";
    usbDevice(hub, "0601");  // the root hub
    // A USB HID device: the interface lies between it and the HID device.
    usbDevice(hub + "/1-2", "0112");
    device(hub + "/1-2/1-2:1.0", "usb", "usb_interface");
    device(hub + "/1-2/1-2:1.0/0003:0461:0020.0001", "hid");
    device(hub + "/1-2/1-2:1.0/0003:0461:0020.0001/hidraw/hidraw0", "hidraw");
    charDevice(makedev(241, 0), hub + "/1-2/1-2:1.0/0003:0461:0020.0001/hidraw/hidraw0");
    // A Bluetooth device on a USB adapter: the adapter is the USB device above it.
    usbDevice(hub + "/1-3", "0100");
    device(hub + "/1-3/1-3:1.0", "usb", "usb_interface");
    device(hub + "/1-3/1-3:1.0/bluetooth/hci0", "bluetooth");
    device(hub + "/1-3/1-3:1.0/bluetooth/hci0/hci0:256/0005:046D:B01A.0002/hidraw/hidraw1", "hidraw");
    charDevice(makedev(241, 1),
               hub + "/1-3/1-3:1.0/bluetooth/hci0/hci0:256/0005:046D:B01A.0002/hidraw/hidraw1");
    // uhid: no USB device at all.
    device("virtual/misc/uhid", "misc");
    device("virtual/misc/uhid/0003:0461:0020.0003", "hid");
    device("virtual/misc/uhid/0003:0461:0020.0003/hidraw/hidraw2", "hidraw");
    charDevice(makedev(241, 2), "virtual/misc/uhid/0003:0461:0020.0003/hidraw/hidraw2");
    // A USB device whose bcdDevice cannot be read.
    device(hub + "/1-4", "usb", "usb_device");
    device(hub + "/1-4/1-4:1.0/0003:1234:0001.0004/hidraw/hidraw3", "hidraw");
    charDevice(makedev(241, 3), hub + "/1-4/1-4:1.0/0003:1234:0001.0004/hidraw/hidraw3");

    struct Case {
        dev_t node;
        std::uint16_t version;
        const char* what;
    };
    const std::vector<Case> cases{
        {makedev(241, 0), 0x0112, "USB HID device"},
        {makedev(241, 1), 0x0100, "Bluetooth device on a USB adapter"},
        {makedev(241, 2), 0, "uhid device"},
        {makedev(241, 3), 0, "bcdDevice missing"},
        {makedev(241, 9), 0, "no such device number"},
    };
    hidraw::UsbVersionNumbers versions(sys);
    for (const Case& c : cases) EXPECT_EQ(versions.of(c.node), c.version) << c.what;
}

TEST_F(SysfsTree, AHidDeviceTellsItsStringsAndPlaceFromItsUeventAndItsUsbDevice) {
    const std::string hub = "pci0000:00/0000:00:14.0/usb1";
    usbDevice(hub + "/1-1/1-1.3", "0112");
    write(root / "sys/devices" / hub / "1-1/1-1.3/product", "I/O board\n");
    write(root / "sys/devices" / hub / "1-1/1-1.3/manufacturer", "Maker\n");
    device(hub + "/1-1/1-1.3/1-1.3:1.0", "usb", "usb_interface");
    const std::string usbHid = hub + "/1-1/1-1.3/1-1.3:1.0/0003:0461:0020.0001";
    device(usbHid, "hid");
    write(root / "sys/devices" / usbHid / "uevent",
          "HID_ID=0003:00000461:00000020\nHID_NAME=Maker I/O board\nHID_PHYS=usb-0000:00:14.0-1.3/input0\n"
          "HID_UNIQ=A-0001\n");
    device(usbHid + "/hidraw/hidraw0", "hidraw");
    charDevice(makedev(241, 0), usbHid + "/hidraw/hidraw0");
    const std::string uhid = "virtual/misc/uhid/0003:0461:0020.0002";
    device(uhid, "hid");
    write(root / "sys/devices" / uhid / "uevent",
          "HID_ID=0003:00000461:00000020\nHID_NAME=velmora-board\nHID_PHYS=rig-port-2\nHID_UNIQ=\n");
    device(uhid + "/hidraw/hidraw1", "hidraw");
    charDevice(makedev(241, 1), uhid + "/hidraw/hidraw1");

    const auto usbDir = hidraw::hidDeviceDirectory(sys, makedev(241, 0));
    ASSERT_EQ(usbDir, sys + "/devices/" + usbHid);
    const auto usbStrings = hidraw::hidStringsOf(sys, *usbDir);
    ASSERT_TRUE(usbStrings.has_value());
    EXPECT_EQ(usbStrings->serial, "A-0001");
    EXPECT_EQ(usbStrings->product, "I/O board") << "the USB device's own, not HID_NAME";
    EXPECT_EQ(usbStrings->manufacturer, "Maker");
    EXPECT_EQ(hidraw::placeOf(sys, *usbDir), "1-1.3") << "the port path, not HID_PHYS";

    const auto uhidDir = hidraw::hidDeviceDirectory(sys, makedev(241, 1));
    ASSERT_TRUE(uhidDir.has_value());
    const auto uhidStrings = hidraw::hidStringsOf(sys, *uhidDir);
    ASSERT_TRUE(uhidStrings.has_value());
    EXPECT_EQ(uhidStrings->serial, "");
    EXPECT_EQ(uhidStrings->product, "velmora-board");
    EXPECT_EQ(uhidStrings->manufacturer, "");
    EXPECT_EQ(hidraw::placeOf(sys, *uhidDir), "rig-port-2");

    EXPECT_FALSE(hidraw::hidDeviceDirectory(sys, makedev(241, 9)).has_value());
    fs::remove_all(root / "sys/devices" / uhid);
    EXPECT_FALSE(hidraw::hidStringsOf(sys, *uhidDir).has_value()) << "gone";
    EXPECT_FALSE(hidraw::placeOf(sys, *uhidDir).has_value()) << "gone";
}

TEST_F(SysfsTree, ADeviceThatTakesOverANodeNumberHasItsOwnVersion) {
    const std::string hub = "pci0000:00/0000:00:14.0/usb1";
    usbDevice(hub + "/1-2", "0112");
    device(hub + "/1-2/1-2:1.0/0003:0461:0020.0001/hidraw/hidraw0", "hidraw");
    charDevice(makedev(241, 0), hub + "/1-2/1-2:1.0/0003:0461:0020.0001/hidraw/hidraw0");
    hidraw::UsbVersionNumbers versions(sys);
    EXPECT_EQ(versions.of(makedev(241, 0)), 0x0112);

    // Unplugged; another board with new firmware comes in on the same port.
    fs::remove_all(root / "sys/devices" / hub / "1-2");
    fs::remove(root / "sys/dev/char/241:0");
    usbDevice(hub + "/1-2", "0200");
    device(hub + "/1-2/1-2:1.0/0003:0461:0020.0002/hidraw/hidraw0", "hidraw");
    charDevice(makedev(241, 0), hub + "/1-2/1-2:1.0/0003:0461:0020.0002/hidraw/hidraw0");
    EXPECT_EQ(versions.of(makedev(241, 0)), 0x0200);
}

}  // namespace
