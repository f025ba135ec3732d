// An in-memory bus of HID interfaces behind the calls of ApiDeclarations.h.
//
// Tests and the simulator program plug interfaces in and out at any moment,
// say what answers each one, read a log of every call with its arguments,
// count open handles and make given calls fail. Time runs on a virtual clock
// (a 6000 ms time-out costs no real time) or on the real one.
//
// The bus provides what the console uses: one class of interfaces (HID),
// synchronous writes, and overlapped reads with an event on handles opened
// with FILE_FLAG_OVERLAPPED. Any number of handles may be open on an
// interface at once.
#pragma once

#include "hid/ApiDeclarations.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace simbus {

using Microseconds = std::chrono::microseconds;

// One answer of a device: the input report's data bytes (without the report
// ID byte, which the bus puts in front) and how long after the write it
// arrives.
struct Answer {
    std::vector<std::uint8_t> data;
    Microseconds latency{0};
};

// What a device does with one output report: data is the report after its
// report ID byte. No answer: the device stays silent.
using Responder = std::function<std::optional<Answer>(std::span<const std::uint8_t> data)>;

// A program other than this one that has an interface open, as the
// Restart Manager names it (RmGetList).
struct Holder {
    DWORD processId = 0;
    std::string name;
};

// The settings of one interface: what it is and how it behaves.
struct InterfaceSettings {
    std::string path;
    USHORT vendorID = 0;
    USHORT productID = 0;
    USHORT versionNumber = 0x0100;
    USHORT inputReportLength = 9;   // counting the report ID byte
    USHORT outputReportLength = 9;  // counting the report ID byte
    // false: CreateFileA for reading or writing fails with openError (access
    // denied, or ERROR_SHARING_VIOLATION for a device another program holds);
    // an open with no access still succeeds and reads the attributes.
    bool canOpen = true;
    DWORD openError = ERROR_ACCESS_DENIED;
    // The other programs that have it open: RmGetList lists them for its
    // path, and this process too while it has a handle open on it. With
    // canOpen false and openError ERROR_SHARING_VIOLATION they hold it; none
    // listed then is a holder that the system cannot tell.
    std::vector<Holder> openBy;
    bool attributesReadable = true;
    bool preparsedReadable = true;
    bool capsReadable = true;
    Responder responder;  // empty: a silent device
    // false: each answer arrives its own latency after its write, so a quick
    // answer overtakes a slow one. true: the device answers one command after
    // another, in the order written, as a board's firmware does: it starts on
    // a command once it has sent the answer before, and the answer arrives
    // its latency after that.
    bool answersInOrder = false;
    // The device's strings (HidD_GetSerialNumberString and its kin), as the
    // UTF-16 units it gives, and where it is plugged in: the location path of
    // its parent devnode. Empty: it has none.
    std::u16string serial;
    std::u16string product;
    std::u16string manufacturer;
    std::string port;
};

using InterfaceId = int;

// Plugging and unplugging. An interface is present from plug until unplug;
// an unplugged interface's open handles stay open (closing them is the
// caller's job) but every call on them fails and no answer of it arrives. A
// read pending on it ends with ERROR_DEVICE_NOT_CONNECTED and signals its
// event.
InterfaceId plug(InterfaceSettings settings);
void unplug(InterfaceId id);
bool isPlugged(InterfaceId id);
// The interfaces present now, in plug order.
std::vector<InterfaceId> pluggedInterfaces();
// The other programs that have a present interface open from now on, in
// place of its settings' openBy.
void setOpenBy(InterfaceId id, std::vector<Holder> holders);

// Forgets everything: interfaces, handles, events, log, injected failures,
// hooks; the virtual clock goes back to 0.
void reset();

enum class Clock { virtualClock, realClock };
void useClock(Clock clock);
Microseconds now();
// Moves the virtual clock on (the real clock ignores this).
void advance(Microseconds by);
// Runs action when the clock reaches `at`, in time order with the answers
// on their way: lets a test unplug while a read is pending, say.
void schedule(Microseconds at, std::function<void()> action);

// Called after every write to an interface, before its answer is scheduled:
// lets a test unplug or replug between a write and its read.
void onWrite(std::function<void(InterfaceId)> hook);
// Called after every plug and unplug (for the simulator's panel).
void onPlugChange(std::function<void()> hook);

// How long after its plug an interface plugged from now on is bound to its
// driver, as the kernel binds a HID device a little after its node appears:
// until then an answer it sends is lost, a snapshot of SetupDiGetClassDevsA
// waits for the bind (letting time pass), and its arrival is notified at the
// bind. 0 after reset: bound at the plug.
//
// Every registration of RegisterDeviceNotificationA hears of each arrival
// (at the bind) and each unplug: on Windows its window is sent
// WM_DEVICECHANGE, elsewhere the notification waits for GetDeviceChange and
// the registration's descriptor turns readable. On the real clock a bind
// that comes due is noticed by the next call into the bus.
void setBindDelay(Microseconds delay);

// --- The log ----------------------------------------------------------------

