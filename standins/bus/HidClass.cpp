// The HID class library on the bus: the interfaces' attributes and strings,
// their report lengths through preparsed data, and the flush of a handle's
// queue.
#include "bus/BusState.h"

#include <cstring>

using namespace simbus;
using namespace simbus::detail;

namespace {

// The interface of an open handle, while it is present; sets the last error
// when there is none.
const Interface* interfaceOf(HANDLE h, Device** device = nullptr) {
    Device* d = findDevice(h);
    if (device != nullptr) *device = d;
    if (d == nullptr) {
        bus().lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    const Interface* i = findPresent(d->interface);
    if (i == nullptr) bus().lastError = ERROR_DEVICE_NOT_CONNECTED;
    return i;
}

// One of the device's strings into the caller's buffer, whole with its
// zero unit, or nothing.
BOOLEAN giveString(Entry& call, HANDLE h, std::u16string InterfaceSettings::*which, PVOID buffer,
                   ULONG length) {
    if (call.injected()) return call.done(BOOLEAN{FALSE});
    const Interface* i = interfaceOf(h);
    if (i == nullptr) return call.done(BOOLEAN{FALSE});
    const std::u16string& text = i->settings.*which;
    if (text.empty()) return call.fail(BOOLEAN{FALSE}, ERROR_INVALID_PARAMETER);
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    if (buffer == nullptr || length < bytes) return call.fail(BOOLEAN{FALSE}, ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, text.c_str(), bytes);
    return call.done(BOOLEAN{TRUE});
}

}  // namespace

BOOLEAN HidD_GetSerialNumberString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength) {
    Entry call(Function::HidD_GetSerialNumberString, HidDeviceObject, Out{Buffer}, DWORD{BufferLength});
    return giveString(call, HidDeviceObject, &InterfaceSettings::serial, Buffer, BufferLength);
}

BOOLEAN HidD_GetProductString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength) {
    Entry call(Function::HidD_GetProductString, HidDeviceObject, Out{Buffer}, DWORD{BufferLength});
    return giveString(call, HidDeviceObject, &InterfaceSettings::product, Buffer, BufferLength);
}

BOOLEAN HidD_GetManufacturerString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength) {
    Entry call(Function::HidD_GetManufacturerString, HidDeviceObject, Out{Buffer}, DWORD{BufferLength});
    return giveString(call, HidDeviceObject, &InterfaceSettings::manufacturer, Buffer, BufferLength);
}

void HidD_GetHidGuid(LPGUID HidGuid) {
    Entry call(Function::HidD_GetHidGuid, Out{HidGuid});
    if (HidGuid != nullptr) *HidGuid = hidClassGuid;
    call.done();
}

BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes) {
    Entry call(Function::HidD_GetAttributes, HidDeviceObject, SizeField{"Size", Attributes});
    if (call.injected()) return call.done(BOOLEAN{FALSE});
    const Interface* i = interfaceOf(HidDeviceObject);
    if (i == nullptr) return call.done(BOOLEAN{FALSE});
    if (Attributes == nullptr) return call.fail(BOOLEAN{FALSE}, ERROR_INVALID_PARAMETER);
    if (!i->settings.attributesReadable) return call.fail(BOOLEAN{FALSE}, ERROR_GEN_FAILURE);
    Attributes->Size = sizeof(HIDD_ATTRIBUTES);
    Attributes->VendorID = i->settings.vendorID;
    Attributes->ProductID = i->settings.productID;
    Attributes->VersionNumber = i->settings.versionNumber;
    return call.done(BOOLEAN{TRUE});
}

BOOLEAN HidD_FlushQueue(HANDLE HidDeviceObject) {
    Entry call(Function::HidD_FlushQueue, HidDeviceObject);
    if (call.injected()) return call.done(BOOLEAN{FALSE});
    Device* d = nullptr;
    if (interfaceOf(HidDeviceObject, &d) == nullptr) return call.done(BOOLEAN{FALSE});
    d->queue.clear();
    return call.done(BOOLEAN{TRUE});
}

BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
    Entry call(Function::HidD_GetPreparsedData, HidDeviceObject, Out{PreparsedData});
    if (call.injected()) return call.done(BOOLEAN{FALSE});
    const Interface* i = interfaceOf(HidDeviceObject);
    if (i == nullptr) return call.done(BOOLEAN{FALSE});
    if (PreparsedData == nullptr) return call.fail(BOOLEAN{FALSE}, ERROR_INVALID_PARAMETER);
    if (!i->settings.preparsedReadable) return call.fail(BOOLEAN{FALSE}, ERROR_GEN_FAILURE);
    const std::uintptr_t value = newObject(Kind::preparsed);
    bus().preparsed[value] =
        Preparsed{i->settings.inputReportLength, i->settings.outputReportLength, i->settings.capsReadable};
    *PreparsedData = reinterpret_cast<PHIDP_PREPARSED_DATA>(value);
    return call.done(BOOLEAN{TRUE});
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData) {
    Entry call(Function::HidD_FreePreparsedData, PreparsedData);
    if (call.injected()) return call.done(BOOLEAN{FALSE});
    if (bus().preparsed.erase(keyOf(PreparsedData)) == 0)
        return call.fail(BOOLEAN{FALSE}, ERROR_INVALID_PARAMETER);
    return call.done(BOOLEAN{TRUE});
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities) {
    Entry call(Function::HidP_GetCaps, PreparsedData, Out{Capabilities});
    const auto it = bus().preparsed.find(keyOf(PreparsedData));
    if (call.injected() || it == bus().preparsed.end() || !it->second.capsReadable || Capabilities == nullptr)
        return call.doneStatus(HIDP_STATUS_INVALID_PREPARSED_DATA);
    *Capabilities = HIDP_CAPS{};
    Capabilities->InputReportByteLength = it->second.inputReportLength;
    Capabilities->OutputReportByteLength = it->second.outputReportLength;
    return call.doneStatus(HIDP_STATUS_SUCCESS);
}
