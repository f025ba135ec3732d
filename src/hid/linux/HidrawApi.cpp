// The OS calls of ApiDeclarations.h on Linux: sysfs lists the hidraw nodes,
// the file calls work on /dev/hidrawN, and an overlapped read is a
// read that the wait on its event carries out with poll() and read().
//
// Handles are numbers into one table of this process, never reused, so a
// closed handle stays invalid. Like the transport, this layer is used from
// one thread.

#include "hid/ApiDeclarations.h"
#include "hid/linux/Closer.h"
#include "hid/linux/HidrawNodes.h"
#include "hid/linux/LastError.h"
#include "hid/linux/ReportDescriptor.h"
#include "hid/linux/Uevents.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// What HidD_GetPreparsedData hands out: the report descriptor, read.
struct HIDP_PREPARSED_DATA {
    hidraw::ReportLengths lengths;
};

namespace {

// Windows error codes this layer sets that the transport's header does not
// name.
constexpr DWORD errorInvalidFunction = 1;
constexpr DWORD errorNotEnoughMemory = 8;
constexpr DWORD errorNotSupported = 50;
constexpr DWORD errorInvalidParameter = 87;

// Completion codes kept in OVERLAPPED::Internal, as Windows does.
constexpr ULONG_PTR statusSuccess = 0;
constexpr ULONG_PTR statusPending = 0x103;
constexpr ULONG_PTR statusCancelled = 0xC0000120;
constexpr ULONG_PTR statusDeviceNotConnected = 0xC000009D;
constexpr ULONG_PTR statusUnsuccessful = 0xC0000001;

// The longest a snapshot waits for the binds under way; a bind takes
// milliseconds.
constexpr std::chrono::milliseconds bindWaitLimit{1000};

constexpr NTSTATUS hidpStatusInvalidPreparsedData = static_cast<NTSTATUS>(0xC0110001);
constexpr DWORD spintActive = 0x1;

// {4D1E55B2-F16F-11CF-88CB-001111000030}
constexpr GUID hidInterfaceGuid{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

using hidraw::lastError;

// Sets the thread's last error and answers FALSE, in the calls' own type: a
// BOOL, or the BOOLEAN of the HidD_ calls.
template <typename Answer = BOOL>
Answer fail(DWORD code) {
    lastError = code;
    return Answer{FALSE};
}

DWORD windowsError(int err) {
    switch (err) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENODEV:
        case ENXIO:
        case EIO:
        case ESHUTDOWN:
        case EPIPE:
            return ERROR_DEVICE_NOT_CONNECTED;
        case ENOMEM:
            return errorNotEnoughMemory;
        case EINVAL:
            return errorInvalidParameter;
        case ENOTTY:
            return errorInvalidFunction;
        case EBUSY:
        case EAGAIN:
            return ERROR_BUSY;
        default:
            return ERROR_GEN_FAILURE;
    }
}

bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

struct PendingRead {
    std::uint8_t* buffer;
    DWORD size;
    LPOVERLAPPED overlapped;
    HANDLE event;
};

struct File {
    int fd = -1;
    // A handle opened with no access: no descriptor, only the node for the
    // attribute query.
    std::optional<dev_t> queryOnly;
    bool overlapped = false;
    // hidraw leaves the report ID 0 of unnumbered reports out of what read()
    // gives; the Windows layout has it at index 0.
    bool unnumberedReports = false;
    std::optional<PendingRead> pending;
};

struct Event {
    bool manualReset = true;
    bool signalled = false;
    // The file whose pending read completes into this event, if any.
    HANDLE source = nullptr;
};

// A snapshot of the present hidraw interfaces: their device nodes.
struct DeviceInfoSet {
    GUID classGuid;
    std::vector<std::string> paths;
};

std::map<std::uintptr_t, std::variant<File, Event>> objects;
std::map<std::uintptr_t, DeviceInfoSet> deviceInfoSets;
std::set<PHIDP_PREPARSED_DATA> preparsedGiven;
std::uintptr_t lastHandle = 0;

HANDLE newHandle() {
    lastHandle += 4;  // like Windows: non-zero multiples of four
    return reinterpret_cast<HANDLE>(lastHandle);
}

std::uintptr_t key(HANDLE h) { return reinterpret_cast<std::uintptr_t>(h); }

template <typename T>
T* lookup(HANDLE h) {
    const auto it = objects.find(key(h));
    return it == objects.end() ? nullptr : std::get_if<T>(&it->second);
}

// The report descriptor of an open hidraw node.
std::optional<std::vector<std::uint8_t>> readReportDescriptor(int fd) {
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) return std::nullopt;
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<__u32>(std::clamp(size, 0, HID_MAX_DESCRIPTOR_SIZE));
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) return std::nullopt;
    return std::vector<std::uint8_t>(descriptor.value, descriptor.value + descriptor.size);
}

