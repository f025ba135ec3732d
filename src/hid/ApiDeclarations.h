// The operating-system calls the HID transport is written against, by their
// Windows names, argument order and meanings.
//
// On Windows this header includes the system's own headers. The console
// (velmora.exe) calls the system's SetupAPI, HID class library and kernel;
// velmora-sim.exe and the test programs on the simulated bus bind the same
// names to the bus instead (standins/bus/WindowsImports.cpp). Everywhere else
// this header declares the calls itself and one backend library implements
// them, picked at link time:
//   src/hid/linux/   hidraw and sysfs
//   src/hid/null/    no HID stack: no device is ever found (the console's
//                    platform on a system that has no backend of its own)
//   standins/bus/    an in-memory bus, for tests and the simulator
// A new backend can be written from this header alone: each declaration says
// what HIDmodule (and, for Sleep, the command series) relies on it to do, and
// tests/platform checks it on every backend that has a device to offer.
//
// Every call comes from one thread, the one that runs the window's event
// loop (velmora-cli's main thread): the console starts no thread of its
// own, and the device notifications and the monitor's ticks run on that
// loop. A backend needs no locks, and one whose system hands it events on a
// thread or run loop of its own must bring them to this thread (for poll():
// DeviceChangeDescriptor below).
//
// What a backend may leave out, because nothing here asks for it:
// - HidD_FlushQueue may do nothing and return FALSE. The transport ignores
//   the result: a report the board sent unasked is then taken for the answer
//   of the next command. It flushes only handles a search has just opened;
//   where it must know whether a report was waiting (while the answer of a
//   command whose read got none may still come), it takes the waiting reports
//   with reads instead: ReadFile, a wait of 0 ms, and CancelIo with
//   GetOverlappedResult when none was there.
// - ReadFile on a handle opened without FILE_FLAG_OVERLAPPED, and WriteFile
//   with an OVERLAPPED record: the transport never asks for them.
// - Named events, handle inheritance (SECURITY_ATTRIBUTES), the share modes
//   of CreateFileA, an Enumerator or hwndParent for SetupDiGetClassDevsA, and
//   waits on anything but an event: never asked for; a backend may refuse
//   or ignore them.
// - Of HIDP_CAPS only the two report lengths are read, of HIDD_ATTRIBUTES
//   the vendor and product; the rest may be 0.
// Everything else is called by the transport and must be there as written.
#pragma once

#if defined(_WIN32)

// NOMINMAX and WIN32_LEAN_AND_MEAN come from the build (cmake/Windows.cmake).
// clang-format off
#include <windows.h>
#include <dbt.h>
#include <setupapi.h>
#include <cfgmgr32.h>
// MinGW-w64's HID headers declare C functions without a C++ linkage guard.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
#include <restartmanager.h>
// clang-format on

#else

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using BOOLEAN = BYTE;
using CHAR = char;
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using NTSTATUS = LONG;
using ULONG_PTR = std::uintptr_t;
using HANDLE = void*;
using HWND = void*;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using LPCSTR = const char*;
using PCSTR = const char*;
using HDEVINFO = void*;
using UINT = unsigned int;
// Wide characters: UTF-16 units on Windows, whole code points here.
using WCHAR = wchar_t;
using LPCWSTR = const WCHAR*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Returned by CreateFileA when the open fails, and the transport's mark for
// a handle that is not open: it never passes this value on to a call. On
// Windows the same value is also the current process's pseudo-handle, which
// the system accepts (CloseHandle succeeds on it, a wait on it times out).
// A backend gives it out for no object of its own and refuses it in every
// call (ERROR_INVALID_HANDLE).
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// A 64-bit count; only QuadPart is read or written.
union LARGE_INTEGER {
    std::int64_t QuadPart;
};

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using LPGUID = GUID*;
using LPCGUID = const GUID*;

// Handle inheritance for CreateFileA and CreateEventA. nLength is the record's
// size.
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The record of one overlapped read. The caller sets hEvent, the event the
// read signals once it is over, and zeroes the rest before the first read.
// The backend keeps the read's state in Internal (how it ended) and
// InternalHigh (the bytes it placed), as Windows does, from ReadFile until
// GetOverlappedResult reads them: the caller leaves both alone meanwhile.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

