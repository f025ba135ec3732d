#include "window/WindowModel.h"

namespace window {

void Control::setText(std::string text) {
    if (text == text_) return;  // an unchanged text raises no Change
    text_ = std::move(text);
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

void Control::setTextColour(std::optional<Rgb> colour) {
    if (colour == textColour_) return;
    textColour_ = colour;
    window_->notify(*this);
}

void Control::markError(std::string note) {
    if (note == errorNote_ && textColour_ == darkRed) return;
    errorNote_ = std::move(note);
    textColour_ = darkRed;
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

WindowModel::WindowModel() {
    for (std::size_t i = 0; i < controlCount; ++i) {
        Control& c = controls_[i];
        c.window_ = this;
        c.index_ = i;
        c.text_ = std::string(controlTable[i].text);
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

void WindowModel::type(std::size_t index, std::string text) {
    if (unloaded_ || index >= controlCount) return;
    Control& c = controls_[index];
    if (c.row().kind != ControlKind::textBox || !c.enabled()) return;
    c.setText(std::move(text));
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
    for (Control& c : controls_) c.clearError();
}

void WindowModel::notify(const Control& control) {
    if (observer_) observer_(control);
}

void WindowModel::raise(std::size_t index) {
    // A copy: the handler may replace itself while it runs.
    if (Handler h = handlers_[index]) h();
}

}  // namespace window
