#include "view/qt/ConsoleView.h"

#include "frmMain/frmMain.h"
#include "view/qt/PlotWindow.h"
#include "view/qt/QtValues.h"
#include "view/qt/TextOut.h"
#include "window/WindowModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <utility>

namespace window::qt {

namespace {

QRect geometryOf(const ControlRow& row) {
    return {pixels(row.box->left), pixels(row.box->top), pixels(row.box->width), pixels(row.box->height)};
}

// The multi-line text box. Its text is one line without breaks, wrapped to
// the box: at spaces, as the dump's list of values, and anywhere in a long
// run without them. Laid out as one unbroken line, a pasted megabyte of
// digits took minutes and every repaint a second; and where words may break
// at their boundaries the toolkit measures a whole run for each line it
// wraps, so a long run is wrapped anywhere from the start.
class WrappingTextBox : public QPlainTextEdit {
public:
    explicit WrappingTextBox(QWidget* parent) : QPlainTextEdit(parent) {
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

    // Adds entries to the box's menu, after the toolkit's own.
    std::function<void(QMenu&)> extendMenu;

    // Wraps the box's text as it stands (after the user changed it).
    void wrapFor(const QString& text) { setWrapMode(modeFor(text)); }

    // Replaces the text. A long run is laid out wrapped anywhere from the
    // start, and a text that has none no longer lays out the long run it
    // replaces at word boundaries.
    void replaceText(const QString& text) {
        const QTextOption::WrapMode mode = modeFor(text);
        if (mode == QTextOption::WrapAnywhere) setWrapMode(mode);
        setPlainText(text);
        setWrapMode(mode);
    }

protected:
    // The toolkit's menu (Undo, Cut, Copy, Paste, Delete, Select All) and
    // the console's entries, at the pointer or, from the keyboard, at the
    // insertion point. The window system turns the Menu key into this event.
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (extendMenu) extendMenu(*menu);
        menu->popup(event->reason() == QContextMenuEvent::Keyboard
                        ? viewport()->mapToGlobal(cursorRect().bottomLeft())
                        : event->globalPos());
    }
    // Shift+F10, the other key that opens a menu.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
            const QPoint at = cursorRect().bottomLeft();
            QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
            contextMenuEvent(&menuEvent);
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    // Pasted or dropped text: wrapped anywhere before it is laid out, where
    // it makes or lengthens a long run.
    void insertFromMimeData(const QMimeData* source) override {
        if (source->hasText() && modeFor(toPlainText() + source->text()) == QTextOption::WrapAnywhere)
            setWrapMode(QTextOption::WrapAnywhere);
        QPlainTextEdit::insertFromMimeData(source);
    }

private:
    // Anywhere where the text has a run longer than a few lines of the box
    // without a space.
    static QTextOption::WrapMode modeFor(const QString& text) {
        constexpr qsizetype longRun = 256;
        qsizetype run = 0;
        for (const QChar c : text) {
            run = c.isSpace() ? 0 : run + 1;
            if (run > longRun) return QTextOption::WrapAnywhere;
        }
        return QTextOption::WrapAtWordBoundaryOrAnywhere;
    }

