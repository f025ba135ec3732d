#include "hid/HIDmodule.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

std::array<std::uint8_t, 32> commandBytes{};

namespace HIDmodule {

bool deviceDetected = false;
HANDLE HIDHandle = INVALID_HANDLE_VALUE;
HANDLE ReadHandle = INVALID_HANDLE_VALUE;
std::string devicePath;
BoardIdentity boardIdentity;
HIDP_CAPS hidCaps{};
HANDLE readEvent = nullptr;
OVERLAPPED readOverlapped{};
std::optional<std::vector<std::uint8_t>> inputReport;
SlowAnswer slowAnswer;
bool answerMaybeLate = false;
std::optional<BoardFailure> boardFailure;

std::string errorText(DWORD error) {
    switch (error) {
        case 0:
            return "no error code";
        case ERROR_FILE_NOT_FOUND:
            return "not found";
        case ERROR_ACCESS_DENIED:
#if defined(_WIN32)
            return "access denied";
#else
            return "permission denied";
#endif
        case ERROR_INVALID_HANDLE:
            return "invalid handle";
        case ERROR_GEN_FAILURE:
            return "the device does not work";
        case ERROR_SHARING_VIOLATION:
            return "held by another program";
        case ERROR_BUSY:
            return "busy";
        case ERROR_INSUFFICIENT_BUFFER:
            return "buffer too small";
        case ERROR_NO_MORE_ITEMS:
            return "no more interfaces";
        case ERROR_OPERATION_ABORTED:
            return "cancelled";
        case ERROR_IO_INCOMPLETE:
        case ERROR_IO_PENDING:
            return "still under way";
        case ERROR_DEVICE_NOT_CONNECTED:
            return "device not connected";
        case ERROR_INVALID_USER_BUFFER:
            return "invalid buffer";
        case ERROR_SEM_TIMEOUT:
            return "timed out";
        default:
            return "error " + std::to_string(error);
    }
}

namespace {

// With VELMORA_TRACE=1 in the environment, every platform call of a search
// or an exchange that fails is written to standard error, one line each.
// Looked up only once a call has failed, so it costs nothing otherwise.
bool tracing() {
    const char* value = std::getenv("VELMORA_TRACE");
    return value != nullptr && std::string_view(value) == "1";
}

void writeTrace(const char* call, std::string_view subject, const std::string& outcome) {
    std::fprintf(stderr, "velmora: %s(%.*s) failed: %s\n", call, static_cast<int>(subject.size()),
                 subject.data(), outcome.c_str());
}

void traceError(const char* call, std::string_view subject, DWORD error) {
    if (tracing())
        writeTrace(call, subject, "error " + std::to_string(error) + " (" + errorText(error) + ")");
}

// ok, passed on; a failure traced with the error it left.
bool traced(bool ok, const char* call, std::string_view subject) {
    if (!ok && tracing()) traceError(call, subject, GetLastError());
    return ok;
}

// A wide copy of a plain ASCII path; nothing for any other.
std::optional<std::vector<WCHAR>> widePath(const std::string& path) {
    std::vector<WCHAR> wide;
    for (const char c : path) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return std::nullopt;
        wide.push_back(static_cast<WCHAR>(c));
    }
    wide.push_back(0);
    return wide;
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A program's name as the system gave it, in UTF-8, read up to its zero or
// the end of its field. It is another program's text: a control character
// or a unit that is no character becomes U+FFFD.
template <std::size_t N>
std::string nameText(const WCHAR (&name)[N]) {
    constexpr std::uint32_t replacement = 0xFFFD;
    std::string text;
    for (std::size_t i = 0; i < N && name[i] != 0; ++i) {
        auto code = static_cast<std::uint32_t>(name[i]);
        if constexpr (sizeof(WCHAR) == 2) {
            const bool high = code >= 0xD800 && code < 0xDC00;
            const bool low = code >= 0xDC00 && code < 0xE000;
            if (high && i + 1 < N && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(name[++i]) - 0xDC00);
            } else if (high || low) {
                code = replacement;
            }
        }
        if (code < 0x20 || (code >= 0x7F && code < 0xA0) || (code >= 0xD800 && code < 0xE000) ||
            code > 0x10FFFF)
            code = replacement;
        appendUtf8(text, code);
    }
    return text;
}

// The failure of a call on a board: kept for the user, and traced.
void boardCallFailed(const char* call, DWORD error) {
    boardFailure = BoardFailure{call, error, devicePath};
    traceError(call, devicePath, error);
}

SECURITY_ATTRIBUTES handleSecurity{};
HDEVINFO deviceInfoSet = nullptr;
SP_DEVICE_INTERFACE_DATA interfaceData{};
// The device instance of the interface in interfaceData, from its detail.
SP_DEVINFO_DATA deviceInfo{};
BoardChoice choice;
// The choice a choice by node turned into once it found its board: by that
// board's serial number, or its port; nothing before.
std::optional<BoardChoice> followed;
// Where the strings of a device are read: the most HidD_GetSerialNumberString
// and its kin take (4093 bytes), in whole units.
std::vector<char16_t> wideText;
std::vector<char> locationText;
std::vector<std::uint8_t> detailBuffer;
HIDD_ATTRIBUTES deviceAttributes{};
PHIDP_PREPARSED_DATA preparsedData = nullptr;
// Whether ReadHandle's queue may hold a report that answers no command of
// this exchange on handles a search has just opened: one the board sent
// while nobody read. The first write on them flushes the queue.
bool staleReportPossible = false;
// Answers owed by commands whose read got none, for the board as it is
// plugged in: a report that comes later may be one of them. The first read
// that delivers while one is owed waits for them; the rest of them, given up
// then, are only taken where they wait before a write. The board answers
// each command with one report, so with neither owed nor given up every
// report on the handles answers the command written before it, and nothing
// is looked for before a write but on fresh handles.
int owedAnswers = 0;
int givenUpAnswers = 0;
// Where the reports that answer no command of the exchange are read.
std::vector<std::uint8_t> spareReport;
// The output report, and room for inputReport before the first read makes
// it: both live with the handles, sized when a search opens them, so that no
// exchange allocates.
std::vector<std::uint8_t> outputReport;
std::vector<std::uint8_t> inputRoom;

bool isOpen(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }

void forgetOwedAnswers() {
    owedAnswers = 0;
    givenUpAnswers = 0;
}

void closeIfOpen(HANDLE& h) {
    if (isOpen(h)) traced(CloseHandle(h) != FALSE, "CloseHandle", devicePath);
    h = INVALID_HANDLE_VALUE;
}

// Why the board at devicePath could not be opened, with who holds it where
// another program does.
BoardFailure openFailure(DWORD error) {
    BoardFailure failure{"CreateFileA", error, devicePath, {}};
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_BUSY) failure.holders = holdersOf(devicePath);
    return failure;
}

