// The RAM dump's plot on Qt: a window of its own beside the console, drawn
// with QPainter from what the plot model lays out, and the dump box's menu
// entries that take the dump out of the window ("Copy as CSV", "Save as
// CSV…", "Plot"). It shows the addresses the dump has stored so far: the
// console asks it to look again whenever it writes its own controls back,
// at most once a frame, so a dump fills it as it runs.
// Closing it hides it; the console closes it with itself.
#pragma once

#include "plot/PlotModel.h"

#include <QWidget>

class frmMain;
class QMenu;

namespace window::qt {

class PlotWindow : public QWidget {
public:
    // `parent` is the console: the plot opens beside it and goes with it.
    PlotWindow(const frmMain& form, QWidget* parent);

    // Where the plot is open: shows the dump as it stands, and repaints
    // where it changed. Hidden, it does nothing.
    void refresh();
    // Opens the plot (again), beside the console the first time.
    void open();

    // The dump box's three entries, after the toolkit's own; disabled
    // before the first dump.
    void addDumpActions(QMenu& menu);
    // "Copy as CSV": the dump as CSV on the clipboard.
    void copyCsv();
    // "Save as CSV…": asks for a file, then writes it whole or not at all;
    // a failure is told in a message naming the file and the reason.
    void saveCsv();

    // The plot as the model lays it out for the window's size, DPI and font.
    plot::Frame frame() const;
    const plot::PlotModel& model() const { return model_; }
    // The colours it is drawn in: the palette's text on its base, and the
    // line in the first of the palette's accent colours that reads on it.
    QColor lineColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool stored() const;
    // The dump as it stands into the model; true when it changed.
    bool takeDump();
    void markerMoved();

    const frmMain& form_;
    plot::PlotModel model_;
    bool placed_ = false;
};

}  // namespace window::qt