    void setWrapMode(QTextOption::WrapMode mode) {
        if (wordWrapMode() != mode) setWordWrapMode(mode);
    }
};

// The palette role that carries a control's text colour.
QPalette::ColorRole textRole(ControlKind kind) {
    switch (kind) {
        case ControlKind::label:
            return QPalette::WindowText;
        case ControlKind::button:
            return QPalette::ButtonText;
        default:
            return QPalette::Text;
    }
}

// Events that let the user act on what a widget shows: typing, editing by an
// input method, clicking, selecting, scrolling, dropping, moving the focus.
// The widgets must show the model before any of them is handled.
bool actsOnWidgets(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::InputMethodQuery:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::FocusAboutToChange:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

}  // namespace

ConsoleView::ConsoleView(frmMain& form, std::function<WriteBack::Clock::time_point()> now)
    : form_(form),
      model_(form.model()),
      writeBack_(model_, std::bind_front(&ConsoleView::mirror, this), std::move(now)) {
    setWindowTitle(qtext(windowCaption));
    // A caption and a close box, no minimize or maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(pixels(clientWidth), pixels(clientHeight));

    makeDisabledTextReadable();
    build();
    chainTabOrder();
    fitFontToLayout();
    // Every widget of the window, with the inner parts of the text boxes (a
    // QPlainTextEdit's viewport and scroll bars take the mouse).
    for (QWidget* widget : findChildren<QWidget*>()) widget->installEventFilter(this);
    // The dump's plot: a window of its own, made hidden.
    plot_ = new PlotWindow(form_, this);

    paintDue_ = new QTimer(this);
    paintDue_->setObjectName("paintDue");
    paintDue_->setSingleShot(true);
    connect(paintDue_, &QTimer::timeout, this, [this] {
        QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    });

    // A widget that is behind the model asks for the paint that will write
    // it.
    model_.setObserver([this](const Control& c) {
        if (writeBack_.changed(c))
            if (auto* widget = qobject_cast<QWidget*>(controls_[c.index()])) widget->update();
    });
    form_.showWindow = [this] { show(); };
    form_.processEvents = [] { QCoreApplication::processEvents(); };
    form_.showWindowHeld = [this] { pointerUntilClickReturns(Qt::WaitCursor); };
    form_.copyText = copyToClipboard;
    form_.saveText = [this](const frmMain::TextFile& file) { saveThroughDialog(this, file); };
    // The status's menu offers the choice among several boards.
    form_.offerBoardChoice = true;
    watchDeviceChanges();
}

void ConsoleView::pointerUntilClickReturns(Qt::CursorShape shape) {
    if (busyShown_ == nullptr || *busyShown_) return;
    QApplication::setOverrideCursor(shape);
    *busyShown_ = true;
}

// The system's notice of a board arriving or leaving: the socket notifier
// hands each burst to the window, which has the monitor's search run once,
// from the event loop, as a tick runs. Without notifications the tick alone
// finds the board.
void ConsoleView::watchDeviceChanges() {
    form_.postDeviceChange = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                form_.serveDeviceChange();
                writeBack_.flush();
            },
            Qt::QueuedConnection);
    };
    if (!form_.watchDeviceChanges(nullptr)) return;
    if (const int fd = form_.deviceChangeDescriptor(); fd >= 0) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { form_.Form_DeviceChange(); });
        // Unload closes the descriptor: the event loop must not watch it
        // after that (it would warn of an invalid socket at every close).
        form_.stopWatchingDeviceChanges = [notifier] { notifier->setEnabled(false); };
    }
}

// The toolkit draws a disabled text box's text barely darker than its
// background (Fusion: (190, 190, 190) on (239, 239, 239), 1.6:1), yet the
// four disabled result fields are the console's main output. The window's
// disabled text moves from the toolkit's colour toward its enabled text just
// far enough to read at 4.5:1 or more on a disabled field's background: the
// fields still look disabled (grey on grey), and can be read. The colour
// itself is taken at 6:1, because the small font's antialiased strokes come
// out lighter than their colour: on an X server, 4.2:1 drawn for 5:1 asked.
// Once for the window; every control inherits it.
void ConsoleView::makeDisabledTextReadable() {
    const QPalette standard = QApplication::palette(this);
    const Colour background = colourOf(standard.color(QPalette::Disabled, QPalette::Base));
    const Colour faint = colourOf(standard.color(QPalette::Disabled, QPalette::Text));
    const Colour full = colourOf(standard.color(QPalette::Active, QPalette::Text));
    constexpr double asked = 6.0;  // drawn at 4.5:1 or more
    QPalette palette;              // sets this one colour; all others stay the toolkit's
    palette.setColor(QPalette::Disabled, QPalette::Text,
                     qcolour(mixUntilReadable(faint, full, background, asked)));
    setPalette(palette);
}

// The lines of the table, drawn on the window between their exact end points,
// whichever way round the table gives them.
void ConsoleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 0));
    for (const ControlRow& row : controlTable)
        if (row.ends)
            painter.drawLine(QPoint(pixels(row.ends->x1), pixels(row.ends->y1)),
                             QPoint(pixels(row.ends->x2), pixels(row.ends->y2)));
}

