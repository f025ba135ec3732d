// The bus's log of calls: the record of each, the texts of its arguments and
// results, and reading it back.
#include "bus/BusState.h"

#include <cstdio>
#include <cstring>
#include <ostream>

namespace simbus {
namespace detail {

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string argText(const void* handle) { return handleName(handle); }
std::string argText(const char* text) { return text ? std::string(text) : "null"; }
std::string argText(DWORD number) { return std::to_string(number); }
std::string argText(int number) { return std::to_string(number); }
std::string argText(Hex flags) { return hex(flags.value); }
std::string argText(Out out) { return out.p ? "out" : "null"; }
std::string argText(Quoted name) { return name.text ? "\"" + std::string(name.text) + "\"" : "null"; }

std::string argText(const GUID* g) {
    if (g == nullptr) return "null";
    if (isHidClass(g)) return "hid";
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g->Data1), g->Data2, g->Data3, g->Data4[0], g->Data4[1], g->Data4[2],
                  g->Data4[3], g->Data4[4], g->Data4[5], g->Data4[6], g->Data4[7]);
    return text;
}

std::string argText(const SECURITY_ATTRIBUTES* sa) {
    if (sa == nullptr) return "null";
    return "sa{nLength=" + std::to_string(sa->nLength) +
           ",sd=" + (sa->lpSecurityDescriptor ? "set" : "null") +
           ",inherit=" + std::to_string(sa->bInheritHandle) + "}";
}

std::string argText(const OVERLAPPED* ov) { return ov ? "ov{event=" + handleName(ov->hEvent) + "}" : "null"; }

std::string argText(Buffer buffer) {
    if (buffer.p == nullptr) return "null";
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.p);
    std::string text;
    for (DWORD i = 0; i < buffer.length; ++i) {
        if (i > 0) text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

std::string argText(WidePaths paths) {
    if (paths.names == nullptr) return "null";
    std::string text;
    for (UINT i = 0; i < paths.count; ++i) {
        if (i > 0) text += ',';
        for (LPCWSTR c = paths.names[i]; c != nullptr && *c != 0; ++c)
            text += static_cast<std::uint32_t>(*c) < 0x80 ? static_cast<char>(*c) : '?';
    }
    return text;
}

std::string argText(SizeField record) {
    if (record.record == nullptr) return "null";
    DWORD size = 0;  // every such record begins with its size field
    std::memcpy(&size, record.record, sizeof size);
    return std::string(record.name) + "=" + std::to_string(size);
}

}  // namespace detail

using namespace detail;

std::string_view nameOf(Function function) {
#define SIMBUS_NAME(name) #name,
    static constexpr std::string_view names[] = {SIMBUS_FUNCTIONS(SIMBUS_NAME)};
#undef SIMBUS_NAME
    return names[static_cast<std::size_t>(function)];
}

std::ostream& operator<<(std::ostream& out, Function function) { return out << nameOf(function); }

std::string handleName(const void* handle) {
    if (handle == nullptr) return "null";
    if (handle == INVALID_HANDLE_VALUE) return "INVALID";
    const std::uintptr_t v = keyOf(handle);
    static constexpr char prefix[] = {'h', 'd', 'p', '?'};
    const std::uintptr_t kind = v & ((1u << kindBits) - 1);
    if (kind > static_cast<std::uintptr_t>(Kind::preparsed)) return hex(v);
    return prefix[kind] + std::to_string(v >> kindBits);
}

const std::vector<Call>& log() { return bus().log; }

void clearLog() { bus().log.clear(); }

std::vector<Call> calls(Function function) {
    std::vector<Call> found;
    for (const Call& c : bus().log) {
        if (c.function == function) found.push_back(c);
    }
    return found;
}

std::vector<Call> calls(std::string_view function) {
    std::vector<Call> found;
    for (const Call& c : bus().log) {
        if (nameOf(c.function) == function) found.push_back(c);
    }
    return found;
}

void setLogging(bool on) { bus().logging = on; }

}  // namespace simbus
