// The session's record: the last exchanges of the run, each with its
// wall-clock time, the board it went to, what went out and came back, how it
// ended and how long the answer took. A ring of fixed size, its room taken
// once: recording an exchange is a copy, and a long run's memory stays flat
// (the oldest exchange gives way to the newest).
#pragma once

#include "frmMain/frmMain.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SessionRecord {
public:
    // The exchanges a console keeps.
    static constexpr std::size_t standardCapacity = 100'000;

    struct Entry {
        frmMain::Exchange exchange;
        // Index of the board among boards_; 0: none known (nothing sent).
        std::uint32_t board = 0;
    };
    // A board exchanges went to: its node, and its serial number and port
    // where the system told them (empty where not).
    struct Board {
        std::string node;
        std::string serial;
        std::string port;
        bool is(std::string_view n, std::string_view s, std::string_view p) const {
            return node == n && serial == s && port == p;
        }
    };

    explicit SessionRecord(std::size_t capacity = standardCapacity);

    // Keeps `exchange`, made on the board at `path` with that serial number
    // and port (ignored when nothing was sent), in place of the oldest once
    // the ring is full. Allocates only for a board the record has not seen
    // before.
    void add(const frmMain::Exchange& exchange, std::string_view path, std::string_view serial = {},
             std::string_view port = {}) {
        const std::uint32_t board = !exchange.wasSent() || path.empty() ? 0
                                    : boards_[lastBoard_].is(path, serial, port)
                                        ? lastBoard_
                                        : boardOf(path, serial, port);
        ++added_;
        if (entries_.size() < capacity_) {
            entries_.push_back({.exchange = exchange, .board = board});
            return;
        }
        entries_[oldest_] = {.exchange = exchange, .board = board};
        if (++oldest_ == capacity_) oldest_ = 0;
    }

    std::size_t capacity() const { return capacity_; }
    // The exchanges kept, at most capacity().
    std::size_t size() const { return entries_.size(); }
    // Every exchange added since the start, those given way among them.
    std::uint64_t added() const { return added_; }
    // The i-th kept exchange, 0 the oldest.
    const Entry& operator[](std::size_t i) const;
    const Entry& newest() const { return (*this)[size() - 1]; }
    // The node of an entry's board; empty for none.
    const std::string& board(const Entry& entry) const { return boards_[entry.board].node; }
    // The entry's board with its serial number and port; all empty for none.
    const Board& boardOf(const Entry& entry) const { return boards_[entry.board]; }

private:
    // The index of that board, kept from now on if it is new; the last one from now on.
    std::uint32_t boardOf(std::string_view path, std::string_view serial, std::string_view port);

    std::size_t capacity_;
    std::vector<Entry> entries_;
    std::size_t oldest_ = 0;
    std::uint64_t added_ = 0;
    std::vector<Board> boards_;  // 0: none
    std::uint32_t lastBoard_ = 0;
};