ConsoleView::~ConsoleView() {
    model_.setObserver({});
    form_.showWindow = nullptr;
    form_.processEvents = nullptr;
    form_.postDeviceChange = nullptr;
    form_.stopWatchingDeviceChanges = nullptr;
    form_.showWindowHeld = nullptr;
    form_.copyText = nullptr;
    form_.saveText = nullptr;
}

QObject* ConsoleView::control(std::string_view name) {
    writeBack_.flush();
    const std::optional<std::size_t> i = controlIndex(name);
    return i ? controls_[*i] : nullptr;
}

void ConsoleView::build() {
    controls_.assign(controlCount, nullptr);
    for (std::size_t i = 0; i < controlCount; ++i) {
        const ControlRow& row = controlTable[i];
        QObject* made = nullptr;
        switch (row.kind) {
            case ControlKind::label: {
                auto* label = new QLabel(this);
                label->setTextFormat(Qt::PlainText);
                label->setAlignment((row.rightAligned ? Qt::AlignRight : Qt::AlignLeft) |
                                    (levelWithTextBox(row) ? Qt::AlignVCenter : Qt::AlignTop));
                if (row.contextMenu) {
                    // The pointer's menu and the Menu key's (the window
                    // system's context menu event); Shift+F10 in the
                    // event filter.
                    label->setContextMenuPolicy(Qt::CustomContextMenu);
                    connect(label, &QWidget::customContextMenuRequested, this,
                            [this, i, label](const QPoint& at) { showMenu(i, label->mapToGlobal(at)); });
                }
                made = label;
                break;
            }
            case ControlKind::textBox:
                if (row.multiLine) {
                    auto* box = new WrappingTextBox(this);
                    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                    box->setTabChangesFocus(true);
                    // textChanged also fires for text the program sets; that is
                    // mirrored under a signal blocker, so this is typing only.
                    box->extendMenu = [this](QMenu& menu) { plot_->addDumpActions(menu); };
                    connect(box, &QPlainTextEdit::textChanged, this, [this, i, box] {
                        const QString text = box->toPlainText();
                        box->wrapFor(text);
                        writeBack_.type(i, text.toStdString());
                    });
                    made = box;
                } else {
                    auto* box = new QLineEdit(this);
                    box->setMaxLength(std::numeric_limits<int>::max());  // no length limit
                    connect(box, &QLineEdit::textEdited, this, [this, i](const QString& text) {
                        // Written back at once: a typing limit may have
                        // rewritten the text.
                        writeBack_.type(i, text.toStdString());
                    });
                    made = box;
                }
                break;
            case ControlKind::button: {
                auto* button = new QPushButton(this);
                button->setAutoDefault(false);
                button->setDefault(false);
                // A click runs on the window's one thread and holds it: an
                // exchange up to its 6 s time-out, the demo for 3 s. The
                // pointer says so from the moment the click is found to take
                // longer than a moment (form_.showWindowHeld) until it
                // returns; one answered at once leaves the pointer as it is.
                // A click that lets the window's events run (the RAM dump)
                // keeps the window responsive, and shows the pointer with an
                // hourglass from its start.
                const bool letsEventsRun = row.letsEventsRun;
                connect(button, &QPushButton::clicked, this, [this, i, letsEventsRun] {
                    bool shown = false;
                    bool* const outer = std::exchange(busyShown_, &shown);
                    if (letsEventsRun) pointerUntilClickReturns(Qt::BusyCursor);
                    writeBack_.click(i);
                    plot_->refresh();
                    busyShown_ = outer;
                    if (shown) QApplication::restoreOverrideCursor();
                });
                made = button;
                break;
            }
            case ControlKind::line:
                // Painted by the window itself (paintEvent): a line is no
                // widget, so assistive technology does not list it.
                continue;
            case ControlKind::timer: {
                auto* timer = new QTimer(this);
                timer->setInterval(*row.intervalMs);
                connect(timer, &QTimer::timeout, this, [this, i] { writeBack_.tick(i); });
                made = timer;
                break;
            }
        }
        made->setObjectName(qtext(row.name));
        if (auto* widget = qobject_cast<QWidget*>(made)) {
            widget->setGeometry(geometryOf(row));
            // What assistive technology says; a caption speaks for itself.
            if (!row.accessibleName.empty()) widget->setAccessibleName(qtext(row.accessibleName));
            widget->setAccessibleDescription(qtext(row.accessibleDescription));
        }
        controls_[i] = made;
    }
    writeBack_.writeAll();
    // A label that captions a field is its buddy: the field is said to be
    // labelled by it.
    for (std::size_t i = 0; i < controlCount; ++i)
        if (const auto& captioned = controlTable[i].labelFor)
            qobject_cast<QLabel*>(controls_[i])
                ->setBuddy(qobject_cast<QWidget*>(controls_[*controlIndex(*captioned)]));
    // The first control to have the focus when the window opens.
    qobject_cast<QWidget*>(controls_[firstFocus])->setFocus(Qt::OtherFocusReason);
}

