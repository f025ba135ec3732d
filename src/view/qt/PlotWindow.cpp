#include "view/qt/PlotWindow.h"

#include "view/qt/QtValues.h"
#include "view/qt/TextOut.h"

#include "frmMain/frmMain.h"
#include "plot/Csv.h"
#include "window/Colour.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace window::qt {

PlotWindow::PlotWindow(const frmMain& form, QWidget* parent) : QWidget(parent, Qt::Window), form_(form) {
    setWindowTitle(qtext(plot::plotName));
    setAccessibleName(qtext(plot::plotName));
    setObjectName("plot");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(320, 200);
    resize(640, 400);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    takeDump();
}

bool PlotWindow::stored() const { return form_.ramDataStored > 0; }

// Hidden, the plot does nothing while the dump runs; opened, it takes the
// dump as it stands then.
void PlotWindow::refresh() {
    if (isVisible() && takeDump()) update();
}

bool PlotWindow::takeDump() {
    if (!model_.show(form_.storedRamData())) return false;
    setAccessibleDescription(qtext(model_.description()));
    return true;
}

void PlotWindow::open() {
    takeDump();
    if (!placed_ && parentWidget() != nullptr) {
        // Beside the console, level with its top.
        const QRect console = parentWidget()->frameGeometry();
        move(console.right() + 20, console.top());
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
}

void PlotWindow::addDumpActions(QMenu& menu) {
    menu.addSeparator();
    const bool enabled = stored();
    menu.addAction("Copy as CSV", this, [this] { copyCsv(); })->setEnabled(enabled);
    menu.addAction(QString::fromUtf8("Save as CSV\u2026"), this, [this] { saveCsv(); })->setEnabled(enabled);
    menu.addAction("Plot", this, [this] { open(); })->setEnabled(enabled);
}

void PlotWindow::copyCsv() {
    takeDump();
    copyToClipboard(plot::csv(model_.values()));
}

void PlotWindow::saveCsv() {
    takeDump();
    // What the dump holds now: the dialog runs the window's events.
    saveThroughDialog(parentWidget() != nullptr ? parentWidget() : this,
                      {.title = "Save as CSV",
                       .suggestedName = "ram-dump.csv",
                       .kind = "CSV files",
                       .extension = "csv",
                       .text = plot::csv(model_.values())});
}

plot::Frame PlotWindow::frame() const {
    const QFontMetrics metrics = fontMetrics();
    int digit = 0;
    for (char c = '0'; c <= '9'; ++c) digit = std::max(digit, metrics.horizontalAdvance(QChar(c)));
    return model_.frame(width(), height(), static_cast<unsigned>(logicalDpiY()), {digit, metrics.height()});
}

QColor PlotWindow::lineColour() const {
    // The selection colour, or the link colour, where it reads; else the
    // selection colour moved toward the text until it does.
    const QPalette& p = palette();
    const Colour base = colourOf(p.color(QPalette::Base));
    const Colour highlight = colourOf(p.color(QPalette::Highlight));
    return qcolour(readableOn(base, {highlight, colourOf(p.color(QPalette::Link))},
                              mixUntilReadable(highlight, colourOf(p.color(QPalette::Text)), base)));
}

void PlotWindow::paintEvent(QPaintEvent*) {
    const plot::Frame f = frame();
    QPainter painter(this);
    const QColor text = palette().color(QPalette::Text);
    const QFontMetrics metrics = fontMetrics();
    const plot::Rect& a = f.area;

    // The axes with their ticks and labels.
    painter.setPen(QPen(text, f.lineWidth));
    painter.drawLine(a.left, a.top, a.left, a.bottom);
    painter.drawLine(a.left, a.bottom, a.right, a.bottom);
    for (const plot::Tick& t : f.addressTicks) {
        painter.drawLine(t.at, a.bottom, t.at, a.bottom + f.tickLength);
        const QString label = qtext(t.label);
        const int w = metrics.horizontalAdvance(label);
        painter.drawText(QRect(t.at - w, a.bottom + f.tickLength + f.gap, 2 * w, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, label);
    }
    for (const plot::Tick& t : f.valueTicks) {
        painter.drawLine(a.left - f.tickLength, t.at, a.left, t.at);
        const int right = a.left - f.tickLength - f.gap;
        painter.drawText(QRect(0, t.at - metrics.height() / 2, right, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, qtext(t.label));
    }

    // The line, address by address.
    QPolygon line;
    line.reserve(static_cast<int>(f.points.size()));
    for (const plot::Point& p : f.points) line << QPoint(p.x, p.y);
    painter.setPen(QPen(lineColour(), f.lineWidth));
    if (line.size() == 1) {
        painter.drawPoint(line.front());
    } else {
        painter.drawPolyline(line);
    }

    // The marker and its readout.
    if (f.marker) {
        painter.setPen(QPen(text, f.lineWidth, Qt::DotLine));
        painter.drawLine(f.marker->x, a.top, f.marker->x, a.bottom);
        painter.setPen(QPen(text, f.lineWidth));
        painter.drawText(QPoint(f.readoutAt.x, f.readoutAt.y + metrics.ascent()), qtext(f.readout));
    }
}

void PlotWindow::keyPressEvent(QKeyEvent* event) {
    std::optional<plot::Key> key;
    switch (event->key()) {
        case Qt::Key_Left:
            key = plot::Key::left;
            break;
        case Qt::Key_Right:
            key = plot::Key::right;
            break;
        case Qt::Key_Home:
            key = plot::Key::home;
            break;
        case Qt::Key_End:
            key = plot::Key::end;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    if (model_.press(*key)) markerMoved();
}

void PlotWindow::mouseMoveEvent(QMouseEvent* event) {
    if (model_.pointAt(event->position().toPoint().x(), frame())) markerMoved();
}

void PlotWindow::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    mouseMoveEvent(event);
}

void PlotWindow::markerMoved() {
    update();
    // A screen reader says the marked point with the plot's name.
    setAccessibleName(qtext(std::string(plot::plotName) + (model_.marker() ? ", " + model_.readout() : "")));
}

}  // namespace window::qt