HANDLE openPath(DWORD access, DWORD flags) {
    return CreateFileA(devicePath.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &handleSecurity,
                       OPEN_EXISTING, flags, nullptr);
}

HANDLE openBoardPath(DWORD flags) { return openPath(GENERIC_READ | GENERIC_WRITE, flags); }

// UTF-16 as UTF-8; a unit that is half of no pair is U+FFFD.
std::string utf8(std::u16string_view units) {
    std::string text;
    auto put = [&text](char32_t code) {
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text += static_cast<char>(0xE0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (code >> 18));
            text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            put(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            put(0xFFFD);
        } else {
            put(unit);
        }
    }
    return text;
}

using StringCall = BOOLEAN (*)(HANDLE, PVOID, ULONG);

// One of the device's strings on h; empty when it has none. A device
// without a serial number or a product string is no failure, so nothing is
// traced.
std::string deviceString(StringCall call, HANDLE h) {
    constexpr std::size_t mostBytes = 4092;  // the call takes at most 4093
    wideText.assign(mostBytes / sizeof(char16_t), 0);
    if (!call(h, wideText.data(), static_cast<ULONG>(wideText.size() * sizeof(char16_t)))) return {};
    const std::u16string_view units(wideText.data(), wideText.size());
    return utf8(units.substr(0, units.find(u'\0')));
}

