// The RAM dump's plot window and the dump box's menu, through the real
// widgets: the menu's entries beside the toolkit's own, the CSV on the
// clipboard and in a file through the save dialog, the line in the window's
// pixels, its filling while a dump runs, the marker's keys, what a screen
// reader hears, and the window's closing.
#include "ConsoleWindowFixture.h"

#include "support/PlotDumps.h"
#include "support/ScratchFolder.h"
#include "view/qt/PlotWindow.h"
#include "view/qt/QtValues.h"
#include "window/Colour.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

namespace {

namespace fs = std::filesystem;

const QString copyEntry = "Copy as CSV";
const QString saveEntry = QString::fromUtf8("Save as CSV\u2026");
const QString plotEntry = "Plot";

class PlotWindowTest : public ConsoleWindowTest {
protected:
    support::ScratchFolder scratch{"velmora-plot-"};
    const fs::path& folder = scratch.path();

    void SetUp() override {
        ConsoleWindowTest::SetUp();
        support::fillRamp(board->ram());
    }
    void TearDown() override {
        closePopup();
        ConsoleWindowTest::TearDown();
    }

    window::qt::PlotWindow* plot() { return view->plot(); }

    // The dump box's menu, opened as the pointer opens it, or as the Menu
    // key does (the window system sends the box a keyboard context menu
    // event for it).
    QMenu* openMenu(QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse) {
        auto* box = widget<QPlainTextEdit>("txtInput");
        const QPoint at(10, 10);
        QContextMenuEvent event(reason, at, box->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(box->viewport(), &event);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static void closePopup() {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        QCoreApplication::processEvents();
    }
    static QAction* entry(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
        return nullptr;
    }
    // Runs an entry of the dump box's menu.
    void choose(const QString& text) {
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        QAction* action = entry(menu, text);
        ASSERT_NE(action, nullptr) << text.toStdString();
        menu->close();
        action->trigger();
    }

    // "Save as CSV…" into `file`: the dialog's file chosen, then `afterChoosing`.
    void saveAs(const fs::path& file, std::function<void()> afterChoosing = {}) {
        whenModal<QFileDialog>([file, afterChoosing](QFileDialog* dialog) {
            saveInDialog(dialog, file.string(), afterChoosing);
        });
        choose(saveEntry);
    }

    void dump() { click("cmdReadRAMData"); }

    // The plot after a dump, open at a known size.
    void openPlotAfterADump() {
        dump();
        choose(plotEntry);
        plot()->resize(640, 400);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(plot()));
    }
};

// The console's three entries come after the toolkit's own, disabled until
// the first dump has stored a value.
TEST_F(PlotWindowTest, TheMenuAddsThreeEntriesToTheToolkitsEnabledOnceADumpHasRun) {
    for (const bool dumped : {false, true}) {
        if (dumped) dump();
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) texts << a->text().remove('&').section('\t', 0, 0);
        EXPECT_TRUE(texts.contains("Select All")) << texts.join(", ").toStdString();
        EXPECT_TRUE(texts.contains("Copy")) << texts.join(", ").toStdString();
        ASSERT_GE(texts.size(), 4);
        EXPECT_EQ(texts.mid(texts.size() - 3), (QStringList{copyEntry, saveEntry, plotEntry}));
        for (const QString& text : {copyEntry, saveEntry, plotEntry})
            EXPECT_EQ(entry(menu, text)->isEnabled(), dumped) << text.toStdString();
        closePopup();
    }
}

TEST_F(PlotWindowTest, TheMenuKeyAndShiftF10OpenTheMenu) {
    dump();
    EXPECT_NE(openMenu(QContextMenuEvent::Keyboard), nullptr) << "the Menu key";
    closePopup();
    auto* box = widget<QPlainTextEdit>("txtInput");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_F10, Qt::ShiftModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "Shift+F10";
    EXPECT_NE(entry(menu, plotEntry), nullptr);
    closePopup();
    QTest::keyClick(box, Qt::Key_F10);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "F10 alone opens nothing";
}

TEST_F(PlotWindowTest, CopyAsCsvPutsTheDumpOnTheClipboard) {
    dump();
    QGuiApplication::clipboard()->clear();
    choose(copyEntry);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), support::rampCsv());
}

