// The calls of ApiDeclarations.h on a system with no HID stack of ours: every
// call is there, and none finds a device. The HID class lists no interface,
// no path opens, every call on a device handle fails as on a handle that is
// not open, and device notifications are not offered, so the console shows
// "Disconnected" and sends nothing. Events, Sleep and the last error work as
// everywhere, for a caller that uses them without a device, and so do the
// Restart Manager's sessions, which find no one with a device open.
#include "hid/ApiDeclarations.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <thread>

namespace {

// The NTSTATUS of HidP_GetCaps for data that is no HID parser's.
constexpr NTSTATUS invalidPreparsedData = static_cast<NTSTATUS>(0xC0110001u);

thread_local DWORD lastError = 0;

template <typename T>
T failed(DWORD error, T result) {
    lastError = error;
    return result;
}

struct Event {
    bool manualReset = false;
    bool signalled = false;
};

// Handles given out: never 0 or INVALID_HANDLE_VALUE, and never given out
// twice, so that a closed one stays invalid.
std::uintptr_t lastHandle = 0;
std::map<std::uintptr_t, Event> events;
std::set<std::uintptr_t> snapshots;
std::set<DWORD> sessions;
DWORD lastSession = 0;

std::uintptr_t newHandle() {
    lastHandle += 8;
    return lastHandle;
}

std::uintptr_t key(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }
void* handleOf(std::uintptr_t value) { return reinterpret_cast<void*>(value); }

Event* eventOf(HANDLE handle) {
    const auto found = events.find(key(handle));
    return found == events.end() ? nullptr : &found->second;
}

}  // namespace

void HidD_GetHidGuid(LPGUID HidGuid) {
    *HidGuid = GUID{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}

BOOLEAN HidD_GetAttributes(HANDLE, PHIDD_ATTRIBUTES) { return failed(ERROR_INVALID_HANDLE, BOOLEAN{FALSE}); }

BOOLEAN HidD_GetPreparsedData(HANDLE, PHIDP_PREPARSED_DATA*) {
    return failed(ERROR_INVALID_HANDLE, BOOLEAN{FALSE});
}

BOOLEAN HidD_FlushQueue(HANDLE) { return failed(ERROR_INVALID_HANDLE, BOOLEAN{FALSE}); }

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA) { return failed(ERROR_INVALID_HANDLE, BOOLEAN{FALSE}); }

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA, PHIDP_CAPS) { return invalidPreparsedData; }

BOOLEAN HidD_GetSerialNumberString(HANDLE, PVOID, ULONG) {
    return failed(ERROR_INVALID_HANDLE, BOOLEAN{FALSE});
}
BOOLEAN HidD_GetProductString(HANDLE, PVOID, ULONG) { return failed(ERROR_INVALID_HANDLE, BOOLEAN{FALSE}); }
BOOLEAN HidD_GetManufacturerString(HANDLE, PVOID, ULONG) {
    return failed(ERROR_INVALID_HANDLE, BOOLEAN{FALSE});
}

// No interface is listed, so no devnode is given out.
CONFIGRET CM_Get_Parent(PDEVINST, DEVINST, ULONG) { return CR_INVALID_DEVNODE; }
CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST, ULONG, PULONG, PVOID, PULONG, ULONG) {
    return CR_INVALID_DEVNODE;
}