// Where the device of the interface in deviceInfo is plugged in: the first
// location path of its HID device's parent; empty when the system does not
// tell.
std::string devicePort() {
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, deviceInfo.DevInst, 0) != CR_SUCCESS) return {};
    locationText.assign(1024, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        ULONG length = static_cast<ULONG>(locationText.size());
        const CONFIGRET result = CM_Get_DevNode_Registry_PropertyA(parent, CM_DRP_LOCATION_PATHS, nullptr,
                                                                   locationText.data(), &length, 0);
        if (result == CR_BUFFER_SMALL && length > locationText.size()) {
            locationText.assign(std::size_t{length} + 1, '\0');
            continue;
        }
        if (result != CR_SUCCESS) return {};
        locationText.back() = '\0';
        return std::string(locationText.data(), ::strnlen(locationText.data(), locationText.size()));
    }
    return {};
}

// What the search goes by now: the board a choice by node found, else the
// choice.
const BoardChoice& goingBy() { return followed ? *followed : choice; }

// Whether the board on h is the one the choice asks for; its serial number
// is read into boardIdentity on the way. Taking any board reads it too, for
// the record of the board in use.
bool isChosen(HANDLE h, bool anyBoard) {
    boardIdentity.serial = deviceString(HidD_GetSerialNumberString, h);
    const BoardChoice& by = goingBy();
    return anyBoard || by.by != BoardChoice::By::serial || boardIdentity.serial == by.text;
}

// The path of the interface in interfaceData, or nothing when the detail
// cannot hold one.
bool readDevicePath() {
    DWORD required = 0;
    // Fails by design, with the size it needs.
    if (!SetupDiGetDeviceInterfaceDetailA(deviceInfoSet, &interfaceData, nullptr, 0, &required, nullptr) &&
        tracing())
        if (const DWORD error = GetLastError(); error != ERROR_INSUFFICIENT_BUFFER)
            traceError("SetupDiGetDeviceInterfaceDetailA", "", error);
    constexpr DWORD pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    if (required <= pathOffset) return false;  // no room for even the terminating zero

    // One byte more than asked for, so that the path always ends in a zero.
    detailBuffer.assign(std::size_t{required} + 1, 0);
    const DWORD recordSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    std::memcpy(detailBuffer.data(), &recordSize, sizeof recordSize);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(detailBuffer.data());
    deviceInfo = {};
    deviceInfo.cbSize = sizeof(SP_DEVINFO_DATA);
    traced(SetupDiGetDeviceInterfaceDetailA(deviceInfoSet, &interfaceData, detail, required, &required,
                                            &deviceInfo) != FALSE,
           "SetupDiGetDeviceInterfaceDetailA", "");

    const auto* path = reinterpret_cast<const char*>(detailBuffer.data() + pathOffset);
    devicePath.assign(path, ::strnlen(path, detailBuffer.size() - pathOffset));
    return true;
}

bool isBoard(HANDLE h) {
    deviceAttributes = {};
    deviceAttributes.Size = sizeof(HIDD_ATTRIBUTES);
    if (!traced(HidD_GetAttributes(h, &deviceAttributes) != FALSE, "HidD_GetAttributes", devicePath))
        return false;
    return deviceAttributes.VendorID == boardVendorID && deviceAttributes.ProductID == boardProductID;
}

// The product and manufacturer strings of the board on h, for the list.
std::string listedProduct;
std::string listedManufacturer;

// Opens the interface at devicePath for writes and queries into HIDHandle;
// true when it is the board the choice asks for (any board with anyBoard).
// An interface that cannot be opened is asked who it is on a handle with no
// access: when it is such a board, why it could not be opened is kept. The
// board's serial number is read into boardIdentity, and with `strings` its
// product and manufacturer too, on whichever handle is open.
bool openIfBoard(bool anyBoard = false, bool strings = false) {
    const auto chosenBoard = [anyBoard, strings](HANDLE h) {
        if (!isBoard(h)) return false;
        if (strings) {
            listedProduct = deviceString(HidD_GetProductString, h);
            listedManufacturer = deviceString(HidD_GetManufacturerString, h);
        }
        return isChosen(h, anyBoard);
    };
    HIDHandle = openBoardPath(0);
    if (isOpen(HIDHandle)) return chosenBoard(HIDHandle);
    const DWORD error = GetLastError();
    traceError("CreateFileA", devicePath, error);
    HANDLE query = openPath(0, 0);
    if (!traced(isOpen(query), "CreateFileA", devicePath)) return false;
    if (chosenBoard(query)) boardFailure = openFailure(error);
    closeIfOpen(query);
    return false;
}

