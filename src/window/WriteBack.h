// How a view writes the window model back into its widgets: the set of
// controls whose model changed since their widget was last written, and when
// they are written. The view supplies the one thing that is its own, how to
// write one control into its widget; everything here is the same for every
// view.
//
// Setting a widget's text lays it out and repaints it, which costs far more
// than the change of the model, and the RAM dump changes a send field and the
// read-data line on each of its 512 passes: writing each change at once would
// cost the dump more than the widgets could ever show. So a change is only
// marked, and the marked controls are written
//  - at most once an interval (writePaced: a frame of the display, or a
//    fixed interval), when the view paints or when the dump runs the
//    window's events;
//  - always before input reaches the window, so input never meets stale text;
//  - when an action forwarded to the model returns (type, click, tick,
//    unload), so every action ends with the widgets showing the model;
//  - before the view hands a widget out, so what the caller reads is what
//    the model holds.
// The view calls flush() for the second and the last. A control that is
// behaviour, not display (the timer), is written at once: it must never tick
// while the model has it disabled.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace window {

class Control;
class WindowModel;

class WriteBack {
public:
    using Clock = std::chrono::steady_clock;
    // Writes one control's state (text, enabled state, colour, note, or a
    // timer's running) from the model into its widget.
    using Write = std::function<void(const Control&)>;

    // How often the paced writes may come: at most once an `interval`; and
    // where `shareInverse` is not 0, where writing (with what goes with it,
    // a paint) takes long, no more often than that it takes one part in
    // `shareInverse` of the time.
    struct Pacing {
        Clock::duration interval;
        int shareInverse = 0;
    };

    // `now` is the clock the pacing reads (tests give their own).
    WriteBack(WindowModel& model, Write write, std::function<Clock::time_point()> now = Clock::now);

    // The view's observer of the model calls this with every change: a
    // timer is written at once, anything else marked. True when the control
    // was not marked before: a view that writes when it paints asks for a
    // paint of that widget then.
    bool changed(const Control& control);

    // Writes every control, marked or not (once the widgets are built).
    void writeAll();
    // Writes every marked control. Writing a widget may itself send events
    // that come back here (disabling the focused field moves the focus);
    // each mark is cleared before its widget is written, so such a nested
    // call only goes on with the rest.
    void flush();

    // A paced write: unless the last one is less than the pacing's interval
    // ago (or its share says wait), flushes, runs `alongside` (the paint
    // that shows what was written) and returns zero; otherwise writes
    // nothing and returns how long until the next one is due. What is
    // marked stays marked until then.
    Clock::duration writePaced(Pacing pacing, const std::function<void()>& alongside = {});

    // The user's actions, forwarded to the model; what they changed is
    // written before they return.
    void type(std::size_t index, std::string_view text);
    void click(std::size_t index);
    void tick(std::size_t index);
    void openMenu(std::size_t index);
    void chooseMenuEntry(std::size_t index, std::size_t entry);
    void unload();

private:
    WindowModel& model_;
    Write write_;
    std::function<Clock::time_point()> now_;
    std::vector<bool> marked_;  // by table index
    Clock::time_point nextPaced_{};
};

}  // namespace window