void ConsoleView::chainTabOrder() {
    std::vector<std::pair<int, QWidget*>> order;
    for (std::size_t i = 0; i < controlCount; ++i) {
        const ControlRow& row = controlTable[i];
        if (row.kind != ControlKind::button && row.kind != ControlKind::textBox && !row.contextMenu) continue;
        order.emplace_back(*row.tab, qobject_cast<QWidget*>(controls_[i]));
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Disabled fields stay in the chain; Qt skips them while they are
    // disabled, and a label while it takes no focus.
    for (std::size_t k = 1; k < order.size(); ++k) QWidget::setTabOrder(order[k - 1].second, order[k].second);
}

void ConsoleView::mirror(const Control& c) {
    QObject* object = controls_[c.index()];
    if (object == nullptr) return;
    const ControlKind kind = c.row().kind;
    const QString text = qtext(c.text());

    if (auto* timer = qobject_cast<QTimer*>(object)) {
        if (!c.enabled()) {
            timer->stop();
        } else if (!timer->isActive()) {
            timer->start();
        }
        return;
    }

    auto* widget = qobject_cast<QWidget*>(object);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text() != text) label->setText(text);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        if (button->text() != text) button->setText(text);
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        if (line->text() != text) line->setText(text);
    } else if (auto* box = dynamic_cast<WrappingTextBox*>(widget)) {
        if (box->toPlainText() != text) {
            const QSignalBlocker blocker(box);
            box->replaceText(text);
        }
    }
    if (kind == ControlKind::line) return;

    widget->setEnabled(c.enabled());
    if (c.row().contextMenu && kind == ControlKind::label) {
        // The keyboard reaches a label while it has a menu to offer.
        const bool offers = !c.menu().empty();
        widget->setFocusPolicy(offers ? Qt::StrongFocus : Qt::NoFocus);
        if (!offers && widget->hasFocus()) focusNextChild();
    }

    if (const auto colour = c.textColour()) {
        QPalette palette = widget->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, textRole(kind), qcolour(*colour));
        widget->setPalette(palette);
    } else if (widget->testAttribute(Qt::WA_SetPalette)) {
        widget->setPalette(QPalette());  // back to the toolkit's own colours
    }
    // The note may quote what the user typed: it is shown as plain text,
    // never read as markup, and said as the control's description.
    const QString note = qtext(c.note());
    const QString tip = note.isEmpty() ? QString() : Qt::convertFromPlainText(note, Qt::WhiteSpaceNormal);
    if (widget->toolTip() != tip) {
        widget->setToolTip(tip);
        widget->setAccessibleDescription(note.isEmpty() ? qtext(c.row().accessibleDescription) : note);
    }
}

bool ConsoleView::event(QEvent* event) {
    if (actsOnWidgets(event->type())) writeBack_.flush();
    if (event->type() == QEvent::ApplicationPaletteChange) makeDisabledTextReadable();
    if (event->type() == QEvent::Show && windowHandle() != nullptr) {
        // The window system's expose paints without an update request.
        windowHandle()->installEventFilter(this);
    }
    if (event->type() == QEvent::UpdateRequest) {
        using namespace std::chrono;
        const qreal rate =
            screen() != nullptr && screen()->refreshRate() > 0 ? screen()->refreshRate() : 60.0;
        const WriteBack::Pacing oncePerFrame{
            duration_cast<steady_clock::duration>(duration<double>(1.0 / rate)), paintShareInverse};
        // When the paint is due, what changed is written and painted with
        // it. Otherwise what is marked stays marked, and is painted when the
        // frame is due.
        bool handled = true;
        // The plot, where it is open, shows what the dump has stored by then.
        const auto wait = writeBack_.writePaced(oncePerFrame, [&] {
            handled = QWidget::event(event);
            plot_->refresh();
        });
        if (wait > steady_clock::duration::zero() && !paintDue_->isActive())
            paintDue_->start(ceil<milliseconds>(wait));
        return handled;
    }
    return QWidget::event(event);
}

