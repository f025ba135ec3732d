#include "conversions/conversions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace conversions {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
}

struct Scan {
    double value;
    std::size_t length;  // characters of the text that form the number
};

// "&H1F", "&o17": a whole number in base 16 or 8.
std::optional<Scan> scanRadix(std::string_view s) {
    if (s.size() < 2 || s[0] != '&') return std::nullopt;
    const char letter = s[1];
    const int base = (letter == 'H' || letter == 'h') ? 16 : (letter == 'O' || letter == 'o') ? 8 : 0;
    if (base == 0) return std::nullopt;
    double value = 0;
    std::size_t i = 2;
    for (int d; i < s.size() && (d = digitValue(s[i], base)) >= 0; ++i) value = value * base + d;
    if (i == 2) return std::nullopt;
    return Scan{value, i};
}

// When from_chars finds the number out of range: an infinity for a number
// too large, the smallest denormal (keeping the sign) for one too small.
double outOfRange(std::string_view mantissa, long long exponent) {
    const bool negative = !mantissa.empty() && mantissa[0] == '-';
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    long long magnitude = 0;  // power of ten of the first nonzero digit
    bool nonzero = false;
    for (std::size_t i = 0; i < mantissa.size() && !nonzero; ++i) {
        if (!isDigit(mantissa[i]) || mantissa[i] == '0') continue;
        nonzero = true;
        magnitude = i < point ? static_cast<long long>(point - i) - 1 : -static_cast<long long>(i - point);
    }
    const double size = (nonzero && magnitude + exponent > 0) ? std::numeric_limits<double>::infinity()
                                                              : std::numeric_limits<double>::denorm_min();
    return negative ? -size : size;
}

// The longest decimal number at the start of s: sign, digits, "." and
// fraction, exponent.
std::optional<Scan> scanDecimal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t digitsStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    std::size_t digits = i - digitsStart;
    if (i < s.size() && s[i] == '.') {
        const std::size_t fractionStart = ++i;
        while (i < s.size() && isDigit(s[i])) ++i;
        digits += i - fractionStart;
    }
    if (digits == 0) return std::nullopt;
    const std::size_t mantissaEnd = i;

    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        const bool negativeExponent = j < s.size() && s[j] == '-';
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const std::size_t exponentStart = j;
        for (; j < s.size() && isDigit(s[j]); ++j)
            exponent = std::min(exponent * 10 + (s[j] - '0'), 1'000'000LL);
        if (j > exponentStart) {
            i = j;
            if (negativeExponent) exponent = -exponent;
        } else {
            exponent = 0;  // "1e" and "1e+" are the number 1 and a letter
        }
    }

    // Digits alone, as the fields mostly hold: exact as a sum, no parse.
    constexpr std::size_t exactDigits = 15;  // every whole number below 10^15 is a double
    if (i == mantissaEnd && digits == i && digits <= exactDigits) {
        double whole = 0;
        for (std::size_t k = 0; k < i; ++k) whole = whole * 10 + (s[k] - '0');
        return Scan{whole, i};
    }

    // from_chars reads no leading plus.
    const std::size_t from = s[0] == '+' ? 1 : 0;
    double value = 0;
    const auto [end, error] =
        std::from_chars(s.data() + from, s.data() + i, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        value = outOfRange(s.substr(from, mantissaEnd - from), exponent);
    } else if (error != std::errc{} || end != s.data() + i) {
        return std::nullopt;  // cannot happen for what was scanned above
    }
    return Scan{value, i};
}

std::optional<Scan> scanNumber(std::string_view s) {
    if (!s.empty() && s[0] == '&') return scanRadix(s);
    return scanDecimal(s);
}

}  // namespace

double leadingNumber(std::string_view text) {
    // Blanks and then digits alone, as the send fields mostly hold (" 2",
    // "255"): the value as a sum, no copy and no scan.
    std::size_t k = 0;
    while (k < text.size() && isBlank(text[k])) ++k;
    const std::size_t start = k;
    double whole = 0;
    for (; k < text.size() && isDigit(text[k]); ++k) whole = whole * 10 + (text[k] - '0');
    if (k == text.size() && k > start && k - start <= 15) return whole;
    if (std::none_of(text.begin(), text.end(), isBlank)) {
        const auto scan = scanNumber(text);
        return scan ? scan->value : 0.0;
    }
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (!isBlank(c)) compact += c;
    const auto scan = scanNumber(compact);
    return scan ? scan->value : 0.0;
}

std::optional<double> wholeNumber(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    const auto scan = scanNumber(text);
    if (!scan || scan->length != text.size()) return std::nullopt;
    return scan->value;
}

std::optional<std::uint8_t> roundToByte(double value) {
    // A whole byte already, as the fields mostly give.
    if (value >= 0 && value <= 255 && value == static_cast<double>(static_cast<int>(value)))
        return static_cast<std::uint8_t>(value);
    if (!std::isfinite(value)) return std::nullopt;
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1;
    if (whole < 0 || whole > 255) return std::nullopt;
    return static_cast<std::uint8_t>(whole);
}

std::string spacedDecimal(std::int64_t value) {
    std::array<char, 24> chars{};  // a space and up to 20 characters of an int64
    char* const first = chars.data() + (value >= 0 ? 1 : 0);
    chars[0] = ' ';
    char* const end = std::to_chars(first, chars.data() + chars.size(), value).ptr;
    return std::string(chars.data(), end);
}

std::string plainDecimal(std::int64_t value) { return std::to_string(value); }

std::optional<std::pair<std::int64_t, std::int64_t>> splitHighLow(std::string_view text) {
    const auto number = wholeNumber(text);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const double x = std::floor(*number);
    constexpr double exactLimit = 9007199254740992.0;  // 2^53: beyond it not every whole number is a double
    if (x > exactLimit || x < -exactLimit) return std::nullopt;
    const auto whole = static_cast<std::int64_t>(x);
    const std::int64_t high = whole >= 0 ? whole / 256 : -((-whole + 255) / 256);
    return std::pair{high, whole - 256 * high};
}

namespace {
constexpr std::string_view hexDigits = "0123456789ABCDEF";
}  // namespace

std::string hexByte(std::uint8_t value) { return {hexDigits[value >> 4], hexDigits[value & 0x0F]}; }

std::string readDataLine(std::span<const std::uint8_t> inputReport, Digits digits) {
    return std::string(ReadDataLine(inputReport, digits).text());
}

ReadDataLine::ReadDataLine(std::span<const std::uint8_t> inputReport, Digits digits) {
    char* out = chars_.data();
    for (std::size_t k = 1; k <= 8 && k < inputReport.size(); ++k) {
        if (k > 1) *out++ = ',';
        *out++ = ' ';  // spacedDecimal of a byte, which is never negative
        const std::uint8_t byte = inputReport[k];
        if (digits == Digits::hexadecimal) {
            *out++ = hexDigits[byte >> 4];
            *out++ = hexDigits[byte & 0x0F];
        } else {
            out = std::to_chars(out, out + 3, byte).ptr;
        }
    }
    size_ = static_cast<std::size_t>(out - chars_.data());
}

void ReadDataLine::append(std::string_view tail) {
    const std::size_t n = std::min(tail.size(), chars_.size() - size_);
    std::copy_n(tail.data(), n, chars_.data() + size_);
    size_ += n;
}

}  // namespace conversions
