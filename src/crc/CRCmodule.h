// CRC-8 of the board's answers (the Dallas/Maxim 1-Wire CRC: polynomial 0x31
// reflected to 0x8C, initial value 0, no final XOR). crc8Step folds one byte
// bit by bit from integer arithmetic alone, as the board's firmware computes
// it. For this reflected CRC folding data into crc is folding crc ^ data into
// a zero byte, so responseCrc folds an answer one lookup a byte through
// crc8Table, the 256 results of crc8Step(x, 0), worked out at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace CRCmodule {

namespace detail {

enum class BitRule { both, exactlyOne };

constexpr std::int32_t combine24(std::int32_t x, std::int32_t y, BitRule rule) {
    std::int32_t result = 0;
    // Unrolled, so that every p is a constant and its divisions compile to
    // shifts.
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

}  // namespace detail

// Bitwise AND / XOR of bits 23..0, by division by powers of two. For
// operands 0 to 2^24 - 1 these are the plain bitwise operations.
constexpr std::int32_t bitAnd24(std::int32_t x, std::int32_t y) {
    return detail::combine24(x, y, detail::BitRule::both);
}
constexpr std::int32_t bitXor24(std::int32_t x, std::int32_t y) {
    return detail::combine24(x, y, detail::BitRule::exactlyOne);
}

// a divided by 2^n, truncated toward zero; 0 for n outside 0 to 30.
constexpr std::int32_t shiftRight(std::int32_t a, std::int16_t n) {
    if (n < 0 || n > 30) return 0;
    return a / (std::int32_t{1} << n);
}

// Folds one data byte into the register, least significant bit first.
// The result is always 0 to 255.
constexpr std::int16_t crc8Step(std::uint8_t crc, std::uint8_t data) {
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

// crc8Table[x] is crc8Step(x, 0); crc8Step(crc, data) is crc8Table[crc ^ data].
// It is worked out with the machine's own shift and XOR, since crc8Step's
// integer arithmetic takes more steps than a compiler evaluates at compile
// time; the tests hold the two equal on every register and byte.
inline constexpr std::array<std::uint8_t, 256> crc8Table = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t x = 0; x < table.size(); ++x) {
        unsigned reg = static_cast<unsigned>(x);
        for (int bit = 0; bit < 8; ++bit) reg = (reg >> 1) ^ ((reg & 1u) != 0 ? 0x8Cu : 0u);
        table[x] = static_cast<std::uint8_t>(reg);
    }
    return table;
}();

// CRC-8 of response bytes 1 to 7 (report indices 1 to 7), from 0.
std::uint8_t responseCrc(std::span<const std::uint8_t> inputReport);

// What the read-data line says of an exchange after the answer's bytes.
enum class Verdict : std::uint8_t {
    none,      // the CRC is not in use: the bytes alone
    crcOk,     // response byte 8 is the CRC-8 of bytes 1 to 7
    crcBad,    // it is not, or the report is too short to hold byte 8
    noAnswer,  // no read delivered an answer: the bytes are no board's
};

// The words the read-data line ends with for each verdict, from its space
// on: "", " CRC OK", " CRC BAD", " NO ANSWER".
std::string_view verdictText(Verdict verdict);

// The verdict on an answer: crcOk or crcBad.
Verdict responseVerdict(std::span<const std::uint8_t> inputReport);

// The read-data line with that verdict appended.
std::string responseCheck(std::span<const std::uint8_t> inputReport, std::string readDataLine);

}  // namespace CRCmodule
