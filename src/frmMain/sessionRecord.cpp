#include "frmMain/sessionRecord.h"

#include <algorithm>

SessionRecord::SessionRecord(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
    // The room is taken now, but its pages only as exchanges fill them.
    entries_.reserve(capacity_);
    boards_.reserve(8);
    boards_.emplace_back();
}

std::uint32_t SessionRecord::boardOf(std::string_view path, std::string_view serial, std::string_view port) {
    const auto known = std::find_if(boards_.begin(), boards_.end(),
                                    [&](const Board& b) { return b.is(path, serial, port); });
    lastBoard_ = static_cast<std::uint32_t>(known - boards_.begin());
    if (known == boards_.end())
        boards_.push_back({std::string(path), std::string(serial), std::string(port)});
    return lastBoard_;
}

const SessionRecord::Entry& SessionRecord::operator[](std::size_t i) const {
    return entries_[(oldest_ + i) % entries_.size()];
}
