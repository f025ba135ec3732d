// The number of handles this process holds, read from the system's handle
// table (GetProcessHandleCount would be simpler, but Wine answers it with 0).
#pragma once

#include "hid/ApiDeclarations.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace support {

// -1 when the table cannot be read.
inline long openHandleCount() {
    struct Entry {
        PVOID object;
        ULONG_PTR processId;
        ULONG_PTR handle;
        ULONG grantedAccess;
        USHORT creatorBackTraceIndex;
        USHORT objectTypeIndex;
        ULONG attributes;
        ULONG reserved;
    };
    static_assert(sizeof(Entry) == 40);
    // The extended handle table's class, 64, lies beyond the system header's
    // enumeration of the classes: the call is taken from ntdll with a ULONG.
    constexpr ULONG extendedHandleInformation = 64;
    using Query = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto query = ntdll == nullptr ? nullptr
                                        : reinterpret_cast<Query>(reinterpret_cast<void*>(
                                              GetProcAddress(ntdll, "NtQuerySystemInformation")));
    if (query == nullptr) return -1;
    constexpr auto lengthMismatch = static_cast<NTSTATUS>(0xC0000004);
    constexpr std::size_t head = 2 * sizeof(ULONG_PTR);  // count, reserved

    std::vector<std::byte> table(1 << 16);
    NTSTATUS status;
    while ((status = query(extendedHandleInformation, table.data(), static_cast<ULONG>(table.size()),
                           nullptr)) == lengthMismatch)
        table.resize(table.size() * 2);
    if (status != 0) return -1;

    ULONG_PTR count = 0;
    std::memcpy(&count, table.data(), sizeof count);
    long ours = 0;
    for (ULONG_PTR i = 0; i < count; ++i) {
        Entry entry;
        std::memcpy(&entry, table.data() + head + i * sizeof(Entry), sizeof entry);
        if (entry.processId == GetCurrentProcessId()) ++ours;
    }
    return ours;
}

}  // namespace support
