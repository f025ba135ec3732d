// The OS calls of ApiDeclarations.h on an in-memory bus. Single-threaded:
// answers are not delivered by a thread but lazily, in time order, at the
// start of every call into the bus and while a wait or a sleep lets time
// pass.
#include "bus/SimulatedBus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace simbus {

namespace {

// Windows codes the declarations leave out because the console never looks
// at them. On Windows the system's headers define them, with these values.
#if !defined(_WIN32)
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr NTSTATUS HIDP_STATUS_INVALID_PREPARSED_DATA = static_cast<NTSTATUS>(0xC0110001u);
// Marks an OVERLAPPED whose read is still under way. ReadFile sets it, and GetOverlappedResult
// takes any other value as finished.
constexpr ULONG_PTR STATUS_PENDING = 0x103;
constexpr DWORD SPINT_ACTIVE = 0x1;
#endif
// How a read ended, in OVERLAPPED::Internal, as on Windows.
constexpr ULONG_PTR statusCancelled = 0xC0000120;
constexpr ULONG_PTR statusDeviceNotConnected = 0xC000009D;

// The HID interface class, the same value as on Windows.
constexpr GUID hidClassGuid{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

bool sameGuid(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(std::begin(a.Data4), std::end(a.Data4), std::begin(b.Data4));
}

// Object values: a running number per kind, shifted left, with the kind in
// the low bits. Never null, never INVALID_HANDLE_VALUE, never reused before
// a reset.
enum class Kind : std::uintptr_t { handle = 0, set = 1, preparsed = 2 };
// Two bits leave room for four kinds, of which three are in use. INVALID_HANDLE_VALUE has all bits
// set, so its low bits match none of them.
constexpr int kindBits = 2;

// The counters start at 1, so no value is null: number 1 gives 4 as a handle, 5 as a set and 6 as
// preparsed data.
std::uintptr_t valueOf(std::uintptr_t number, Kind kind) {
    return (number << kindBits) | static_cast<std::uintptr_t>(kind);
}
// Handles are numbers dressed as pointers. They are cast back to look them up in the maps and must
// not be dereferenced.
std::uintptr_t keyOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// A read that still waits for a report. The buffer and the OVERLAPPED belong to the caller and
// have to stay alive until the read completes, is cancelled, or ends with an unplug or the closing
// of the handle. `overlapped` is null for a synchronous read.
struct PendingRead {
    std::uint8_t* buffer;
    DWORD length;
    OVERLAPPED* overlapped;
};

// One open handle, not one interface: two handles on the same interface each have a queue of their
// own. Reports without a read wait in `queue`, reads without a report in `pending`; after
// completeReads at least one of the two is empty.
struct Device {
    OpenRecord record;
    bool overlapped = false;
    std::deque<std::vector<std::uint8_t>> queue;
    std::deque<PendingRead> pending;
};

// An auto-reset event (manualReset false) is cleared by the wait it satisfies; a manual-reset one
// stays signalled until ResetEvent or the next ReadFile that names it.
struct Event {
    bool manualReset = false;
    bool signalled = false;
};

struct Member {
    InterfaceId interface;
    std::string path;
};

// A snapshot of the interfaces present when the set was made. `number` is the set's value without
// the kind bits; it goes into each enumerated record, so that a record can be matched to its set.
struct DeviceSet {
    std::uintptr_t number;
    std::vector<Member> members;
};

// Copied from the settings when the data is fetched, so HidP_GetCaps can answer without the
// device, even after an unplug.
struct Preparsed {
    USHORT inputReportLength;
    USHORT outputReportLength;
    bool capsReadable;
};

struct Interface {
    InterfaceId id;
    InterfaceSettings config;
    std::string pathKey;  // the path in lower case: device paths ignore case
};

// Changes only A to Z and doesn't depend on the locale; bytes outside ASCII stay as they are.
// Plugged paths and opened names both pass through here, so they compare equal whatever their
// case.
std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

#if defined(_WIN32)
// On Windows the last error is the thread's own, shared with every other
// system call and read with the system's GetLastError: the bus sets it there.
struct LastError {
    // Lets the rest of the code write `lastError = code` on either platform; here the assignment
    // goes straight to the system.
    LastError& operator=(DWORD error) {
        SetLastError(error);
        return *this;
    }
};
#else
using LastError = DWORD;
#endif

// A failure still to come: `remaining` counts down with each call of `function`, and the call that
// brings it to 0 fails.
struct Injection {
    std::string function;
    int remaining;
};

using Args = std::vector<std::string>;

// The whole state of the bus, kept in one object so that reset() can replace it with a fresh one.
// Everything refers to interfaces by id rather than by pointer, because plugging and unplugging
// move the elements of `present`.
struct Bus {
    std::vector<Interface> present;  // in plug order
    // Starts at 1 because 0 marks scheduled actions in `deliveries`. Ids aren't handed out again
    // before a reset, so an old handle can't come to mean a newly plugged interface.
    InterfaceId nextInterface = 1;
    // Shared by device handles and events, so a value is found in at most one of the two maps;
    // CloseHandle builds on that.
    std::uintptr_t nextHandle = 1;
    std::uintptr_t nextSet = 1;
    std::uintptr_t nextPreparsed = 1;
    std::unordered_map<std::uintptr_t, Device> devices;
    std::unordered_map<std::uintptr_t, Event> events;
    std::unordered_map<std::uintptr_t, DeviceSet> sets;
    std::unordered_map<std::uintptr_t, Preparsed> preparsed;
    // Answers on their way and actions of schedule(), by time and then by
    // the order they were made in. An answer names its interface; an action
    // names none (0).
    std::map<std::pair<Microseconds, std::uint64_t>, std::pair<InterfaceId, std::function<void()>>>
        deliveries;
    // Second part of the key: two deliveries due at the same microsecond stay apart and run in the
    // order they were made.
    std::uint64_t nextDelivery = 0;

    Clock clock = Clock::virtualClock;
    Microseconds virtualNow{0};
    // The moment at which the bus time reads zero under the real clock. useClock moves it so that
    // time carries on from the virtual one.
    std::chrono::steady_clock::time_point realOrigin = std::chrono::steady_clock::now();

    std::vector<Call> log;
    bool logging = true;
    std::vector<Injection> injections;
    LastError lastError{};
    int invalidCloses = 0;
    int invalidFrees = 0;

    std::function<void(InterfaceId)> writeHook;
    std::function<void()> plugHook;
};

// Built on first use and kept for the life of the program. The reference stays good across
// reset(), which assigns to the same object.
Bus& bus() {
    static Bus instance;
    return instance;
}

// --- time and delivery -------------------------------------------------------

Microseconds current() {
    // The bus time in microseconds under either clock. Due times in `deliveries` are on this same
    // scale, so they keep their meaning when the clock is switched.
    Bus& b = bus();
    if (b.clock == Clock::virtualClock) return b.virtualNow;
    return std::chrono::duration_cast<Microseconds>(std::chrono::steady_clock::now() - b.realOrigin);
}

// Returns null once the interface is unplugged. The pointer goes stale with the next plug or
// unplug, so look it up again after anything that can run a hook, a responder or an action.
const Interface* findPresent(InterfaceId id) {
    for (const Interface& i : bus().present) {
        if (i.id == id) return &i;
    }
    return nullptr;
}

// An OVERLAPPED without an event, or with one closed in the meantime, is no error: nothing is
// found and nothing is signalled.
void signal(HANDLE event) {
    auto it = bus().events.find(keyOf(event));
    if (it != bus().events.end()) it->second.signalled = true;
}

// Pairs waiting reads with waiting reports, oldest with oldest, until one side runs out. It is
// called when either side has grown: by deliver() after a report and by ReadFile after a read.
void completeReads(Device& d) {
    while (!d.pending.empty() && !d.queue.empty()) {
        const PendingRead read = d.pending.front();
        d.pending.pop_front();
        const std::vector<std::uint8_t> report = std::move(d.queue.front());
        d.queue.pop_front();
        // A report longer than the read is cut to the read's length and the rest is lost, not kept
        // for the next read. ReadFile turns down buffers shorter than the input report.
        const std::size_t n = std::min<std::size_t>(report.size(), read.length);
        std::copy_n(report.begin(), n, read.buffer);
        // The data is in place before the read is marked finished and its event signalled. A
        // synchronous read has no OVERLAPPED; ReadFile sees its end by `pending` becoming empty.
        if (read.overlapped != nullptr) {
            read.overlapped->Internal = 0;
            read.overlapped->InternalHigh = n;
            signal(read.overlapped->hEvent);
        }
    }
}

// Hands an answer to every handle open on its interface.
void deliver(InterfaceId id, const std::vector<std::uint8_t>& report) {
    for (auto& [key, device] : bus().devices) {
        if (device.record.interface != id) continue;
        // A full queue loses its oldest report to make room for the new one, so a handle that
        // isn't read keeps the latest reportQueueLength reports. The length is tested before each
        // push, so it can't grow past the limit.
        if (device.queue.size() == reportQueueLength) device.queue.pop_front();
        device.queue.push_back(report);
        completeReads(device);
    }
}

// Runs the earliest delivery or action that is due.
void deliverFirst() {
    Bus& b = bus();
    auto first = b.deliveries.begin();
    // Taken out of the map and erased before it runs, because the action may itself schedule,
    // unplug or reset, each of which changes `deliveries`.
    const std::function<void()> run = std::move(first->second.second);
    b.deliveries.erase(first);
    run();
}

// Delivers what has arrived by now.
void settle() {
    // The first entry is looked up afresh each round: an action may add another that is already
    // due, and that one then runs in the same call.
    Bus& b = bus();
    while (!b.deliveries.empty() && b.deliveries.begin()->first.first <= current()) deliverFirst();
}

// Lets time pass until `until`, delivering what arrives on the way; stops
// early, right after a delivery, when `done` holds.
template <class Done>
bool passTime(Microseconds until, Done done) {
    Bus& b = bus();
    // What is already due comes first, so a condition that holds now ends the wait without any
    // time passing.
    settle();
    if (done()) return true;
    for (;;) {
        // Goes from one due time to the next instead of straight to the end. Waiting until 10 ms
        // with an answer due at 3 ms, the first round stops at 3 ms, delivers and asks `done`;
        // only if that is false does the second go on to 10 ms.
        const bool arriving = !b.deliveries.empty() && b.deliveries.begin()->first.first <= until;
        const Microseconds step = arriving ? b.deliveries.begin()->first.first : until;
        if (b.clock == Clock::virtualClock) {
            // An action that ran on the way may have moved the time on already; the maximum keeps
            // it from going back.
            b.virtualNow = std::max(b.virtualNow, step);
        } else {
            std::this_thread::sleep_until(b.realOrigin + step);
        }
        settle();
        if (done()) return true;
        // Leaves only from a round that had nothing to deliver up to `until`, so an answer due
        // exactly at the deadline still counts. Under the real clock the time is read again, and
        // the loop goes on if the end isn't reached yet.
        if (!arriving && current() >= until) return false;
    }
}

// --- failure injection and the log ---------------------------------------------

bool injected(const char* function) {
    // Called once per API call, as each call uses up one count. Several injections for one
    // function count side by side: with 2 and 3 set for ReadFile, its second and third calls fail.
    Bus& b = bus();
    if (b.injections.empty()) return false;
    bool fail = false;
    for (auto it = b.injections.begin(); it != b.injections.end();) {
        // The name is compared first, so calls of other functions leave the count alone. The loop
        // goes on after a hit, because the remaining injections have to count this call too.
        if (it->function == function && --it->remaining == 0) {
            fail = true;
            it = b.injections.erase(it);
        } else {
            ++it;
        }
    }
    // Gives every injected failure the same last error, so callers of injected() merely log and
    // return their failure value.
    if (fail) b.lastError = ERROR_GEN_FAILURE;
    return fail;
}

template <class ArgsFn>
void logCall(const char* function, ArgsFn args, std::string result, bool failedOnPurpose = false) {
    // `args` is a function so that no text is built while logging is off. It runs here, so the
    // entry shows the arguments as they stand at the moment of logging.
    Bus& b = bus();
    if (!b.logging) return;
    b.log.push_back(Call{function, args(), std::move(result), failedOnPurpose});
}

std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

std::string boolText(BOOL v) { return v ? "TRUE" : "FALSE"; }

std::string guidText(const GUID* g) {
    if (g == nullptr) return "null";
    if (sameGuid(*g, hidClassGuid)) return "hid";
    // The text takes 38 characters and its null: 32 hex digits, 4 hyphens and 2 braces, which fits
    // in 40.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g->Data1), g->Data2, g->Data3, g->Data4[0], g->Data4[1], g->Data4[2],
                  g->Data4[3], g->Data4[4], g->Data4[5], g->Data4[6], g->Data4[7]);
    return text;
}

std::string saText(const SECURITY_ATTRIBUTES* sa) {
    if (sa == nullptr) return "null";
    return "sa{nLength=" + std::to_string(sa->nLength) +
           ",sd=" + (sa->lpSecurityDescriptor ? "set" : "null") +
           ",inherit=" + std::to_string(sa->bInheritHandle) + "}";
}

std::string overlappedText(const OVERLAPPED* ov) {
    if (ov == nullptr) return "null";
    return "ov{event=" + handleName(ov->hEvent) + "}";
}

std::string outText(const void* p) { return p ? "out" : "null"; }

// Two digits a byte with blanks between, so the bytes 0 and 175 give "00 AF". A length of 0 gives
// an empty text, unlike a null buffer, which gives "null".
std::string bytesText(const void* buffer, DWORD length) {
    if (buffer == nullptr) return "null";
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::string text;
    text.reserve(std::size_t{length} * 3);
    for (DWORD i = 0; i < length; ++i) {
        if (i > 0) text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// Reads just the leading cbSize, copied out because the pointer may be to a raw buffer. The path
// behind it may not be filled in yet.
std::string detailText(const void* detail) {
    if (detail == nullptr) return "null";
    DWORD cbSize = 0;
    std::memcpy(&cbSize, detail, sizeof cbSize);
    return "cbSize=" + std::to_string(cbSize);
}

// --- lookups -----------------------------------------------------------------

Device* findDevice(HANDLE h) {
    auto it = bus().devices.find(keyOf(h));
    return it == bus().devices.end() ? nullptr : &it->second;
}

Event* findEvent(HANDLE h) {
    auto it = bus().events.find(keyOf(h));
    return it == bus().events.end() ? nullptr : &it->second;
}

// The device is open and its interface still present; sets the last error
// when not.
const Interface* usableInterface(HANDLE h, Device*& device) {
    // `device` is set even when the result is null: a null device means an unknown handle, a
    // device without an interface means it was unplugged. ReadFile and WriteFile use the
    // difference to order their checks.
    device = findDevice(h);
    if (device == nullptr) {
        bus().lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    const Interface* i = findPresent(device->record.interface);
    if (i == nullptr) bus().lastError = ERROR_DEVICE_NOT_CONNECTED;
    return i;
}

// Whether a new open with this access and sharing agrees with every handle
// already open on the interface, as Windows checks it.
bool sharingAllows(InterfaceId id, DWORD access, DWORD share) {
    for (const auto& [key, d] : bus().devices) {
        if (d.record.interface != id) continue;
        const DWORD oldAccess = d.record.desiredAccess;
        const DWORD oldShare = d.record.shareMode;
        // Checked both ways: the new access against what the older handles share, then the older
        // access against what the new one shares. If a handle open for reading shares reading and
        // writing, a second open that shares nothing is still refused, by the third test.
        if ((access & GENERIC_READ) && !(oldShare & FILE_SHARE_READ)) return false;
        if ((access & GENERIC_WRITE) && !(oldShare & FILE_SHARE_WRITE)) return false;
        if ((oldAccess & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
        if ((oldAccess & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
    }
    return true;
}

std::vector<std::uint8_t> inputReportOf(const InterfaceSettings& config,
                                        const std::vector<std::uint8_t>& data) {
    // Byte 0 is the place of the report ID and stays 0; the data starts at byte 1. With a report
    // length of 65, 3 bytes of data fill bytes 1 to 3 and zeros the rest, while of 70 bytes the
    // first 64 are kept.
    std::vector<std::uint8_t> report(config.inputReportLength, 0);
    if (!report.empty()) {
        const std::size_t n = std::min(data.size(), report.size() - 1);
        std::copy_n(data.begin(), n, report.begin() + 1);
    }
    return report;
}

}  // namespace

// --- control API ---------------------------------------------------------------

InterfaceId plug(InterfaceSettings config) {
    Bus& b = bus();
    // Answers due by now are delivered before the bus changes, and so in the state they belong to.
    settle();
    const InterfaceId id = b.nextInterface++;
    std::string key = lowerCase(config.path);
    b.present.push_back(Interface{id, std::move(config), std::move(key)});
    // Runs once the interface is in the list, so the hook can already find and open it. The id is
    // held in a local, since the hook may change the list.
    if (b.plugHook) b.plugHook();
    return id;
}

void unplug(InterfaceId id) {
    Bus& b = bus();
    settle();
    // Searched after settle(), as an action that was due may have changed the list. An id that
    // isn't present is ignored and the hook doesn't run.
    auto it =
        std::find_if(b.present.begin(), b.present.end(), [id](const Interface& i) { return i.id == id; });
    if (it == b.present.end()) return;
    b.present.erase(it);
    // Drops the answers still on their way from this interface. Scheduled actions carry id 0,
    // which no interface has, so they stay.
    for (auto d = b.deliveries.begin(); d != b.deliveries.end();) {
        d = d->second.first == id ? b.deliveries.erase(d) : std::next(d);
    }
    // As on Windows, a read pending on the interface ends with an error and
    // signals its event.
    for (auto& [key, device] : b.devices) {
        if (device.record.interface != id) continue;
        for (const PendingRead& read : device.pending) {
            if (read.overlapped == nullptr) continue;
            read.overlapped->Internal = statusDeviceNotConnected;
            read.overlapped->InternalHigh = 0;
            signal(read.overlapped->hEvent);
        }
        // The handles themselves stay open until CloseHandle and count in openDeviceHandles().
        // Reports not yet read are lost, and later calls on these handles get
        // ERROR_DEVICE_NOT_CONNECTED.
        device.pending.clear();
        device.queue.clear();
    }
    if (b.plugHook) b.plugHook();
}

// `at` is a point on the bus clock, not a delay; use now() plus a span for the latter. An action
// whose time has passed runs at the next call that settles, not in here.
void schedule(Microseconds at, std::function<void()> action) {
    Bus& b = bus();
    b.deliveries.emplace(std::make_pair(at, b.nextDelivery++),
                         std::make_pair(InterfaceId{0}, std::move(action)));
}

bool isPlugged(InterfaceId id) { return findPresent(id) != nullptr; }

void reset() {
    Bus& b = bus();
    // Drops handles, events, sets, answers, hooks, injections and log at once, goes back to the
    // virtual clock at 0 and starts all counters again. Handle values from before can then turn up
    // anew, so don't keep any across a reset.
    b = Bus{};
}

void useClock(Clock clock) {
    Bus& b = bus();
    if (clock == b.clock) return;
    // Time goes on from where it stands, so nothing on its way arrives twice
    // or out of order.
    const Microseconds at = current();
    if (clock == Clock::realClock) {
        // Puts the origin as far back as bus time has run: after 5 ms of virtual time it lies 5 ms
        // in the past, and current() goes on from 5 ms.
        b.realOrigin = std::chrono::steady_clock::now() - at;
#ifdef __linux__
        // An answer is due at its microsecond. With the kernel's default
        // timer slack of 50 us every wait for one would end late, and a dump
        // of 512 answers 1 ms apart would take some 6 % longer than the
        // board's own time.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    } else {
        b.virtualNow = at;
    }
    // Changed last, because `at` above had to be read from the old clock.
    b.clock = clock;
}

Microseconds now() { return current(); }

void advance(Microseconds by) {
    // Does nothing under the real clock, which can't be pushed on, nor for a span of zero or less.
    if (bus().clock != Clock::virtualClock || by <= Microseconds{0}) return;
    // Deliveries on the way run at their own due times, not all at the end, so an answer that
    // triggers another is seen in the right order.
    passTime(bus().virtualNow + by, [] { return false; });
}

// A reference to the live log: it grows with later calls and is emptied by clearLog() and reset().
// Use calls() for a copy of one function's entries.
const std::vector<Call>& log() { return bus().log; }

void clearLog() { bus().log.clear(); }

std::vector<Call> calls(const std::string& function) {
    std::vector<Call> found;
    for (const Call& c : bus().log) {
        if (c.function == function) found.push_back(c);
    }
    return found;
}

// These counts serve to find leaks: each falls when the matching close, free or destroy call
// succeeds. The two invalid counts instead grow with every close or free of a value that isn't
// open, such as a second close.
int openDeviceHandles() { return static_cast<int>(bus().devices.size()); }
int openEvents() { return static_cast<int>(bus().events.size()); }
int outstandingPreparsedData() { return static_cast<int>(bus().preparsed.size()); }
int invalidCloses() { return bus().invalidCloses; }
int outstandingDeviceInfoSets() { return static_cast<int>(bus().sets.size()); }
int invalidFrees() { return bus().invalidFrees; }

int pendingReads() {
    // An answer already due may complete a read, so it is delivered before counting.
    settle();
    int n = 0;
    for (const auto& [key, d] : bus().devices) n += static_cast<int>(d.pending.size());
    return n;
}

int scheduledAnswers() {
    settle();
    // Entries with id 0 are actions of schedule(), not answers, and are left out.
    return static_cast<int>(std::count_if(bus().deliveries.begin(), bus().deliveries.end(),
                                          [](const auto& d) { return d.second.first != 0; }));
}

void failCall(const std::string& function, int nth) {
    // Counts from the next call on: 1 fails the very next one. Smaller numbers are ignored, since
    // the count is lowered before it is compared with 0. The name must be spelled as the function
    // passes it to injected(); HidD_GetHidGuid, Sleep and GetLastError don't ask.
    if (nth < 1) return;
    bus().injections.push_back(Injection{function, nth});
}

// Passing an empty function takes a hook away again, as both are tested before they are called.
void onWrite(std::function<void(InterfaceId)> hook) { bus().writeHook = std::move(hook); }
void onPlugChange(std::function<void()> hook) { bus().plugHook = std::move(hook); }

std::string handleName(const void* handle) {
    if (handle == nullptr) return "null";
    if (handle == INVALID_HANDLE_VALUE) return "INVALID";
    // Worked out from the value alone, without a lookup, so a closed handle keeps its name in the
    // log. The value 22 is binary 10110: the low bits 10 mean preparsed data and the rest is 5,
    // giving "p5".
    const std::uintptr_t v = keyOf(handle);
    const std::uintptr_t number = v >> kindBits;
    switch (static_cast<Kind>(v & ((1u << kindBits) - 1))) {
        case Kind::handle:
            return "h" + std::to_string(number);
        case Kind::set:
            return "d" + std::to_string(number);
        case Kind::preparsed:
            return "p" + std::to_string(number);
    }
    return hex(v);
}

std::vector<InterfaceId> pluggedInterfaces() {
    std::vector<InterfaceId> ids;
    for (const Interface& i : bus().present) ids.push_back(i.id);
    return ids;
}

std::optional<OpenRecord> openRecord(HANDLE device) {
    const Device* d = findDevice(device);
    if (d == nullptr) return std::nullopt;
    return d->record;
}

std::optional<bool> isSignalled(HANDLE event) {
    // Settles first, so an event due to be signalled by now reads as signalled. Unlike a wait,
    // asking doesn't clear an auto-reset event.
    settle();
    const Event* e = findEvent(event);
    if (e == nullptr) return std::nullopt;
    return e->signalled;
}

void setLogging(bool on) { bus().logging = on; }

}  // namespace simbus

using namespace simbus;

// --- HID class library -----------------------------------------------------------

void HidD_GetHidGuid(LPGUID HidGuid) {
    settle();
    if (HidGuid != nullptr) *HidGuid = hidClassGuid;
    logCall(
        "HidD_GetHidGuid", [&] { return Args{outText(HidGuid)}; }, "");
}

BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes) {
    settle();
    const auto args = [&] {
        return Args{handleName(HidDeviceObject),
                    Attributes ? "Size=" + std::to_string(Attributes->Size) : std::string("null")};
    };
    // The injected failure comes before any check of the arguments, so a call meant to fail does
    // so whatever it is given. The other functions that can be made to fail keep the same order.
    if (injected("HidD_GetAttributes")) {
        logCall("HidD_GetAttributes", args, "FALSE", true);
        return FALSE;
    }
    Device* d = nullptr;
    const Interface* i = usableInterface(HidDeviceObject, d);
    BOOL ok = FALSE;
    if (i != nullptr) {
        if (Attributes == nullptr) {
            bus().lastError = ERROR_INVALID_PARAMETER;
        } else if (!i->config.attributesReadable) {
            bus().lastError = ERROR_GEN_FAILURE;
        } else {
            Attributes->Size = sizeof(HIDD_ATTRIBUTES);
            Attributes->VendorID = i->config.vendorID;
            Attributes->ProductID = i->config.productID;
            Attributes->VersionNumber = i->config.versionNumber;
            ok = TRUE;
        }
    }
    logCall("HidD_GetAttributes", args, boolText(ok));
    return ok;
}

BOOLEAN HidD_FlushQueue(HANDLE HidDeviceObject) {
    settle();
    const auto args = [&] { return Args{handleName(HidDeviceObject)}; };
    if (injected("HidD_FlushQueue")) {
        logCall("HidD_FlushQueue", args, "FALSE", true);
        return FALSE;
    }
    Device* d = nullptr;
    const Interface* i = usableInterface(HidDeviceObject, d);
    // Empties the queue of this handle only. Reads already waiting go on waiting, and answers
    // still on their way arrive as usual.
    if (i != nullptr) d->queue.clear();
    logCall("HidD_FlushQueue", args, boolText(i != nullptr));
    return i != nullptr ? TRUE : FALSE;
}

BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
    settle();
    const auto args = [&] { return Args{handleName(HidDeviceObject), outText(PreparsedData)}; };
    if (injected("HidD_GetPreparsedData")) {
        logCall("HidD_GetPreparsedData", args, "FALSE", true);
        return FALSE;
    }
    Device* d = nullptr;
    const Interface* i = usableInterface(HidDeviceObject, d);
    BOOL ok = FALSE;
    if (i != nullptr) {
        if (PreparsedData == nullptr) {
            bus().lastError = ERROR_INVALID_PARAMETER;
        } else if (!i->config.preparsedReadable) {
            bus().lastError = ERROR_GEN_FAILURE;
        } else {
            Bus& b = bus();
            // Each call makes a new object, even for the same device, and each has to be freed
            // with HidD_FreePreparsedData.
            const std::uintptr_t value = valueOf(b.nextPreparsed++, Kind::preparsed);
            b.preparsed[value] =
                Preparsed{i->config.inputReportLength, i->config.outputReportLength, i->config.capsReadable};
            *PreparsedData = reinterpret_cast<PHIDP_PREPARSED_DATA>(value);
            ok = TRUE;
        }
    }
    logCall("HidD_GetPreparsedData", args, boolText(ok));
    return ok;
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData) {
    settle();
    const auto args = [&] { return Args{handleName(PreparsedData)}; };
    if (injected("HidD_FreePreparsedData")) {
        logCall("HidD_FreePreparsedData", args, "FALSE", true);
        return FALSE;
    }
    Bus& b = bus();
    // Erasing finds nothing for null, for a value freed before or for another kind of object; each
    // of these counts as an invalid free.
    const BOOL ok = b.preparsed.erase(keyOf(PreparsedData)) == 1 ? TRUE : FALSE;
    if (!ok) {
        ++b.invalidFrees;
        b.lastError = ERROR_INVALID_PARAMETER;
    }
    logCall("HidD_FreePreparsedData", args, boolText(ok));
    return ok;
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities) {
    settle();
    const auto args = [&] { return Args{handleName(PreparsedData), outText(Capabilities)}; };
    if (injected("HidP_GetCaps")) {
        // NTSTATUS is signed and this code is negative. Without the step through 32 bits unsigned
        // it would be widened with its sign and logged with eight extra F digits.
        logCall("HidP_GetCaps", args, hex(static_cast<std::uint32_t>(HIDP_STATUS_INVALID_PREPARSED_DATA)),
                true);
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    }
    // The failure is preset, so an unknown value, unreadable caps and a null Capabilities end
    // alike. The reason is in the status returned; apart from injected failures the last error
    // isn't touched.
    NTSTATUS status = HIDP_STATUS_INVALID_PREPARSED_DATA;
    auto it = bus().preparsed.find(keyOf(PreparsedData));
    if (it != bus().preparsed.end() && it->second.capsReadable && Capabilities != nullptr) {
        // One vendor-defined collection with one input and one output value
        // array, as the board's descriptor has.
        *Capabilities = HIDP_CAPS{};
        Capabilities->Usage = 0x01;
        Capabilities->UsagePage = 0xFF00;
        Capabilities->InputReportByteLength = it->second.inputReportLength;
        Capabilities->OutputReportByteLength = it->second.outputReportLength;
        Capabilities->NumberLinkCollectionNodes = 1;
        Capabilities->NumberInputValueCaps = 1;
        Capabilities->NumberInputDataIndices = 1;
        Capabilities->NumberOutputValueCaps = 1;
        Capabilities->NumberOutputDataIndices = 1;
        status = HIDP_STATUS_SUCCESS;
    }
    logCall("HidP_GetCaps", args, hex(static_cast<std::uint32_t>(status)));
    return status;
}

// --- SetupAPI --------------------------------------------------------------------

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags) {
    settle();
    const auto args = [&] {
        return Args{guidText(ClassGuid), Enumerator ? std::string(Enumerator) : std::string("null"),
                    handleName(hwndParent), hex(Flags)};
    };
    if (injected("SetupDiGetClassDevsA")) {
        logCall("SetupDiGetClassDevsA", args, "INVALID", true);
        return INVALID_HANDLE_VALUE;
    }
    Bus& b = bus();
    if (ClassGuid == nullptr) {
        b.lastError = ERROR_INVALID_PARAMETER;
        logCall("SetupDiGetClassDevsA", args, "INVALID");
        return INVALID_HANDLE_VALUE;
    }
    // An empty set is a valid result too: it gets a handle, counts as outstanding and must be
    // destroyed like any other.
    DeviceSet set{b.nextSet++, {}};
    // Only present HID interfaces exist on this bus: any other question gets
    // an empty set.
    constexpr DWORD wanted = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;
    if (sameGuid(*ClassGuid, hidClassGuid) && (Flags & wanted) == wanted) {
        set.members.reserve(b.present.size());
        // Copies id and path, so plugging or unplugging later doesn't change the set. A path in it
        // may thus belong to a device that is gone, and opening it then fails with
        // ERROR_FILE_NOT_FOUND.
        for (const Interface& i : b.present) set.members.push_back(Member{i.id, i.config.path});
    }
    const std::uintptr_t value = valueOf(set.number, Kind::set);
    b.sets.emplace(value, std::move(set));
    const auto handle = reinterpret_cast<HDEVINFO>(value);
    logCall("SetupDiGetClassDevsA", args, handleName(handle));
    return handle;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    settle();
    const auto args = [&] {
        return Args{handleName(DeviceInfoSet), handleName(DeviceInfoData), guidText(InterfaceClassGuid),
                    std::to_string(MemberIndex),
                    DeviceInterfaceData ? "cbSize=" + std::to_string(DeviceInterfaceData->cbSize)
                                        : std::string("null")};
    };
    if (injected("SetupDiEnumDeviceInterfaces")) {
        logCall("SetupDiEnumDeviceInterfaces", args, "FALSE", true);
        return FALSE;
    }
    Bus& b = bus();
    BOOL ok = FALSE;
    auto it = b.sets.find(keyOf(DeviceInfoSet));
    // The first check that fails decides the error. The index comes last, so ERROR_NO_MORE_ITEMS
    // means a sound request that has reached the end of the set.
    if (it == b.sets.end()) {
        b.lastError = ERROR_INVALID_HANDLE;
    } else if (DeviceInterfaceData == nullptr || InterfaceClassGuid == nullptr) {
        b.lastError = ERROR_INVALID_PARAMETER;
    } else if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        b.lastError = ERROR_INVALID_USER_BUFFER;
    } else if (!sameGuid(*InterfaceClassGuid, hidClassGuid) || MemberIndex >= it->second.members.size()) {
        b.lastError = ERROR_NO_MORE_ITEMS;
    } else {
        DeviceInterfaceData->InterfaceClassGuid = hidClassGuid;
        DeviceInterfaceData->Flags = SPINT_ACTIVE;
        // Which set and member this is, for the detail call.
        DeviceInterfaceData->Reserved = (it->second.number << 20) | (ULONG_PTR{MemberIndex} + 1);
        ok = TRUE;
    }
    logCall("SetupDiEnumDeviceInterfaces", args, boolText(ok));
    return ok;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, LPDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
    settle();
    const auto args = [&] {
        return Args{handleName(DeviceInfoSet),
                    DeviceInterfaceData ? "cbSize=" + std::to_string(DeviceInterfaceData->cbSize)
                                        : std::string("null"),
                    detailText(DeviceInterfaceDetailData),
                    std::to_string(DeviceInterfaceDetailDataSize),
                    outText(RequiredSize),
                    outText(DeviceInfoData)};
    };
    if (injected("SetupDiGetDeviceInterfaceDetailA")) {
        logCall("SetupDiGetDeviceInterfaceDetailA", args, "FALSE", true);
        return FALSE;
    }
    Bus& b = bus();
    const auto fail = [&](DWORD error) {
        b.lastError = error;
        logCall("SetupDiGetDeviceInterfaceDetailA", args, "FALSE");
        return FALSE;
    };
    auto it = b.sets.find(keyOf(DeviceInfoSet));
    if (it == b.sets.end()) return fail(ERROR_INVALID_HANDLE);
    if (DeviceInterfaceData == nullptr) return fail(ERROR_INVALID_PARAMETER);
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return fail(ERROR_INVALID_USER_BUFFER);
    // The set number sits above bit 20, the member index plus one below. Member 0 of set 2 is
    // 0x200001, which gives index 1 and so members[0]. Index 0 is what a zeroed record holds and
    // is refused.
    const ULONG_PTR token = DeviceInterfaceData->Reserved;
    const ULONG_PTR index = (token & ((ULONG_PTR{1} << 20) - 1));
    if ((token >> 20) != it->second.number || index == 0 || index > it->second.members.size())
        return fail(ERROR_INVALID_PARAMETER);
    const std::string& path = it->second.members[index - 1].path;

    constexpr DWORD pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    // Room for the path with its null, counted from the start of the structure. An offset of 4 and
    // a path of 10 characters make 15.
    const DWORD required = pathOffset + static_cast<DWORD>(path.size()) + 1;
    // The first of the usual two calls: without a buffer the caller learns the size and gets
    // ERROR_INSUFFICIENT_BUFFER, then calls again with that much room.
    if (DeviceInterfaceDetailData == nullptr) {
        if (DeviceInterfaceDetailDataSize != 0) return fail(ERROR_INVALID_USER_BUFFER);
        if (RequiredSize != nullptr) *RequiredSize = required;
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    DWORD cbSize = 0;
    std::memcpy(&cbSize, DeviceInterfaceDetailData, sizeof cbSize);
    if (cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return fail(ERROR_INVALID_USER_BUFFER);
    if (DeviceInterfaceDetailDataSize < required) {
        if (RequiredSize != nullptr) *RequiredSize = required;
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // Written by byte offset because the path goes on beyond the declared array into the caller's
    // larger buffer.
    std::memcpy(reinterpret_cast<char*>(DeviceInterfaceDetailData) + pathOffset, path.c_str(),
                path.size() + 1);
    if (RequiredSize != nullptr) *RequiredSize = required;
    logCall("SetupDiGetDeviceInterfaceDetailA", args, "TRUE");
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    settle();
    const auto args = [&] { return Args{handleName(DeviceInfoSet)}; };
    if (injected("SetupDiDestroyDeviceInfoList")) {
        logCall("SetupDiDestroyDeviceInfoList", args, "FALSE", true);
        return FALSE;
    }
    const BOOL ok = bus().sets.erase(keyOf(DeviceInfoSet)) == 1 ? TRUE : FALSE;
    if (!ok) bus().lastError = ERROR_INVALID_HANDLE;
    logCall("SetupDiDestroyDeviceInfoList", args, boolText(ok));
    return ok;
}

// --- Kernel ----------------------------------------------------------------------

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    settle();
    const auto args = [&] {
        return Args{lpFileName ? std::string(lpFileName) : std::string("null"),
                    hex(dwDesiredAccess),
                    hex(dwShareMode),
                    saText(lpSecurityAttributes),
                    std::to_string(dwCreationDisposition),
                    hex(dwFlagsAndAttributes),
                    handleName(hTemplateFile)};
    };
    if (injected("CreateFileA")) {
        logCall("CreateFileA", args, "INVALID", true);
        return INVALID_HANDLE_VALUE;
    }
    Bus& b = bus();
    const auto fail = [&](DWORD error) {
        b.lastError = error;
        logCall("CreateFileA", args, "INVALID");
        return INVALID_HANDLE_VALUE;
    };
    if (lpFileName == nullptr) return fail(ERROR_INVALID_PARAMETER);
    const Interface* target = nullptr;
    const std::string key = lowerCase(lpFileName);
    // `target` points into `present`. That holds to the end of the call, as nothing from here on
    // plugs or unplugs.
    for (const Interface& i : b.present) {
        if (i.pathKey == key) {
            target = &i;
            break;
        }
    }
    if (target == nullptr) return fail(ERROR_FILE_NOT_FOUND);
    // The order of the checks shows in the error: an unknown path, then an interface that refuses
    // every open, then a clash with handles already open.
    if (!target->config.canOpen) return fail(ERROR_ACCESS_DENIED);
    if (!sharingAllows(target->id, dwDesiredAccess, dwShareMode)) return fail(ERROR_SHARING_VIOLATION);

    // Starts with an empty queue: reports delivered before this open are not seen by the new
    // handle. The record keeps the arguments as given, but the path as it was plugged, not as the
    // caller spelled it.
    Device d;
    d.record.interface = target->id;
    d.record.path = target->config.path;
    d.record.desiredAccess = dwDesiredAccess;
    d.record.shareMode = dwShareMode;
    d.record.securityAttributesGiven = lpSecurityAttributes != nullptr;
    // Copies the structure itself; the descriptor it points to stays the caller's.
    if (lpSecurityAttributes != nullptr) d.record.securityAttributes = *lpSecurityAttributes;
    d.record.creationDisposition = dwCreationDisposition;
    d.record.flagsAndAttributes = dwFlagsAndAttributes;
    d.overlapped = (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    const std::uintptr_t value = valueOf(b.nextHandle++, Kind::handle);
    b.devices.emplace(value, std::move(d));
    const auto handle = reinterpret_cast<HANDLE>(value);
    logCall("CreateFileA", args, handleName(handle));
    return handle;
}

BOOL CloseHandle(HANDLE hObject) {
    settle();
    const auto args = [&] { return Args{handleName(hObject)}; };
    if (injected("CloseHandle")) {
        logCall("CloseHandle", args, "FALSE", true);
        return FALSE;
    }
    // A value lies in at most one of the maps, because devices and events draw on one counter, so
    // the sum below is 0 or 1. Sets and preparsed data aren't looked up here: closing one of those
    // counts as an invalid close.
    Bus& b = bus();
    // Closing a device handle ends its reads unfinished: nothing lands in
    // their buffers afterwards.
    const BOOL ok = (b.devices.erase(keyOf(hObject)) + b.events.erase(keyOf(hObject))) == 1 ? TRUE : FALSE;
    if (!ok) {
        ++b.invalidCloses;
        b.lastError = ERROR_INVALID_HANDLE;
    }
    logCall("CloseHandle", args, boolText(ok));
    return ok;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName) {
    settle();
    const auto args = [&] {
        return Args{saText(lpEventAttributes), std::to_string(bManualReset), std::to_string(bInitialState),
                    lpName ? "\"" + std::string(lpName) + "\"" : std::string("null")};
    };
    if (injected("CreateEventA")) {
        logCall("CreateEventA", args, "null", true);
        return nullptr;
    }
    Bus& b = bus();
    const std::uintptr_t value = valueOf(b.nextHandle++, Kind::handle);
    // Any non-zero BOOL counts as true. The name is logged but not used to find an event, so two
    // calls with the same name make two separate events.
    b.events.emplace(value, Event{bManualReset != FALSE, bInitialState != FALSE});
    const auto handle = reinterpret_cast<HANDLE>(value);
    logCall("CreateEventA", args, handleName(handle));
    return handle;
}

BOOL ResetEvent(HANDLE hEvent) {
    settle();
    const auto args = [&] { return Args{handleName(hEvent)}; };
    if (injected("ResetEvent")) {
        logCall("ResetEvent", args, "FALSE", true);
        return FALSE;
    }
    Event* e = findEvent(hEvent);
    // Resetting an event that isn't signalled succeeds as well; only an unknown handle fails.
    if (e != nullptr) {
        e->signalled = false;
    } else {
        bus().lastError = ERROR_INVALID_HANDLE;
    }
    const BOOL ok = e != nullptr ? TRUE : FALSE;
    logCall("ResetEvent", args, boolText(ok));
    return ok;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
    settle();
    const auto args = [&] {
        return Args{handleName(hFile), bytesText(lpBuffer, nNumberOfBytesToWrite),
                    std::to_string(nNumberOfBytesToWrite), outText(lpNumberOfBytesWritten),
                    overlappedText(lpOverlapped)};
    };
    // Cleared ahead of all checks, so the caller reads 0 bytes after any failure, an injected one
    // included.
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
    if (injected("WriteFile")) {
        logCall("WriteFile", args, "FALSE", true);
        return FALSE;
    }
    Bus& b = bus();
    const auto fail = [&](DWORD error) {
        b.lastError = error;
        logCall("WriteFile", args, "FALSE");
        return FALSE;
    };
    Device* d = nullptr;
    const Interface* i = usableInterface(hFile, d);
    // An unknown handle, missing write access and a missing OVERLAPPED are reported before an
    // unplugged device. fail() sets the error anew, over the one usableInterface has left.
    if (d == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (!(d->record.desiredAccess & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
    if (d->overlapped && lpOverlapped == nullptr) return fail(ERROR_INVALID_PARAMETER);
    if (i == nullptr) return fail(ERROR_DEVICE_NOT_CONNECTED);
    // The length must match the output report exactly, report ID included; a shorter write isn't
    // padded.
    if (lpBuffer == nullptr || nNumberOfBytesToWrite != i->config.outputReportLength)
        return fail(ERROR_INVALID_USER_BUFFER);

    // Logged before the hook runs, so the log keeps the order of events.
    logCall("WriteFile", args, "TRUE");
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = nNumberOfBytesToWrite;
    // Kept by value because the hook and the responder may plug or unplug, after which `i` must
    // not be used.
    const InterfaceId id = i->id;
    const auto* bytes = static_cast<const std::uint8_t*>(lpBuffer);
    // Leaves out the first byte, the report ID, so the responder sees data only: 65 bytes written
    // give it 64. The test for 0 keeps the start from passing the end when the output report
    // length is 0.
    const std::vector<std::uint8_t> data(bytes + (nNumberOfBytesToWrite > 0 ? 1 : 0),
                                         bytes + nNumberOfBytesToWrite);
    if (lpOverlapped != nullptr) {
        // The write is over before the call returns, also on an overlapped
        // handle.
        lpOverlapped->Internal = 0;
        lpOverlapped->InternalHigh = nNumberOfBytesToWrite;
        signal(lpOverlapped->hEvent);
    }
    if (b.writeHook) b.writeHook(id);
    // Looked up again, as the hook may have unplugged the interface. The write has still succeeded
    // by then; it just gets no answer.
    const Interface* target = findPresent(id);
    if (target == nullptr || !target->config.responder) return TRUE;
    // Copied: the responder may plug or unplug, which moves the interfaces.
    const Responder responder = target->config.responder;
    std::optional<Answer> answer = responder(data);
    // The responder may have unplugged the interface as well. An answer queued now would come
    // after unplug() had cleared the others away.
    target = findPresent(id);
    if (!answer || target == nullptr) return TRUE;
    // Due after the latency, with a negative one taken as 0: written at 1000 us with 500 us
    // latency, it arrives at 1500 us. Even without latency it isn't delivered here but at the next
    // call that settles. The report is built now, and the handles open on arrival get it.
    b.deliveries.emplace(
        std::make_pair(current() + std::max(answer->latency, Microseconds{0}), b.nextDelivery++),
        std::make_pair(id,
                       [id, report = inputReportOf(target->config, answer->data)] { deliver(id, report); }));
    return TRUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
    settle();
    const auto args = [&] {
        return Args{handleName(hFile), outText(lpBuffer), std::to_string(nNumberOfBytesToRead),
                    outText(lpNumberOfBytesRead), overlappedText(lpOverlapped)};
    };
    if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
    if (injected("ReadFile")) {
        logCall("ReadFile", args, "FALSE", true);
        return FALSE;
    }
    Bus& b = bus();
    const auto fail = [&](DWORD error) {
        b.lastError = error;
        logCall("ReadFile", args, "FALSE");
        return FALSE;
    };
    Device* d = nullptr;
    const Interface* i = usableInterface(hFile, d);
    if (d == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (!(d->record.desiredAccess & GENERIC_READ)) return fail(ERROR_ACCESS_DENIED);
    if (d->overlapped && lpOverlapped == nullptr) return fail(ERROR_INVALID_PARAMETER);
    // A read on a device that is gone does not start and leaves the event as
    // it was.
    if (i == nullptr) return fail(ERROR_DEVICE_NOT_CONNECTED);
    // An unknown event fails the read before it is queued; without this check nothing would ever
    // signal its end to the caller.
    if (lpOverlapped != nullptr && lpOverlapped->hEvent != nullptr) {
        Event* e = findEvent(lpOverlapped->hEvent);
        if (e == nullptr) return fail(ERROR_INVALID_HANDLE);
        // Reset as the read is issued, before the device is asked.
        e->signalled = false;
    }
    if (lpBuffer == nullptr || nNumberOfBytesToRead < i->config.inputReportLength)
        return fail(ERROR_INVALID_USER_BUFFER);

    // The id and the key outlive the pointers: the waiting below can run actions that unplug the
    // interface or close the handle.
    const InterfaceId id = i->id;
    const std::uintptr_t key = keyOf(hFile);
    // Queued even if a report is there already, so that earlier reads on the handle get theirs
    // first.
    d->pending.push_back(
        PendingRead{static_cast<std::uint8_t*>(lpBuffer), nNumberOfBytesToRead, lpOverlapped});
    if (lpOverlapped != nullptr) {
        // Must come before completeReads, which sets Internal to 0 when a report is waiting; the
        // other way round a finished read would look pending for good.
        lpOverlapped->Internal = STATUS_PENDING;
        lpOverlapped->InternalHigh = 0;
    }
    completeReads(*d);

    // An overlapped read reports ERROR_IO_PENDING even if completeReads has just finished it. The
    // caller learns the outcome from the event or GetOverlappedResult, so it needs one path only.
    if (d->overlapped) {
        b.lastError = ERROR_IO_PENDING;
        logCall("ReadFile", args, "FALSE");
        return FALSE;
    }
    // A synchronous handle blocks until the report is there. With no answer
    // on its way it would block for ever; here it fails instead, so that a
    // test can never hang.
    const auto landed = [&] {
        auto it = b.devices.find(key);
        return it == b.devices.end() || it->second.pending.empty();
    };
    // Looks for an answer from this interface only. Answers of others and scheduled actions don't
    // keep the read waiting.
    const auto answerComing = [&] {
        for (const auto& [when, delivery] : b.deliveries) {
            if (delivery.first == id) return true;
        }
        return false;
    };
    // Each round moves on to the earliest delivery, which may belong to another interface or be an
    // action, so both conditions are tested again after it.
    while (!landed() && answerComing()) {
        passTime(b.deliveries.begin()->first.first, landed);
    }
    if (!landed()) {
        // The handle must still be open here, since a closed one counts as landed. The read is
        // taken back so that a later report isn't written into a buffer the caller has given up.
        b.devices.at(key).pending.clear();
        return fail(ERROR_GEN_FAILURE);
    }
    if (lpNumberOfBytesRead != nullptr) {
        const Interface* source = findPresent(id);
        *lpNumberOfBytesRead = source != nullptr ? source->config.inputReportLength : 0;
    }
    logCall("ReadFile", args, "TRUE");
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    settle();
    const auto args = [&] { return Args{handleName(hHandle), std::to_string(dwMilliseconds)}; };
    if (injected("WaitForSingleObject")) {
        logCall("WaitForSingleObject", args, std::to_string(WAIT_FAILED), true);
        return WAIT_FAILED;
    }
    Bus& b = bus();
    // Events are the only objects that can be waited for; a device handle fails here like an
    // unknown one.
    if (findEvent(hHandle) == nullptr) {
        b.lastError = ERROR_INVALID_HANDLE;
        logCall("WaitForSingleObject", args, std::to_string(WAIT_FAILED));
        return WAIT_FAILED;
    }
    const std::uintptr_t key = keyOf(hHandle);
    // Goes by the key, as the event may be closed while time passes. It then counts as not
    // signalled, and the wait runs to its timeout.
    const auto signalled = [&] {
        auto it = b.events.find(key);
        return it != b.events.end() && it->second.signalled;
    };
    // With 0 ms the call is a plain test: it delivers what is due and returns at once. Under the
    // virtual clock a timeout of any length takes no real waiting; the time just jumps.
    const Microseconds deadline = current() + std::chrono::milliseconds{dwMilliseconds};
    DWORD result = WAIT_TIMEOUT;
    if (passTime(deadline, signalled)) {
        Event& e = b.events.at(key);
        // The satisfied wait uses up an auto-reset event, so a second wait needs a new signal. A
        // manual-reset event lets further waits through.
        if (!e.manualReset) e.signalled = false;
        result = WAIT_OBJECT_0;
    }
    logCall("WaitForSingleObject", args, std::to_string(result));
    return result;
}

BOOL CancelIo(HANDLE hFile) {
    settle();
    const auto args = [&] { return Args{handleName(hFile)}; };
    if (injected("CancelIo")) {
        logCall("CancelIo", args, "FALSE", true);
        return FALSE;
    }
    // As on Windows, each cancelled read ends aborted and signals its event;
    // nothing lands in its buffer.
    Device* d = findDevice(hFile);
    // All reads of this handle end, not those of other handles on the interface. Having none
    // pending is a success too. The interface needn't be present, so a handle can be cleaned up
    // after an unplug.
    if (d != nullptr) {
        for (const PendingRead& read : d->pending) {
            if (read.overlapped == nullptr) continue;
            read.overlapped->Internal = statusCancelled;
            read.overlapped->InternalHigh = 0;
            signal(read.overlapped->hEvent);
        }
        // Reports that arrive from now on go to the queue and are there for the next read.
        d->pending.clear();
    } else {
        bus().lastError = ERROR_INVALID_HANDLE;
    }
    const BOOL ok = d != nullptr ? TRUE : FALSE;
    logCall("CancelIo", args, boolText(ok));
    return ok;
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                         BOOL bWait) {
    settle();
    const auto args = [&] {
        return Args{handleName(hFile), overlappedText(lpOverlapped), outText(lpNumberOfBytesTransferred),
                    std::to_string(bWait)};
    };
    if (lpNumberOfBytesTransferred != nullptr) *lpNumberOfBytesTransferred = 0;
    if (injected("GetOverlappedResult")) {
        logCall("GetOverlappedResult", args, "FALSE", true);
        return FALSE;
    }
    Bus& b = bus();
    const auto fail = [&](DWORD error) {
        b.lastError = error;
        logCall("GetOverlappedResult", args, "FALSE");
        return FALSE;
    };
    if (findDevice(hFile) == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (lpOverlapped == nullptr) return fail(ERROR_INVALID_PARAMETER);
    // The outcome is read from the caller's OVERLAPPED alone, which completeReads, WriteFile,
    // CancelIo and unplug() fill in. The device handle merely has to be open, and the event isn't
    // looked at or reset.
    const auto over = [&] { return lpOverlapped->Internal != STATUS_PENDING; };
    if (!over() && bWait) {
        // Only an answer, an unplug or a cancel can end it: time passes until
        // one comes.
        while (!over() && !b.deliveries.empty()) passTime(b.deliveries.begin()->first.first, over);
    }
    // Turns the status into the last error: 0 is success with the byte count from InternalHigh,
    // and a read still pending gives ERROR_IO_INCOMPLETE.
    switch (lpOverlapped->Internal) {
        case 0:
            if (lpNumberOfBytesTransferred != nullptr)
                *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
            logCall("GetOverlappedResult", args, "TRUE");
            return TRUE;
        case STATUS_PENDING:
            return fail(ERROR_IO_INCOMPLETE);
        case statusCancelled:
            return fail(ERROR_OPERATION_ABORTED);
        case statusDeviceNotConnected:
            return fail(ERROR_DEVICE_NOT_CONNECTED);
        default:
            return fail(ERROR_GEN_FAILURE);
    }
}

void Sleep(DWORD dwMilliseconds) {
    settle();
    // Logged before time passes, so calls made by actions during the sleep come after it in the
    // log.
    logCall(
        "Sleep", [&] { return Args{std::to_string(dwMilliseconds)}; }, "");
    // Sleeping delivers like waiting does: answers due within the span are in the queues or
    // buffers when it returns.
    passTime(current() + std::chrono::milliseconds{dwMilliseconds}, [] { return false; });
}

#if !defined(_WIN32)
DWORD GetLastError() {
    // Doesn't settle, unlike the calls above: an action that is due could itself call into the bus
    // and overwrite the very error being asked for. Reading leaves the error in place, so asking
    // twice gives the same code.
    const DWORD error = bus().lastError;
    logCall(
        "GetLastError", [] { return Args{}; }, std::to_string(error));
    return error;
}
#endif
