// CRC-8 of the board's answers (the Dallas/Maxim 1-Wire CRC: polynomial 0x31
// reflected to 0x8C, initial value 0, no final XOR), folded bit by bit from
// integer arithmetic alone, as the board's firmware computes it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace CRCmodule {

// Bitwise AND / XOR of bits 23..0, by division by powers of two. For
// operands 0 to 2^24 - 1 these are the plain bitwise operations.
std::int32_t bitAnd24(std::int32_t x, std::int32_t y);
std::int32_t bitXor24(std::int32_t x, std::int32_t y);

// a divided by 2^n, truncated toward zero; 0 for n outside 0 to 30.
std::int32_t shiftRight(std::int32_t a, std::int16_t n);

// Folds one data byte into the register, least significant bit first.
// The result is always 0 to 255.
std::int16_t crc8Step(std::uint8_t crc, std::uint8_t data);

// CRC-8 of response bytes 1 to 7 (report indices 1 to 7), from 0.
std::uint8_t responseCrc(std::span<const std::uint8_t> inputReport);

// The verdict on the answer: " CRC OK" when response byte 8 equals the CRC-8
// of bytes 1 to 7, " CRC BAD" when it does not or when the report is too
// short to hold byte 8.
std::string_view responseVerdict(std::span<const std::uint8_t> inputReport);

// The read-data line with that verdict appended.
std::string responseCheck(std::span<const std::uint8_t> inputReport, std::string readDataLine);

}  // namespace CRCmodule
