// The system's notifications of HID interfaces arriving and leaving: each
// burst of them runs the monitor's tick once, from the window's event loop.
#include "frmMain/frmMain.h"
#include "hid/ApiDeclarations.h"

bool frmMain::watchDeviceChanges(void* recipient) {
    if (deviceNotification_ != nullptr) return true;
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    deviceNotification_ =
        RegisterDeviceNotificationA(static_cast<HANDLE>(recipient), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    return deviceNotification_ != nullptr;
}

int frmMain::deviceChangeDescriptor() const {
#if defined(_WIN32)
    return -1;  // WM_DEVICECHANGE comes to the window
#else
    return deviceNotification_ != nullptr ? DeviceChangeDescriptor(deviceNotification_) : -1;
#endif
}

void frmMain::Form_DeviceChange() {
#if !defined(_WIN32)
    // Every notification waiting now belongs to this burst.
    bool any = false;
    for (DWORD type = 0; deviceNotification_ != nullptr && GetDeviceChange(deviceNotification_, &type);)
        any = true;
    if (!any) return;
#endif
    if (window_.isUnloaded()) return;
    // A board may have come or gone: the status's menu lists them again.
    boardListDue_ = true;
    if (deviceChangeDue_) return;
    deviceChangeDue_ = true;
    if (postDeviceChange) postDeviceChange();
}

void frmMain::serveDeviceChange() {
    if (!deviceChangeDue_ || window_.isUnloaded()) return;
    timerCheckConnection_Timer();
}