// Reads the report lengths of the board on HIDHandle and opens ReadHandle
// on it. A board whose report lengths cannot be had, or that cannot be
// opened for reading, cannot be used: why is kept.
void openReader() {
    readCapabilities();
    if (!boardFailure && (hidCaps.InputReportByteLength == 0 || hidCaps.OutputReportByteLength == 0))
        boardCallFailed("HidP_GetCaps", 0);
    if (!boardFailure) {
        ReadHandle = openBoardPath(FILE_FLAG_OVERLAPPED);
        if (!isOpen(ReadHandle)) {
            const DWORD error = GetLastError();
            traceError("CreateFileA", devicePath, error);
            boardFailure = openFailure(error);
        }
    }
}

// Walks the present HID interfaces: `visit` is asked of each whose path
// could be read into devicePath, and ends the walk by returning true. Every
// call that fails is traced.
template <class Visit>
void forEachInterface(Visit visit) {
    GUID hidGuid{};
    HidD_GetHidGuid(&hidGuid);
    deviceInfoSet = SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    traced(deviceInfoSet != INVALID_HANDLE_VALUE, "SetupDiGetClassDevsA", "");

    for (DWORD memberIndex = 0;; ++memberIndex) {
        interfaceData = {};
        interfaceData.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
        if (!SetupDiEnumDeviceInterfaces(deviceInfoSet, nullptr, &hidGuid, memberIndex, &interfaceData)) {
            // The end of the interfaces, unless it says otherwise.
            if (tracing())
                if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_ITEMS)
                    traceError("SetupDiEnumDeviceInterfaces", "", error);
            break;
        }
        if (readDevicePath() && visit()) break;
    }
    traced(SetupDiDestroyDeviceInfoList(deviceInfoSet) != FALSE, "SetupDiDestroyDeviceInfoList", "");
    deviceInfoSet = nullptr;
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
    boardFailure.reset();

    boardIdentity = {};
    forEachInterface([] {
        const BoardChoice& by = goingBy();
        if (by.by == BoardChoice::By::node && devicePath != by.text) return false;
        // A choice by port is decided before the interface is opened.
        boardIdentity.port = by.by == BoardChoice::By::port ? devicePort() : std::string();
        if (by.by == BoardChoice::By::port && boardIdentity.port != by.text) return false;
        deviceDetected = openIfBoard();
        if (!deviceDetected) closeIfOpen(HIDHandle);
        if (deviceDetected && by.by != BoardChoice::By::port) boardIdentity.port = devicePort();
        return deviceDetected;
    });
    if (!deviceDetected) boardIdentity = {};

    if (deviceDetected) {
        // What a board ahead of this one lacked no longer matters.
        boardFailure.reset();
        // From now on a choice by node is the board it found, wherever it
        // is plugged in next.
        if (choice.by == BoardChoice::By::node && !followed) {
            if (!boardIdentity.serial.empty()) {
                followed = BoardChoice{BoardChoice::By::serial, boardIdentity.serial};
            } else if (!boardIdentity.port.empty()) {
                followed = BoardChoice{BoardChoice::By::port, boardIdentity.port};
            }
        }
        openReader();
        if (boardFailure) {
            deviceDetected = false;
            closeIfOpen(HIDHandle);
            closeIfOpen(ReadHandle);
        } else {
            prepareOverlappedRead();
            staleReportPossible = true;
        }
    }

    closeIfOpen(previousHID);
    closeIfOpen(previousRead);
    // A board that is away owes nothing: its answers went with it.
    if (!deviceDetected) forgetOwedAnswers();
    return deviceDetected;
}