// One device interface of a device information set. cbSize must be the
// record's size before SetupDiEnumDeviceInterfaces fills it.
struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;

// The head of the interface detail: a size field, then the device path as a
// zero-terminated string of single-byte characters. cbSize must hold the
// size of this record (not of the caller's buffer), or the call fails with
// ERROR_INVALID_USER_BUFFER.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
    DWORD cbSize;
    CHAR DevicePath[1];
};
using PSP_DEVICE_INTERFACE_DETAIL_DATA_A = SP_DEVICE_INTERFACE_DETAIL_DATA_A*;

// A device instance of a device information set: DevInst is its devnode,
// the handle the configuration manager's calls (CM_) take. cbSize must be
// the record's size before SetupDiGetDeviceInterfaceDetailA fills it.
using DEVINST = DWORD;
using PDEVINST = DEVINST*;
struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DEVINST DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;
using PULONG = ULONG*;
// What a configuration manager call answers: CR_SUCCESS or why not.
using CONFIGRET = DWORD;

// Identity of a HID interface. Size must be the record's size.
struct HIDD_ATTRIBUTES {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
};
using PHIDD_ATTRIBUTES = HIDD_ATTRIBUTES*;

// What the HID parser knows of a device's top-level collection. The report
// lengths count the report ID byte, also for devices without numbered reports.
struct HIDP_CAPS {
    USHORT Usage;
    USHORT UsagePage;
    USHORT InputReportByteLength;
    USHORT OutputReportByteLength;
    USHORT FeatureReportByteLength;
    USHORT Reserved[17];
    USHORT NumberLinkCollectionNodes;
    USHORT NumberInputButtonCaps;
    USHORT NumberInputValueCaps;
    USHORT NumberInputDataIndices;
    USHORT NumberOutputButtonCaps;
    USHORT NumberOutputValueCaps;
    USHORT NumberOutputDataIndices;
    USHORT NumberFeatureButtonCaps;
    USHORT NumberFeatureValueCaps;
    USHORT NumberFeatureDataIndices;
};
using PHIDP_CAPS = HIDP_CAPS*;

// Opaque to callers; obtained with HidD_GetPreparsedData, released with
// HidD_FreePreparsedData.
struct HIDP_PREPARSED_DATA;
using PHIDP_PREPARSED_DATA = HIDP_PREPARSED_DATA*;

inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

inline constexpr NTSTATUS HIDP_STATUS_SUCCESS = 0x00110000;

inline constexpr CONFIGRET CR_SUCCESS = 0x00;
inline constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
inline constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
inline constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
inline constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
inline constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
inline constexpr CONFIGRET CR_NO_SUCH_VALUE = 0x25;
inline constexpr CONFIGRET CR_INVALID_PROPERTY = 0x35;
inline constexpr ULONG CM_DRP_LOCATION_PATHS = 0x24;
inline constexpr ULONG REG_MULTI_SZ = 7;

inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_BAD_ARGUMENTS = 160;
inline constexpr DWORD ERROR_MORE_DATA = 234;

// --- HID class library --------------------------------------------------

// The HidD_ calls that can fail answer in a BOOLEAN (one byte), as on
// Windows, not in a BOOL.

// The interface class GUID of HID devices, Windows' own
// {4D1E55B2-F16F-11CF-88CB-001111000030}, on every call.
void HidD_GetHidGuid(LPGUID HidGuid);

// The interface's vendor, product and version, the same through either
// handle of the search. TRUE on success; FALSE when the handle is not an open
// HID interface (an event, a closed handle, a file of another kind) or the
// device is gone.
BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes);

// The parsed report descriptor of the interface, to be released with
// HidD_FreePreparsedData. FALSE (and *PreparsedData untouched) on failure.
BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData);

// Drops every input report queued on the handle and not yet read. FALSE
// when the handle is not open or its device is gone.
BOOLEAN HidD_FlushQueue(HANDLE HidDeviceObject);

