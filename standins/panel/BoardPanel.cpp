#include "panel/BoardPanel.h"

#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QFontDatabase>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace simpanel {

// The board's state, painted from the board itself on every paint.
class BoardFace : public QWidget {
public:
    static constexpr int columns = 16;
    static constexpr int rows = static_cast<int>(VirtualBoard::ramSize) / columns;

    BoardFace(const VirtualBoard& board, QWidget* parent) : QWidget(parent), board_(board) {
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // Painted whole on every change; no background to clear first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Paints at once when the board shows something new; reads, which the
    // dump makes 512 of, change nothing and cost no paint.
    void repaintIfChanged() {
        if (board_.portB() != painted_.portB || board_.crcEnabled() != painted_.crc ||
            !std::ranges::equal(board_.ram(), painted_.ram))
            repaint();
    }

    QSize sizeHint() const override {
        const Metrics m(fontMetrics());
        return {m.gridLeft + columns * m.cell + margin, m.gridTop + (rows + 1) * m.line + margin};
    }

    // What the face shows, item by item, for assistive technology: port B's
    // eight LEDs (bit 7 first, as drawn), the CRC LED, port B's value, then
    // the RAM bytes by address.
    static constexpr int leds = 8;
    static constexpr int crcItem = leds;
    static constexpr int valueItem = crcItem + 1;
    static constexpr int firstCell = valueItem + 1;
    static constexpr int items = firstCell + static_cast<int>(VirtualBoard::ramSize);

    QString itemName(int item) const {
        const bool powered = isEnabled();
        const auto onOff = [](bool on) { return QString(on ? "on" : "off"); };
        if (item < leds) {
            const int bit = 7 - item;
            return QString("Port B bit %1: %2").arg(bit).arg(onOff(powered && (board_.portB() >> bit & 1)));
        }
        if (item == crcItem) return "CRC: " + onOff(powered && board_.crcEnabled());
        if (item == valueItem) return QString("Port B value: %1").arg(board_.portB());
        const int address = item - firstCell;
        return QString("RAM %1: %2").arg(address).arg(board_.ram()[static_cast<std::size_t>(address)]);
    }

    QRect itemRect(int item) const {
        const Metrics m(fontMetrics());
        const int ledTop = margin + m.line;
        if (item < leds) return {m.gridLeft + item * m.ledPitch, ledTop, m.led, m.led};
        if (item == crcItem) return {m.gridLeft + columns * m.cell - m.led, ledTop, m.led, m.led};
        if (item == valueItem) return {m.gridLeft, ledTop + m.led + m.gap, 8 * m.ledPitch, m.line};
        const int address = item - firstCell;
        return {m.gridLeft + address % columns * m.cell, m.gridTop + (address / columns + 1) * m.line, m.cell,
                m.line};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        painted_.portB = board_.portB();
        painted_.crc = board_.crcEnabled();
        std::ranges::copy(board_.ram(), painted_.ram.begin());
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.setRenderHint(QPainter::Antialiasing);
        const Metrics m(fontMetrics());
        const bool powered = isEnabled();
        const QColor text =
            palette().color(powered ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
        const QColor faint = palette().color(QPalette::Disabled, QPalette::WindowText);
        p.setPen(text);

        // Port B, bit 7 at the left as on a binary number.
        const int ledTop = margin + m.line;
        p.drawText(QRect(margin, ledTop, m.gridLeft, m.led), Qt::AlignLeft | Qt::AlignVCenter, "Port B");
        for (int bit = 7; bit >= 0; --bit) {
            const int x = m.gridLeft + (7 - bit) * m.ledPitch;
            p.setPen(text);
            p.drawText(QRect(x, margin, m.led, m.line), Qt::AlignCenter, QString::number(bit));
            drawLed(p, QRect(x, ledTop, m.led, m.led), powered && (board_.portB() >> bit & 1),
                    QColor(230, 30, 30));
        }
        p.setPen(text);
        p.drawText(QRect(margin, ledTop + m.led + m.gap, m.gridLeft, m.line),
                   Qt::AlignLeft | Qt::AlignVCenter, "Value");
        p.drawText(QRect(m.gridLeft, ledTop + m.led + m.gap, 8 * m.ledPitch, m.line),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::number(board_.portB()));

        // The CRC flag, at the right.
        const int crcX = m.gridLeft + columns * m.cell - m.led;
        p.drawText(QRect(crcX - 3 * m.cell, margin, 3 * m.cell + m.led, m.line),
                   Qt::AlignRight | Qt::AlignVCenter, "CRC");
        drawLed(p, QRect(crcX, ledTop, m.led, m.led), powered && board_.crcEnabled(), QColor(40, 200, 40));

        // RAM: one row of 16 bytes per line, the address of its first byte
        // at the left; zeros faint, so written bytes stand out.
        p.setPen(text);
        p.drawText(QRect(margin, m.gridTop, m.gridLeft, m.line), Qt::AlignLeft | Qt::AlignVCenter, "RAM");
        for (int c = 0; c < columns; ++c)
            p.drawText(QRect(m.gridLeft + c * m.cell, m.gridTop, m.cell, m.line),
                       Qt::AlignRight | Qt::AlignVCenter, "+" + QString::number(c));
        const auto ram = board_.ram();
        for (int r = 0; r < rows; ++r) {
            const int y = m.gridTop + (r + 1) * m.line;
            p.setPen(text);
            p.drawText(QRect(margin, y, m.gridLeft - margin, m.line), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::number(r * columns));
            for (int c = 0; c < columns; ++c) {
                const std::uint8_t value = ram[static_cast<std::size_t>(r * columns + c)];
                p.setPen(value == 0 || !powered ? faint : text);
                p.drawText(QRect(m.gridLeft + c * m.cell, y, m.cell, m.line),
                           Qt::AlignRight | Qt::AlignVCenter, QString::number(value));
            }
        }
    }

private:
    static constexpr int margin = 8;

    // Every size follows the font, so the panel scales with it.
    struct Metrics {
        explicit Metrics(const QFontMetrics& fm)
            : line(fm.height()),
              cell(fm.horizontalAdvance("000") + fm.horizontalAdvance(" ")),
              gridLeft(margin + fm.horizontalAdvance("Port B  ")),
              led(fm.height() + 2),
              ledPitch(led + led / 2),
              gap(4),
              gridTop(margin + line + led + gap + line + 2 * gap) {}
        int line;
        int cell;
        int gridLeft;
        int led;
        int ledPitch;
        int gap;
        int gridTop;
    };

    static void drawLed(QPainter& p, const QRect& box, bool on, const QColor& colour) {
        p.setPen(QPen(colour.darker(250), 1));
        p.setBrush(on ? colour : colour.darker(400));
        p.drawEllipse(box.adjusted(1, 1, -1, -1));
    }

    const VirtualBoard& board_;
    struct {
        std::uint8_t portB = 0;
        bool crc = false;
        std::array<std::uint8_t, VirtualBoard::ramSize> ram{};
    } painted_;  // what the last paint showed
};

namespace {

// One LED, the value or one RAM byte of the face, as assistive technology
// sees it: named for what it shows ("Port B bit 3: on", "RAM 300: 77").
class BoardItemAccessible : public QAccessibleInterface {
public:
    BoardItemAccessible(BoardFace* face, int item) : face_(face), item_(item) {}

    bool isValid() const override { return face_ != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return face_->window()->windowHandle(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(face_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? face_->itemName(item_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const QRect box = face_->itemRect(item_);
        return {face_->mapToGlobal(box.topLeft()), box.size()};
    }
    QAccessible::Role role() const override {
        return item_ <= BoardFace::crcItem ? QAccessible::Indicator : QAccessible::StaticText;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        state.disabled = !face_->isEnabled();
        return state;
    }

private:
    QPointer<BoardFace> face_;
    int item_;
};

class BoardFaceAccessible : public QAccessibleWidget {
public:
    explicit BoardFaceAccessible(BoardFace* face) : QAccessibleWidget(face, QAccessible::Grouping) {}
    ~BoardFaceAccessible() override {
        for (const QAccessible::Id id : ids_)
            if (id != 0) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return BoardFace::items; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= BoardFace::items) return nullptr;
        QAccessible::Id& id = ids_[static_cast<std::size_t>(index)];
        if (id == 0) id = QAccessible::registerAccessibleInterface(new BoardItemAccessible(face(), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int k = 0; k < BoardFace::items; ++k)
            if (ids_[static_cast<std::size_t>(k)] != 0 &&
                QAccessible::accessibleInterface(ids_[static_cast<std::size_t>(k)]) == child)
                return k;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = face()->mapFromGlobal(QPoint(x, y));
        for (int k = 0; k < BoardFace::items; ++k)
            if (face()->itemRect(k).contains(at)) return child(k);
        return nullptr;
    }

private:
    BoardFace* face() const { return static_cast<BoardFace*>(widget()); }
    mutable std::array<QAccessible::Id, BoardFace::items> ids_{};
};

QAccessibleInterface* boardFaceAccessible(const QString&, QObject* object) {
    if (auto* face = dynamic_cast<BoardFace*>(object)) return new BoardFaceAccessible(face);
    return nullptr;
}

}  // namespace

BoardPanel::BoardPanel(VirtualBoard& board, QWidget* parent, int rigPlace)
    : QWidget(parent), board_(board), rigPlace_(rigPlace) {
    static const bool accessible = [] {
        QAccessible::installFactory(boardFaceAccessible);
        return true;
    }();
    (void)accessible;
    const simbus::InterfaceSettings own = settings();
    const QString serial = QString::fromStdU16String(own.serial);
    setWindowTitle(rigPlace_ > 0 ? "Velmora virtual board " + serial : QString("Velmora virtual board"));
    // A tool window of fixed size beside the console: a caption and a close
    // box, no minimize or maximize button. Closing it only hides it; the
    // console alone decides when the program ends.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    plugSwitch_ =
        new QCheckBox(rigPlace_ > 0 ? "Plugged in (USB port " + QString::fromStdString(own.port) + ")"
                                    : QString("Plugged in (USB)"),
                      this);
    plugSwitch_->setObjectName("plugSwitch");
    face_ = new BoardFace(board_, this);
    face_->setObjectName("boardFace");
    face_->setAccessibleName("Board");
    layout->addWidget(plugSwitch_);
    layout->addWidget(face_);

    connect(plugSwitch_, &QCheckBox::toggled, this, [this](bool on) { on ? plugIn() : pullOut(); });
    // Repaint at once: the console may be inside a demo that holds the event
    // loop, and a scheduled update would only show when it ends.
    board_.onChange([this] { face_->repaintIfChanged(); });
    simbus::onPlugChange([this] { showPlugState(); });
    plugIn();
}

BoardPanel::~BoardPanel() {
    simbus::onPlugChange({});
    board_.onChange({});
    pullOut();
}

void BoardPanel::plugIn() {
    if (pluggedIn()) return;
    interface_ = simbus::plug(settings());
    showPlugState();
}

simbus::InterfaceSettings BoardPanel::settings() const {
    return rigPlace_ > 0 ? simbus::rigBoardInterface(board_, rigPlace_) : simbus::boardInterface(board_);
}

void BoardPanel::pullOut() {
    if (!interface_) return;
    const simbus::InterfaceId id = *interface_;
    interface_.reset();
    if (simbus::isPlugged(id)) simbus::unplug(id);
    showPlugState();
}

bool BoardPanel::pluggedIn() const { return interface_ && simbus::isPlugged(*interface_); }

void BoardPanel::showPlugState() {
    const bool on = pluggedIn();
    if (plugSwitch_->isChecked() != on) {
        const QSignalBlocker blocker(plugSwitch_);
        plugSwitch_->setChecked(on);
    }
    face_->setEnabled(on);
    face_->repaint();
}

}  // namespace simpanel