// One input report into buffer in the Windows layout: report ID byte first.
// The count placed, or -1 with errno set.
ssize_t readReport(const File& file, std::uint8_t* buffer, DWORD size) {
    ssize_t got = 0;
    do {
        if (file.unnumberedReports && size > 0) {
            buffer[0] = 0;
            got = ::read(file.fd, buffer + 1, size - 1);
            if (got >= 0) ++got;
        } else {
            got = ::read(file.fd, buffer, size);
        }
    } while (got < 0 && errno == EINTR);
    return got;
}

// Ends a pending read without data; nothing lands in its buffer afterwards.
void dropPendingRead(File& file, ULONG_PTR status) {
    if (!file.pending) return;
    file.pending->overlapped->Internal = status;
    if (auto* event = lookup<Event>(file.pending->event)) event->source = nullptr;
    file.pending.reset();
}

void signal(Event& event) { event.signalled = true; }

// What poll() reports on a node whose device has gone: hidraw then reports
// an error and a hang-up, and no read on it can complete.
constexpr short hungUp = POLLERR | POLLHUP | POLLNVAL;

// Ends the pending read on file as failed and signals its event: the wait
// sees it over, GetOverlappedResult gives the error.
void failPendingRead(File& file, Event& event, DWORD error) {
    dropPendingRead(file,
                    error == ERROR_DEVICE_NOT_CONNECTED ? statusDeviceNotConnected : statusUnsuccessful);
    signal(event);
}

// Takes the signalled state as a wait that succeeds does.
DWORD consume(Event& event) {
    if (!event.manualReset) event.signalled = false;
    return WAIT_OBJECT_0;
}

// Waits for the read pending on file to complete into event. The clock is
// read once, at the start; it is read again only when the wait has to go on
// after poll() ended early (a signal, a report another reader took).
DWORD waitForRead(Event& event, File& file, DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    const bool forever = milliseconds == INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    int timeout = forever ? -1 : static_cast<int>(std::min<DWORD>(milliseconds, INT_MAX));
    for (bool first = true;; first = false) {
        if (!forever && !first) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
        }
        pollfd p{file.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            lastError = windowsError(errno);
            return WAIT_FAILED;
        }
        // poll() gives 0 only once its whole time-out has passed: the time
        // left, unless that is more than poll() can be given at once.
        if (ready == 0) {
            if (milliseconds <= INT_MAX || Clock::now() >= deadline) return WAIT_TIMEOUT;
            continue;
        }
        // The node reports an error or hang-up once its device is gone: the
        // read is over, failed, as on Windows.
        if ((p.revents & hungUp) != 0) {
            failPendingRead(file, event, ERROR_DEVICE_NOT_CONNECTED);
            return consume(event);
        }
        const ssize_t got = readReport(file, file.pending->buffer, file.pending->size);
        if (got < 0) {
            if (errno == EAGAIN) continue;  // another reader took the report
            failPendingRead(file, event, windowsError(errno));
            return consume(event);
        }
        file.pending->overlapped->Internal = statusSuccess;
        file.pending->overlapped->InternalHigh = static_cast<ULONG_PTR>(got);
        file.pending.reset();
        event.source = nullptr;
        signal(event);
        return consume(event);
    }
}

// The HID devices the configuration manager's calls were asked of, by
// their sysfs directory: a devnode is an index into this table (from 1),
// with its low bit set for the device's parent. A directory names its device
// with a number the kernel gives once, so an entry never stands for another
// device; one gone answers CR_NO_SUCH_DEVNODE.
std::vector<std::string> devnodeDirectories;

DEVINST devnodeOf(const std::string& hidDir) {
    auto it = std::find(devnodeDirectories.begin(), devnodeDirectories.end(), hidDir);
    if (it == devnodeDirectories.end()) {
        // Devices come and go over a long run; the oldest entries are left
        // behind (a devnode is read during the snapshot that gave it).
        if (devnodeDirectories.size() >= 4096) devnodeDirectories.erase(devnodeDirectories.begin());
        it = devnodeDirectories.insert(devnodeDirectories.end(), hidDir);
    }
    return static_cast<DEVINST>(it - devnodeDirectories.begin() + 1) << 1;
}