// The strings of the interface's device: its serial number, product and
// manufacturer, as the device gives them (a USB device's string
// descriptors). Each fills Buffer with the whole string in UTF-16 code units
// (wide characters: two bytes each, in the machine's order) and a zero unit
// after it, and returns TRUE. FALSE, with nothing written, when the buffer
// of BufferLength bytes cannot hold all of it and its zero
// (ERROR_INSUFFICIENT_BUFFER); when the device has no such string (a USB
// device whose descriptor names none, a virtual device given none: an error
// such as ERROR_INVALID_PARAMETER or ERROR_NOT_SUPPORTED, which the
// transport does not tell apart from the others); or when the handle is not
// an open HID interface or its device is gone. They answer on every handle
// of the interface, one opened with no access among them. A USB string
// holds at most 126 units; BufferLength is at most 4093 bytes. The units are
// passed on as they are: they need not be valid UTF-16, and they may hold
// any character.
//   Windows: the HID class driver asks the device (a USB device's string
//     descriptors, in its first language).
//   Linux: read from sysfs, on any handle: the serial number from the HID
//     device's HID_UNIQ (the USB device's serial for a USB board, the uniq
//     field of a uhid device), the product and manufacturer from the USB
//     device's own files; a device on no USB (uhid) gives its name (HID_NAME)
//     as the product and no manufacturer. The kernel gives them as UTF-8;
//     they are turned into UTF-16 here.
//   The simulated bus: the strings each interface was given; one given
//     none (empty) has none.
//   No backend: never called (no interface is ever listed).
BOOLEAN HidD_GetSerialNumberString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength);
BOOLEAN HidD_GetProductString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength);
BOOLEAN HidD_GetManufacturerString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength);

// Releases what HidD_GetPreparsedData gave; each value exactly once.
BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData);

// Fills Capabilities, above all the longest input and output report in bytes
// counting the report ID byte. HIDP_STATUS_SUCCESS on success.
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities);

// --- SetupAPI -------------------------------------------------------------

// A snapshot of the interfaces of ClassGuid present now (Flags DIGCF_PRESENT
// | DIGCF_DEVICEINTERFACE); empty for a class with none. Interfaces keep
// their member index and path within the snapshot; later plugging and
// unplugging do not change it. INVALID_HANDLE_VALUE on failure: the search
// then finds nothing.
HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags);

// The interface at MemberIndex of the snapshot, with InterfaceClassGuid set
// to its class. FALSE when there is none (ERROR_NO_MORE_ITEMS: the members
// are numbered from 0 without gaps) or on any failure, such as a cbSize that
// is not the record's size (ERROR_INVALID_USER_BUFFER).
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);

// Called first without a buffer: fails with ERROR_INSUFFICIENT_BUFFER and
// sets *RequiredSize to the bytes the detail record needs (size field, path,
// terminating zero). Called again with a buffer of that size whose cbSize is
// sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A): fills in the path, and nothing
// past DeviceInterfaceDetailDataSize. Fails, copying nothing, for a buffer
// shorter than that (ERROR_INSUFFICIENT_BUFFER) or another cbSize
// (ERROR_INVALID_USER_BUFFER). A DeviceInfoData given (cbSize the record's
// size) is filled on the call that fills the path with the interface's
// device instance: DevInst is the devnode of the HID device behind it, for
// CM_Get_Parent.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, LPDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData);

// Releases a snapshot of SetupDiGetClassDevsA, once: FALSE
// (ERROR_INVALID_HANDLE) for a set that is not, or no longer, given out.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);

// --- Configuration manager: where a device is plugged in ----------------------

// The devnode of dnDevInst's parent in the device tree, into *pdnDevInst
// (ulFlags 0). CR_SUCCESS; CR_NO_SUCH_DEVNODE when dnDevInst has no parent
// or its device is gone; CR_INVALID_DEVNODE for a value that names no
// devnode. A devnode stays the device's while it is plugged in: the
// transport reads it during the snapshot that gave it.
CONFIGRET CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);

