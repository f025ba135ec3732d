#include "window/WindowModel.h"

#include <utility>

namespace window {

void Control::setText(std::string_view text) {
    if (text == text_) return;  // an unchanged text raises no Change
    text_.assign(text);
    if (!errorNote_.empty()) {
        // Whatever was wrong with the old text may be right with the new one.
        errorNote_.clear();
        textColour_.reset();
    }
    window_->notify(*this);
    if (row().kind == ControlKind::textBox) window_->raise(index_);
}

void Control::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    window_->notify(*this);
}

void Control::setTextColour(std::optional<Colour> colour) {
    if (colour == textColour_) return;
    textColour_ = colour;
    window_->notify(*this);
}

void Control::markError(std::string note) {
    if (note == errorNote_ && textColour_ == darkRed) return;
    errorNote_ = std::move(note);
    textColour_ = darkRed;
    window_->anyMarked_ = true;
    window_->notify(*this);
}

void Control::clearError() {
    if (errorNote_.empty()) return;
    errorNote_.clear();
    textColour_.reset();
    window_->notify(*this);
}

void Control::setToolTip(std::string toolTip) {
    if (toolTip == toolTip_) return;
    toolTip_ = std::move(toolTip);
    window_->notify(*this);
}

void Control::setMenu(std::vector<MenuEntry> entries) {
    if (entries == menu_) return;
    menu_ = std::move(entries);
    window_->notify(*this);
}

WindowModel::WindowModel() {
    for (std::size_t i = 0; i < controlCount; ++i) {
        Control& c = controls_[i];
        c.window_ = this;
        c.index_ = i;
        // Room for the longest text the program writes but the dump's: the
        // read-data line with its verdict. No exchange allocates to show it.
        c.text_.reserve(64);
        c.text_.assign(controlTable[i].text);
        c.enabled_ = controlTable[i].enabled;
    }
}

Control* WindowModel::find(std::string_view name) {
    const std::optional<std::size_t> i = controlIndex(name);
    return i ? &controls_[*i] : nullptr;
}

void WindowModel::setFormHandlers(Handler load, Handler unload) {
    load_ = std::move(load);
    unload_ = std::move(unload);
}

void WindowModel::type(std::size_t index, std::string_view text) {
    if (unloaded_ || index >= controlCount) return;
    Control& c = controls_[index];
    if (c.row().kind != ControlKind::textBox || !c.enabled()) return;
    c.setText(text);
}

void WindowModel::click(std::size_t index) {
    if (unloaded_ || index >= controlCount) return;
    const Control& c = controls_[index];
    if (c.row().kind != ControlKind::button || !c.enabled()) return;
    raise(index);
}

void WindowModel::tick(std::size_t index) {
    if (unloaded_ || index >= controlCount) return;
    const Control& c = controls_[index];
    if (c.row().kind != ControlKind::timer || !c.enabled()) return;
    raise(index);
}

void WindowModel::setMenuHandlers(ControlName control, Handler opening, MenuHandler chosen) {
    menuHandlers_[control.index] = {std::move(opening), std::move(chosen)};
}

void WindowModel::openMenu(std::size_t index) {
    if (unloaded_ || index >= controlCount || !controlTable[index].contextMenu) return;
    // A copy: the handler may set the handlers again.
    const Handler opening = menuHandlers_[index].opening;
    if (opening) opening();
}

void WindowModel::chooseMenuEntry(std::size_t index, std::size_t entry) {
    if (unloaded_ || index >= controlCount || !controlTable[index].contextMenu) return;
    const std::vector<MenuEntry>& menu = controls_[index].menu();
    if (entry >= menu.size() || !menu[entry].enabled) return;
    const MenuHandler chosen = menuHandlers_[index].chosen;
    if (chosen) chosen(entry);
}

void WindowModel::load() {
    if (unloaded_) return;
    if (load_) load_();
}

void WindowModel::unload() {
    if (unloaded_) return;
    // Marked first: events that arrive while Unload runs, or after it, find
    // a closed window and must not reopen the board.
    unloaded_ = true;
    if (unload_) unload_();
}

void WindowModel::clearErrors() {
    // Every exchange that sends clears them: a pass only when there can be one.
    if (!anyMarked_) return;
    for (Control& c : controls_) c.clearError();
    anyMarked_ = false;
}

void WindowModel::notify(const Control& control) {
    if (observer_) observer_(control);
}

void WindowModel::setHandler(std::size_t index, Handler handler) {
    HandlerSlot& slot = handlers_[index];
    if (slot.running > 0) {
        slot.replacement = std::move(handler);
    } else {
        slot.handler = std::move(handler);
    }
}

void WindowModel::raise(std::size_t index) {
    HandlerSlot& slot = handlers_[index];
    if (!slot.handler) return;
    ++slot.running;
    slot.handler();
    if (--slot.running == 0 && slot.replacement) {
        slot.handler = std::move(*slot.replacement);
        slot.replacement.reset();
    }
}

}  // namespace window