TEST_F(PlotWindowTest, SaveAsCsvWritesTheFileWhole) {
    dump();
    const fs::path file = folder / "ramp.csv";
    saveAs(file);
    EXPECT_EQ(support::fileContents(file), support::rampCsv());
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"ramp.csv"}));
}

// Over an existing file the dialog asks first: Yes replaces it, No leaves it
// and the dialog open.
TEST_F(PlotWindowTest, SavingOverAFileAsksTheDialogsOwnQuestion) {
    dump();
    for (const bool replace : {false, true}) {
        const fs::path file = folder / "ramp.csv";
        std::ofstream(file) << "old\n";
        QString asked;
        whenModal<QMessageBox>([&asked, replace](QMessageBox* question) {
            asked = question->text();
            question->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            if (!replace)
                QTimer::singleShot(50, [] {
                    if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) d->reject();
                });
        });
        saveAs(file);
        EXPECT_TRUE(asked.contains("ramp.csv")) << asked.toStdString();
        EXPECT_EQ(support::fileContents(file), replace ? support::rampCsv() : "old\n")
            << (replace ? "Yes" : "No");
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"ramp.csv"}));
    }
}

// A folder that cannot take the file (here: gone once the file was chosen):
// a message naming the file and the reason, and no file left.
TEST_F(PlotWindowTest, AFailedSaveSaysWhyAndLeavesNoFile) {
    dump();
    const fs::path inner = folder / "inner";
    fs::create_directory(inner);
    const fs::path file = inner / "ramp.csv";
    QString told;
    whenModal<QMessageBox>([&told](QMessageBox* message) {
        told = message->text();
        message->accept();
    });
    saveAs(file, [inner] { fs::remove_all(inner); });
    EXPECT_EQ(told.toStdString(), "Could not save \"" + file.string() + "\": No such file or directory");
    EXPECT_TRUE(scratch.names().empty());
}

// The line through the pixels of three points of the ramp, in the line's
// colour, and not through the point a wrong value would have.
TEST_F(PlotWindowTest, TheLinePassesThroughTheDumpsPoints) {
    openPlotAfterADump();
    const plot::Frame f = plot()->frame();
    ASSERT_EQ(f.points.size(), 512u);
    const QImage image = plot()->grab().toImage();
    const QColor line = plot()->lineColour();
    for (const int address : {10, 128, 300}) {
        const plot::Point p = f.points[static_cast<std::size_t>(address)];
        EXPECT_EQ(image.pixelColor(p.x, p.y), line) << "address " << address;
    }
    // Address 300 holds 44: nothing is drawn where 200 would stand.
    const int y200 = f.area.bottom - (f.area.bottom - f.area.top) * 200 / 255;
    EXPECT_EQ(image.pixelColor(f.points[300].x, y200), plot()->palette().color(QPalette::Base));
}

// The text, the axes and the line read at 4.5:1 or more on the plot's
// background in a light and in a dark theme.
TEST_F(PlotWindowTest, TextAndLineReadInLightAndDarkThemes) {
    openPlotAfterADump();
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::Link, QColor(42, 130, 218));
    for (const QPalette& theme : {QApplication::palette(), dark}) {
        plot()->setPalette(theme);
        const auto colour = window::qt::colourOf;
        const window::Colour base = colour(theme.color(QPalette::Base));
        EXPECT_GE(window::contrastRatio(colour(plot()->lineColour()), base), 4.5);
        EXPECT_GE(window::contrastRatio(colour(theme.color(QPalette::Text)), base), 4.5);
        const QImage image = plot()->grab().toImage();
        const plot::Point p = plot()->frame().points[128];
        EXPECT_EQ(image.pixelColor(p.x, p.y), plot()->lineColour());
        EXPECT_EQ(image.pixelColor(2, 2), theme.color(QPalette::Base));
    }
}

