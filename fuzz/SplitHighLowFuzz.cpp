// splitHighLow on any text: it splits exactly the texts that wholeNumber
// reads as a finite number within 2^53, into a low byte 0..255 and a high
// part that put back together give the floor of that number.
#include "FuzzCheck.h"
#include "conversions/conversions.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto split = conversions::splitHighLow(text);
    const auto number = conversions::wholeNumber(text);
    constexpr double exactLimit = 9007199254740992.0;  // 2^53
    const bool splittable = number && std::isfinite(*number) && std::abs(std::floor(*number)) <= exactLimit;
    fuzz::check(split.has_value() == splittable, "splits exactly the whole numbers it can split exactly",
                text);
    if (!split) return 0;

    const auto [high, low] = *split;
    fuzz::check(low >= 0 && low <= 255, "the low byte is 0 to 255", text);
    fuzz::check(static_cast<double>(high * 256 + low) == std::floor(*number), "high * 256 + low is the floor",
                text);
    if (std::floor(*number) >= 0 && std::floor(*number) <= 65535)
        fuzz::check(high >= 0 && high <= 255, "a 16-bit value gives a high byte", text);
    return 0;
}
