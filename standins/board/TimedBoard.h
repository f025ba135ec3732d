// VirtualBoard in real time, as the stand-ins that present it on a real bus
// run it: the firmware takes one command at a time, so a command that
// arrives while the board is busy starts when the one before has been
// answered, and each answer falls due when its command's time is up. The
// clock is the caller's: every call is given the time it runs at.
#pragma once

#include "board/VirtualBoard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <span>

class TimedBoard {
public:
    using Clock = std::chrono::steady_clock;
    using Answer = std::array<std::uint8_t, 8>;

    // `start` is the board's time 0, the time base of its analogue inputs.
    explicit TimedBoard(Clock::time_point start) : start_(start), busyUntil_(start) {}

    // Runs a command (send bytes 0 to 7) that arrived at `now`; its answer
    // is queued until it falls due.
    void command(std::span<const std::uint8_t, 8> bytes, Clock::time_point now) {
        const Clock::time_point begins = std::max(now, busyUntil_);
        const VirtualBoard::Reply reply =
            board_.handle(bytes, std::chrono::duration_cast<VirtualBoard::Microseconds>(begins - start_));
        busyUntil_ = begins + reply.latency;
        answers_.push_back({busyUntil_, reply.bytes});
    }
    // Queues an answer given from outside the firmware (a recording's) to a
    // command that arrived at `now`, due `after` the command, taking its
    // turn as the firmware's answers do.
    void reply(const Answer& bytes, Clock::duration after, Clock::time_point now) {
        busyUntil_ = std::max(now, busyUntil_) + after;
        answers_.push_back({busyUntil_, bytes});
    }

    // The first answer waiting, once it is due at `now`; else null.
    const Answer* due(Clock::time_point now) const {
        return !answers_.empty() && answers_.front().due <= now ? &answers_.front().bytes : nullptr;
    }
    // The first answer has gone out.
    void answered() {
        if (!answers_.empty()) answers_.pop_front();
    }

    // How long a poll at `now` may sleep until the next answer falls due,
    // in whole milliseconds rounded up: -1 when none waits, 0 when one is due.
    int pollTimeout(Clock::time_point now) const {
        if (answers_.empty()) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(answers_.front().due - now);
        return static_cast<int>(std::max<long long>(left.count(), 0));
    }

    // Pulled out: the answers under way are lost with it.
    void unplug() { answers_.clear(); }
    // Plugged in again at `now`: the firmware starts from power-up.
    void plug(Clock::time_point now) {
        answers_.clear();
        board_ = VirtualBoard{};
        busyUntil_ = now;
    }

private:
    struct Pending {
        Clock::time_point due;
        Answer bytes;
    };

    Clock::time_point start_;
    Clock::time_point busyUntil_;
    VirtualBoard board_;
    std::deque<Pending> answers_;
};