// A property of a devnode (ulFlags 0). The transport asks the HID device's
// parent for CM_DRP_LOCATION_PATHS: REG_MULTI_SZ, one or more strings of
// single-byte characters, each ended by a zero, and a zero after the last,
// that name where the device is plugged in: the same port gives the same
// first string after a replug and another port another. *pulLength is the
// buffer's length in bytes on the call and the property's length after it;
// with a Buffer too short (or null, *pulLength 0) nothing is copied, the
// call answers CR_BUFFER_SMALL and *pulLength is the length needed.
// CR_NO_SUCH_VALUE when the devnode has no such property. Once its device
// is gone the answer is an error (CR_NO_SUCH_DEVNODE) where the backend
// forgets the device, and may still be the old path where the system keeps
// it (Windows): the transport reads a devnode only during the snapshot that
// gave it. *pulRegDataType, when given, is REG_MULTI_SZ.
//   Windows: the parent is the USB device (or its interface, for a device
//     of several), whose location paths the USB driver gives:
//     "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3)", then others
//     (ACPI's) the transport does not read.
//   Linux: the parent of a HID device stands for what connects it. Under
//     USB it is its USB interface, and its one location path is the USB
//     device's port path, the name sysfs gives it ("1-1.3": bus 1, port 1,
//     then port 3 of the hub there). A device on no USB (uhid) has the phys
//     field its driver gave as its one path, and none (CR_NO_SUCH_VALUE)
//     when that is empty.
//   The simulated bus: each interface's parent has the port it was given
//     as its one path, none when it was given none (empty).
//   No backend: never called.
CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST dnDevInst, ULONG ulProperty, PULONG pulRegDataType,
                                            PVOID Buffer, PULONG pulLength, ULONG ulFlags);

// --- Kernel: files, events, threads ----------------------------------------

// Opens the interface at lpFileName. With FILE_FLAG_OVERLAPPED the handle
// takes overlapped reads (ReadFile returns at once). The search opens an
// interface twice at once: without the flag for writes, with it for reads.
// INVALID_HANDLE_VALUE when the path is not present or cannot be opened, with
// the reason for GetLastError: ERROR_ACCESS_DENIED (this user may not open
// it), ERROR_SHARING_VIOLATION or ERROR_BUSY (another program holds it),
// ERROR_FILE_NOT_FOUND (not present, also once its device is gone),
// ERROR_SEM_TIMEOUT (the system is still closing a device of this program
// that stopped answering, below; it opens none until then).
// dwDesiredAccess 0 asks for no access to the device: the handle only answers
// HidD_GetAttributes, and it is granted also where reading and writing are
// refused, so that a caller can tell what it was refused.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Releases a handle of CreateFileA or CreateEventA. Closing a handle that is
// not open is an error (FALSE, ERROR_INVALID_HANDLE); so is any other call on
// a closed handle (a wait on it: WAIT_FAILED). The handle is invalid once the
// call returns, and the call returns within a quarter of a second also where
// the system's close of the device waits on the device (a USB/IP link that
// went silent keeps Linux's close of the node waiting until the link answers
// or ends): the device is released when that close is over, and the program
// ends without waiting for it. Otherwise the device is released when the
// call returns.
BOOL CloseHandle(HANDLE hObject);

// An event; with bManualReset it stays signalled until ResetEvent, without
// it a wait that sees it signalled resets it. lpName empty or null: unnamed.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName);

// Puts the event into the not-signalled state, whatever it was. FALSE when
// hEvent is not an open event.
BOOL ResetEvent(HANDLE hEvent);

// Synchronous write of one whole output report (report ID byte first, the
// interface's output report length) on a handle opened without
// FILE_FLAG_OVERLAPPED; returns when the write is over: TRUE, with the
// report's length in *lpNumberOfBytesWritten. FALSE once the device is gone
// (ERROR_DEVICE_NOT_CONNECTED). The transport does not look at the result: a
// write that failed shows in the read that follows it.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);

// On an overlapped handle: resets lpOverlapped->hEvent, starts reading one
// input report into lpBuffer and returns at once: FALSE with
// ERROR_IO_PENDING while the read is under way, or TRUE when a report was
// there already. Either way the event is signalled once the read is over and
// GetOverlappedResult tells how it ended: with the report in lpBuffer (report
// ID byte at index 0, also for unnumbered reports), or with an error when the
// device went away while the read was pending (ERROR_DEVICE_NOT_CONNECTED).
// lpBuffer must stay valid until the read is over.
// On a handle whose device is gone the read ends at once, one of two ways,
// and the caller must take both: it does not start, failing with another
// error (ERROR_DEVICE_NOT_CONNECTED: nothing is pending then and the event is
// not to be waited for, it may still be signalled from before; Windows, the
// simulated bus), or it starts and is over already, failed: a wait sees its
// event signalled without waiting, and GetOverlappedResult gives
// ERROR_DEVICE_NOT_CONNECTED (Linux, where finding out before the read would
// cost a system call on every read).
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);

