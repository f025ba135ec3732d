// The simulated bus's state, shared by the files that implement its calls:
// the interfaces present, the objects handed out, the answers and actions on
// their way, the clock, the log and the failures asked for; and the opening
// that every call shares.
#pragma once

#include "bus/SimulatedBus.h"

#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

namespace simbus::detail {

using Bytes = std::vector<std::uint8_t>;

// Windows codes the declarations leave out because the console never looks
// at them. On Windows the system's headers define them, with these values.
#if !defined(_WIN32)
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr NTSTATUS HIDP_STATUS_INVALID_PREPARSED_DATA = static_cast<NTSTATUS>(0xC0110001u);
inline constexpr ULONG_PTR STATUS_PENDING = 0x103;
inline constexpr DWORD SPINT_ACTIVE = 0x1;
#endif
// How a read ended, in OVERLAPPED::Internal, as on Windows.
inline constexpr ULONG_PTR statusCancelled = 0xC0000120;
inline constexpr ULONG_PTR statusDeviceNotConnected = 0xC000009D;

// The HID interface class, the same value as on Windows.
inline constexpr GUID hidClassGuid{
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
bool isHidClass(const GUID* guid);

// Input reports each open handle keeps while nobody reads them, as the
// Windows HID driver's default ring buffer does; the oldest goes first.
inline constexpr std::size_t reportQueueLength = 32;

// Object values: a running number per kind, shifted left, with the kind in
// the low bits. Never null, never INVALID_HANDLE_VALUE, never reused before
// a reset.
enum class Kind : std::uintptr_t { handle = 0, set = 1, preparsed = 2 };
// Registrations of RegisterDeviceNotificationA are handles too ("h<n>").
inline constexpr int kindBits = 2;
inline std::uintptr_t keyOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

struct PendingRead {
    std::uint8_t* buffer;
    DWORD length;
    OVERLAPPED* overlapped;
};

// A report waiting on a handle, with the write it answers.
struct Queued {
    Bytes report;
    std::uint64_t write;
};

struct Device {
    InterfaceId interface;
    bool overlapped;
    bool queryOnly;  // opened with no access: attributes only
    std::deque<Queued> queue;
    std::deque<PendingRead> pending;
};

struct Event {
    bool manualReset;
    bool signalled;
};

struct DeviceSet {
    std::uintptr_t number;
    std::vector<std::pair<InterfaceId, std::string>> members;  // interface, path
};

struct Preparsed {
    USHORT inputReportLength;
    USHORT outputReportLength;
    bool capsReadable;
};

// Devnodes: each interface's HID device and its parent, numbered from the
// interface's id; the bus itself is the parent's parent, the root.
inline constexpr DEVINST busDevnode = 1;
inline DEVINST hidDevnode(InterfaceId id) { return static_cast<DEVINST>(id) * 2; }
inline DEVINST parentDevnode(InterfaceId id) { return static_cast<DEVINST>(id) * 2 + 1; }

struct Interface {
    InterfaceId id;
    InterfaceSettings settings;
    Microseconds boundAt{0};  // its driver bound from then on
    // When its last answer arrives, for a device that answers in order.
    Microseconds lastAnswerAt{0};
};

// A registration of RegisterDeviceNotificationA: where its notifications go.
struct Registration {
    HANDLE recipient;  // the window on Windows
    std::deque<DWORD> waiting;
#if !defined(_WIN32)
    // A pipe with one byte in it for each waiting notification: poll() sees
    // it readable while one waits.
    int wake[2] = {-1, -1};
    Registration();
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
#endif
};

#if defined(_WIN32)
// On Windows the last error is the thread's own, shared with every other
// system call and read with the system's GetLastError: the bus sets it there.
struct LastError {
    LastError& operator=(DWORD error) {
        SetLastError(error);
        return *this;
    }
};
#else
using LastError = DWORD;
#endif

struct Bus {
    std::vector<Interface> present;  // in plug order
    InterfaceId nextInterface = 1;
    std::uintptr_t nextNumber[3] = {1, 1, 1};  // by Kind
    std::unordered_map<std::uintptr_t, Device> devices;
    std::unordered_map<std::uintptr_t, Event> events;
    std::unordered_map<std::uintptr_t, DeviceSet> sets;
    std::unordered_map<std::uintptr_t, Preparsed> preparsed;
    std::unordered_map<std::uintptr_t, std::unique_ptr<Registration>> registrations;
    Microseconds bindDelay{0};
    // Answers on their way and actions of schedule(), by time and then by
    // the order they were made in. An answer names its interface; an action
    // names none (0).
    std::map<std::pair<Microseconds, std::uint64_t>, std::pair<InterfaceId, std::function<void()>>> due;
    std::uint64_t nextDue = 0;

    Clock clock = Clock::virtualClock;
    Microseconds virtualNow{0};
    std::chrono::steady_clock::time_point realOrigin = std::chrono::steady_clock::now();

    std::vector<Call> log;
    bool logging = true;
    std::uint64_t writes = 0;
    std::vector<Delivery> deliveries;
    struct Injection {
        Function function;
        int callsToGo;
        DWORD error;
    };
    std::vector<Injection> injections;
    DWORD injectedError = 0;  // the error of the last call made to fail
    // The Restart Manager's sessions: the paths registered to each.
    std::map<DWORD, std::vector<std::string>> sessions;
    DWORD lastSession = 0;
    LastError lastError{};
    int invalidCloses = 0;

    std::function<void(InterfaceId)> writeHook;
    std::function<void()> plugHook;
};

inline Bus& bus() {
    static Bus instance;
    return instance;
}

// A new object value of the kind.
inline std::uintptr_t newObject(Kind kind) {
    auto& number = bus().nextNumber[static_cast<std::size_t>(kind)];
    return (number++ << kindBits) | static_cast<std::uintptr_t>(kind);
}

template <class Map>
auto* find(Map& map, const void* h) {
    const auto it = map.find(keyOf(h));
    return it == map.end() ? nullptr : &it->second;
}
inline Device* findDevice(HANDLE h) { return find(bus().devices, h); }
inline Event* findEvent(HANDLE h) { return find(bus().events, h); }
inline Interface* findPresent(InterfaceId id) {
    for (Interface& i : bus().present)
        if (i.id == id) return &i;
    return nullptr;
}
inline void signal(HANDLE event) {
    if (Event* e = findEvent(event)) e->signalled = true;
}

// Time and delivery.
inline Microseconds current() {
    const Bus& b = bus();
    if (b.clock == Clock::virtualClock) return b.virtualNow;
    return std::chrono::duration_cast<Microseconds>(std::chrono::steady_clock::now() - b.realOrigin);
}
// Runs what is due by now: answers land, actions run.
void settle();
// Lets time pass until `until`, running what comes due on the way; stops
// early, right after something due ran, once `done` holds.
bool passTime(Microseconds until, const std::function<bool()>& done);
// Hands an answer to every handle open on its interface; lost while its
// driver is not yet bound.
void deliver(InterfaceId id, const Bytes& report, std::uint64_t write);
// Tells every registration of an arrival or a removal (DBT_DEVICEARRIVAL,
// DBT_DEVICEREMOVECOMPLETE).
void raiseDeviceChange(DWORD eventType);
// Starts a read on a handle; it completes from the handle's queue.
void startRead(Device& d, const PendingRead& read);
// Ends the handle's pending reads as cancelled: nothing lands in them, and
// their events are signalled.
void cancelReads(Device& d);

// Whether failCall asked for this call to fail; sets the last error if so.
bool takeInjection(Function function);

// An argument's text in the log, by its type (SimulatedBus.h lists them):
// a handle, set or preparsed data by its name, a number in decimal, a path,
// a GUID, a security or OVERLAPPED record; the wrappers say how the others
// read.
struct Hex {  // flags and access masks
    std::uint64_t value;
};
struct Out {  // out-pointers and ReadFile's buffer
    const void* p;
};
struct Quoted {  // CreateEventA's name
    const char* text;
};
struct Buffer {  // WriteFile's bytes
    const void* p;
    DWORD length;
};
struct WidePaths {  // RmRegisterResources' files
    const LPCWSTR* names;
    UINT count;
};
struct SizeField {  // a record by its size field: "cbSize=32", "Size=12"
    const char* name;
    const void* record;
};
std::string argText(const void* handle);
std::string argText(const char* text);
std::string argText(const GUID* guid);
std::string argText(const SECURITY_ATTRIBUTES* sa);
std::string argText(const OVERLAPPED* overlapped);
std::string argText(DWORD number);
std::string argText(int number);
std::string argText(Hex flags);
std::string argText(Out out);
std::string argText(Quoted name);
std::string argText(Buffer buffer);
std::string argText(SizeField record);
std::string argText(WidePaths paths);
std::string hex(std::uint64_t value);

// The opening and the end that every call shares: what has arrived by now is
// delivered, the call goes into the log with its arguments (their texts made
// only while the log is on), and it fails when failCall asked for that.
//   Entry call(Function::CloseHandle, hObject);
//   if (call.injected()) return call.done(FALSE);
//   ...
//   return call.fail(FALSE, ERROR_INVALID_HANDLE);  or  return call.done(TRUE);
class Entry {
public:
    template <class... Args>
    explicit Entry(Function function, const Args&... args) : function_(function) {
        settle();
        Bus& b = bus();
        if (b.logging) {
            index_ = b.log.size();
            b.log.push_back(Call{function, {argText(args)...}, "", false, {}});
        }
        injected_ = takeInjection(function);
    }

    bool injected() const { return injected_; }
    void written(const void* report, DWORD length) {
        if (Call* c = record()) {
            const auto* bytes = static_cast<const std::uint8_t*>(report);
            c->written.assign(bytes, bytes + length);
        }
    }

    // The result goes into the log by its type: BOOL and BOOLEAN as "TRUE" or
    // "FALSE", a handle by its name, a DWORD in decimal, an NTSTATUS (see
    // doneStatus) in hex.
    template <class R>
    R done(R result) {
        if (Call* c = record()) {
            if constexpr (std::is_pointer_v<R>) {
                c->result = handleName(result);
            } else if constexpr (std::is_same_v<R, DWORD>) {
                c->result = std::to_string(result);
            } else {
                c->result = result ? "TRUE" : "FALSE";
            }
            c->injected = injected_;
        }
        return result;
    }
    NTSTATUS doneStatus(NTSTATUS status) {
        if (Call* c = record()) {
            c->result = hex(static_cast<std::uint32_t>(status));
            c->injected = injected_;
        }
        return status;
    }
    void done() {}
    template <class R>
    R fail(R result, DWORD error) {
        bus().lastError = error;
        return done(result);
    }

private:
    // The call's record, unless the log is off or was cleared since.
    Call* record() {
        auto& log = bus().log;
        if (index_ >= log.size() || log[index_].function != function_) return nullptr;
        return &log[index_];
    }

    Function function_;
    std::size_t index_ = static_cast<std::size_t>(-1);
    bool injected_ = false;
};

}  // namespace simbus::detail
