#include "cli/FaultLog.h"

#include "frmMain/sessionLog.h"

#include <algorithm>

namespace cli {

bool failed(const frmMain::Exchange& exchange) {
    return exchange.transfer != frmMain::Transfer::answered || exchange.verdict == CRCmodule::Verdict::crcBad;
}

void FaultLog::exchanged(const SessionRecord& record, LogFile& file, std::ostream& err) {
    const std::uint64_t newest = record.added();
    const std::uint64_t oldestKept = newest - record.size() + 1;
    std::uint64_t from = newest;
    if (failed(record.newest().exchange)) {
        ++faults_;
        // The context before it, as far as the record still keeps it and
        // the window before did not write it.
        from = std::max({writtenUpTo_ + 1, oldestKept, newest > context_ ? newest - context_ : 1});
        keepUntil_ = newest + context_;
    } else if (newest > keepUntil_) {
        return;
    }
    for (std::uint64_t n = from; n <= newest; ++n) {
        file.append(sessionLog::line(record, record[static_cast<std::size_t>(n - oldestKept)]), err);
        if (file.isOpen()) ++written_;
    }
    writtenUpTo_ = newest;
}

}  // namespace cli
