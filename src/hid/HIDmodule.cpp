#include "hid/HIDmodule.h"

#include <algorithm>
#include <cstring>

std::array<std::uint8_t, 32> commandBytes{};

namespace HIDmodule {

bool deviceDetected = false;
HANDLE HIDHandle = INVALID_HANDLE_VALUE;
HANDLE ReadHandle = INVALID_HANDLE_VALUE;
std::string devicePath;
HIDP_CAPS hidCaps{};
HANDLE readEvent = nullptr;
OVERLAPPED readOverlapped{};
std::optional<std::vector<std::uint8_t>> inputReport;

namespace {

SECURITY_ATTRIBUTES handleSecurity{};
HDEVINFO deviceInfoSet = nullptr;
SP_DEVICE_INTERFACE_DATA interfaceData{};
std::vector<std::uint8_t> detailBuffer;
HIDD_ATTRIBUTES deviceAttributes{};
PHIDP_PREPARSED_DATA preparsedData = nullptr;

bool isOpen(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }

void closeIfOpen(HANDLE& h) {
    if (isOpen(h)) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
}

HANDLE openBoardPath(DWORD flags) {
    return CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &handleSecurity, OPEN_EXISTING, flags, nullptr);
}

// The path of the interface in interfaceData, or nothing when the detail
// cannot hold one.
bool readDevicePath() {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(deviceInfoSet, &interfaceData, nullptr, 0, &required, nullptr);
    constexpr DWORD pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    if (required <= pathOffset) return false;  // no room for even the terminating zero

    // One byte more than asked for, so that the path always ends in a zero.
    detailBuffer.assign(std::size_t{required} + 1, 0);
    const DWORD recordSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    std::memcpy(detailBuffer.data(), &recordSize, sizeof recordSize);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(detailBuffer.data());
    SetupDiGetDeviceInterfaceDetailA(deviceInfoSet, &interfaceData, detail, required, &required, nullptr);

    const auto* path = reinterpret_cast<const char*>(detailBuffer.data() + pathOffset);
    devicePath.assign(path, ::strnlen(path, detailBuffer.size() - pathOffset));
    return true;
}

bool isBoard() {
    if (!isOpen(HIDHandle)) return false;
    deviceAttributes = {};
    deviceAttributes.Size = sizeof(HIDD_ATTRIBUTES);
    if (!HidD_GetAttributes(HIDHandle, &deviceAttributes)) return false;
    return deviceAttributes.VendorID == boardVendorID && deviceAttributes.ProductID == boardProductID;
}

}  // namespace

bool locateDevice() {
    // The pair an earlier search left open; replaced below, closed once the
    // outcome of this search is known.
    HANDLE previousHID = HIDHandle;
    HANDLE previousRead = ReadHandle;
    HIDHandle = INVALID_HANDLE_VALUE;
    ReadHandle = INVALID_HANDLE_VALUE;

    handleSecurity = {};
    handleSecurity.nLength = sizeof(SECURITY_ATTRIBUTES);
    handleSecurity.lpSecurityDescriptor = nullptr;
    handleSecurity.bInheritHandle = TRUE;
    deviceDetected = false;

    GUID hidGuid{};
    HidD_GetHidGuid(&hidGuid);
    deviceInfoSet = SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);

    for (DWORD memberIndex = 0; !deviceDetected; ++memberIndex) {
        interfaceData = {};
        interfaceData.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
        if (!SetupDiEnumDeviceInterfaces(deviceInfoSet, nullptr, &hidGuid, memberIndex, &interfaceData))
            break;
        if (!readDevicePath()) continue;

        HIDHandle = openBoardPath(0);
        if (isBoard()) {
            deviceDetected = true;
        } else {
            closeIfOpen(HIDHandle);
        }
    }
    SetupDiDestroyDeviceInfoList(deviceInfoSet);
    deviceInfoSet = nullptr;

    if (deviceDetected) {
        readCapabilities();
        ReadHandle = openBoardPath(FILE_FLAG_OVERLAPPED);
        // A board whose report lengths cannot be had, or that cannot be
        // opened for reading, cannot be used: it counts as not found.
        if (hidCaps.InputReportByteLength == 0 || hidCaps.OutputReportByteLength == 0 ||
            !isOpen(ReadHandle)) {
            deviceDetected = false;
            closeIfOpen(HIDHandle);
            closeIfOpen(ReadHandle);
        } else {
            prepareOverlappedRead();
        }
    }

    closeIfOpen(previousHID);
    closeIfOpen(previousRead);
    return deviceDetected;
}