// While a dump runs, the plot paints the addresses stored so far, more at
// each frame, and all of them at the end.
TEST_F(PlotWindowTest, TheLineFillsWhileTheDumpRuns) {
    openPlotAfterADump();
    struct Watch : QObject {
        const window::qt::PlotWindow* plot = nullptr;
        std::vector<std::size_t> painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) painted.push_back(plot->model().values().size());
            return false;
        }
    } watch;
    watch.plot = plot();
    plot()->installEventFilter(&watch);
    // Each pass takes three milliseconds of the bus's time beside the
    // board's one, a slow board's pace: the dump lasts two seconds, some 120
    // frames.
    const auto pass = form->processEvents;
    form->processEvents = [this, pass] {
        passTime(std::chrono::milliseconds(3));
        pass();
    };
    dump();
    form->processEvents = pass;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.painted.empty() && watch.painted.back() == 512u; }))
        << "the whole dump painted at its end";
    EXPECT_TRUE(std::is_sorted(watch.painted.begin(), watch.painted.end()));
    const auto inBetween = std::count_if(watch.painted.begin(), watch.painted.end(),
                                         [](std::size_t n) { return n > 0 && n < 512; });
    EXPECT_GE(inBetween, 60) << "painted while it ran, once every frame or two";
    EXPECT_EQ(plot()->frame().points.size(), 512u);
}

// Closed, the plot costs the dump nothing: it does not even take the dump's
// values, until it opens.
TEST_F(PlotWindowTest, AClosedPlotTakesTheDumpOnlyWhenItOpens) {
    openPlotAfterADump();
    plot()->close();
    std::fill(board->ram().begin(), board->ram().end(), 9);
    dump();
    QCoreApplication::processEvents();
    EXPECT_EQ(plot()->model().values()[300], 44) << "still the ramp";
    choose(plotEntry);
    ASSERT_EQ(plot()->model().values().size(), 512u);
    EXPECT_EQ(plot()->model().values()[300], 9) << "the new dump";
}

TEST_F(PlotWindowTest, TheKeysMoveTheMarkerAndItSaysWhereItIs) {
    openPlotAfterADump();
    plot()->activateWindow();
    plot()->setFocus();
    struct Step {
        Qt::Key key;
        int address;
    };
    for (const Step step : {Step{Qt::Key_End, 511}, Step{Qt::Key_Left, 510}, Step{Qt::Key_Home, 0},
                            Step{Qt::Key_Right, 1}, Step{Qt::Key_Left, 0}, Step{Qt::Key_Left, 0}}) {
        QTest::keyClick(plot(), step.key);
        EXPECT_EQ(plot()->model().marker(), step.address);
        const std::string readout =
            "address " + std::to_string(step.address) + ", value " + std::to_string(step.address % 256);
        EXPECT_EQ(plot()->frame().readout, readout);
        EXPECT_EQ(plot()->accessibleName().toStdString(), "RAM dump, " + readout);
    }
    // The marker's dotted line stands at its address, in the text's colour.
    QTest::keyClick(plot(), Qt::Key_Home);
    const plot::Frame f = plot()->frame();
    const QImage image = plot()->grab().toImage();
    int dots = 0;
    for (int y = f.area.top; y < f.area.bottom; ++y)
        dots += image.pixelColor(f.marker->x, y) == plot()->palette().color(QPalette::Text);
    EXPECT_GE(dots, (f.area.bottom - f.area.top) / 4);
}

TEST_F(PlotWindowTest, AScreenReaderHearsTheDumpsFigures) {
    support::fillDescribedDump(board->ram());
    openPlotAfterADump();
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(plot());
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text(QAccessible::Name).toStdString(), "RAM dump");
    EXPECT_EQ(said->text(QAccessible::Description).toStdString(), support::describedDump);
}

TEST_F(PlotWindowTest, ClosingHidesItTheMenuOpensItAgainAndItClosesWithTheConsole) {
    openPlotAfterADump();
    QPointer<window::qt::PlotWindow> kept(plot());
    plot()->close();
    ASSERT_FALSE(kept.isNull());
    EXPECT_FALSE(kept->isVisible());
    choose(plotEntry);
    EXPECT_TRUE(kept->isVisible());
    // Beside the console, not over it.
    EXPECT_GE(kept->frameGeometry().left(), view->frameGeometry().right());
    view->close();
    EXPECT_FALSE(kept->isVisible());
}

}  // namespace
