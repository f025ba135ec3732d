// Device notifications on the bus: the registrations of
// RegisterDeviceNotificationA and what they hear of plugging.
#include "bus/BusState.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace simbus;
using namespace simbus::detail;

namespace simbus::detail {

#if !defined(_WIN32)
// Both ends are non-blocking, so neither raising a change nor taking one can stall the caller. If
// the pipe can't be made, both ends become -1, which the destructor skips.
Registration::Registration() {
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
}

Registration::~Registration() {
    for (int fd : wake)
        if (fd >= 0) ::close(fd);
}
#endif

// Every registration hears of the change. On Windows its window gets a message; elsewhere the
// event type joins the registration's queue and a byte goes into its pipe, so that a caller
// polling the descriptor wakes up.
void raiseDeviceChange(DWORD eventType) {
    for (auto& [key, r] : bus().registrations) {
#if defined(_WIN32)
        // As the system does: sent to the window, with the interface's class.
        DEV_BROADCAST_DEVICEINTERFACE_A record{};
        record.dbcc_size = sizeof record;
        record.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        record.dbcc_classguid = hidClassGuid;
        SendMessageW(static_cast<HWND>(r->recipient), WM_DEVICECHANGE, eventType,
                     reinterpret_cast<LPARAM>(&record));
#else
        // The queue carries the event and the byte is merely the wake-up. The result of the write
        // is dropped for that reason: if it fails, GetDeviceChange still finds the event.
        r->waiting.push_back(eventType);
        const char one = 1;
        [[maybe_unused]] const ssize_t written = ::write(r->wake[1], &one, 1);
#endif
    }
}

}  // namespace simbus::detail

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags) {
    Entry call(Function::RegisterDeviceNotificationA, hRecipient, SizeField{"dbcc_size", NotificationFilter},
               Hex{Flags});
    if (call.injected()) return call.done(HDEVNOTIFY{nullptr});
    const auto* filter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(NotificationFilter);
    // Only HID interfaces come and go on this bus.
    if (filter == nullptr || filter->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        !isHidClass(&filter->dbcc_classguid))
        return call.fail(HDEVNOTIFY{nullptr}, ERROR_INVALID_PARAMETER);
    // The same number is the key in the map and, cast to a pointer, the handle returned, so later
    // calls find the registration by casting back.
    const std::uintptr_t value = newObject(Kind::handle);
    auto registration = std::make_unique<Registration>();
    registration->recipient = hRecipient;
    bus().registrations.emplace(value, std::move(registration));
    return call.done(reinterpret_cast<HDEVNOTIFY>(value));
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle) {
    Entry call(Function::UnregisterDeviceNotification, Handle);
    if (call.injected()) return call.done(FALSE);
    // Erasing destroys the Registration, which outside Windows also closes its pipe, so a
    // descriptor from DeviceChangeDescriptor ends here. A second call with the same handle erases
    // nothing and fails.
    if (bus().registrations.erase(keyOf(Handle)) == 0) return call.fail(FALSE, ERROR_INVALID_HANDLE);
    return call.done(TRUE);
}

#if !defined(_WIN32)
// Gives the read end of the pipe, or -1 for an unknown handle. The registration still owns it: the
// caller may poll it but must not close it.
int DeviceChangeDescriptor(HDEVNOTIFY Handle) {
    Entry call(Function::DeviceChangeDescriptor, Handle);
    const auto it = bus().registrations.find(keyOf(Handle));
    return it == bus().registrations.end() ? -1 : it->second->wake[0];
}

BOOL GetDeviceChange(HDEVNOTIFY Handle, LPDWORD EventType) {
    Entry call(Function::GetDeviceChange, Handle, Out{EventType});
    if (call.injected()) return call.done(FALSE);
    const auto it = bus().registrations.find(keyOf(Handle));
    if (it == bus().registrations.end()) return call.fail(FALSE, ERROR_INVALID_HANDLE);
    Registration& r = *it->second;
    // A null EventType is refused before anything is taken, so the event stays queued.
    if (r.waiting.empty() || EventType == nullptr) return call.fail(FALSE, ERROR_NO_MORE_ITEMS);
    *EventType = r.waiting.front();
    r.waiting.pop_front();
    char one = 0;
    // Takes one wake-up byte per event: after three changes and two calls, one event and one byte
    // are left, and the descriptor still polls as readable.
    [[maybe_unused]] const ssize_t got = ::read(r.wake[0], &one, 1);
    return call.done(TRUE);
}
#endif
