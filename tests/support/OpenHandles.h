// The number of handles this process holds, read from the system's handle
// table (GetProcessHandleCount would be simpler, but Wine answers it with 0).
// Link ntdll.
#pragma once

#include "hid/ApiDeclarations.h"

#include <winternl.h>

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
    constexpr auto extendedHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(64);
    constexpr auto lengthMismatch = static_cast<NTSTATUS>(0xC0000004);
    constexpr std::size_t head = 2 * sizeof(ULONG_PTR);  // count, reserved

    std::vector<std::byte> table(1 << 16);
    NTSTATUS status;
    while ((status = NtQuerySystemInformation(extendedHandleInformation, table.data(),
                                              static_cast<ULONG>(table.size()), nullptr)) == lengthMismatch)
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
