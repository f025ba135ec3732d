// Reads a HID report descriptor for what the transport needs of it: the
// longest input, output and feature report and whether reports are numbered.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace hidraw {

struct ReportLengths {
    // Bytes of the longest report of each kind, counting one report ID byte
    // in front also when reports are not numbered; 0 when the descriptor has
    // no report of that kind.
    std::uint16_t inputReportByteLength = 0;
    std::uint16_t outputReportByteLength = 0;
    std::uint16_t featureReportByteLength = 0;
    // True when the descriptor gives Report ID items: every report then
    // starts with its ID byte on the wire.
    bool numberedReports = false;
    // Usage page and usage of the first top-level collection.
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
};

// Nothing when the descriptor is malformed: an item cut short, a Report ID
// of 0, a Pop without a Push, collections that do not nest, or a report too
// long for a 16-bit length.
std::optional<ReportLengths> parseReportDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace hidraw
