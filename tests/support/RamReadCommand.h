// The send bytes of the dump's read of one RAM address: command 2, the
// address high and low, and the other send fields at their opening 255.
#pragma once

#include <array>
#include <cstdint>

namespace support {

constexpr std::array<std::uint8_t, 8> ramReadCommand(int address) {
    return {2,
            static_cast<std::uint8_t>(address / 256),
            static_cast<std::uint8_t>(address % 256),
            255,
            255,
            255,
            255,
            255};
}

}  // namespace support
