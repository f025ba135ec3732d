// The RAM contents that both views' plot tests dump: a ramp, with its CSV,
// and the dump whose figures a screen reader is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace support {

// Address a holds a % 256.
inline void fillRamp(std::span<std::uint8_t> ram) {
    for (std::size_t a = 0; a < ram.size(); ++a) ram[a] = static_cast<std::uint8_t>(a % 256);
}

// The CSV of a dump of the ramp, lines ending in `lineEnd`.
inline std::string rampCsv(const std::string& lineEnd = "\n") {
    std::string text = "address,value" + lineEnd;
    for (int a = 0; a < 512; ++a) text += std::to_string(a) + "," + std::to_string(a % 256) + lineEnd;
    return text;
}

// 128 everywhere, 129 at addresses 0 to 199, 3 at 40 and 500, 250 at 301
// and 400 (sum 65729, mean 128.38): the first of equal values is named.
inline void fillDescribedDump(std::span<std::uint8_t> ram) {
    for (std::size_t a = 0; a < ram.size(); ++a) ram[a] = a < 200 ? 129 : 128;
    ram[40] = ram[500] = 3;
    ram[301] = ram[400] = 250;
}
inline constexpr const char* describedDump =
    "RAM dump, 512 values, minimum 3 at address 40, maximum 250 at address 301, mean 128.4";

}  // namespace support
