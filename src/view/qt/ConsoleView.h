// The console's window on Qt Widgets: one widget per row of the window's
// control table, placed and sized in pixels (twips / 15). It forwards the
// user's actions to the window model (typing, clicks, the timer, closing) and
// mirrors every change of the model back. The window's state is the model's;
// the view keeps its widgets, which of them are behind the model and when
// the next paint is due (its WriteBack), the timer that brings a paint held
// back, and the RAM dump's plot window. A change is written into its widget when the window next
// paints, at most once a frame of the display, or sooner when input is
// about to reach the window or an action returns, so input never meets
// stale text and every action ends with the widgets showing the model.
#pragma once

#include "window/WriteBack.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

class frmMain;
class QCloseEvent;
class QPoint;
class QTimer;

namespace window {
class Control;
class WindowModel;
}  // namespace window

namespace window::qt {

class PlotWindow;

// Twips to pixels at 96 dots per inch, to the nearest pixel (372 gives 25).
constexpr int pixels(int twips) { return (twips + 7) / 15; }

class ConsoleView : public QWidget {
public:
    // Builds the window from the table and gives `form` the hooks it needs
    // of a view: showing the window, running pending events from inside a
    // handler, showing that a click holds the window, and posting the search
    // that a device notification asks for. The form must outlive the view.
    // `now` is the clock the paints are paced by (tests give their own).
    explicit ConsoleView(frmMain& form,
                         std::function<WriteBack::Clock::time_point()> now = WriteBack::Clock::now);
    ~ConsoleView() override;
    ConsoleView(const ConsoleView&) = delete;
    ConsoleView& operator=(const ConsoleView&) = delete;

    // The widget (or, for the timer, the QTimer) that shows a control; its
    // objectName is the control's name. nullptr for a line, which the window
    // paints itself, and for a name not in the table.
    // Every widget is brought up to date with the model first, so what the
    // caller reads is what the model holds.
    QObject* control(std::string_view name);
    template <class T>
    T* control(std::string_view name) {
        return qobject_cast<T*>(control(name));
    }

    // The RAM dump's plot window (hidden until the dump box's menu opens it).
    PlotWindow* plot() const { return plot_; }

protected:
    // The table's lines.
    void paintEvent(QPaintEvent* event) override;
    // Closing is never refused: it unloads the window.
    void closeEvent(QCloseEvent* event) override;
    // Paints at most once per frame of the display (see paintDue_).
    bool event(QEvent* event) override;
    // Brings the widgets up to date before input reaches any of them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeDisabledTextReadable();
    void build();
    void watchDeviceChanges();
    void mirror(const Control& control);
    void chainTabOrder();
    // Opens the context menu of a control whose row has one, at `at` (the
    // screen's coordinates).
    void showMenu(std::size_t index, const QPoint& at);
    void fitFontToLayout();
    bool textsFit() const;
    // Shows `shape` until the click that runs returns, unless that click
    // already shows a pointer of its own.
    void pointerUntilClickReturns(Qt::CursorShape shape);

    frmMain& form_;
    WindowModel& model_;
    std::vector<QObject*> controls_;  // by table index; owned by Qt's parent chain

    // The RAM dump runs the window's events before each of its exchanges, up
    // to a thousand times a second, and each time a field and the read-data
    // line have changed. Painting them every time would cost the dump more
    // than its exchanges do; a paint asked for within a frame of the last one
    // waits until that frame is over (paintDue_ brings it then). Nor does
    // painting take more than one part in paintShareInverse of the time,
    // however slow it is.
    static constexpr int paintShareInverse = 100;
    WriteBack writeBack_;  // writes through mirror(), so after controls_
    QTimer* paintDue_ = nullptr;
    PlotWindow* plot_ = nullptr;  // owned by Qt's parent chain
    // Whether the click that runs, the innermost one (the dump runs others
    // between its exchanges), shows a busy pointer; null outside clicks.
    bool* busyShown_ = nullptr;
};

}  // namespace window::qt
