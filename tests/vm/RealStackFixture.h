// The fixture for testing the Linux layer and the console against the
// kernel's HID stack (the devices themselves: support/KernelHidStack.h), and
// finding a device's hidraw node through the layer.
// Needs root or access to /dev/uhid; tests/vm/run-in-vm provides both.
#pragma once

#include "hid/ApiDeclarations.h"
#include "hid/HIDmodule.h"
#include "support/KernelHidStack.h"

#include <gtest/gtest.h>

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

// Each test begins with the board plugged in and the transport as at program
// start, and ends with every handle of the layer closed.
class RealStackTest : public ::testing::Test {
protected:
    std::optional<BoardProcess> board;
    std::string boardNode;

    void SetUp() override {
        ASSERT_NE(std::getenv("VELMORA_BOARD"), nullptr)
            << "VELMORA_BOARD must name the velmora-board program";
        ASSERT_EQ(::access("/dev/uhid", R_OK | W_OK), 0)
            << "/dev/uhid is not accessible: " << std::strerror(errno);
        HIDmodule::resetModuleState();
        const BindWatch watch;
        board.emplace();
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
    }

    void unplugBoard() {
        board->signal(SIGUSR2);
        ASSERT_TRUE(board->expect("unplugged"));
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

}  // namespace realstack