// How the overlapped read of lpOverlapped on hFile ended. TRUE when it
// delivered its report: *lpNumberOfBytesTransferred is the report's length.
// FALSE with the read's error when it failed (ERROR_DEVICE_NOT_CONNECTED: the
// device went away; ERROR_OPERATION_ABORTED: it was cancelled), and FALSE
// with ERROR_IO_INCOMPLETE while it is still pending and bWait is FALSE.
// With bWait TRUE it first waits for a pending read to be over.
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                         BOOL bWait);

// WAIT_OBJECT_0 when hHandle is signalled within dwMilliseconds,
// WAIT_TIMEOUT when it is not (after at least dwMilliseconds, on the clock
// Sleep uses), WAIT_FAILED (or another value) on failure.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Cancels the pending reads of hFile issued by this thread: nothing more lands
// in their buffers. Each cancelled read is over then: it ends with
// ERROR_OPERATION_ABORTED and signals its event, as any read that ends does.
BOOL CancelIo(HANDLE hFile);

// Blocks the calling thread for at least dwMilliseconds of the platform's
// clock (the simulated bus's may be virtual); processes no events. The
// transport does not call it; the command series waits with it.
void Sleep(DWORD dwMilliseconds);

// The platform's monotonic clock, the one WaitForSingleObject and Sleep wait
// on (the simulated bus's may be virtual): *lpPerformanceCount is its count
// now, never less than a count read before (the simulated bus's clock starts
// again when a test resets the bus); TRUE. Frequent and
// cheap: the console reads it twice an exchange, to time the answer and to
// date the exchange in the session's record. Not a call on a device: it
// cannot fail, and the simulated bus does not log it.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);

// *lpFrequency is the counts of that clock in a second: above 0 and the same
// for the whole run of the program; TRUE.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

// The error code of the last call of this thread that failed and set one.
// Calls that succeed may leave it as it was, so it is read only right after
// a call that reported failure.
DWORD GetLastError();

// --- Device notifications (user32 on Windows) -------------------------------

using HDEVNOTIFY = void*;

// What RegisterDeviceNotificationA is asked to watch: the interfaces of one
// class. dbcc_size the record's size, dbcc_devicetype
// DBT_DEVTYP_DEVICEINTERFACE, dbcc_classguid the class; the name is not
// looked at.
struct DEV_BROADCAST_DEVICEINTERFACE_A {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    char dbcc_name[1];
};

inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;
inline constexpr DWORD DBT_DEVICEARRIVAL = 0x8000;
inline constexpr DWORD DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0;

// Asks for a notification each time an interface of the class in
// NotificationFilter arrives or is removed. On Windows hRecipient is a window,
// which is sent WM_DEVICECHANGE with wParam DBT_DEVICEARRIVAL or
// DBT_DEVICEREMOVECOMPLETE. Here there are no windows: hRecipient is null,
// and each notification waits in the registration until GetDeviceChange
// takes it. An interface counts as arrived once it is ready for transfers
// (on Linux: once the kernel has bound its driver, so no report it sends is
// lost), and as removed once its path is gone. Several changes may come in a
// burst, for one device or many. Null on failure (GetLastError).
HDEVNOTIFY RegisterDeviceNotificationA(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags);

// Ends a registration; its waiting notifications go with it.
BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle);

// Not Windows calls: where there is no window to send WM_DEVICECHANGE to, an
// event loop watches a descriptor instead.
// A descriptor that poll() reports readable while a notification of Handle
// waits; -1 when Handle is not a registration. It stays the registration's:
// the caller neither reads nor closes it.
int DeviceChangeDescriptor(HDEVNOTIFY Handle);
// Takes the oldest waiting notification of Handle: *EventType is what
// WM_DEVICECHANGE's wParam would be. FALSE when none waits; never blocks.
BOOL GetDeviceChange(HDEVNOTIFY Handle, LPDWORD EventType);

// --- Restart Manager (rstrtmgr on Windows): who has a device open ------------

