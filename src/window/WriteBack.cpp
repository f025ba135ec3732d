#include "window/WriteBack.h"

#include "window/WindowModel.h"

#include <algorithm>
#include <utility>

namespace window {

WriteBack::WriteBack(WindowModel& model, Write write, std::function<Clock::time_point()> now)
    : model_(model), write_(std::move(write)), now_(std::move(now)), marked_(WindowModel::size(), false) {}

bool WriteBack::changed(const Control& control) {
    const std::size_t i = control.index();
    if (control.row().kind == ControlKind::timer) {
        write_(control);
        return false;
    }
    if (marked_[i]) return false;
    marked_[i] = true;
    return true;
}

void WriteBack::writeAll() {
    std::fill(marked_.begin(), marked_.end(), false);
    for (std::size_t i = 0; i < marked_.size(); ++i) write_(model_.at(i));
}

void WriteBack::flush() {
    for (std::size_t i = 0; i < marked_.size(); ++i) {
        if (!marked_[i]) continue;
        marked_[i] = false;
        write_(model_.at(i));
    }
}

WriteBack::Clock::duration WriteBack::writePaced(Pacing pacing, const std::function<void()>& alongside) {
    const Clock::time_point now = now_();
    if (now < nextPaced_) return nextPaced_ - now;
    nextPaced_ = now + pacing.interval;
    flush();
    if (alongside) alongside();
    if (pacing.shareInverse > 0)
        nextPaced_ = std::max(nextPaced_, now + (now_() - now) * pacing.shareInverse);
    return Clock::duration::zero();
}

void WriteBack::type(std::size_t index, std::string_view text) {
    model_.type(index, text);
    flush();
}

void WriteBack::click(std::size_t index) {
    model_.click(index);
    flush();
}

void WriteBack::tick(std::size_t index) {
    model_.tick(index);
    flush();
}

void WriteBack::openMenu(std::size_t index) {
    model_.openMenu(index);
    flush();
}

void WriteBack::chooseMenuEntry(std::size_t index, std::size_t entry) {
    model_.chooseMenuEntry(index, entry);
    flush();
}

void WriteBack::unload() {
    model_.unload();
    flush();
}

}  // namespace window
