// The times of the exchanges, on the platform's clock (QueryPerformanceCounter),
// the one the transport's waits are on: so an answer's time is the time the
// transport waited for it, on the simulated bus's virtual clock too. The
// wall-clock time of a count is the system clock's time when the clock was
// made, plus the platform's clock since: one reading of the platform's clock
// dates an exchange, and a change of the system clock during the run does
// not show in its times.
#pragma once

#include <chrono>
#include <cstdint>

class ExchangeClock {
public:
    using Count = std::int64_t;

    // Reads the system clock and the platform's clock together.
    ExchangeClock();

    // The platform's clock now.
    Count now() const;
    // From `from` to `to`, whole microseconds.
    std::chrono::microseconds between(Count from, Count to) const {
        const Count counts = to - from;
        if (perMicrosecond_ == 1) return std::chrono::microseconds(counts);
        if (perMicrosecond_ > 0) return std::chrono::microseconds(counts / perMicrosecond_);
        return std::chrono::microseconds(counts / frequency_ * 1'000'000 +
                                         counts % frequency_ * 1'000'000 / frequency_);
    }
    // The wall-clock time of `at`, to the microsecond.
    std::chrono::system_clock::time_point wallTime(Count at) const {
        return origin_ +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(between(originCount_, at));
    }

private:
    Count frequency_ = 1;
    // The counts of a microsecond, when the frequency is a whole number of MHz; else 0.
    Count perMicrosecond_ = 0;
    Count originCount_ = 0;
    std::chrono::system_clock::time_point origin_;
};