std::vector<Holder> holdersOf(const std::string& path) {
    std::vector<Holder> holders;
    std::optional<std::vector<WCHAR>> wide = widePath(path);
    if (!wide) return holders;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (const DWORD error = RmStartSession(&session, 0, key); error != ERROR_SUCCESS) {
        traceError("RmStartSession", path, error);
        return holders;
    }
    LPCWSTR files[] = {wide->data()};
    DWORD error = RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr);
    if (error != ERROR_SUCCESS) traceError("RmRegisterResources", path, error);
    std::vector<RM_PROCESS_INFO> found;
    UINT count = 0;
    bool listed = false;
    // The list may grow between the count and the filling: a few rounds.
    for (int round = 0; error == ERROR_SUCCESS && !listed && round < 4; ++round) {
        UINT needed = 0;
        DWORD reasons = RmRebootReasonNone;
        count = static_cast<UINT>(found.size());
        error = RmGetList(session, &needed, &count, found.empty() ? nullptr : found.data(), &reasons);
        if (error == ERROR_SUCCESS) {
            listed = true;
        } else if (error == ERROR_MORE_DATA) {
            found.resize(needed);
            error = ERROR_SUCCESS;
        } else {
            traceError("RmGetList", path, error);
        }
    }
    if (!listed) count = 0;
    RmEndSession(session);

    const DWORD self = GetCurrentProcessId();
    for (UINT i = 0; i < count && i < found.size(); ++i) {
        const RM_PROCESS_INFO& info = found[i];
        if (info.Process.dwProcessId == self) continue;
        const bool named = std::any_of(holders.begin(), holders.end(), [&](const Holder& h) {
            return h.processId == info.Process.dwProcessId;
        });
        if (!named) holders.push_back({info.Process.dwProcessId, nameText(info.strAppName)});
    }
    return holders;
}

std::vector<BoardInterface> listBoards() {
    // The search's own items are borrowed and given back as they were.
    const std::string boardPath = devicePath;
    const HANDLE boardHandle = HIDHandle;
    const HANDLE boardReader = ReadHandle;
    const HIDP_CAPS boardCaps = hidCaps;
    const std::optional<BoardFailure> searchFailure = boardFailure;
    const BoardIdentity boardInUse = boardIdentity;
    std::vector<BoardInterface> found;

    forEachInterface([&found] {
        boardFailure.reset();
        // Tried as the search tries the board it takes.
        ReadHandle = INVALID_HANDLE_VALUE;
        const bool board = openIfBoard(true, true);
        if (board) openReader();
        if (board || boardFailure) {
            boardIdentity.port = devicePort();
            std::vector<Holder> holders = boardFailure && !boardFailure->holders.empty()
                                              ? boardFailure->holders
                                              : holdersOf(devicePath);
            found.push_back({devicePath, boardIdentity, listedProduct, listedManufacturer,
                             deviceAttributes.VersionNumber, boardFailure, std::move(holders)});
        }
        closeIfOpen(HIDHandle);
        closeIfOpen(ReadHandle);
        return false;
    });

    devicePath = boardPath;
    HIDHandle = boardHandle;
    ReadHandle = boardReader;
    hidCaps = boardCaps;
    boardFailure = searchFailure;
    boardIdentity = boardInUse;
    return found;
}

void chooseBoard(BoardChoice chosen) {
    choice = std::move(chosen);
    followed.reset();
}

const BoardChoice& boardChoice() { return choice; }

bool matches(const BoardChoice& wanted, const BoardInterface& found) {
    switch (wanted.by) {
        case BoardChoice::By::first:
            return true;
        case BoardChoice::By::node:
            return found.path == wanted.text;
        case BoardChoice::By::port:
            return found.identity.port == wanted.text;
        case BoardChoice::By::serial:
            return found.identity.serial == wanted.text;
    }
    return false;
}

void readCapabilities() {
    hidCaps = {};
    preparsedData = nullptr;
    if (!HidD_GetPreparsedData(HIDHandle, &preparsedData)) {
        boardCallFailed("HidD_GetPreparsedData", GetLastError());
        return;
    }
    if (const NTSTATUS status = HidP_GetCaps(preparsedData, &hidCaps); status != HIDP_STATUS_SUCCESS) {
        hidCaps = {};
        // An NTSTATUS, not an error of GetLastError.
        boardFailure = BoardFailure{"HidP_GetCaps", 0, devicePath};
        if (tracing()) {
            char text[32];
            std::snprintf(text, sizeof text, "status 0x%08lX", static_cast<unsigned long>(status));
            writeTrace("HidP_GetCaps", devicePath, text);
        }
    }
    traced(HidD_FreePreparsedData(preparsedData) != FALSE, "HidD_FreePreparsedData", devicePath);
    preparsedData = nullptr;
}