// The HID device's directory of a devnode, and whether the devnode is its
// parent.
std::optional<std::pair<std::string, bool>> devnodeDirectory(DEVINST devnode) {
    const std::size_t index = devnode >> 1;
    if (index == 0 || index > devnodeDirectories.size()) return std::nullopt;
    return std::pair{devnodeDirectories[index - 1], (devnode & 1U) != 0};
}

// The node of an open handle, with or without access.
std::optional<dev_t> nodeOf(const File& file) {
    if (file.queryOnly) return file.queryOnly;
    struct stat st {};
    if (::fstat(file.fd, &st) < 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    return st.st_rdev;
}

// UTF-8 as UTF-16 code units; a byte that begins no valid sequence is
// U+FFFD.
std::u16string utf16(std::string_view text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1FU
                        : length == 3 ? lead & 0x0FU
                                      : lead & 0x07U;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3FU);
        }
        constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            units.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
        i += static_cast<std::size_t>(length);
    }
    return units;
}

// One of the strings of the HID device behind a handle, as the HidD_ string
// calls give it.
BOOLEAN giveString(HANDLE h, std::string hidraw::HidStrings::*which, PVOID buffer, ULONG length) {
    const File* file = lookup<File>(h);
    if (file == nullptr) return fail<BOOLEAN>(ERROR_INVALID_HANDLE);
    const auto node = nodeOf(*file);
    const auto dir = node ? hidraw::hidDeviceDirectory("/sys", *node) : std::nullopt;
    const auto strings = dir ? hidraw::hidStringsOf("/sys", *dir) : std::nullopt;
    if (!strings) return fail<BOOLEAN>(ERROR_DEVICE_NOT_CONNECTED);
    const std::string& text = (*strings).*which;
    if (text.empty()) return fail<BOOLEAN>(errorInvalidParameter);
    const std::u16string units = utf16(text);
    const std::size_t bytes = (units.size() + 1) * sizeof(char16_t);
    if (buffer == nullptr || length < bytes) return fail<BOOLEAN>(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, units.c_str(), bytes);
    return TRUE;
}

// bcdDevice of the USB device behind a hidraw node; 0 for other buses.
USHORT versionNumber(dev_t device) {
    static hidraw::UsbVersionNumbers versions("/sys");
    return versions.of(device);
}
USHORT versionNumber(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) < 0 || !S_ISCHR(st.st_mode)) return 0;
    return versionNumber(st.st_rdev);
}

}  // namespace

// --- HID class library --------------------------------------------------

void HidD_GetHidGuid(LPGUID HidGuid) {
    if (HidGuid != nullptr) *HidGuid = hidInterfaceGuid;
}

BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes) {
    File* file = lookup<File>(HidDeviceObject);
    if (file == nullptr) return fail<BOOLEAN>(ERROR_INVALID_HANDLE);
    if (Attributes == nullptr) return fail<BOOLEAN>(errorInvalidParameter);
    if (file->queryOnly) {
        const auto ids = hidraw::hidIdsOf("/sys", *file->queryOnly);
        if (!ids) return fail<BOOLEAN>(ERROR_DEVICE_NOT_CONNECTED);
        Attributes->Size = sizeof(HIDD_ATTRIBUTES);
        Attributes->VendorID = ids->vendor;
        Attributes->ProductID = ids->product;
        Attributes->VersionNumber = versionNumber(*file->queryOnly);
        return TRUE;
    }
    hidraw_devinfo info{};
    if (::ioctl(file->fd, HIDIOCGRAWINFO, &info) < 0) return fail<BOOLEAN>(windowsError(errno));
    Attributes->Size = sizeof(HIDD_ATTRIBUTES);
    // The kernel's IDs are signed 16-bit; the board's are unsigned.
    Attributes->VendorID = static_cast<USHORT>(info.vendor);
    Attributes->ProductID = static_cast<USHORT>(info.product);
    Attributes->VersionNumber = versionNumber(file->fd);
    return TRUE;
}

BOOLEAN HidD_GetSerialNumberString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength) {
    return giveString(HidDeviceObject, &hidraw::HidStrings::serial, Buffer, BufferLength);
}