// The calls of ApiDeclarations.h.
// clang-format off
#define SIMBUS_FUNCTIONS(X) \
    X(HidD_GetHidGuid) \
    X(HidD_GetAttributes) \
    X(HidD_FlushQueue) \
    X(HidD_GetPreparsedData) \
    X(HidD_FreePreparsedData) \
    X(HidP_GetCaps) \
    X(SetupDiGetClassDevsA) \
    X(SetupDiEnumDeviceInterfaces) \
    X(SetupDiGetDeviceInterfaceDetailA) \
    X(SetupDiDestroyDeviceInfoList) \
    X(HidD_GetSerialNumberString) \
    X(HidD_GetProductString) \
    X(HidD_GetManufacturerString) \
    X(CM_Get_Parent) \
    X(CM_Get_DevNode_Registry_PropertyA) \
    X(CreateFileA) \
    X(CloseHandle) \
    X(CreateEventA) \
    X(ResetEvent) \
    X(WriteFile) \
    X(ReadFile) \
    X(GetOverlappedResult) \
    X(WaitForSingleObject) \
    X(CancelIo) \
    X(Sleep) \
    X(GetLastError) \
    X(RegisterDeviceNotificationA) \
    X(UnregisterDeviceNotification) \
    X(DeviceChangeDescriptor) \
    X(GetDeviceChange) \
    X(RmStartSession) \
    X(RmRegisterResources) \
    X(RmGetList) \
    X(RmEndSession) \
    X(GetCurrentProcessId)
// clang-format on
#define SIMBUS_ENUMERATOR(name) name,
enum class Function : std::uint8_t { SIMBUS_FUNCTIONS(SIMBUS_ENUMERATOR) };
#undef SIMBUS_ENUMERATOR
std::string_view nameOf(Function function);
inline bool operator==(Function function, std::string_view name) { return nameOf(function) == name; }
std::ostream& operator<<(std::ostream& out, Function function);

// One call into the bus: the function, its arguments as text in the order of
// the declaration, its result, and for WriteFile the report written.
//
// Arguments:
//   handles and events        "h<n>"  (device handles and events share one count)
//   device information sets   "d<n>"
//   preparsed data            "p<n>"
//   INVALID_HANDLE_VALUE      "INVALID"; any other unknown value "0x<hex>"
//   null pointers             "null"
//   flags and access masks    "0x%X", upper-case hex: "0xC0000000", "0x3", "0x12", "0x0"
//   plain numbers             decimal: member index, sizes, time-outs, creation
//                             disposition, BOOL arguments ("1", "0"), devnodes,
//                             properties
//   the HID class GUID        "hid"; any other GUID "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
//   SECURITY_ATTRIBUTES       "sa{nLength=24,sd=null,inherit=1}" (sd=set when given)
//   records by their size     SP_DEVICE_INTERFACE_DATA "cbSize=32", HIDD_ATTRIBUTES
//                             "Size=12", a detail buffer "cbSize=8", SP_DEVINFO_DATA
//                             "cbSize=32"
//   OVERLAPPED                "ov{event=h3}"
//   out-pointers              "out" (ReadFile's buffer included)
//   CreateFileA's path        the path itself
//   CreateEventA's name       the string in double quotes: "\"\""
//   WriteFile's buffer        its bytes in two-digit upper-case hex joined by
//                             spaces: "00 FF FF 04"
//   RmRegisterResources' files  the paths joined by commas: "board,other"
//   Restart Manager sessions  by their number, in decimal
// Results: "TRUE" / "FALSE"; handles and sets by name, "INVALID" or "null";
// waits, CONFIGRET, GetLastError and the Restart Manager's error codes in decimal ("0", "258",
// "4294967295"); an NTSTATUS in hex ("0x110000"); "" for the calls without a result.
struct Call {
    Function function;
    std::vector<std::string> args;
    std::string result;
    bool injected = false;              // failed because failCall asked for it
    std::vector<std::uint8_t> written;  // WriteFile: the report as it was given

    bool operator==(const Call&) const = default;
};

// The log of calls since the last reset or clearLog.
const std::vector<Call>& log();
void clearLog();
// The calls of one function, in order.
std::vector<Call> calls(Function function);
std::vector<Call> calls(std::string_view function);
// The log, and the deliveries below, cost time and memory; benchmarks turn
// them off. On after reset.
void setLogging(bool on);
// The text that the log uses for a handle, set or preparsed data ("h5", "d1",
// "p2"), also after it has been closed.
std::string handleName(const void* handle);

// Makes the given call of a function fail: the next one (nth = 1), the one
// after (nth = 2), and so on; counted from this call. A failed
// WaitForSingleObject returns WAIT_FAILED, a failed CreateFileA or
// SetupDiGetClassDevsA INVALID_HANDLE_VALUE, a failed CreateEventA null, a
// failed HidP_GetCaps an error NTSTATUS, a failed CM_ call CR_NO_SUCH_DEVNODE, a failed BOOL call
// FALSE, a failed Restart Manager call `error` as its result; the last error is `error`. A failed call has no
// other effect: nothing is opened, closed, written, reset or started.
void failCall(Function function, int nth = 1, DWORD error = ERROR_GEN_FAILURE);

// --- What is open, for tests ------------------------------------------------

// Handles of CreateFileA that are open now.
int openDeviceHandles();
// Events of CreateEventA that are open now.
int openEvents();
// Device information sets of SetupDiGetClassDevsA not yet destroyed.
int outstandingDeviceInfoSets();
// Preparsed data given out and not released.
int outstandingPreparsedData();
// CloseHandle on a handle that was not open: always a bug of the caller.
int invalidCloses();
// Answers written for but not yet arrived.
int scheduledAnswers();

// --- Which write an answer answers --------------------------------------------

// The writes that reached a present interface, numbered from 1 since the
// last reset: the number of the last one, 0 before the first.
std::uint64_t writesMade();
// One input report a read took: the write it answers and the report as the
// read got it (report ID byte first).
struct Delivery {
    std::uint64_t write;
    std::vector<std::uint8_t> report;
};
// Every report that reads took since the last reset, in order, while the
// bus logs.
const std::vector<Delivery>& deliveries();

}  // namespace simbus
