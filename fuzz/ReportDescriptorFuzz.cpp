// libFuzzer target for the report descriptor parser: any bytes, as a
// device could give them in its descriptor. Built with AddressSanitizer and
// UndefinedBehaviorSanitizer, so a read past the end or an overflow stops it.
#include "hid/linux/ReportDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

bool sameLengths(const hidraw::ReportLengths& a, const hidraw::ReportLengths& b) {
    return a.inputReportByteLength == b.inputReportByteLength &&
           a.outputReportByteLength == b.outputReportByteLength &&
           a.featureReportByteLength == b.featureReportByteLength && a.numberedReports == b.numberedReports &&
           a.usagePage == b.usagePage && a.usage == b.usage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> descriptor(data, size);
    const auto first = hidraw::parseReportDescriptor(descriptor);
    const auto second = hidraw::parseReportDescriptor(descriptor);
    // The parser is a pure function.
    if (first.has_value() != second.has_value() || (first && !sameLengths(*first, *second))) std::abort();
    return 0;
}
