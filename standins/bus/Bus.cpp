// The bus's state and time: plugging, the clock, what comes due, failures
// asked for and the counts of what is open. Single-threaded: answers are not
// delivered by a thread but lazily, in time order, at the start of every
// call into the bus and while a wait or a sleep lets time pass.
#include "bus/BusState.h"

#include <algorithm>
#include <cstring>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace simbus {
namespace detail {

bool isHidClass(const GUID* guid) {
    return guid != nullptr && std::memcmp(guid, &hidClassGuid, sizeof(GUID)) == 0;
}

namespace {

// Completes the pending reads of a handle from its queue, oldest first.
void completeReads(Device& d) {
    while (!d.pending.empty() && !d.queue.empty()) {
        const PendingRead read = d.pending.front();
        d.pending.pop_front();
        const Queued queued = std::move(d.queue.front());
        d.queue.pop_front();
        const Bytes& report = queued.report;
        const std::size_t n = std::min<std::size_t>(report.size(), read.length);
        std::copy_n(report.begin(), n, read.buffer);
        if (bus().logging)
            bus().deliveries.push_back(Delivery{
                queued.write, Bytes(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(n))});
        read.overlapped->Internal = 0;
        read.overlapped->InternalHigh = n;
        signal(read.overlapped->hEvent);
    }
}

// Runs the earliest of what is due.
void runFirst() {
    Bus& b = bus();
    auto first = b.due.begin();
    const std::function<void()> run = std::move(first->second.second);
    b.due.erase(first);
    run();
}

// Ends the pending reads of a handle with `status` and signals their events,
// as Windows does for a cancelled read or one whose device has gone.
void endReads(Device& d, ULONG_PTR status) {
    for (const PendingRead& read : d.pending) {
        read.overlapped->Internal = status;
        read.overlapped->InternalHigh = 0;
        signal(read.overlapped->hEvent);
    }
    d.pending.clear();
}

}  // namespace

void deliver(InterfaceId id, const Bytes& report, std::uint64_t write) {
    const Interface* i = findPresent(id);
    if (i == nullptr || current() < i->boundAt) return;
    for (auto& [key, device] : bus().devices) {
        if (device.interface != id) continue;
        if (device.queue.size() == reportQueueLength) device.queue.pop_front();
        device.queue.push_back(Queued{report, write});
        completeReads(device);
    }
}

void startRead(Device& d, const PendingRead& read) {
    d.pending.push_back(read);
    completeReads(d);
}

void cancelReads(Device& d) { endReads(d, statusCancelled); }

void settle() {
    Bus& b = bus();
    while (!b.due.empty() && b.due.begin()->first.first <= current()) runFirst();
}

bool passTime(Microseconds until, const std::function<bool()>& done) {
    Bus& b = bus();
    settle();
    if (done()) return true;
    for (;;) {
        const bool coming = !b.due.empty() && b.due.begin()->first.first <= until;
        const Microseconds step = coming ? b.due.begin()->first.first : until;
        if (b.clock == Clock::virtualClock) {
            b.virtualNow = std::max(b.virtualNow, step);
        } else {
            std::this_thread::sleep_until(b.realOrigin + step);
        }
        settle();
        if (done()) return true;
        if (!coming && current() >= until) return false;
    }
}

bool takeInjection(Function function) {
    Bus& b = bus();
    bool fail = false;
    for (auto it = b.injections.begin(); it != b.injections.end();) {
        if (it->function == function && --it->callsToGo == 0) {
            fail = true;
            b.lastError = it->error;
            b.injectedError = it->error;
            it = b.injections.erase(it);
        } else {
            ++it;
        }
    }
    return fail;
}

}  // namespace detail

using namespace detail;

InterfaceId plug(InterfaceSettings settings) {
    Bus& b = bus();
    settle();
    const InterfaceId id = b.nextInterface++;
    b.present.push_back(Interface{id, std::move(settings), current() + b.bindDelay});
    if (b.bindDelay <= Microseconds{0}) {
        raiseDeviceChange(DBT_DEVICEARRIVAL);
    } else {
        schedule(current() + b.bindDelay, [id] {
            if (isPlugged(id)) raiseDeviceChange(DBT_DEVICEARRIVAL);
        });
    }
    if (b.plugHook) b.plugHook();
    return id;
}

void unplug(InterfaceId id) {
    Bus& b = bus();
    settle();
    auto it =
        std::find_if(b.present.begin(), b.present.end(), [id](const Interface& i) { return i.id == id; });
    if (it == b.present.end()) return;
    b.present.erase(it);
    std::erase_if(b.due, [id](const auto& entry) { return entry.second.first == id; });
    for (auto& [key, device] : b.devices) {
        if (device.interface != id) continue;
        endReads(device, statusDeviceNotConnected);
        device.queue.clear();
    }
    raiseDeviceChange(DBT_DEVICEREMOVECOMPLETE);
    if (b.plugHook) b.plugHook();
}

bool isPlugged(InterfaceId id) { return findPresent(id) != nullptr; }

std::vector<InterfaceId> pluggedInterfaces() {
    std::vector<InterfaceId> ids;
    for (const Interface& i : bus().present) ids.push_back(i.id);
    return ids;
}

void setOpenBy(InterfaceId id, std::vector<Holder> holders) {
    if (Interface* i = findPresent(id)) i->settings.openBy = std::move(holders);
}

void reset() { bus() = Bus{}; }

void useClock(Clock clock) {
    Bus& b = bus();
    if (clock == b.clock) return;
    // Time goes on from where it stands, so nothing on its way arrives twice
    // or out of order.
    const Microseconds at = current();
    if (clock == Clock::realClock) {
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
    b.clock = clock;
}

Microseconds now() { return current(); }

void advance(Microseconds by) {
    if (bus().clock != Clock::virtualClock || by <= Microseconds{0}) return;
    passTime(bus().virtualNow + by, [] { return false; });
}

void schedule(Microseconds at, std::function<void()> action) {
    Bus& b = bus();
    b.due.emplace(std::make_pair(at, b.nextDue++), std::make_pair(InterfaceId{0}, std::move(action)));
}

void onWrite(std::function<void(InterfaceId)> hook) { bus().writeHook = std::move(hook); }
void onPlugChange(std::function<void()> hook) { bus().plugHook = std::move(hook); }
void setBindDelay(Microseconds delay) { bus().bindDelay = std::max(delay, Microseconds{0}); }

void failCall(Function function, int nth, DWORD error) {
    if (nth >= 1) bus().injections.push_back({function, nth, error});
}

int openDeviceHandles() { return static_cast<int>(bus().devices.size()); }
int openEvents() { return static_cast<int>(bus().events.size()); }
int outstandingDeviceInfoSets() { return static_cast<int>(bus().sets.size()); }
int outstandingPreparsedData() { return static_cast<int>(bus().preparsed.size()); }
int invalidCloses() { return bus().invalidCloses; }

std::uint64_t writesMade() { return bus().writes; }
const std::vector<Delivery>& deliveries() { return bus().deliveries; }

int scheduledAnswers() {
    settle();
    return static_cast<int>(
        std::count_if(bus().due.begin(), bus().due.end(), [](const auto& d) { return d.second.first != 0; }));
}

}  // namespace simbus
