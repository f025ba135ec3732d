// The fixture for testing the Linux layer and the console against the
// kernel's HID stack (the devices themselves: support/KernelHidStack.h), and
// finding a device's hidraw node through the layer.
// Needs root or access to /dev/uhid; tests/vm/run-in-vm provides both.
#pragma once

#include "hid/ApiDeclarations.h"
#include "hid/HIDmodule.h"
#include "support/KernelHidStack.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace realstack {

// The kernel's HID stack from the test's side.
using support::BindWatch;
using support::BoardProcess;
using support::Bytes;
using support::numberedDescriptor;
using support::UhidDevice;
using support::unnumberedDescriptor;
using namespace std::chrono_literals;

// The hidraw node of the present device with these IDs, found with the
// layer's own enumeration and attribute calls; waits up to `timeout` for it
// to appear (the kernel adds a uhid device shortly after its creation).
inline std::optional<std::string> nodeOf(USHORT vendor, USHORT product,
                                         std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    GUID hid{};
    HidD_GetHidGuid(&hid);
    do {
        HDEVINFO set = SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &data); ++i) {
            DWORD required = 0;
            SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
            std::vector<std::uint8_t> buffer(required, 0);
            const DWORD cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            std::memcpy(buffer.data(), &cbSize, sizeof cbSize);
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
            if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr)) continue;
            const std::string path(reinterpret_cast<const char*>(buffer.data()) +
                                   offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath));
            HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
            if (h == INVALID_HANDLE_VALUE) continue;
            HIDD_ATTRIBUTES attributes{};
            attributes.Size = sizeof attributes;
            const bool match = HidD_GetAttributes(h, &attributes) && attributes.VendorID == vendor &&
                               attributes.ProductID == product;
            CloseHandle(h);
            if (match) {
                SetupDiDestroyDeviceInfoList(set);
                return path;
            }
        }
        SetupDiDestroyDeviceInfoList(set);
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

// The port path of the one device on the root hub of dummy_hcd's
// controller N (the host side of dummy_udc.N): "<its bus>-1"; empty when
// that controller is not there.
inline std::string dummyHcdPort(int controller = 0) {
    std::string port;
    if (DIR* dir = ::opendir(("/sys/devices/platform/dummy_hcd." + std::to_string(controller)).c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.starts_with("usb")) port = name.substr(3) + "-1";
        }
        ::closedir(dir);
    }
    return port;
}

// The boards the tests run against: the program that plays the board (the
// environment variable that names it), its arguments, and the release
// number the layer reads for it.
struct Board {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    USHORT versionNumber;
};
// velmora-board on /dev/uhid: no USB device behind it, so no version.
inline const Board uhidBoard{"Uhid", "VELMORA_BOARD", {}, 0};
// velmora-gadget, a USB device on dummy_hcd, bound by usbhid.
inline const Board usbBoard{"Usb", "VELMORA_GADGET", {"--version", "0x0123", "--serial", "VM0123"}, 0x0123};
inline std::string boardName(const ::testing::TestParamInfo<const Board*>& info) { return info.param->name; }

// Each test begins with the board plugged in and the transport as at program
// start, and ends with every handle of the layer closed.
class RealStackTest : public ::testing::Test {
protected:
    std::optional<BoardProcess> board;
    std::string boardNode;

    // The board of the test: velmora-board, unless a fixture runs on others.
    virtual const Board& boardKind() const { return uhidBoard; }

    void SetUp() override {
        const Board& kind = boardKind();
        ASSERT_NE(std::getenv(kind.program), nullptr) << kind.program << " must name the board's program";
        if (&kind == &uhidBoard) {
            ASSERT_EQ(::access("/dev/uhid", R_OK | W_OK), 0)
                << "/dev/uhid is not accessible: " << std::strerror(errno);
        }
        HIDmodule::resetModuleState();
        const BindWatch watch;
        board.emplace(kind.program, kind.arguments);
        ASSERT_TRUE(board->started());
        ASSERT_TRUE(board->expect("plugged"));
        ASSERT_TRUE(watch.bound(HIDmodule::boardVendorID, HIDmodule::boardProductID));
        const auto node = nodeOf(HIDmodule::boardVendorID, HIDmodule::boardProductID);
        ASSERT_TRUE(node.has_value()) << "the board's hidraw node did not appear";
        boardNode = *node;
    }

    void TearDown() override {
        HIDmodule::closeHandles();
        if (HIDmodule::readEvent != nullptr) CloseHandle(HIDmodule::readEvent);
        HIDmodule::resetModuleState();
        board.reset();
        EXPECT_EQ(gadgets(), std::vector<std::string>{}) << "a USB board leaves no gadget behind";
    }

    // The USB gadgets set up in configfs now.
    static std::vector<std::string> gadgets() {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir("/sys/kernel/config/usb_gadget")) {
            while (const dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
            ::closedir(dir);
        }
        return names;
    }

    // Returns once the host has seen the board go: a USB disconnect reaches
    // usbhid a moment after the device's side has unbound.
    void unplugBoard() {
        const BindWatch watch;
        board->signal(SIGUSR2);
        ASSERT_TRUE(board->expect("unplugged"));
        ASSERT_TRUE(watch.unbound(HIDmodule::boardVendorID, HIDmodule::boardProductID));
    }
    void replugBoard() {
        const BindWatch watch;
        board->signal(SIGUSR2);
        ASSERT_TRUE(board->expect("plugged"));
        ASSERT_TRUE(watch.bound(HIDmodule::boardVendorID, HIDmodule::boardProductID));
        const auto node = nodeOf(HIDmodule::boardVendorID, HIDmodule::boardProductID);
        ASSERT_TRUE(node.has_value()) << "the board's hidraw node did not come back";
        boardNode = *node;
    }
    void silenceBoard() {
        board->signal(SIGUSR1);
        ASSERT_TRUE(board->expect("silent"));
    }
    void wakeBoard() {
        board->signal(SIGUSR1);
        ASSERT_TRUE(board->expect("answering"));
    }
};

// A fixture's tests run on every board: each TEST_P of OnEveryBoard<F> once
// on velmora-board and once on velmora-gadget, instantiated as
//   INSTANTIATE_TEST_SUITE_P(Board, OnEveryBoard<F>-alias, everyBoard, boardName);
template <class Fixture>
class OnEveryBoard : public Fixture, public ::testing::WithParamInterface<const Board*> {
protected:
    const Board& boardKind() const override { return *this->GetParam(); }
};
inline const auto everyBoard = ::testing::Values(&uhidBoard, &usbBoard);

}  // namespace realstack
