#include "cli/AnswerTimes.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace cli {

namespace {

// Each doubling from 2^exactBits us on is cut into 2^subBits buckets.
constexpr int subBits = 12;
constexpr int exactBits = subBits + 1;
constexpr std::uint64_t exactBelow = std::uint64_t{1} << exactBits;  // 8192 us
constexpr int topBits = 26;                                          // 2^26 us and longer: the last bucket
// ... and one more, the last, for 2^topBits us and longer.
constexpr std::size_t bucketCount = exactBelow + (topBits - exactBits) * (std::size_t{1} << subBits) + 1;

std::size_t bucketOf(std::uint64_t us) {
    if (us < exactBelow) return static_cast<std::size_t>(us);
    const int bits = static_cast<int>(std::bit_width(us)) - 1;  // 2^bits <= us
    if (bits >= topBits) return bucketCount - 1;
    const int shift = bits - subBits;
    const std::uint64_t sub = (us >> shift) - (std::uint64_t{1} << subBits);
    return static_cast<std::size_t>(exactBelow +
                                    static_cast<std::uint64_t>(bits - exactBits) * (1u << subBits) + sub);
}

// The longest time a bucket holds; the last holds any.
std::uint64_t highestOf(std::size_t bucket) {
    if (bucket < exactBelow) return bucket;
    if (bucket == bucketCount - 1) return std::numeric_limits<std::uint64_t>::max();
    const std::size_t above = bucket - exactBelow;
    const int bits = exactBits + static_cast<int>(above >> subBits);
    const int shift = bits - subBits;
    const std::uint64_t sub = (std::uint64_t{1} << subBits) + (above & ((1u << subBits) - 1));
    return ((sub + 1) << shift) - 1;
}

}  // namespace

AnswerTimes::AnswerTimes() : buckets_(bucketCount, 0) {}

void AnswerTimes::add(std::chrono::microseconds took) {
    const std::uint64_t us = took.count() > 0 ? static_cast<std::uint64_t>(took.count()) : 0;
    ++buckets_[bucketOf(us)];
    ++count_;
    max_ = std::max(max_, std::chrono::microseconds(static_cast<std::int64_t>(us)));
}

std::chrono::microseconds AnswerTimes::percentile(unsigned percent) const {
    if (count_ == 0) return std::chrono::microseconds(0);
    // ceil(percent * count / 100), at least the first, at most the last.
    const std::uint64_t p = std::min(percent, 100u);
    const std::uint64_t rank = std::clamp<std::uint64_t>((p * count_ + 99) / 100, 1, count_);
    std::uint64_t seen = 0;
    for (std::size_t bucket = 0; bucket < buckets_.size(); ++bucket) {
        seen += buckets_[bucket];
        if (seen < rank) continue;
        const std::uint64_t highest = highestOf(bucket);
        return highest >= static_cast<std::uint64_t>(max_.count())
                   ? max_
                   : std::chrono::microseconds(static_cast<std::int64_t>(highest));
    }
    return max_;
}

}  // namespace cli
