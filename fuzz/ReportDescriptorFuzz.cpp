// libFuzzer target for the report descriptor parser: any bytes, as a
// device could give them in its descriptor. Built with AddressSanitizer and
// UndefinedBehaviorSanitizer, so a read past the end or an overflow stops it.
// Beyond that, the parser is held to what its header promises, found here
// from the items' framing alone: a descriptor with an item cut short, a
// Report ID of 0, a Pop without a Push or collections that do not nest is
// refused, and one that is read has numbered reports exactly when it gives a
// Report ID.
#include "hid/linux/ReportDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

struct Found {
    bool malformed = false;  // by one of the rules above
    bool reportId = false;
};

// Walks the items: a short item is a prefix byte (tag, type, and 0, 1, 2 or
// 4 bytes of data), a long item 0xFE, its data's size, its tag and its data.
Found walk(std::span<const std::uint8_t> descriptor) {
    Found found;
    int collections = 0;
    int pushes = 0;
    std::size_t pos = 0;
    while (pos < descriptor.size()) {
        const std::uint8_t prefix = descriptor[pos];
        if (prefix == 0xFE) {
            if (pos + 3 > descriptor.size() || pos + 3 + descriptor[pos + 1] > descriptor.size()) {
                found.malformed = true;
                return found;
            }
            pos += 3 + std::size_t{descriptor[pos + 1]};
            continue;
        }
        const std::size_t size = (prefix & 3) == 3 ? 4 : prefix & 3;
        if (pos + 1 + size > descriptor.size()) {
            found.malformed = true;
            return found;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{descriptor[pos + 1 + i]} << (8 * i);
        pos += 1 + size;
        switch (prefix & 0xFC) {
            case 0xA0:  // Collection
                ++collections;
                break;
            case 0xC0:  // End Collection
                if (--collections < 0) found.malformed = true;
                break;
            case 0x84:  // Report ID
                found.reportId = true;
                if (value == 0) found.malformed = true;
                break;
            case 0xA4:  // Push
                ++pushes;
                break;
            case 0xB4:  // Pop
                if (--pushes < 0) found.malformed = true;
                break;
            default:
                break;
        }
        if (found.malformed) return found;
    }
    if (collections != 0) found.malformed = true;
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> descriptor(data, size);
    const auto lengths = hidraw::parseReportDescriptor(descriptor);
    const Found found = walk(descriptor);
    if (found.malformed && lengths) std::abort();
    if (lengths && lengths->numberedReports != found.reportId) std::abort();
    return 0;
}
