// The RAM dump as comma-separated values, for a spreadsheet or a script.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace plot {

// "address,value", then one line an address, address 0 first ("0,17"); every
// line ends in a line feed.
std::string csv(std::span<const std::uint8_t> values);

}  // namespace plot
