#include "frmMain/sessionRecord.h"

#include <algorithm>

SessionRecord::SessionRecord(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
    // The room is taken now, but its pages only as exchanges fill them.
    entries_.reserve(capacity_);
    boards_.reserve(8);
    boards_.emplace_back();
}

void SessionRecord::add(const frmMain::Exchange& exchange, std::string_view path) {
    Entry entry{.exchange = exchange};
    if (exchange.wasSent() && !path.empty()) {
        if (boards_[lastBoard_] != path) {
            const auto known = std::find(boards_.begin(), boards_.end(), path);
            lastBoard_ = static_cast<std::uint32_t>(known - boards_.begin());
            if (known == boards_.end()) boards_.emplace_back(path);
        }
        entry.board = lastBoard_;
    }
    ++added_;
    if (entries_.size() < capacity_) {
        entries_.push_back(entry);
        return;
    }
    entries_[oldest_] = entry;
    oldest_ = (oldest_ + 1) % capacity_;
}

const SessionRecord::Entry& SessionRecord::operator[](std::size_t i) const {
    return entries_[(oldest_ + i) % entries_.size()];
}
