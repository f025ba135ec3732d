// The contract of the calls in ApiDeclarations.h that HIDmodule relies on,
// written once (PlatformContract.cpp) and run against every backend: each
// test program links it with the file of its backend, which makes the
// backend's device and instantiates the suite with it (the test programs
// discover the tests with NO_PRETTY_VALUES, so that a test's name does not
// carry the factory's address):
//   INSTANTIATE_TEST_SUITE_P(Linux, PlatformContract, ::testing::Values(&make),
//                            [](const auto&) { return std::string("Fifo"); });
#pragma once

#include "hid/ApiDeclarations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;

// The length of the device's input reports, counting the report ID byte.
inline constexpr std::size_t reportLength = 9;

// What the platform says of a HID interface: its identity and the lengths
// of its reports, counting the report ID byte.
struct HidInterface {
    USHORT vendorID;
    USHORT productID;
    USHORT versionNumber;
    USHORT inputReportByteLength;
    USHORT outputReportByteLength;

    bool operator==(const HidInterface&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const HidInterface& i) {
        return out << std::hex << "vendor 0x" << i.vendorID << ", product 0x" << i.productID << ", version 0x"
                   << i.versionNumber << std::dec << ", reports of " << i.inputReportByteLength
                   << " bytes in, " << i.outputReportByteLength << " out";
    }
};

// What the platform says of a device beyond its IDs: its strings, as the
// UTF-16 units HidD_GetSerialNumberString and its kin give, and where it is
// plugged in, the first location path of its HID device's parent. Empty: the
// device has none.
struct DeviceStrings {
    std::u16string serial;
    std::u16string product;
    std::u16string manufacturer;
    std::string port;
};

// The search's own steps, for the contract and for the tests of one
// backend beyond it.
inline GUID hidGuid() {
    GUID guid{};
    HidD_GetHidGuid(&guid);
    return guid;
}
// As the search takes it: the HID interfaces present now.
inline HDEVINFO snapshot() {
    const GUID hid = hidGuid();
    return SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
}
inline SP_DEVICE_INTERFACE_DATA interfaceRecord() {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    return data;
}
// The paths of the snapshot's interfaces in member order, read as the
// search reads them: the detail's size, then the detail.
std::vector<std::string> pathsOf(HDEVINFO set);
// What the platform says of the interface behind h, through the calls the
// search makes; nothing when one of them fails.
std::optional<HidInterface> identityOf(HANDLE h);
// Opens path as the search opens an interface: for reads and writes,
// shared, the handle inheritable; flags 0 for the handle for writes,
// FILE_FLAG_OVERLAPPED for the one for reads.
inline HANDLE openAsTheSearch(const std::string& path, DWORD flags) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inheritable, OPEN_EXISTING, flags, nullptr);
}

// A process as the Restart Manager lists it.
struct Opener {
    DWORD processId;
    std::string name;
    bool operator==(const Opener&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Opener& o) {
        return out << o.name << " (process " << o.processId << ")";
    }
};
// The processes that RmGetList says have path open, asked as the transport
// asks (room for none first, then for as many as it needs); nothing when a
// call fails. The names in UTF-8, read as far as they are plain ASCII.
std::optional<std::vector<Opener>> openersOf(const std::string& path);

// One device of the backend, made for one test.
class Backend {
public:
    virtual ~Backend() = default;

    // The device's path: what CreateFileA opens, and what the HID class's
    // list gives where the platform lists the device.
    virtual std::string path() const = 0;
    // Opens the device as the search does, for overlapped reads
    // (FILE_FLAG_OVERLAPPED) or for writes; the handle is the test's to
    // close.
    virtual HANDLE openReader() { return openAsTheSearch(path(), FILE_FLAG_OVERLAPPED); }
    virtual HANDLE openWriter() { return openAsTheSearch(path(), 0); }
    // The device sends one input report (report ID byte first,
    // reportLength bytes); it is there to be read when this returns.
    virtual void send(const Bytes& report) = 0;
    // The next output report that reached the device, report ID byte first;
    // empty when none came.
    virtual Bytes received() = 0;
    // The device goes away, as when the board is unplugged: its path is no
    // longer there.
    virtual void goAway() = 0;
    // Lets time pass: a real backend sleeps, the simulated bus moves its
    // clock on.
    virtual void pass(std::chrono::milliseconds time) = 0;
    // The clock on which Sleep and a wait that times out let time pass.
    virtual std::chrono::microseconds now() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