// The transport asks these only to name the programs that have a board's
// interface open: the one that holds a board it cannot open, and the ones
// beside it that receive its answers too. Each call returns its error code
// (ERROR_SUCCESS, 0, when it worked); GetLastError is not read for it.

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
// A process; ProcessStartTime may be 0 where the backend does not tell it.
struct RM_UNIQUE_PROCESS {
    DWORD dwProcessId;
    FILETIME ProcessStartTime;
};
inline constexpr UINT CCH_RM_SESSION_KEY = 32;
inline constexpr UINT CCH_RM_MAX_APP_NAME = 255;
inline constexpr UINT CCH_RM_MAX_SVC_NAME = 63;
enum RM_APP_TYPE {
    RmUnknownApp = 0,
    RmMainWindow = 1,
    RmOtherWindow = 2,
    RmService = 3,
    RmExplorer = 4,
    RmConsole = 5,
    RmCritical = 1000
};
inline constexpr DWORD RmRebootReasonNone = 0x0;
inline constexpr DWORD RmRebootReasonPermissionDenied = 0x1;
// One process that has a registered file open. Of it the transport reads
// the process ID and strAppName, the program's name as the system gives it,
// zero-terminated; the rest may be 0.
struct RM_PROCESS_INFO {
    RM_UNIQUE_PROCESS Process;
    WCHAR strAppName[CCH_RM_MAX_APP_NAME + 1];
    WCHAR strServiceShortName[CCH_RM_MAX_SVC_NAME + 1];
    RM_APP_TYPE ApplicationType;
    ULONG AppStatus;
    DWORD TSSessionId;
    BOOL bRestartable;
};

// Starts a session for one question: *pSessionHandle its handle,
// strSessionKey (room for CCH_RM_SESSION_KEY + 1 characters) its key,
// zero-terminated. ERROR_BAD_ARGUMENTS for a null pointer.
DWORD RmStartSession(DWORD* pSessionHandle, DWORD dwSessionFlags, WCHAR strSessionKey[]);

// Adds the files at rgsFileNames (for the transport: interface paths, as
// CreateFileA takes them) to the session. ERROR_INVALID_HANDLE for a session
// that is not open. The transport registers no applications or services; a
// backend may refuse them (ERROR_NOT_SUPPORTED).
DWORD RmRegisterResources(DWORD dwSessionHandle, UINT nFiles, LPCWSTR rgsFileNames[], UINT nApplications,
                          RM_UNIQUE_PROCESS rgApplications[], UINT nServices, LPCWSTR rgsServiceNames[]);

// The processes that have one of the session's files open now, each once,
// the calling process among them when it has one open. Sets
// *pnProcInfoNeeded to their number; when that is more than *pnProcInfo,
// the room given, it fills nothing and answers ERROR_MORE_DATA (the caller
// asks again with room: the number may have grown meanwhile). Otherwise it
// fills the first records of rgAffectedApps, sets *pnProcInfo to their
// number and answers ERROR_SUCCESS. *lpdwRebootReasons gets
// RmRebootReasonPermissionDenied when some processes could not be looked at
// (on Linux another user's, unless this one is root): the list may lack
// them. A system that cannot tell who has a device open lists no one (Wine's
// Restart Manager lists no one for anything), so an empty list means that
// none is known, not that none has it open. ERROR_BAD_ARGUMENTS for a null
// count or reasons pointer, or room without records.
DWORD RmGetList(DWORD dwSessionHandle, UINT* pnProcInfoNeeded, UINT* pnProcInfo,
                RM_PROCESS_INFO rgAffectedApps[], LPDWORD lpdwRebootReasons);

// Ends the session: ERROR_SUCCESS, or ERROR_INVALID_HANDLE for one that is
// not open.
DWORD RmEndSession(DWORD dwSessionHandle);

// This process's ID, as RmGetList gives process IDs.
DWORD GetCurrentProcessId();

#endif

#include <cstdint>

// The record sizes the platform requires; HIDmodule writes sizeof into each
// record's size field, so the layout must give exactly these. On Windows this
// checks the system's headers, elsewhere the declarations above.
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 8);
static_assert(sizeof(SP_DEVINFO_DATA) == 32);
static_assert(sizeof(SECURITY_ATTRIBUTES) == 24);
#endif
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);
