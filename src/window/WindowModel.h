// The console's window as a model: every control of controlTable with its
// text or caption, enabled state, text colour and error note, and the events
// it raises. A view mirrors it (it builds one widget per table row, forwards
// the user's actions here and repaints a control whenever the observer says
// it changed); tests drive it directly. Everything runs on one thread.
#pragma once

#include "window/Colour.h"
#include "window/ControlTable.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace window {

class WindowModel;

// One entry of a control's context menu, as the program sets it.
struct MenuEntry {
    std::string text;
    bool enabled = true;
    // A check mark beside it: `checkable` entries show `checked`.
    bool checkable = false;
    bool checked = false;
    // A separator stands between this entry and the one before.
    bool separatorBefore = false;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// One control's state. Created by the model, one per table row.
class Control {
public:
    // Controls are made by the model, which places each one on its table row.
    Control() = default;

    // The control's row of controlTable.
    const ControlRow& row() const { return controlTable[index_]; }
    std::size_t index() const { return index_; }
    std::string_view name() const { return row().name; }

    // Text of a text box, Caption of a label or button.
    const std::string& text() const { return text_; }
    // Sets it. When a text box's text actually changes, the observer hears of
    // it and then the box's Change handler runs, before this returns; a
    // handler that sets the text again nests a second Change inside the first.
    // A changed text also clears the error note.
    // The text is copied in, into the room the old one had where it fits.
    void setText(std::string_view text);
    // The same, for labels and buttons, under the name their property has.
    const std::string& caption() const { return text_; }
    void setCaption(std::string_view caption) { setText(caption); }

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // The text colour; nothing means the toolkit's default.
    std::optional<Colour> textColour() const { return textColour_; }
    void setTextColour(std::optional<Colour> colour);

    // Why the field's content cannot be sent; empty when it can.
    const std::string& errorNote() const { return errorNote_; }
    // Marks the field: the note, and its text in dark red.
    void markError(std::string note);
    // Takes the mark away again (note and colour); nothing when unmarked.
    void clearError();

    // What the program tells of the control's state beyond its text
    // (lblConnect: why a board that is plugged in cannot be used); empty for
    // nothing. A changed text, a mark and clearing the mark leave it as it is.
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string toolTip);

    // What a view shows as the control's tooltip and says as its accessible
    // description in place of its row's: the error note while the control is
    // marked, else its tooltip; empty for neither.
    const std::string& note() const { return errorNote_.empty() ? toolTip_ : errorNote_; }

    // The entries of the control's context menu (rows with contextMenu
    // only), in the order shown; empty: the control offers no menu of its
    // own. The program sets them, also while the menu opens
    // (WindowModel::openMenu); the observer hears of a change.
    const std::vector<MenuEntry>& menu() const { return menu_; }
    void setMenu(std::vector<MenuEntry> entries);

private:
    friend class WindowModel;

    WindowModel* window_ = nullptr;
    std::size_t index_ = 0;
    std::string text_;
    bool enabled_ = true;
    std::optional<Colour> textColour_;
    std::string errorNote_;
    std::string toolTip_;
    std::vector<MenuEntry> menu_;
};

class WindowModel {
public:
    using Handler = std::function<void()>;
    // Told which control changed (text, enabled state, colour, note or
    // tooltip),
    // after the change and before any Change handler runs.
    using Observer = std::function<void(const Control&)>;

    // Every control with the text, caption and enabled state of its row.
    WindowModel();
    WindowModel(const WindowModel&) = delete;
    WindowModel& operator=(const WindowModel&) = delete;

    static constexpr std::size_t size() { return controlCount; }
    // By table index, 0 to size() - 1.
    Control& at(std::size_t index) { return controls_[index]; }
    const Control& at(std::size_t index) const { return controls_[index]; }
    // By name, checked when compiled: model["txtReadPin"].
    Control& operator[](ControlName name) { return controls_[name.index]; }
    const Control& operator[](ControlName name) const { return controls_[name.index]; }
    // By a name known only at run time; nullptr when there is no such control.
    Control* find(std::string_view name);
    // The send field txtByte(k), k = 0 to 7.
    Control& txtByte(int k) { return controls_[txtByteIndex + static_cast<std::size_t>(k)]; }

    // The handler of a control's event (Click of a button, Change of a text
    // box, Timer of the timer); an empty handler removes it. A handler
    // replaced while it runs goes on to its end and is replaced then.
    void setHandler(ControlName control, Handler handler) { setHandler(control.index, std::move(handler)); }
    void setHandler(std::size_t index, Handler handler);
    // The window's own Load and Unload handlers.
    void setFormHandlers(Handler load, Handler unload);
    // The handlers of a control's context menu: `opening` runs as the user
    // opens it, before the view shows the entries, so that they are up to
    // date; `chosen` is given the index of the entry the user picked.
    // Empty handlers remove them.
    using MenuHandler = std::function<void(std::size_t entry)>;
    void setMenuHandlers(ControlName control, Handler opening, MenuHandler chosen);
    // One observer (the view); an empty one removes it.
    void setObserver(Observer observer) { observer_ = std::move(observer); }

    // The user's actions, forwarded by the view or made by a test. Actions on
    // a control that cannot take them (typing into a disabled box or a label,
    // clicking a text box) are ignored, and so is everything after unload.
    // Typing: the box's whole new text, copied into the box's room.
    void type(std::size_t index, std::string_view text);
    void type(ControlName name, std::string_view text) { type(name.index, text); }
    void click(std::size_t index);
    void click(ControlName name) { click(name.index); }
    void tick(std::size_t index);  // one Timer of a timer
    void tick(ControlName name) { tick(name.index); }
    // The user opens a control's context menu (the pointer, the Menu key,
    // Shift+F10): its opening handler runs; the view then shows the
    // control's menu() as it stands, when it has entries. And the user
    // picks entry `entry` of it: its chosen handler runs, unless the entry is
    // not there or disabled. Both do nothing for a row without a menu.
    void openMenu(std::size_t index);
    void chooseMenuEntry(std::size_t index, std::size_t entry);
    // The window is created (Load) and closed (Unload). Unload runs once;
    // once it has run the window takes no more events.
    void load();
    void unload();
    bool isUnloaded() const { return unloaded_; }

    // Clears the error note of every control.
    void clearErrors();
    // False when no control holds an error note: none was marked since the
    // last clearErrors.
    bool anyMarked() const { return anyMarked_; }

private:
    friend class Control;
    void notify(const Control& control);
    void raise(std::size_t index);

    // A handler is called where it is kept, without a copy; one set while
    // it runs waits in `replacement` until the outermost call returns.
    struct HandlerSlot {
        Handler handler;
        std::optional<Handler> replacement;
        int running = 0;
    };

    std::array<Control, controlCount> controls_;
    std::array<HandlerSlot, controlCount> handlers_;
    struct MenuHandlers {
        Handler opening;
        MenuHandler chosen;
    };
    std::array<MenuHandlers, controlCount> menuHandlers_;
    Handler load_;
    Handler unload_;
    Observer observer_;
    bool unloaded_ = false;
    bool anyMarked_ = false;  // a control was marked since the last clearErrors
};

}  // namespace window
