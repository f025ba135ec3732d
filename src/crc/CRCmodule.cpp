#include "crc/CRCmodule.h"

#include <algorithm>

namespace CRCmodule {

std::uint8_t responseCrc(std::span<const std::uint8_t> inputReport) {
    std::uint8_t reg = 0;
    const std::size_t end = std::min<std::size_t>(inputReport.size(), 8);
    for (std::size_t i = 1; i < end; ++i) {
        reg = crc8Table[reg ^ inputReport[i]];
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