void readCapabilities() {
    hidCaps = {};
    preparsedData = nullptr;
    if (!HidD_GetPreparsedData(HIDHandle, &preparsedData)) return;
    if (HidP_GetCaps(preparsedData, &hidCaps) != HIDP_STATUS_SUCCESS) hidCaps = {};
    HidD_FreePreparsedData(preparsedData);
    preparsedData = nullptr;
}

void prepareOverlappedRead() {
    if (readEvent == nullptr) {
        readEvent = CreateEventA(&handleSecurity, TRUE, TRUE, "");
    }
    readOverlapped.Offset = 0;
    readOverlapped.OffsetHigh = 0;
    readOverlapped.hEvent = readEvent;
}

bool exchangeReports() {
    if (!deviceDetected) deviceDetected = locateDevice();
    if (!deviceDetected) return false;
    writeOutputReport();
    return readInputReport();
}

void writeOutputReport() {
    // A report still queued is the late answer of an earlier command.
    HidD_FlushQueue(ReadHandle);
    const std::size_t length = hidCaps.OutputReportByteLength;
    std::vector<std::uint8_t> outputReport(length, 0);
    // Report ID 0 at index 0, then commandBytes; a report longer than
    // commandBytes carries zeros behind it.
    const std::size_t carried = std::min(length - 1, commandBytes.size());
    std::copy_n(commandBytes.begin(), carried, outputReport.begin() + 1);
    DWORD written = 0;
    WriteFile(HIDHandle, outputReport.data(), static_cast<DWORD>(length), &written, nullptr);
}

namespace {

// Whether the read on ReadHandle is over and delivered a report.
bool reportDelivered(BOOL wait) {
    DWORD transferred = 0;
    return GetOverlappedResult(ReadHandle, &readOverlapped, &transferred, wait) && transferred > 0;
}

}  // namespace

bool readInputReport() {
    const std::size_t length = hidCaps.InputReportByteLength;
    inputReport.emplace(length, 0);
    DWORD read = 0;
    bool delivered = false;
    if (!ReadFile(ReadHandle, inputReport->data(), static_cast<DWORD>(length), &read, &readOverlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
        // The read did not start: the board is gone, and the event may still
        // be signalled from before, so it is not waited for.
        closeHandles();
    } else {
        const DWORD waited = WaitForSingleObject(readEvent, readTimeoutMs);
        if (waited == WAIT_OBJECT_0) {
            // The read is over; without a report it ended because the board
            // went away.
            delivered = reportDelivered(FALSE);
            if (!delivered) closeHandles();
        } else if (waited == WAIT_TIMEOUT) {
            CancelIo(ReadHandle);
            closeHandles();
        } else {
            // The read may still be pending: cancelled, and waited for until
            // it is over, it never lands in a report that a later read has
            // replaced. It may have delivered before the wait failed. The
            // handles stay for the next search to replace.
            CancelIo(ReadHandle);
            delivered = reportDelivered(TRUE);
            deviceDetected = false;
        }
    }
    ResetEvent(readEvent);
    return delivered;
}

void closeHandles() {
    closeIfOpen(HIDHandle);
    closeIfOpen(ReadHandle);
    // With its handles gone the board is no longer ready for transfers.
    deviceDetected = false;
}

void resetModuleState() {
    commandBytes.fill(0);
    deviceDetected = false;
    HIDHandle = INVALID_HANDLE_VALUE;
    ReadHandle = INVALID_HANDLE_VALUE;
    devicePath.clear();
    hidCaps = {};
    readEvent = nullptr;
    readOverlapped = {};
    inputReport.reset();
    handleSecurity = {};
    deviceInfoSet = nullptr;
    interfaceData = {};
    detailBuffer.clear();
    deviceAttributes = {};
    preparsedData = nullptr;
}

}  // namespace HIDmodule