bool ConsoleView::eventFilter(QObject* watched, QEvent* event) {
    if (actsOnWidgets(event->type()) || event->type() == QEvent::Expose) writeBack_.flush();
    if (auto* label = qobject_cast<QLabel*>(watched)) {
        const auto i = std::ranges::find(controls_, watched) - controls_.begin();
        if (i < std::ssize(controls_) && controlTable[static_cast<std::size_t>(i)].contextMenu) {
            const auto index = static_cast<std::size_t>(i);
            if (event->type() == QEvent::KeyPress) {
                const auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
                    showMenu(index, label->mapToGlobal(label->rect().bottomLeft()));
                    return true;
                }
            } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
                // A label draws no focus of its own: a frame shows where the
                // keyboard is.
                label->setFrameStyle(event->type() == QEvent::FocusIn ? QFrame::Box | QFrame::Plain
                                                                      : QFrame::NoFrame);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The control's menu, as the model has it once it has opened; nothing when
// it has no entries. An entry picked goes back to the model.
void ConsoleView::showMenu(std::size_t index, const QPoint& at) {
    writeBack_.openMenu(index);
    const std::vector<MenuEntry>& entries = model_.at(index).menu();
    if (entries.empty()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(qtext(controlTable[index].name) + "Menu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const MenuEntry& entry = entries[k];
        if (entry.separatorBefore && k > 0) menu->addSeparator();
        // The program's words as they are: no "&" makes a mnemonic.
        QAction* action = menu->addAction(qtext(entry.text).replace('&', "&&"));
        action->setEnabled(entry.enabled);
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        connect(action, &QAction::triggered, this,
                [this, index, k] { writeBack_.chooseMenuEntry(index, k); });
    }
    menu->popup(at);
}

void ConsoleView::closeEvent(QCloseEvent* event) {
    writeBack_.unload();
    plot_->close();
    event->accept();
}

// The layout is fixed in twips and was drawn for a small system font. Where
// the toolkit's default font is wider, captions would be cut off or run into
// the next field; keep the default family and style and step only its size
// down until every caption fits its box.
void ConsoleView::fitFontToLayout() {
    const QFont standard = QApplication::font(this);
    if (textsFit()) return;
    QFont font = standard;
    const bool byPoints = standard.pointSizeF() > 0;
    double size = byPoints ? standard.pointSizeF() : standard.pixelSize();
    const double step = byPoints ? 0.5 : 1.0;
    const double smallest = byPoints ? 6.0 : 8.0;
    while (size - step >= smallest) {
        size -= step;
        if (byPoints) {
            font.setPointSizeF(size);
        } else {
            font.setPixelSize(static_cast<int>(size));
        }
        setFont(font);
        if (textsFit()) return;
    }
}

bool ConsoleView::textsFit() const {
    for (std::size_t i = 0; i < controlCount; ++i) {
        const ControlRow& row = controlTable[i];
        auto* widget = qobject_cast<QWidget*>(controls_[i]);
        if (widget == nullptr) continue;
        const QFontMetrics metrics = widget->fontMetrics();
        const QSize box = geometryOf(row).size();
        switch (row.kind) {
            case ControlKind::label:
                if (metrics.horizontalAdvance(qtext(row.text)) > box.width() ||
                    metrics.height() > box.height())
                    return false;
                break;
            case ControlKind::button:
                if (widget->sizeHint().width() > box.width()) return false;
                break;
            case ControlKind::textBox:
                if (!row.multiLine) {
                    const int frame =
                        2 * widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget);
                    const int innerMargin = 4;  // QLineEdit's own, left and right
                    if (metrics.horizontalAdvance(qtext(widestFieldText)) + frame + innerMargin >
                            box.width() ||
                        metrics.height() + frame > box.height())
                        return false;
                }
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace window::qt