BOOLEAN HidD_GetProductString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength) {
    return giveString(HidDeviceObject, &hidraw::HidStrings::product, Buffer, BufferLength);
}

BOOLEAN HidD_GetManufacturerString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength) {
    return giveString(HidDeviceObject, &hidraw::HidStrings::manufacturer, Buffer, BufferLength);
}

BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
    File* file = lookup<File>(HidDeviceObject);
    if (file == nullptr) return fail<BOOLEAN>(ERROR_INVALID_HANDLE);
    if (file->queryOnly) return fail<BOOLEAN>(ERROR_ACCESS_DENIED);  // opened with no access
    if (PreparsedData == nullptr) return fail<BOOLEAN>(errorInvalidParameter);
    const auto descriptor = readReportDescriptor(file->fd);
    if (!descriptor) return fail<BOOLEAN>(windowsError(errno));
    const auto lengths = hidraw::parseReportDescriptor(*descriptor);
    if (!lengths) return fail<BOOLEAN>(errorInvalidParameter);
    auto* data = new HIDP_PREPARSED_DATA{*lengths};
    preparsedGiven.insert(data);
    *PreparsedData = data;
    return TRUE;
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData) {
    if (preparsedGiven.erase(PreparsedData) == 0) return fail<BOOLEAN>(errorInvalidParameter);
    delete PreparsedData;
    return TRUE;
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities) {
    if (!preparsedGiven.contains(PreparsedData) || Capabilities == nullptr)
        return hidpStatusInvalidPreparsedData;
    const hidraw::ReportLengths& lengths = PreparsedData->lengths;
    *Capabilities = {};
    Capabilities->UsagePage = lengths.usagePage;
    Capabilities->Usage = lengths.usage;
    Capabilities->InputReportByteLength = lengths.inputReportByteLength;
    Capabilities->OutputReportByteLength = lengths.outputReportByteLength;
    Capabilities->FeatureReportByteLength = lengths.featureReportByteLength;
    return HIDP_STATUS_SUCCESS;
}

