// The user's stop of a soak: Ctrl+C (SIGINT), a supervisor's SIGTERM, and on
// Windows Ctrl+C and Ctrl+Break. While a StopRequests lives, the first of
// them only asks the run to stop, which it does between two steps, so that
// no exchange and no log line is cut short; a second one of the same kind
// ends the process at once, as it would without the soak.
#pragma once

#include <string>

namespace cli {

class StopRequests {
public:
    // Catches the stops from now on; a signal the process was started with
    // ignored (nohup, a shell's background job) stays ignored.
    StopRequests();
    // Gives each back as it was.
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Whether a stop was asked for.
    bool asked() const;
    // The exit status of a run the stop ended with no failure: 128 plus the
    // signal's number as shells give it, 130 for SIGINT and 143 for SIGTERM;
    // on Windows 130 for Ctrl+C and Ctrl+Break.
    int status() const;
    // The stop as the summary names it: "SIGINT", "SIGTERM", "Ctrl+C",
    // "Ctrl+Break".
    std::string name() const;
};

// Ends the process as the stop that gave the run `status` would have ended
// it uncaught, so that a shell sees the signal (and a script's loop stops as
// it does for any program Ctrl+C ends); returns when `status` is no stop's
// (on Windows always: the status is the exit code).
void endAsStopped(int status);

}  // namespace cli