void prepareOverlappedRead() {
    if (readEvent == nullptr) {
        readEvent = CreateEventA(&handleSecurity, TRUE, TRUE, "");
        traced(readEvent != nullptr, "CreateEventA", "");
    }
    readOverlapped.Offset = 0;
    readOverlapped.OffsetHigh = 0;
    readOverlapped.hEvent = readEvent;
    outputReport.assign(hidCaps.OutputReportByteLength, 0);
    (inputReport ? *inputReport : inputRoom).reserve(hidCaps.InputReportByteLength);
    spareReport.assign(hidCaps.InputReportByteLength, 0);
}

namespace {

// Whether the read on ReadHandle is over and delivered a report. A read
// that was cancelled is no failure to trace.
bool reportDelivered(BOOL wait) {
    DWORD transferred = 0;
    if (GetOverlappedResult(ReadHandle, &readOverlapped, &transferred, wait) != FALSE) return transferred > 0;
    if (const DWORD error = GetLastError(); error != ERROR_OPERATION_ABORTED)
        traceError("GetOverlappedResult", devicePath, error);
    return false;
}

// Waits for the read under way on ReadHandle, at most `timeout` ms; true
// when it delivered a report. A read that is not over in time is cancelled,
// and waited for until it is, so that it lands in no buffer afterwards;
// *waited is what the wait gave.
bool awaitReport(DWORD timeout, DWORD* waited) {
    *waited = WaitForSingleObject(readEvent, timeout);
    if (*waited == WAIT_OBJECT_0) return reportDelivered(FALSE);
    traced(CancelIo(ReadHandle) != FALSE, "CancelIo", devicePath);
    return reportDelivered(TRUE);
}

// Reads one more report into spareReport, waiting at most `timeout` ms;
// true when one came.
bool takeReport(DWORD timeout) {
    DWORD read = 0;
    DWORD waited = WAIT_OBJECT_0;
    const bool started = ReadFile(ReadHandle, spareReport.data(), static_cast<DWORD>(spareReport.size()),
                                  &read, &readOverlapped) != FALSE ||
                         GetLastError() == ERROR_IO_PENDING;
    // A read that cannot start is left to the exchange's own, which finds
    // the board gone.
    const bool delivered = started && awaitReport(timeout, &waited);
    traced(ResetEvent(readEvent) != FALSE, "ResetEvent", "");
    return delivered;
}

// Takes the reports waiting on ReadHandle, each the late answer of an
// earlier command: each pays one owed answer, or one given up. At most as
// many as the queue of a handle holds, so that a board that sends without
// end cannot hold the exchange.
void dropWaitingReports() {
    constexpr int mostQueued = 64;
    for (int taken = 0; taken < mostQueued && takeReport(0); ++taken) {
        if (owedAnswers > 0) {
            --owedAnswers;
        } else if (givenUpAnswers > 0) {
            --givenUpAnswers;
        }
    }
}

// The read delivered while answers are owed: its report may be one of them
// and this command's answer still to come, as from a board that answers in
// order. Each further report that comes within a time-out of the last pays
// one and takes its place; what has not come by then is given up.
void awaitOwedAnswers(bool& toldSlow) {
    answerMaybeLate = true;
    while (owedAnswers > 0) {
        if (slowAnswer.call && !toldSlow) {
            toldSlow = true;
            slowAnswer.call(slowAnswer.context);
        }
        if (!takeReport(readTimeoutMs)) break;
        --owedAnswers;
        std::copy(spareReport.begin(), spareReport.end(), inputReport->begin());
    }
    givenUpAnswers += owedAnswers;
    owedAnswers = 0;
}

}  // namespace

bool exchangeReports() {
    answerMaybeLate = false;
    if (!deviceDetected) deviceDetected = locateDevice();
    if (!deviceDetected) return false;
    writeOutputReport();
    return readInputReport();
}

