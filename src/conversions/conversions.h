// The number and text rules between the window's fields and the bytes on the
// wire. Fields hold text; numbers are made from it only at the moment of use,
// always through these functions. None of them throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace conversions {

// The value of the number at the start of `text`, 0 when there is none; never
// fails. Blanks, tabs and line feeds are ignored wherever they stand ("1 2"
// reads 12). The number is an optional sign, digits with an optional "." and
// fraction, and an optional exponent (E or e, optional sign, digits); "&H" or
// "&O" (either case) at the start reads a hexadecimal or octal whole number.
// Too large a number gives an infinity.
double leadingNumber(std::string_view text);

// The number that the whole of `text` is, blanks before and after it apart,
// in the forms leadingNumber reads; nothing for any other text (empty,
// "12abc", "1 2").
std::optional<double> wholeNumber(std::string_view text);

// The nearest whole number, an exact half going to the even neighbour
// (2.5 gives 2, 3.5 gives 4); nothing when that lies outside 0 to 255 or the
// value is not finite.
std::optional<std::uint8_t> roundToByte(double value);

// " 7" for 7, " 0" for 0, "-1" for -1: one space before the digits of a value
// of 0 or more, no leading zeros, no grouping.
std::string spacedDecimal(std::int64_t value);

// "7" for 7, "-1" for -1: the digits alone.
std::string plainDecimal(std::int64_t value);

// The high and low byte of a 16-bit entry field: x is the floor of
// wholeNumber(text), high the floor of x / 256, low x - 256 * high. Outside
// 0 to 65535 the high byte lies outside 0 to 255 (-1 gives -1 and 255).
// Nothing when wholeNumber fails or x is too large to split exactly (beyond
// 2^53 either way, or not finite).
std::optional<std::pair<std::int64_t, std::int64_t>> splitHighLow(std::string_view text);

// "2C" for 44, "0A" for 10: two upper-case hexadecimal digits.
std::string hexByte(std::uint8_t value);

// How the read-data line writes a byte: in decimal as spacedDecimal (" 44"),
// or in hexadecimal as a space and two upper-case digits (" 2C").
enum class Digits { decimal, hexadecimal };

// The read-data line of an input report: response bytes 1 to 8 (report
// indices 1 to 8), each with its space before it, joined by ",". A shorter
// report gives only the bytes it holds.
std::string readDataLine(std::span<const std::uint8_t> inputReport, Digits digits = Digits::decimal);

// The same line, built where it lives, with room for a verdict behind it:
// every exchange makes one, and none of it allocates.
class ReadDataLine {
public:
    explicit ReadDataLine(std::span<const std::uint8_t> inputReport, Digits digits = Digits::decimal);
    // Appends a verdict (" CRC OK"); as much of it as the room holds.
    void append(std::string_view tail);
    std::string_view text() const { return {chars_.data(), size_}; }

private:
    // Eight bytes of up to three digits with their spaces, seven commas, and
    // the longest verdict.
    std::array<char, 64> chars_{};
    std::size_t size_ = 0;
};

}  // namespace conversions