// --- SetupAPI -------------------------------------------------------------

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND, DWORD Flags) {
    // Only the interfaces of one class are listed here, and with no
    // enumerator filter.
    if (ClassGuid == nullptr || (Flags & DIGCF_DEVICEINTERFACE) == 0 || Enumerator != nullptr) {
        lastError = errorInvalidParameter;
        return INVALID_HANDLE_VALUE;
    }
    DeviceInfoSet set{*ClassGuid, {}};
    if (sameGuid(*ClassGuid, hidInterfaceGuid)) {
        auto paths = hidraw::listHidrawNodes("/sys", "/dev");
        if (!paths) {
            lastError = ERROR_GEN_FAILURE;
            return INVALID_HANDLE_VALUE;
        }
        // A node appears while the kernel is still binding its device's
        // driver, and input reports that arrive before the bind are
        // dropped: the first answer of a board just plugged in would be
        // lost. The snapshot waits for such binds.
        hidraw::waitUntilBound(*paths, "/sys", bindWaitLimit);
        set.paths = std::move(*paths);
    }
    const HANDLE h = newHandle();
    deviceInfoSets.emplace(key(h), std::move(set));
    return h;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA, const GUID* InterfaceClassGuid,
                                 DWORD MemberIndex, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    if (DeviceInterfaceData == nullptr || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return fail(ERROR_INVALID_USER_BUFFER);
    const auto it = deviceInfoSets.find(key(DeviceInfoSet));
    if (it == deviceInfoSets.end()) return fail(ERROR_INVALID_HANDLE);
    if (InterfaceClassGuid == nullptr) return fail(errorInvalidParameter);
    const auto& set = it->second;
    if (!sameGuid(*InterfaceClassGuid, set.classGuid) || MemberIndex >= set.paths.size())
        return fail(ERROR_NO_MORE_ITEMS);
    DeviceInterfaceData->InterfaceClassGuid = *InterfaceClassGuid;
    DeviceInterfaceData->Flags = spintActive;
    // Which interface of the set this is, for the detail call.
    DeviceInterfaceData->Reserved = ULONG_PTR{MemberIndex} + 1;
    return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, LPDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
    const auto it = deviceInfoSets.find(key(DeviceInfoSet));
    if (it == deviceInfoSets.end()) return fail(ERROR_INVALID_HANDLE);
    const auto& paths = it->second.paths;
    if (DeviceInterfaceData == nullptr) return fail(errorInvalidParameter);
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return fail(ERROR_INVALID_USER_BUFFER);
    if (DeviceInterfaceData->Reserved == 0 || DeviceInterfaceData->Reserved > paths.size())
        return fail(errorInvalidParameter);
    if (DeviceInterfaceDetailData == nullptr) {
        if (DeviceInterfaceDetailDataSize != 0) return fail(ERROR_INVALID_USER_BUFFER);
    } else {
        // The caller's buffer need not be aligned for the record.
        DWORD cbSize = 0;
        std::memcpy(&cbSize, DeviceInterfaceDetailData, sizeof cbSize);
        if (cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return fail(ERROR_INVALID_USER_BUFFER);
    }
    if (DeviceInfoData != nullptr && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
        return fail(ERROR_INVALID_USER_BUFFER);

    const std::string& path = paths[DeviceInterfaceData->Reserved - 1];
    const DWORD required =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    if (RequiredSize != nullptr) *RequiredSize = required;
    if (DeviceInterfaceDetailData == nullptr || DeviceInterfaceDetailDataSize < required)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(reinterpret_cast<char*>(DeviceInterfaceDetailData) +
                    offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath),
                path.c_str(), path.size() + 1);
    if (DeviceInfoData != nullptr) {
        struct stat st {};
        const auto dir = ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)
                             ? hidraw::hidDeviceDirectory("/sys", st.st_rdev)
                             : std::nullopt;
        // A node whose device went away since the snapshot has no devnode.
        if (!dir) return fail(ERROR_FILE_NOT_FOUND);
        DeviceInfoData->ClassGuid = hidInterfaceGuid;
        DeviceInfoData->DevInst = devnodeOf(*dir);
        DeviceInfoData->Reserved = 0;
    }
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    return deviceInfoSets.erase(key(DeviceInfoSet)) == 1 ? TRUE : fail(ERROR_INVALID_HANDLE);
}

// --- Configuration manager -------------------------------------------------

CONFIGRET CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
    if (pdnDevInst == nullptr) return CR_INVALID_POINTER;
    if (ulFlags != 0) return CR_INVALID_FLAG;
    const auto node = devnodeDirectory(dnDevInst);
    if (!node) return CR_INVALID_DEVNODE;
    // The tree above a device's connection is not given.
    if (node->second || !hidraw::placeOf("/sys", node->first)) return CR_NO_SUCH_DEVNODE;
    *pdnDevInst = dnDevInst | 1U;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST dnDevInst, ULONG ulProperty, PULONG pulRegDataType,
                                            PVOID Buffer, PULONG pulLength, ULONG ulFlags) {
    if (pulLength == nullptr || (Buffer == nullptr && *pulLength != 0)) return CR_INVALID_POINTER;
    if (ulFlags != 0) return CR_INVALID_FLAG;
    const auto node = devnodeDirectory(dnDevInst);
    if (!node) return CR_INVALID_DEVNODE;
    const auto place = hidraw::placeOf("/sys", node->first);
    if (!place) return CR_NO_SUCH_DEVNODE;
    if (ulProperty != CM_DRP_LOCATION_PATHS || !node->second || place->empty()) return CR_NO_SUCH_VALUE;
    // One path, its zero, and the zero that ends the list.
    const auto needed = static_cast<ULONG>(place->size() + 2);
    if (pulRegDataType != nullptr) *pulRegDataType = REG_MULTI_SZ;
    if (*pulLength < needed) {
        *pulLength = needed;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(Buffer, place->c_str(), place->size() + 1);
    static_cast<char*>(Buffer)[place->size() + 1] = '\0';
    *pulLength = needed;
    return CR_SUCCESS;
}

// --- Kernel: files, events, threads ----------------------------------------

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    // Sharing has no counterpart here: any number of opens of a node is
    // allowed. Descriptors are never inherited by programs this one starts,
    // whatever the security record asks.
    if (lpFileName == nullptr || dwCreationDisposition != OPEN_EXISTING) {
        lastError = errorInvalidParameter;
        return INVALID_HANDLE_VALUE;
    }
    const bool read = (dwDesiredAccess & GENERIC_READ) != 0;
    const bool write = (dwDesiredAccess & GENERIC_WRITE) != 0;
    if (!read && !write) {
        // No access asked for: the node is looked up, not opened, so that
        // its attributes can be had where opening it is not allowed.
        struct stat st {};
        if (::stat(lpFileName, &st) < 0 || !S_ISCHR(st.st_mode)) {
            lastError = ERROR_FILE_NOT_FOUND;
            return INVALID_HANDLE_VALUE;
        }
        File file;
        file.queryOnly = st.st_rdev;
        const HANDLE h = newHandle();
        objects.emplace(key(h), file);
        return h;
    }
    int flags = (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    flags |= O_CLOEXEC | O_NOCTTY;
    const bool overlapped = (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    if (overlapped) flags |= O_NONBLOCK;

    // While a close of this program's waits in the kernel, an open of a
    // hidraw node would wait with it.
    if (!hidraw::closesOver()) {
        lastError = ERROR_SEM_TIMEOUT;
        return INVALID_HANDLE_VALUE;
    }
    int fd = -1;
    do {
        fd = ::open(lpFileName, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A node whose device has just gone reads as not there.
        lastError = (errno == ENODEV || errno == ENXIO) ? ERROR_FILE_NOT_FOUND : windowsError(errno);
        return INVALID_HANDLE_VALUE;
    }

    File file;
    file.fd = fd;
    file.overlapped = overlapped;
    if (const auto descriptor = readReportDescriptor(fd)) {
        const auto lengths = hidraw::parseReportDescriptor(*descriptor);
        file.unnumberedReports = lengths && !lengths->numberedReports;
    }
    const HANDLE h = newHandle();
    objects.emplace(key(h), file);
    return h;
}

BOOL CloseHandle(HANDLE hObject) {
    const auto it = objects.find(key(hObject));
    if (it == objects.end()) return fail(ERROR_INVALID_HANDLE);
    if (auto* file = std::get_if<File>(&it->second)) {
        dropPendingRead(*file, statusCancelled);
        if (file->fd >= 0) hidraw::closeDescriptor(file->fd);
    }
    objects.erase(it);
    return TRUE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
    // Named events would be shared between processes; nothing here needs them.
    if (lpName != nullptr && *lpName != '\0') {
        lastError = errorNotSupported;
        return nullptr;
    }
    Event event;
    event.manualReset = bManualReset != FALSE;
    event.signalled = bInitialState != FALSE;
    const HANDLE h = newHandle();
    objects.emplace(key(h), event);
    return h;
}

BOOL ResetEvent(HANDLE hEvent) {
    Event* event = lookup<Event>(hEvent);
    if (event == nullptr) return fail(ERROR_INVALID_HANDLE);
    event->signalled = false;
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
    File* file = lookup<File>(hFile);
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (file->queryOnly) return fail(ERROR_ACCESS_DENIED);  // opened with no access
    if (lpBuffer == nullptr) return fail(errorInvalidParameter);
    // hidraw takes one whole report per write(), report ID byte first.
    ssize_t written = 0;
    do {
        written = ::write(file->fd, lpBuffer, nNumberOfBytesToWrite);
    } while (written < 0 && errno == EINTR);
    if (written < 0) return fail(windowsError(errno));
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = static_cast<DWORD>(written);
    if (lpOverlapped != nullptr) {
        // The write is over already: complete it at once.
        lpOverlapped->Internal = statusSuccess;
        lpOverlapped->InternalHigh = static_cast<ULONG_PTR>(written);
        if (Event* event = lookup<Event>(lpOverlapped->hEvent)) signal(*event);
    }
    return static_cast<DWORD>(written) == nNumberOfBytesToWrite ? TRUE : fail(ERROR_GEN_FAILURE);
}

// The HID class's queue, on hidraw: the reports the node holds, read and
// dropped without waiting.
BOOLEAN HidD_FlushQueue(HANDLE HidDeviceObject) {
    File* file = lookup<File>(HidDeviceObject);
    if (file == nullptr) return fail<BOOLEAN>(ERROR_INVALID_HANDLE);
    if (file->queryOnly) return fail<BOOLEAN>(ERROR_ACCESS_DENIED);  // opened with no access
    std::uint8_t scratch[4096];
    for (;;) {
        pollfd p{file->fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return fail<BOOLEAN>(windowsError(errno));
        }
        if ((p.revents & hungUp) != 0) return fail<BOOLEAN>(ERROR_DEVICE_NOT_CONNECTED);
        if ((p.revents & POLLIN) == 0) return TRUE;
        // hidraw hands out one report per read() and drops what does not fit.
        if (::read(file->fd, scratch, sizeof scratch) < 0 && errno != EINTR) {
            if (errno == EAGAIN) return TRUE;
            return fail<BOOLEAN>(windowsError(errno));
        }
    }
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
    File* file = lookup<File>(hFile);
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (file->queryOnly) return fail(ERROR_ACCESS_DENIED);  // opened with no access
    if (lpBuffer == nullptr) return fail(errorInvalidParameter);
    auto* buffer = static_cast<std::uint8_t*>(lpBuffer);

    if (!file->overlapped) {
        const ssize_t got = readReport(*file, buffer, nNumberOfBytesToRead);
        if (got < 0) return fail(windowsError(errno));
        if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = static_cast<DWORD>(got);
        return TRUE;
    }

    // Overlapped: the wait on the event carries the read out. The event is
    // how the read is waited for, so there must be one.
    if (lpOverlapped == nullptr) return fail(errorInvalidParameter);
    Event* event = lookup<Event>(lpOverlapped->hEvent);
    if (event == nullptr) return fail(errorInvalidParameter);
    if (file->pending) return fail(ERROR_BUSY);
    // Nothing is asked of the kernel here: on a device that is gone the read
    // starts all the same, and the wait's poll() finds it over, failed, at
    // once. One system call less on every exchange.
    event->signalled = false;
    event->source = hFile;
    lpOverlapped->Internal = statusPending;
    lpOverlapped->InternalHigh = 0;
    file->pending = PendingRead{buffer, nNumberOfBytesToRead, lpOverlapped, lpOverlapped->hEvent};
    return fail(ERROR_IO_PENDING);
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    Event* event = lookup<Event>(hHandle);
    if (event == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return WAIT_FAILED;
    }
    if (event->signalled) return consume(*event);

    File* source = lookup<File>(event->source);
    if (source != nullptr && source->pending && source->pending->event == hHandle)
        return waitForRead(*event, *source, dwMilliseconds);

    // Nothing can signal the event while this thread waits.
    if (dwMilliseconds == INFINITE) {
        lastError = errorInvalidParameter;
        return WAIT_FAILED;
    }
    Sleep(dwMilliseconds);
    return WAIT_TIMEOUT;
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                         BOOL bWait) {
    if (lpNumberOfBytesTransferred != nullptr) *lpNumberOfBytesTransferred = 0;
    File* file = lookup<File>(hFile);
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (file->queryOnly) return fail(ERROR_ACCESS_DENIED);  // opened with no access
    if (lpOverlapped == nullptr) return fail(errorInvalidParameter);
    if (file->pending && file->pending->overlapped == lpOverlapped) {
        if (!bWait) return fail(ERROR_IO_INCOMPLETE);
        Event* event = lookup<Event>(file->pending->event);
        if (event == nullptr) return fail(ERROR_INVALID_HANDLE);
        if (waitForRead(*event, *file, INFINITE) == WAIT_FAILED) return FALSE;
    }
    switch (lpOverlapped->Internal) {
        case statusSuccess:
            if (lpNumberOfBytesTransferred != nullptr)
                *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
            return TRUE;
        case statusPending:
            return fail(ERROR_IO_INCOMPLETE);
        case statusCancelled:
            return fail(ERROR_OPERATION_ABORTED);
        case statusDeviceNotConnected:
            return fail(ERROR_DEVICE_NOT_CONNECTED);
        default:
            return fail(ERROR_GEN_FAILURE);
    }
}

BOOL CancelIo(HANDLE hFile) {
    File* file = lookup<File>(hFile);
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (file->queryOnly) return fail(ERROR_ACCESS_DENIED);  // opened with no access
    // The read was never handed to the kernel, so dropping it is enough. As
    // on Windows, the cancelled read is over and signals its event.
    Event* event = file->pending ? lookup<Event>(file->pending->event) : nullptr;
    dropPendingRead(*file, statusCancelled);
    if (event != nullptr) signal(*event);
    return TRUE;
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == INFINITE) {
        for (;;) ::pause();
    }
    timespec left{static_cast<time_t>(dwMilliseconds / 1000),
                  static_cast<long>(dwMilliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

// CLOCK_MONOTONIC, the clock of poll()'s and nanosleep()'s waits, in nanoseconds.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    lpPerformanceCount->QuadPart = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    lpFrequency->QuadPart = 1'000'000'000;
    return TRUE;
}

DWORD GetLastError() { return lastError; }
