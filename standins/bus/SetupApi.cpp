// SetupAPI on the bus: snapshots of the interfaces present and their paths.
#include "bus/BusState.h"

#include <algorithm>
#include <cstring>

using namespace simbus;
using namespace simbus::detail;

namespace {

// The member index and set number an enumerated record carries, for the
// detail call.
constexpr int memberBits = 20;

}  // namespace

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags) {
    Entry call(Function::SetupDiGetClassDevsA, ClassGuid, Enumerator, hwndParent, Hex{Flags});
    if (call.injected()) return call.done(HDEVINFO{INVALID_HANDLE_VALUE});
    if (ClassGuid == nullptr) return call.fail(HDEVINFO{INVALID_HANDLE_VALUE}, ERROR_INVALID_PARAMETER);
    Bus& b = bus();
    // Interfaces whose driver is still being bound would lose the answers
    // they send: the snapshot waits until they are bound.
    Microseconds bound = current();
    // The latest boundAt counts: with the time at 10 ms and interfaces bound at 5, 30 and 20 ms,
    // the call lets time run to 30 ms. If all of them are bound already, no time passes.
    for (const Interface& i : b.present) bound = std::max(bound, i.boundAt);
    // The condition never holds, so the wait runs its full length while deliveries due on the way
    // are made.
    if (bound > current()) passTime(bound, [] { return false; });
    const std::uintptr_t value = newObject(Kind::set);
    // Shifting the kind bits out leaves the running number of the set, which the enumerated
    // records carry and the detail call compares.
    DeviceSet set{value >> kindBits, {}};
    // Only present HID interfaces exist on this bus: any other question gets
    // an empty set.
    constexpr DWORD wanted = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;
    if (isHidClass(ClassGuid) && (Flags & wanted) == wanted) {
        // Ids and paths are copied, so interfaces that come or go later don't change this set. A
        // caller has to ask for a new set to see them.
        for (const Interface& i : b.present) set.members.emplace_back(i.id, i.settings.path);
    }
    b.sets.emplace(value, std::move(set));
    return call.done(reinterpret_cast<HDEVINFO>(value));
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    Entry call(Function::SetupDiEnumDeviceInterfaces, DeviceInfoSet, DeviceInfoData, InterfaceClassGuid,
               MemberIndex, SizeField{"cbSize", DeviceInterfaceData});
    if (call.injected()) return call.done(FALSE);
    const auto it = bus().sets.find(keyOf(DeviceInfoSet));
    if (it == bus().sets.end()) return call.fail(FALSE, ERROR_INVALID_HANDLE);
    if (DeviceInterfaceData == nullptr || InterfaceClassGuid == nullptr)
        return call.fail(FALSE, ERROR_INVALID_PARAMETER);
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return call.fail(FALSE, ERROR_INVALID_USER_BUFFER);
    // An index past the end is how an enumeration ends: callers count up from 0 until they get
    // ERROR_NO_MORE_ITEMS. An empty set gives it at index 0.
    if (!isHidClass(InterfaceClassGuid) || MemberIndex >= it->second.members.size())
        return call.fail(FALSE, ERROR_NO_MORE_ITEMS);
    DeviceInterfaceData->InterfaceClassGuid = hidClassGuid;
    DeviceInterfaceData->Flags = SPINT_ACTIVE;
    // The index is stored plus one, so that 0 can mean "no member". Member 0 of set 3 becomes (3
    // << 20) | 1, which is 0x300001.
    DeviceInterfaceData->Reserved = (it->second.number << memberBits) | (ULONG_PTR{MemberIndex} + 1);
    return call.done(TRUE);
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, LPDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
    Entry call(Function::SetupDiGetDeviceInterfaceDetailA, DeviceInfoSet,
               SizeField{"cbSize", DeviceInterfaceData}, SizeField{"cbSize", DeviceInterfaceDetailData},
               DeviceInterfaceDetailDataSize, Out{RequiredSize}, Out{DeviceInfoData});
    if (call.injected()) return call.done(FALSE);
    const auto it = bus().sets.find(keyOf(DeviceInfoSet));
    if (it == bus().sets.end()) return call.fail(FALSE, ERROR_INVALID_HANDLE);
    if (DeviceInterfaceData == nullptr) return call.fail(FALSE, ERROR_INVALID_PARAMETER);
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return call.fail(FALSE, ERROR_INVALID_USER_BUFFER);
    const ULONG_PTR token = DeviceInterfaceData->Reserved;
    // Undoes the packing: 0x300001 gives index 1 and set number 3. A record that was never filled
    // in has index 0 and is refused, as is one enumerated from another set.
    const ULONG_PTR index = token & ((ULONG_PTR{1} << memberBits) - 1);
    if ((token >> memberBits) != it->second.number || index == 0 || index > it->second.members.size())
        return call.fail(FALSE, ERROR_INVALID_PARAMETER);
    const std::string& path = it->second.members[index - 1].second;

    constexpr DWORD pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    // The terminating null is counted. With DevicePath at offset 4, a path of 30 characters needs
    // 35 bytes.
    const DWORD required = pathOffset + static_cast<DWORD>(path.size()) + 1;
    // The size query: no buffer and size 0. It reports the size needed, yet ends as a failure with
    // ERROR_INSUFFICIENT_BUFFER, which callers have to expect on their first call.
    if (DeviceInterfaceDetailData == nullptr) {
        if (DeviceInterfaceDetailDataSize != 0) return call.fail(FALSE, ERROR_INVALID_USER_BUFFER);
        if (RequiredSize != nullptr) *RequiredSize = required;
        return call.fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
    }
    // Copied out bytewise, because the caller's buffer is often raw memory of variable length.
    // cbSize is the size of the fixed structure, not that of the buffer.
    DWORD cbSize = 0;
    std::memcpy(&cbSize, DeviceInterfaceDetailData, sizeof cbSize);
    if (cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return call.fail(FALSE, ERROR_INVALID_USER_BUFFER);
    // Set before the size check, so a caller whose buffer is too small learns the size as well.
    if (RequiredSize != nullptr) *RequiredSize = required;
    if (DeviceInterfaceDetailDataSize < required) return call.fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
    // The path runs on past the declared end of DevicePath into the rest of the caller's buffer,
    // hence the copy by byte offset; the check above has made sure of the room.
    std::memcpy(reinterpret_cast<char*>(DeviceInterfaceDetailData) + pathOffset, path.c_str(),
                path.size() + 1);
    return call.done(TRUE);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    Entry call(Function::SetupDiDestroyDeviceInfoList, DeviceInfoSet);
    if (call.injected()) return call.done(FALSE);
    // Records enumerated from the set are of no use afterwards, since the detail call looks the
    // set up first.
    if (bus().sets.erase(keyOf(DeviceInfoSet)) == 0) return call.fail(FALSE, ERROR_INVALID_HANDLE);
    return call.done(TRUE);
}
