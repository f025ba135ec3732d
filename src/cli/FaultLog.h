// The flight recorder behind --fault-log: of all the exchanges of a run it
// writes only those around each one that failed, the `context` before it
// (taken from the record, which keeps the last ones) and the `context` after
// it (written as they come), in the session log's lines. Windows that meet
// or overlap are written as one, each exchange once, in the run's order.
#pragma once

#include "cli/LogFile.h"
#include "frmMain/frmMain.h"
#include "frmMain/sessionRecord.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace cli {

// Whether an exchange failed: no answer, " CRC BAD", no board found, or a
// send field that could not be sent.
bool failed(const frmMain::Exchange& exchange);

class FaultLog {
public:
    explicit FaultLog(std::size_t context) : context_(context) {}

    // The record's newest exchange has just been added: writes to `file`
    // what of the record the windows around the faults now take.
    void exchanged(const SessionRecord& record, LogFile& file, std::ostream& err);

    std::uint64_t faults() const { return faults_; }
    // The lines written.
    std::uint64_t written() const { return written_; }

private:
    std::size_t context_;
    std::uint64_t faults_ = 0;
    std::uint64_t written_ = 0;
    // Exchanges are numbered from 1 in the order the record added them.
    std::uint64_t writtenUpTo_ = 0;  // the last one written
    std::uint64_t keepUntil_ = 0;    // the last one the windows so far take
};

}  // namespace cli