HDEVINFO SetupDiGetClassDevsA(const GUID*, PCSTR, HWND, DWORD) {
    const std::uintptr_t set = newHandle();
    snapshots.insert(set);
    return handleOf(set);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                 PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    if (!snapshots.contains(key(DeviceInfoSet))) return failed(ERROR_INVALID_HANDLE, FALSE);
    if (DeviceInterfaceData == nullptr || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return failed(ERROR_INVALID_USER_BUFFER, FALSE);
    return failed(ERROR_NO_MORE_ITEMS, FALSE);
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD, LPDWORD, PSP_DEVINFO_DATA) {
    if (!snapshots.contains(key(DeviceInfoSet))) return failed(ERROR_INVALID_HANDLE, FALSE);
    return failed(ERROR_NO_MORE_ITEMS, FALSE);  // the snapshot has no interface to tell of
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    if (snapshots.erase(key(DeviceInfoSet)) == 0) return failed(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

HANDLE CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    return failed(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
}

BOOL CloseHandle(HANDLE hObject) {
    if (events.erase(key(hObject)) == 0) return failed(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR) {
    const std::uintptr_t event = newHandle();
    events[event] = Event{bManualReset != FALSE, bInitialState != FALSE};
    return handleOf(event);
}

BOOL ResetEvent(HANDLE hEvent) {
    Event* event = eventOf(hEvent);
    if (event == nullptr) return failed(ERROR_INVALID_HANDLE, FALSE);
    event->signalled = false;
    return TRUE;
}

BOOL WriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) { return failed(ERROR_INVALID_HANDLE, FALSE); }

BOOL ReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) { return failed(ERROR_INVALID_HANDLE, FALSE); }

BOOL GetOverlappedResult(HANDLE, LPOVERLAPPED, LPDWORD, BOOL) { return failed(ERROR_INVALID_HANDLE, FALSE); }

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    Event* event = eventOf(hHandle);
    if (event == nullptr) return failed(ERROR_INVALID_HANDLE, WAIT_FAILED);
    if (event->signalled) {
        if (!event->manualReset) event->signalled = false;
        return WAIT_OBJECT_0;
    }
    // Only ReadFile signals an event, and none starts here: a wait forever
    // would never end.
    if (dwMilliseconds == INFINITE) return failed(ERROR_NOT_SUPPORTED, WAIT_FAILED);
    Sleep(dwMilliseconds);
    return WAIT_TIMEOUT;
}

BOOL CancelIo(HANDLE) { return failed(ERROR_INVALID_HANDLE, FALSE); }

void Sleep(DWORD dwMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds)); }

// steady_clock, the clock of sleep_for, in its own counts.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    lpPerformanceCount->QuadPart =
        static_cast<std::int64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    using Period = std::chrono::steady_clock::period;
    static_assert(Period::num == 1 && Period::den >= 1000, "steady_clock counts at least milliseconds");
    lpFrequency->QuadPart = Period::den;
    return TRUE;
}

DWORD GetLastError() { return lastError; }

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE, LPVOID, DWORD) { return failed(ERROR_NOT_SUPPORTED, nullptr); }

BOOL UnregisterDeviceNotification(HDEVNOTIFY) { return failed(ERROR_INVALID_HANDLE, FALSE); }

int DeviceChangeDescriptor(HDEVNOTIFY) { return -1; }

BOOL GetDeviceChange(HDEVNOTIFY, LPDWORD) { return FALSE; }

DWORD RmStartSession(DWORD* pSessionHandle, DWORD, WCHAR strSessionKey[]) {
    if (pSessionHandle == nullptr || strSessionKey == nullptr) return ERROR_BAD_ARGUMENTS;
    *pSessionHandle = ++lastSession;
    sessions.insert(lastSession);
    for (UINT i = 0; i < CCH_RM_SESSION_KEY; ++i) strSessionKey[i] = L'0';
    strSessionKey[CCH_RM_SESSION_KEY] = 0;
    return ERROR_SUCCESS;
}

DWORD RmRegisterResources(DWORD dwSessionHandle, UINT nFiles, LPCWSTR rgsFileNames[], UINT nApplications,
                          RM_UNIQUE_PROCESS[], UINT nServices, LPCWSTR[]) {
    if (!sessions.contains(dwSessionHandle)) return ERROR_INVALID_HANDLE;
    if (nApplications != 0 || nServices != 0) return ERROR_NOT_SUPPORTED;
    if (nFiles != 0 && rgsFileNames == nullptr) return ERROR_BAD_ARGUMENTS;
    return ERROR_SUCCESS;
}

// No device is ever there, so no process has one open.
DWORD RmGetList(DWORD dwSessionHandle, UINT* pnProcInfoNeeded, UINT* pnProcInfo,
                RM_PROCESS_INFO rgAffectedApps[], LPDWORD lpdwRebootReasons) {
    if (!sessions.contains(dwSessionHandle)) return ERROR_INVALID_HANDLE;
    if (pnProcInfoNeeded == nullptr || pnProcInfo == nullptr || lpdwRebootReasons == nullptr ||
        (*pnProcInfo != 0 && rgAffectedApps == nullptr))
        return ERROR_BAD_ARGUMENTS;
    *pnProcInfoNeeded = 0;
    *pnProcInfo = 0;
    *lpdwRebootReasons = RmRebootReasonNone;
    return ERROR_SUCCESS;
}

DWORD RmEndSession(DWORD dwSessionHandle) {
    return sessions.erase(dwSessionHandle) == 0 ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
