/*
 * Walks the descriptor once from front to back, splitting it into items and acting on each by its
 * type. Global items change a state that lasts until it is changed again, and local items hold
 * only up to the next main item. Main items use both: input, output and feature items add their
 * bits to a total per kind and report ID, while collections move a depth count. At the end the
 * longest total of each kind becomes a byte length. Malformed input gives nothing instead of a
 * partial result.
 */
#include "hid/linux/ReportDescriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <vector>

namespace hidraw {

namespace {

enum class ItemType : std::uint8_t { main = 0, global = 1, local = 2, reserved = 3 };

// Main item tags.
constexpr std::uint8_t tagInput = 0x8;
constexpr std::uint8_t tagOutput = 0x9;
constexpr std::uint8_t tagCollection = 0xA;
constexpr std::uint8_t tagFeature = 0xB;
constexpr std::uint8_t tagEndCollection = 0xC;
// Global item tags.
constexpr std::uint8_t tagUsagePage = 0x0;
constexpr std::uint8_t tagReportSize = 0x7;
// The same number as tagInput: a tag means something only together with the item type.
constexpr std::uint8_t tagReportId = 0x8;
constexpr std::uint8_t tagReportCount = 0x9;
constexpr std::uint8_t tagPush = 0xA;
constexpr std::uint8_t tagPop = 0xB;
// Local item tags.
constexpr std::uint8_t tagUsage = 0x0;

constexpr std::uint8_t longItemPrefix = 0xFE;
constexpr std::uint8_t collectionApplication = 0x01;
// The kernel refuses deeper Push stacks; so do we, which also bounds memory.
constexpr std::size_t maxPushDepth = 16;
// Longer reports do not fit the 16-bit lengths of the capabilities.
constexpr std::uint64_t maxReportBits = std::uint64_t{0xFFFF - 1} * 8;

// What Push saves and Pop restores.
struct GlobalState {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// Rounds bits up to whole bytes: 12 bits take 2 bytes and give 3 with the ID byte. A report of
// zero bits still has an entry in the map and gives 1; only a kind without a main item gives 0.
std::uint16_t byteLength(const std::map<std::uint8_t, std::uint64_t>& bitsById) {
    std::uint64_t longest = 0;
    for (const auto& [id, bits] : bitsById) longest = std::max(longest, (bits + 7) / 8);
    // The ID byte is counted whether reports are numbered or not.
    return bitsById.empty() ? 0 : static_cast<std::uint16_t>(longest + 1);
}

}  // namespace

std::optional<ReportLengths> parseReportDescriptor(std::span<const std::uint8_t> descriptor) {
    ReportLengths result;
    GlobalState global;
    std::vector<GlobalState> pushed;
    // Local: the first Usage before a main item, and whether it was given in
    // four bytes (then it carries its own usage page in the upper half).
    struct Usage {
        std::uint32_t value = 0;
        bool extended = false;
    };
    std::optional<Usage> firstUsage;
    int collectionDepth = 0;
    bool topLevelSeen = false;

    // Bits of each report by kind and report ID.
    std::array<std::map<std::uint8_t, std::uint64_t>, 3> reportBits;
    enum Kind { input = 0, output = 1, feature = 2 };

    std::size_t pos = 0;
    while (pos < descriptor.size()) {
        const std::uint8_t prefix = descriptor[pos];
        // Must come before the short decoding, which would read 0xFE as an item with two data
        // bytes and lose step with the items after it.
        if (prefix == longItemPrefix) {
            // Long item: data size, tag, data. No long items are defined; skip it.
            if (pos + 3 > descriptor.size()) return std::nullopt;
            const std::size_t dataSize = descriptor[pos + 1];
            if (pos + 3 + dataSize > descriptor.size()) return std::nullopt;
            pos += 3 + dataSize;
            continue;
        }

        static constexpr std::array<std::size_t, 4> sizes{0, 1, 2, 4};
        const std::size_t size = sizes[prefix & 0x3];
        const auto type = static_cast<ItemType>((prefix >> 2) & 0x3);
        const std::uint8_t tag = prefix >> 4;
        if (pos + 1 + size > descriptor.size()) return std::nullopt;
        std::uint32_t value = 0;
        // Data bytes come lowest first. The bytes 0x95 0x40 have size code 1, type 1 (global) and
        // tag 9, so they set the report count to 64.
        for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{descriptor[pos + 1 + i]} << (8 * i);
        pos += 1 + size;

        switch (type) {
            case ItemType::main: {
                if (tag == tagInput || tag == tagOutput || tag == tagFeature) {
                    const Kind kind = tag == tagInput ? input : tag == tagOutput ? output : feature;
                    std::uint64_t& bits = reportBits[kind][global.reportId];
                    // Widened to 64 bits before multiplying, so the product of two 32-bit factors
                    // cannot wrap. Size 8 and count 64 add 512 bits, which end as 65 bytes. Items
                    // of one kind and ID add to the same report, wherever they stand.
                    bits += std::uint64_t{global.reportSize} * global.reportCount;
                    if (bits > maxReportBits) return std::nullopt;
                } else if (tag == tagCollection) {
                    // Top-level collections of another type are passed over, so this takes the
                    // first application collection.
                    if (collectionDepth == 0 && !topLevelSeen && (value & 0xFF) == collectionApplication) {
                        topLevelSeen = true;
                        // A four-byte usage 0xFF000001 gives page 0xFF00 and usage 1; a shorter
                        // one takes the page in force at this collection. Without a Usage item the
                        // usage is 0.
                        const Usage usage = firstUsage.value_or(Usage{});
                        result.usagePage =
                            static_cast<std::uint16_t>(usage.extended ? usage.value >> 16 : global.usagePage);
                        result.usage = static_cast<std::uint16_t>(usage.value & 0xFFFF);
                    }
                    ++collectionDepth;
                } else if (tag == tagEndCollection) {
                    if (collectionDepth == 0) return std::nullopt;
                    --collectionDepth;
                }
                // Without this, a Usage meant for one main item would be taken for a later
                // collection's, since only the first is kept.
                firstUsage.reset();
                break;
            }
            case ItemType::global:
                switch (tag) {
                    case tagUsagePage:
                        global.usagePage = value;
                        break;
                    case tagReportSize:
                        global.reportSize = value;
                        break;
                    case tagReportCount:
                        global.reportCount = value;
                        break;
                    case tagReportId:
                        if (value == 0 || value > 0xFF) return std::nullopt;
                        global.reportId = static_cast<std::uint8_t>(value);
                        // Not part of the pushed state: a Pop puts back the ID but leaves this
                        // true.
                        result.numberedReports = true;
                        break;
                    case tagPush:
                        if (pushed.size() == maxPushDepth) return std::nullopt;
                        pushed.push_back(global);
                        break;
                    case tagPop:
                        if (pushed.empty()) return std::nullopt;
                        global = pushed.back();
                        pushed.pop_back();
                        break;
                    default:  // logical and physical ranges, units: no bearing on lengths
                        break;
                }
                break;
            case ItemType::local:
                if (tag == tagUsage && !firstUsage) firstUsage = Usage{value, size == 4};
                break;
            case ItemType::reserved:
                break;
        }
    }
    if (collectionDepth != 0) return std::nullopt;

    result.inputReportByteLength = byteLength(reportBits[input]);
    result.outputReportByteLength = byteLength(reportBits[output]);
    result.featureReportByteLength = byteLength(reportBits[feature]);
    return result;
}

}  // namespace hidraw
