#include "crc/CRCmodule.h"

#include <algorithm>

namespace CRCmodule {

namespace {

enum class BitRule { both, exactlyOne };

std::int32_t combine24(std::int32_t x, std::int32_t y, BitRule rule) {
    std::int32_t result = 0;
    // Unrolled, so that every p is a constant and its divisions compile to
    // shifts: the response check runs on every answer.
#pragma GCC unroll 24
    for (int n = 23; n >= 0; --n) {
        const std::int32_t p = std::int32_t{1} << n;
        const std::int32_t qx = x / p;
        x -= qx * p;
        const std::int32_t qy = y / p;
        y -= qy * p;
        const bool bitX = qx == 1;
        const bool bitY = qy == 1;
        const bool counts = rule == BitRule::both ? (bitX && bitY) : (bitX != bitY);
        if (counts) result += p;
    }
    return result;
}

}  // namespace

std::int32_t bitAnd24(std::int32_t x, std::int32_t y) { return combine24(x, y, BitRule::both); }

std::int32_t bitXor24(std::int32_t x, std::int32_t y) { return combine24(x, y, BitRule::exactlyOne); }

std::int32_t shiftRight(std::int32_t a, std::int16_t n) {
    if (n < 0 || n > 30) return 0;
    return a / (std::int32_t{1} << n);
}

std::int16_t crc8Step(std::uint8_t crc, std::uint8_t data) {
    std::int32_t reg = crc;
    for (std::int16_t i = 0; i < 8; ++i) {
        const std::int32_t d = bitAnd24(shiftRight(data, i), 1);
        const std::int32_t r = bitAnd24(reg, 1);
        const std::int32_t f = bitAnd24(bitXor24(d, r), 1);
        reg = shiftRight(reg, 1);
        if (f == 1) reg = bitXor24(reg, 140);
    }
    return static_cast<std::int16_t>(reg);
}

std::uint8_t responseCrc(std::span<const std::uint8_t> inputReport) {
    std::uint8_t reg = 0;
    const std::size_t end = std::min<std::size_t>(inputReport.size(), 8);
    for (std::size_t i = 1; i < end; ++i) {
        reg = static_cast<std::uint8_t>(crc8Step(reg, inputReport[i]));
    }
    return reg;
}

std::string_view responseVerdict(std::span<const std::uint8_t> inputReport) {
    const bool ok = inputReport.size() > 8 && responseCrc(inputReport) == inputReport[8];
    return ok ? " CRC OK" : " CRC BAD";
}

std::string responseCheck(std::span<const std::uint8_t> inputReport, std::string readDataLine) {
    readDataLine += responseVerdict(inputReport);
    return readDataLine;
}

}  // namespace CRCmodule
