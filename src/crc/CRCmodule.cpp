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

std::string_view verdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::none:
            return "";
        case Verdict::crcOk:
            return " CRC OK";
        case Verdict::crcBad:
            return " CRC BAD";
        case Verdict::noAnswer:
            return " NO ANSWER";
    }
    return "";
}

Verdict responseVerdict(std::span<const std::uint8_t> inputReport) {
    const bool ok = inputReport.size() > 8 && responseCrc(inputReport) == inputReport[8];
    return ok ? Verdict::crcOk : Verdict::crcBad;
}

std::string responseCheck(std::span<const std::uint8_t> inputReport, std::string readDataLine) {
    readDataLine += verdictText(responseVerdict(inputReport));
    return readDataLine;
}

}  // namespace CRCmodule
