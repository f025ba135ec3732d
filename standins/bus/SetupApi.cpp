// SetupAPI on the bus: snapshots of the interfaces present and their paths;
// and the configuration manager's devnodes: each interface's HID device, its
// parent with the port it was given, and the bus above them.
#include "bus/BusState.h"

#include <algorithm>
#include <cstring>
#include <optional>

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
               DeviceInterfaceDetailDataSize, Out{RequiredSize}, SizeField{"cbSize", DeviceInfoData});
    if (call.injected()) return call.done(FALSE);
    const auto it = bus().sets.find(keyOf(DeviceInfoSet));
    if (it == bus().sets.end()) return call.fail(FALSE, ERROR_INVALID_HANDLE);
    if (DeviceInterfaceData == nullptr) return call.fail(FALSE, ERROR_INVALID_PARAMETER);
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return call.fail(FALSE, ERROR_INVALID_USER_BUFFER);
    const ULONG_PTR token = DeviceInterfaceData->Reserved;
    const ULONG_PTR index = token & ((ULONG_PTR{1} << memberBits) - 1);
    if ((token >> memberBits) != it->second.number || index == 0 || index > it->second.members.size())
        return call.fail(FALSE, ERROR_INVALID_PARAMETER);
    const auto& [id, path] = it->second.members[index - 1];
    if (DeviceInfoData != nullptr && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
        return call.fail(FALSE, ERROR_INVALID_USER_BUFFER);

    constexpr DWORD pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    const DWORD required = pathOffset + static_cast<DWORD>(path.size()) + 1;
    if (DeviceInterfaceDetailData == nullptr) {
        if (DeviceInterfaceDetailDataSize != 0) return call.fail(FALSE, ERROR_INVALID_USER_BUFFER);
        if (RequiredSize != nullptr) *RequiredSize = required;
        return call.fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
    }
    DWORD cbSize = 0;
    std::memcpy(&cbSize, DeviceInterfaceDetailData, sizeof cbSize);
    if (cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return call.fail(FALSE, ERROR_INVALID_USER_BUFFER);
    if (RequiredSize != nullptr) *RequiredSize = required;
    if (DeviceInterfaceDetailDataSize < required) return call.fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(reinterpret_cast<char*>(DeviceInterfaceDetailData) + pathOffset, path.c_str(),
                path.size() + 1);
    if (DeviceInfoData != nullptr) {
        DeviceInfoData->ClassGuid = hidClassGuid;
        DeviceInfoData->DevInst = hidDevnode(id);
        DeviceInfoData->Reserved = 0;
    }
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

namespace {

// The interface a devnode belongs to while it is present, and whether the
// devnode is its parent; the bus's own devnode belongs to none.
struct Devnode {
    const Interface* owner = nullptr;
    bool parent = false;
};
std::optional<Devnode> devnode(DEVINST value) {
    if (value == busDevnode) return Devnode{};
    const auto id = static_cast<InterfaceId>(value / 2);
    if (id <= 0 || id >= bus().nextInterface) return std::nullopt;
    return Devnode{findPresent(id), value % 2 == 1};
}

}  // namespace

CONFIGRET CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
    Entry call(Function::CM_Get_Parent, Out{pdnDevInst}, DWORD{dnDevInst}, DWORD{ulFlags});
    if (call.injected()) return call.done(CONFIGRET{CR_NO_SUCH_DEVNODE});
    if (pdnDevInst == nullptr) return call.done(CONFIGRET{CR_INVALID_POINTER});
    if (ulFlags != 0) return call.done(CONFIGRET{CR_INVALID_FLAG});
    const auto node = devnode(dnDevInst);
    if (!node) return call.done(CONFIGRET{CR_INVALID_DEVNODE});
    if (node->owner == nullptr) return call.done(CONFIGRET{CR_NO_SUCH_DEVNODE});
    *pdnDevInst = node->parent ? busDevnode : parentDevnode(node->owner->id);
    return call.done(CONFIGRET{CR_SUCCESS});
}

CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST dnDevInst, ULONG ulProperty, PULONG pulRegDataType,
                                            PVOID Buffer, PULONG pulLength, ULONG ulFlags) {
    Entry call(Function::CM_Get_DevNode_Registry_PropertyA, DWORD{dnDevInst}, Hex{ulProperty},
               Out{pulRegDataType}, Out{Buffer}, Out{pulLength}, DWORD{ulFlags});
    if (call.injected()) return call.done(CONFIGRET{CR_NO_SUCH_DEVNODE});
    if (pulLength == nullptr || (Buffer == nullptr && *pulLength != 0))
        return call.done(CONFIGRET{CR_INVALID_POINTER});
    if (ulFlags != 0) return call.done(CONFIGRET{CR_INVALID_FLAG});
    const auto node = devnode(dnDevInst);
    if (!node) return call.done(CONFIGRET{CR_INVALID_DEVNODE});
    if (dnDevInst != busDevnode && node->owner == nullptr) return call.done(CONFIGRET{CR_NO_SUCH_DEVNODE});
    if (ulProperty != CM_DRP_LOCATION_PATHS) return call.done(CONFIGRET{CR_NO_SUCH_VALUE});
    if (node->owner == nullptr || !node->parent || node->owner->settings.port.empty())
        return call.done(CONFIGRET{CR_NO_SUCH_VALUE});
    // One path, its zero, and the zero that ends the list.
    const std::string& port = node->owner->settings.port;
    const auto needed = static_cast<ULONG>(port.size() + 2);
    if (pulRegDataType != nullptr) *pulRegDataType = REG_MULTI_SZ;
    if (*pulLength < needed) {
        *pulLength = needed;
        return call.done(CONFIGRET{CR_BUFFER_SMALL});
    }
    std::memcpy(Buffer, port.c_str(), port.size() + 1);
    static_cast<char*>(Buffer)[port.size() + 1] = '\0';
    *pulLength = needed;
    return call.done(CONFIGRET{CR_SUCCESS});
}