void writeOutputReport() {
    if (owedAnswers > 0 || givenUpAnswers > 0) {
        // Each report waiting is the late answer of an earlier command.
        dropWaitingReports();
    } else if (staleReportPossible) {
        traced(HidD_FlushQueue(ReadHandle) != FALSE, "HidD_FlushQueue", devicePath);
    }
    staleReportPossible = false;
    const std::size_t length = hidCaps.OutputReportByteLength;
    if (length == 0) return;
    outputReport.resize(length, 0);
    // Report ID 0 at index 0, then commandBytes; a report longer than
    // commandBytes carries zeros behind it. Only the bytes of commandBytes
    // are written: the others keep the zeros they were made with.
    const std::size_t carried = std::min(length - 1, commandBytes.size());
    std::copy_n(commandBytes.begin(), carried, outputReport.begin() + 1);
    DWORD written = 0;
    traced(WriteFile(HIDHandle, outputReport.data(), static_cast<DWORD>(length), &written, nullptr) != FALSE,
           "WriteFile", devicePath);
}

bool readInputReport() {
    const std::size_t length = hidCaps.InputReportByteLength;
    // Zeros in place of the last report, in the room the search made.
    if (!inputReport) inputReport.emplace(std::move(inputRoom));
    inputReport->assign(length, 0);
    DWORD read = 0;
    bool delivered = false;
    DWORD started = ERROR_IO_PENDING;
    if (!ReadFile(ReadHandle, inputReport->data(), static_cast<DWORD>(length), &read, &readOverlapped))
        started = GetLastError();
    if (started != ERROR_IO_PENDING) {
        // The read did not start: the board is gone, and the event may still
        // be signalled from before, so it is not waited for.
        traceError("ReadFile", devicePath, started);
        closeHandles();
        forgetOwedAnswers();
    } else {
        bool toldSlow = false;
        DWORD waited = WaitForSingleObject(readEvent, slowAnswer.call ? slowAnswerMs : readTimeoutMs);
        if (waited == WAIT_TIMEOUT && slowAnswer.call) {
            toldSlow = true;
            slowAnswer.call(slowAnswer.context);
            waited = WaitForSingleObject(readEvent, readTimeoutMs - slowAnswerMs);
        }
        if (waited == WAIT_TIMEOUT && tracing())
            writeTrace("WaitForSingleObject", devicePath,
                       "no answer within " + std::to_string(readTimeoutMs) + " ms");
        if (waited != WAIT_OBJECT_0 && waited != WAIT_TIMEOUT)
            traced(false, "WaitForSingleObject", devicePath);
        if (waited == WAIT_OBJECT_0) {
            // The read is over; without a report it ended because the board
            // went away.
            delivered = reportDelivered(FALSE);
            if (!delivered) {
                closeHandles();
                forgetOwedAnswers();
            }
        } else if (waited == WAIT_TIMEOUT) {
            traced(CancelIo(ReadHandle) != FALSE, "CancelIo", devicePath);
            closeHandles();
            // Its answer may still come, on the handles of a later search.
            ++owedAnswers;
        } else {
            // The read may still be pending: cancelled, and waited for until
            // it is over, it never lands in a report that a later read has
            // replaced. It may have delivered before the wait failed. The
            // handles stay for the next search to replace.
            traced(CancelIo(ReadHandle) != FALSE, "CancelIo", devicePath);
            delivered = reportDelivered(TRUE);
            deviceDetected = false;
            if (!delivered) ++owedAnswers;
        }
        traced(ResetEvent(readEvent) != FALSE, "ResetEvent", "");
        if (delivered && owedAnswers > 0) awaitOwedAnswers(toldSlow);
        return delivered;
    }
    traced(ResetEvent(readEvent) != FALSE, "ResetEvent", "");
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
    boardIdentity = {};
    choice = {};
    followed.reset();
    deviceInfo = {};
    hidCaps = {};
    readEvent = nullptr;
    readOverlapped = {};
    inputReport.reset();
    boardFailure.reset();
    handleSecurity = {};
    deviceInfoSet = nullptr;
    interfaceData = {};
    detailBuffer.clear();
    deviceAttributes = {};
    preparsedData = nullptr;
    staleReportPossible = false;
    answerMaybeLate = false;
    forgetOwedAnswers();
    outputReport.clear();
    inputRoom.clear();
    spareReport.clear();
    slowAnswer = {};
}

}  // namespace HIDmodule
