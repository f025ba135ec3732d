/*
 * Builds the whole table in one string, numbering the values by their position.
 */
#include "plot/Csv.h"

namespace plot {

std::string csv(std::span<const std::uint8_t> values) {
    std::string text = "address,value\n";
    // Eight bytes hold a line of two three-digit numbers, comma and line feed included.
    text.reserve(text.size() + values.size() * 8);
    for (std::size_t address = 0; address < values.size(); ++address) {
        text += std::to_string(address);
        text += ',';
        text += std::to_string(values[address]);
        text += '\n';
    }
    return text;
}

}  // namespace plot
