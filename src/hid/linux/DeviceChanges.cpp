// Device notifications on Linux: each registration is a socket of its own
// that hears the kernel's announcements; a HID interface has arrived at its
// HID device's "bind" (after its hidraw node appeared and the driver has
// taken it, so no report it sends is lost) and is removed with its hidraw
// node.
#include "hid/ApiDeclarations.h"
#include "hid/linux/LastError.h"
#include "hid/linux/Uevents.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

namespace {

constexpr DWORD errorInvalidParameter = 87;

struct Registration {
    hidraw::UeventSocket socket;
};

std::set<Registration*> registrations;

Registration* registrationOf(HDEVNOTIFY handle) {
    auto* r = static_cast<Registration*>(handle);
    return registrations.contains(r) ? r : nullptr;
}

// WM_DEVICECHANGE's wParam for an announcement; 0 for one that is neither.
DWORD eventTypeOf(const hidraw::Uevent& event) {
    if (event.action == "bind" && event.subsystem == "hid") return DBT_DEVICEARRIVAL;
    if (event.action == "remove" && event.subsystem == "hidraw") return DBT_DEVICEREMOVECOMPLETE;
    return 0;
}

}  // namespace

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE hRecipient, LPVOID NotificationFilter, DWORD) {
    const auto* filter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(NotificationFilter);
    GUID hid{};
    HidD_GetHidGuid(&hid);
    // No windows here, and only HID interfaces are watched.
    if (hRecipient != nullptr || filter == nullptr || filter->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        std::memcmp(&filter->dbcc_classguid, &hid, sizeof hid) != 0) {
        hidraw::lastError = errorInvalidParameter;
        return nullptr;
    }
    // From now on a HID device that is added is known to be unbound until
    // its bind: the search waits for it.
    hidraw::watchBinds();
    auto registration = std::make_unique<Registration>();
    if (registration->socket.fd() < 0) {
        hidraw::lastError = errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE;
        return nullptr;
    }
    Registration* r = registration.release();
    registrations.insert(r);
    return r;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle) {
    Registration* r = registrationOf(Handle);
    if (r == nullptr) {
        hidraw::lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    registrations.erase(r);
    delete r;
    return TRUE;
}

int DeviceChangeDescriptor(HDEVNOTIFY Handle) {
    const Registration* r = registrationOf(Handle);
    return r != nullptr ? r->socket.fd() : -1;
}

BOOL GetDeviceChange(HDEVNOTIFY Handle, LPDWORD EventType) {
    Registration* r = registrationOf(Handle);
    if (r == nullptr || EventType == nullptr) return FALSE;
    while (const auto event = r->socket.next()) {
        if (const DWORD type = eventTypeOf(*event); type != 0) {
            *EventType = type;
            return TRUE;
        }
    }
    return FALSE;
}
