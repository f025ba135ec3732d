// The console's window on Qt Widgets: one widget per row of the window's
// control table, placed and sized in pixels (twips / 15). It forwards the
// user's actions to the window model (typing, clicks, the timer, closing) and
// mirrors every change of the model back; it keeps no state of its own.
#pragma once

#include <QWidget>

#include <string_view>
#include <vector>

class frmMain;
class QCloseEvent;

namespace window {
class Control;
class WindowModel;
}  // namespace window

namespace window::qt {

// Twips to pixels at 96 dots per inch, to the nearest pixel (372 gives 25).
constexpr int pixels(int twips) { return (twips + 7) / 15; }

class ConsoleView : public QWidget {
public:
    // Builds the window from the table and gives `form` the two hooks it
    // needs of a view: showing the window, and running pending events from
    // inside a handler. The form must outlive the view.
    explicit ConsoleView(frmMain& form);
    ~ConsoleView() override;
    ConsoleView(const ConsoleView&) = delete;
    ConsoleView& operator=(const ConsoleView&) = delete;

    // The widget (or, for the timer, the QTimer) that shows a control; its
    // objectName is the control's name. nullptr for a name not in the table.
    QObject* control(std::string_view name) const;
    template <class T>
    T* control(std::string_view name) const {
        return qobject_cast<T*>(control(name));
    }

protected:
    // Closing is never refused: it unloads the window.
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void mirror(const Control& control);
    void chainTabOrder();
    void fitFontToLayout();
    bool textsFit() const;

    frmMain& form_;
    WindowModel& model_;
    std::vector<QObject*> controls_;  // by table index; owned by Qt's parent chain
};

}  // namespace window::qt
