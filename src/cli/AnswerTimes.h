// How long the answers of a soak took, as counts of times in buckets: its
// memory is the same for a minute's run and a week's. Up to 8191 us every
// microsecond has a bucket of its own; above, each doubling is cut into 4096,
// so that a percentile is its answer time to 1/4096 (0.025%) or better.
// Times from 2^26 us (67 s) on share the last bucket, whose percentile is
// the maximum; the maximum is exact.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace cli {

class AnswerTimes {
public:
    AnswerTimes();

    void add(std::chrono::microseconds took);

    std::uint64_t count() const { return count_; }
    std::chrono::microseconds max() const { return max_; }
    // The nearest-rank percentile: the least time that `percent` of every
    // hundred answers took at most (the ceil(percent * count / 100)-th
    // shortest), the upper end of its bucket, never above the maximum. 0
    // with no answers.
    std::chrono::microseconds percentile(unsigned percent) const;

private:
    std::vector<std::uint64_t> buckets_;
    std::uint64_t count_ = 0;
    std::chrono::microseconds max_{0};
};

}  // namespace cli
