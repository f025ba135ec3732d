// leadingNumber on any text: it never fails, never gives NaN, and agrees with
// the C library's reading of the same decimal number.
#include "FuzzCheck.h"
#include "conversions/conversions.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double value = conversions::leadingNumber(text);
    fuzz::check(!std::isnan(value), "leadingNumber is never NaN", text);

    // A letter that no number can go on with leaves the leading number as it was.
    fuzz::check(conversions::leadingNumber(text + "x") == value, "a trailing letter changes nothing", text);

    // The blanks are ignored; a decimal number (no "&H" or "&O") then reads
    // as strtod reads the same characters, where both are exact.
    std::string compact;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n') compact += c;
    if (compact.empty() || compact[0] == '&' || compact.find('\0') != std::string::npos) return 0;
    if (compact[0] != '+' && compact[0] != '-' && compact[0] != '.' && (compact[0] < '0' || compact[0] > '9'))
        return 0;  // strtod would read "inf", "nan", "0x..." or skip other white space
    const char* begin = compact.c_str();
    char* end = nullptr;
    errno = 0;
    const double expected = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE) return 0;  // no number there, or under- or overflow
    // strtod also reads hexadecimal ("0x1p3"), which the console does not.
    if (compact.find_first_of("xX") < static_cast<std::size_t>(end - begin)) return 0;
    fuzz::check(value == expected, "leadingNumber agrees with strtod", text);
    return 0;
}