    // The error a read ends or fails with once its device is gone.
    virtual DWORD goneError() const { return ERROR_DEVICE_NOT_CONNECTED; }
    // What the platform says of the device as a HID interface. Nothing for
    // a device that is no HID interface (a FIFO, a pipe): the platform then
    // neither lists it in the HID class nor answers the HID class library's
    // calls on it, and the tests of those skip.
    virtual std::optional<HidInterface> hidInterface() const { return std::nullopt; }
    // What the device was given as its strings and its place. Nothing where
    // the backend cannot give a device of its own these (a FIFO, a pipe,
    // Windows' own stack): the test of them skips.
    virtual std::optional<DeviceStrings> strings() const { return std::nullopt; }
    // Whether HidD_FlushQueue empties the device's queue. The Linux layer
    // drops what the node holds, on a FIFO as on a hidraw node; Windows
    // flushes HID interfaces only.
    virtual bool flushes() const { return true; }
    // Has a process other than this one open the device until the backend
    // goes, and says how the Restart Manager should name it; nothing where
    // the backend cannot, or the platform's Restart Manager names no one.
    virtual std::optional<Opener> openElsewhere() { return std::nullopt; }
};

using BackendFactory = std::unique_ptr<Backend> (*)();

// The suite's fixture: a device of the backend the suite is instantiated
// with, and the handles a test opened, closed after it.
class PlatformContract : public ::testing::TestWithParam<BackendFactory> {
protected:
    std::unique_ptr<Backend> backend = GetParam()();
    std::vector<HANDLE> handles;

    void TearDown() override {
        for (HANDLE h : handles) CloseHandle(h);
    }

    HANDLE reader() { return kept(backend->openReader()); }
    HANDLE writer() { return kept(backend->openWriter()); }
    HANDLE kept(HANDLE h) {
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << backend->path() << ": error " << GetLastError();
        handles.push_back(h);
        return h;
    }
    // As the search makes readEvent: manual reset, signalled.
    HANDLE event(BOOL manualReset = TRUE, BOOL signalled = TRUE) {
        const HANDLE h = CreateEventA(nullptr, manualReset, signalled, "");
        EXPECT_NE(h, nullptr);
        handles.push_back(h);
        return h;
    }
    static bool signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    // Starts a read into buffer; whether it is pending.
    static bool startRead(HANDLE file, Bytes& buffer, OVERLAPPED& overlapped) {
        DWORD read = 0;
        const BOOL done =
            ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, &overlapped);
        return !done && GetLastError() == ERROR_IO_PENDING;
    }
    // What GetOverlappedResult says: TRUE with the count, or FALSE with the
    // error.
    struct Result {
        BOOL ok;
        DWORD bytesOrError;
    };
    static Result resultOf(HANDLE file, OVERLAPPED& overlapped, BOOL wait) {
        DWORD transferred = 0;
        const BOOL ok = GetOverlappedResult(file, &overlapped, &transferred, wait);
        return {ok, ok ? transferred : GetLastError()};
    }

    const Bytes report{0, 14, 37, 255, 0, 1, 2, 3, 0xA5};
    const Bytes untouched = Bytes(reportLength, 0xEE);

    // The overlapped read the tests of the read start from, as the search
    // makes it: the search's kind of event, a buffer that holds `untouched`.
    struct Read {
        HANDLE file = INVALID_HANDLE_VALUE;
        HANDLE event = nullptr;
        OVERLAPPED overlapped{};
        Bytes buffer;
    } overlappedRead;
    // Starts `overlappedRead` on `file` (on a reader of its own where none is
    // given); whether it is pending.
    bool startPendingRead() { return startPendingRead(reader()); }
    bool startPendingRead(HANDLE file) {
        overlappedRead.file = file;
        overlappedRead.event = event();
        overlappedRead.overlapped = {};
        overlappedRead.overlapped.hEvent = overlappedRead.event;
        overlappedRead.buffer = untouched;
        return startRead(overlappedRead.file, overlappedRead.buffer, overlappedRead.overlapped);
    }
};

}  // namespace platform
