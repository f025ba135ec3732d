#include "ConsoleWindowFixture.h"
#include "bus/BoardOnBus.h"
#include "support/CommandButtons.h"
#include "support/Keystrokes.h"
#include "support/SearchesInLog.h"
#include "support/WindowFacts.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QHelpEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

using window::ControlKind;
using window::controlTable;

QRect expectedGeometry(const window::ControlRow& row) {
    const auto px = [](int twips) { return static_cast<int>(std::lround(twips / 15.0)); };
    return {px(row.box->left), px(row.box->top), px(row.box->width), px(row.box->height)};
}

TEST_F(ConsoleWindowTest, EveryControlStandsAtItsPlaceWithItsCaptionAndEnabledState) {
    int widgets = 0;
    int tabPlaces = 0;
    for (const auto& row : controlTable) {
        tabPlaces += row.tab.has_value();
        const std::string name(row.name);
        QObject* object = view->control(row.name);
        if (row.kind == ControlKind::line) {
            EXPECT_EQ(object, nullptr) << name << ": the window paints its lines itself";
            continue;
        }
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->objectName().toStdString(), name);
        if (row.kind == ControlKind::timer) continue;
        auto* w = qobject_cast<QWidget*>(object);
        ASSERT_NE(w, nullptr) << name;
        ++widgets;
        EXPECT_EQ(w->parentWidget(), view.get()) << name;
        EXPECT_EQ(w->geometry(), expectedGeometry(row)) << name;
        EXPECT_TRUE(w->isVisible()) << name;
        EXPECT_EQ(textOf(row.name).toStdString(), std::string(row.text)) << name;
        EXPECT_EQ(w->isEnabled(), row.enabled) << name;
        switch (row.kind) {
            case ControlKind::label: {
                auto* label = qobject_cast<QLabel*>(w);
                ASSERT_NE(label, nullptr) << name;
                EXPECT_EQ(label->alignment().testFlag(Qt::AlignRight), row.rightAligned) << name;
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
                break;
            }
            case ControlKind::textBox:
                if (row.multiLine) {
                    auto* box = qobject_cast<QPlainTextEdit*>(w);
                    ASSERT_NE(box, nullptr) << name;
                    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << name;
                    EXPECT_TRUE(box->verticalScrollBar()->isVisible()) << name;
                    EXPECT_FALSE(box->isReadOnly()) << name;
                } else {
                    auto* line = qobject_cast<QLineEdit*>(w);
                    ASSERT_NE(line, nullptr) << name;
                    EXPECT_FALSE(line->isReadOnly()) << name;
                }
                break;
            case ControlKind::button: {
                auto* button = qobject_cast<QPushButton*>(w);
                ASSERT_NE(button, nullptr) << name;
                EXPECT_FALSE(button->isDefault()) << name;
                EXPECT_FALSE(button->autoDefault()) << name;
                break;
            }
            default:
                break;
        }
        // Only lblConnect's colour is ever set, and only by the monitor.
        EXPECT_FALSE(w->testAttribute(Qt::WA_SetPalette)) << name;
    }
    EXPECT_EQ(widgets, tabPlaces);  // a widget for every place in the tab order

    // The send fields are 285 twips high, cmdOnce 372 (25 pixels), the rest 375.
    EXPECT_EQ(widget("txtByte(5)")->height(), 19);
    EXPECT_EQ(widget("cmdOnce")->height(), 25);
    EXPECT_EQ(widget("txtReadPin")->height(), 25);
    // The result fields show their text but take neither focus nor input.
    for (const std::string_view name : support::resultFields()) {
        EXPECT_FALSE(widget(name)->isEnabled()) << name;
        EXPECT_EQ(textOf(name), "0") << name;
    }
}

TEST_F(ConsoleWindowTest, WindowHasAFixedSizeACaptionAndOnlyACloseBox) {
    EXPECT_TRUE(view->isWindow());
    EXPECT_TRUE(view->isVisible());
    const QSize client(window::qt::pixels(window::clientWidth), window::qt::pixels(window::clientHeight));
    EXPECT_EQ(view->size(), client);
    EXPECT_EQ(view->minimumSize(), client);
    EXPECT_EQ(view->maximumSize(), client);
    EXPECT_EQ(view->windowTitle().toStdString(), "Velmora - " VELMORA_HOMEPAGE);
    const Qt::WindowFlags flags = view->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // The toolkit's colours, but for a readable disabled text.
    const QPalette standard = QApplication::palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            if (group == QPalette::Disabled && role == QPalette::Text) continue;
            const auto r = static_cast<QPalette::ColorRole>(role);
            EXPECT_EQ(view->palette().color(group, r), standard.color(group, r)) << group << " " << role;
        }
}

TEST_F(ConsoleWindowTest, EveryCaptionFitsItsControl) {
    for (const auto& row : controlTable) {
        const std::string name(row.name);
        if (row.kind == ControlKind::label) {
            auto* label = widget<QLabel>(row.name);
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << name;
            EXPECT_LE(label->fontMetrics().height(), label->height()) << name;
        } else if (row.kind == ControlKind::button) {
            auto* button = widget<QPushButton>(row.name);
            EXPECT_LE(button->sizeHint().width(), button->width()) << name;
        }
    }
    // Every control shows the window's one font; none chose its own.
    for (const auto& row : controlTable)
        if (auto* w = view->control<QWidget>(row.name)) {
            EXPECT_FALSE(w->testAttribute(Qt::WA_SetFont)) << row.name;
        }
}

TEST_F(ConsoleWindowTest, TabWalksTheFocusChainInItsFixedOrder) {
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Once round the whole chain, back to where it started.
    const std::vector<std::string_view> focusOrder = support::focusOrder(&form->model());
    std::vector<std::string> order(focusOrder.begin(), focusOrder.end());
    order.push_back(order.front());
    std::vector<std::string> walked;
    for (std::size_t step = 0; step < order.size(); ++step) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "after " << step << " tabs";
        walked.push_back(focus->objectName().toStdString());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(walked, order);

    // Shift+Tab walks it backwards.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), focusOrder.back());
}

TEST_F(ConsoleWindowTest, TypingAppliesTheLimitsAtEveryKeystroke) {
    for (const support::KeystrokeCase& c : support::keystrokeCases) {
        QWidget* w = widget(c.field);
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        for (std::size_t k = 0; k < c.after.size(); ++k) {
            QTest::keyClick(w, c.keys[k]);
            EXPECT_EQ(textOf(c.field).toStdString(), c.after[k]) << c.field << " after typing " << c.keys[k];
            EXPECT_EQ(form->model().find(c.field)->text(), c.after[k]) << c.field << " in the model";
        }
    }

    // The dump box takes typed lines too.
    auto* dump = widget<QPlainTextEdit>("txtInput");
    QTest::keyClicks(dump, "notes");
    QTest::keyClick(dump, Qt::Key_Return);
    QTest::keyClicks(dump, "more");
    EXPECT_EQ(form->model()["txtInput"].text(), "notes\nmore");
}

TEST_F(ConsoleWindowTest, EachCommandButtonSendsItsBytesAndFillsItsResultField) {
    for (const support::CommandButtonCase& c : support::commandButtonCases) {
        start();
        c.setUp(*board);
        for (const auto& [field, text] : c.typed)
            retype(field, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        simbus::clearLog();
        click(c.button);
        const std::vector<Bytes> sent = sentCommands();
        ASSERT_EQ(sent.size(), 1u) << c.button;
        EXPECT_EQ(sent[0], c.sent) << c.button;
        // The send fields show what went out, and the answer is on the read-data line.
        EXPECT_EQ(textOf("txtByte(0)").trimmed().toInt(), c.sent[0]) << c.button;
        const std::string line = textOf("lblReadData").toStdString();
        EXPECT_EQ(line, form->model()["lblReadData"].text()) << c.button;
        EXPECT_EQ(line.rfind(" " + std::to_string(c.sent[0]) + ",", 0), 0u) << c.button << ": " << line;
        EXPECT_EQ(line.ends_with(" CRC OK"), c.crcChecked) << c.button << ": " << line;
        if (c.result) {
            EXPECT_EQ(textOf(c.result->field).toStdString(), c.result->text) << c.button;
        }
    }
    // What the writing commands did to the board.
    EXPECT_EQ(board->ram()[0], 0);
    start();
    retype("txtWriteRAMByteValue", "99");
    retype("txtWriteRAMByte", "258");
    click("cmdWriteRAMByte");
    EXPECT_EQ(board->ram()[258], 99);
    retype("txtWritePort", "129");
    click("cmdWritePort");
    EXPECT_EQ(board->portB(), 129);
}

TEST_F(ConsoleWindowTest, AFieldThatCannotBeSentShowsItsNoteAsColourAndTooltip) {
    auto* field = widget<QLineEdit>("txtByte(2)");
    const QColor standard = colourOf(field, QPalette::Text);
    retype("txtByte(2)", "256");
    click("cmdOnce");
    EXPECT_TRUE(simbus::calls("WriteFile").empty());
    const window::Control& model = form->model()["txtByte(2)"];
    ASSERT_FALSE(model.errorNote().empty());
    EXPECT_EQ(colourOf(field, QPalette::Text), QColor(150, 0, 0));
    EXPECT_EQ(tooltipShows(field->toolTip()), model.errorNote());
    EXPECT_TRUE(textOf("lblReadData").isEmpty());

    // Changing the text takes the mark away again.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(model.errorNote().empty());
    EXPECT_TRUE(field->toolTip().isEmpty());
    EXPECT_EQ(colourOf(field, QPalette::Text), standard);
    EXPECT_FALSE(field->testAttribute(Qt::WA_SetPalette));
}

// Pastes `text` into a field from the clipboard, as the user would.
void paste(QWidget* field, const QString& text) {
    QApplication::clipboard()->setText(text);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

TEST_F(ConsoleWindowTest, ANoteShowsTheFieldsTextAsPlainTextAndQuotesAShortHeadOfIt) {
    struct Case {
        const char* field;
        const char* button;
        QString text;
        std::string shown;
    };
    const std::vector<Case> cases{
        // Markup stays the text it is: no image is loaded, nothing is read.
        {"txtReadADCnTimesUSValue", "cmdReadADCnTimesUS", "<img src=\"/etc/motd\">",
         "\"<img src=\"/etc/motd\">\" is not a number (0 to 65535)"},
        {"txtReadRAMByte", "cmdReadRAMByte", "<b>bold</b>", "\"<b>bold</b>\" is not a number (0 to 511)"},
        // A pasted megabyte: the note quotes its head.
        {"txtReadADCnTimesMSValue", "cmdReadADCnTimesMS", QString(1 << 20, '9') + "x",
         "\"" + std::string(24, '9') + "\u2026\" is not a number (0 to 65535)"},
    };
    for (const Case& c : cases) {
        start();
        auto* field = widget<QLineEdit>(c.field);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        paste(field, c.text);
        ASSERT_EQ(form->model().find(c.field)->text(), c.text.toStdString()) << c.field;
        click(c.button);
        ASSERT_EQ(form->model().find(c.field)->errorNote(), c.shown) << c.field;

        // Hovering shows the note as it stands, and a screen reader says it.
        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(field, &hover);
        EXPECT_TRUE(QToolTip::isVisible()) << c.field;
        EXPECT_EQ(tooltipShows(QToolTip::text()), c.shown) << c.field;
        EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description).toStdString(),
                  c.shown)
            << c.field;
        QToolTip::hideText();
    }
}

TEST_F(ConsoleWindowTest, TheDumpBoxWrapsALongUnbrokenRunAndKeepsItsTextOneLine) {
    auto* box = widget<QPlainTextEdit>("txtInput");
    const QString digits(100'000, '7');
    paste(box, digits);
    EXPECT_EQ(form->model()["txtInput"].text(), digits.toStdString());
    EXPECT_EQ(box->document()->blockCount(), 1);
    const QTextLayout* layout = box->document()->firstBlock().layout();
    ASSERT_NE(layout, nullptr);
    // Wrapped to the box's width: many lines, none wider than the box.
    EXPECT_GT(layout->lineCount(), 100);
    for (int k = 0; k < layout->lineCount(); ++k)
        ASSERT_LE(layout->lineAt(k).naturalTextWidth(), box->viewport()->width()) << "line " << k;
}

TEST_F(ConsoleWindowTest, MonitorShowsConnectedInGreenAndDisconnectedInRedAfterAnUnplugOnThePanel) {
    auto* timer = view->control<QTimer>("timerCheckConnection");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 2000);
    EXPECT_FALSE(timer->isSingleShot());
    auto* status = widget<QLabel>("lblConnect");
    const QColor standard = colourOf(status, QPalette::WindowText);
    EXPECT_TRUE(status->text().isEmpty());

    fire(timer);
    EXPECT_EQ(status->text(), "Connected");
    EXPECT_EQ(colourOf(status, QPalette::WindowText), QColor(0, 150, 0));

    // The panel's switch pulls the board out of the bus.
    QTest::mouseClick(panel->plugSwitch(), Qt::LeftButton);
    EXPECT_FALSE(panel->pluggedIn());
    EXPECT_TRUE(simbus::pluggedInterfaces().empty());
    EXPECT_EQ(status->text(), "Connected");  // until the next tick
    fire(timer);
    EXPECT_EQ(status->text(), "Disconnected");
    EXPECT_EQ(colourOf(status, QPalette::WindowText), QColor(150, 0, 0));
    EXPECT_NE(colourOf(status, QPalette::WindowText), standard);

    QTest::mouseClick(panel->plugSwitch(), Qt::LeftButton);
    EXPECT_TRUE(panel->pluggedIn());
    fire(timer);
    EXPECT_EQ(status->text(), "Connected");
    EXPECT_EQ(colourOf(status, QPalette::WindowText), QColor(0, 150, 0));
}

TEST_F(ConsoleWindowTest, ABoardThatCannotBeOpenedIsDisconnectedAndItsTooltipAndDescriptionSayWhy) {
    auto* timer = view->control<QTimer>("timerCheckConnection");
    auto* status = widget<QLabel>("lblConnect");
    QTest::mouseClick(panel->plugSwitch(), Qt::LeftButton);
    auto refused = simbus::boardInterface(*board, "/dev/hidraw3");
    refused.canOpen = false;
    const auto id = simbus::plug(refused);
    const auto description = [&] {
        return QAccessible::queryAccessibleInterface(status)->text(QAccessible::Description).toStdString();
    };

    fire(timer);
    EXPECT_EQ(status->text(), "Disconnected");
    EXPECT_EQ(colourOf(status, QPalette::WindowText), QColor(150, 0, 0));
    const std::string why = form->model()["lblConnect"].toolTip();
    EXPECT_TRUE(why.starts_with("A board is plugged in, but /dev/hidraw3 cannot be opened")) << why;
    EXPECT_EQ(tooltipShows(status->toolTip()), why);
    EXPECT_EQ(description(), why);

    // Put right and plugged in again: the reason goes with the next search.
    simbus::unplug(id);
    QTest::mouseClick(panel->plugSwitch(), Qt::LeftButton);
    fire(timer);
    EXPECT_EQ(status->text(), "Connected");
    EXPECT_TRUE(status->toolTip().isEmpty());
    EXPECT_EQ(description(), "");
}

// Runs passes of the event loop until `shown` holds, at most `most`; the
// passes it took, or most + 1.
template <class Predicate>
int passesUntil(Predicate shown, int most = 4) {
    for (int pass = 1; pass <= most; ++pass) {
        QCoreApplication::processEvents();
        if (shown()) return pass;
    }
    return most + 1;
}

TEST_F(ConsoleWindowTest, ThePanelsPlugAndUnplugShowAtOnceWithoutATick) {
    auto* status = widget<QLabel>("lblConnect");
    // Each notification served lists the boards the status offers, then
    // searches: two snapshots of the HID class.
    const auto searches = [] { return simbus::calls("SetupDiGetClassDevsA").size() / 2; };

    // The notifier, then the search it posted: two passes of the loop.
    QTest::mouseClick(panel->plugSwitch(), Qt::LeftButton);
    EXPECT_LE(passesUntil([&] { return status->text() == "Disconnected"; }), 2);
    EXPECT_EQ(colourOf(status, QPalette::WindowText), QColor(150, 0, 0));
    EXPECT_EQ(searches(), 1u) << "no tick came between";

    QTest::mouseClick(panel->plugSwitch(), Qt::LeftButton);
    EXPECT_LE(passesUntil([&] { return status->text() == "Connected"; }), 2);
    EXPECT_EQ(colourOf(status, QPalette::WindowText), QColor(0, 150, 0));
    EXPECT_EQ(searches(), 2u);
    // Nothing more is due.
    passesUntil([] { return false; }, 3);
    EXPECT_EQ(simbus::calls("SetupDiGetClassDevsA").size(), 4u);
}

TEST_F(ConsoleWindowTest, ADeviceThatArrivesDuringTheDumpIsSearchedForBetweenTwoOfItsExchanges) {
    int writes = 0;
    simbus::onWrite([&](simbus::InterfaceId) {
        if (++writes == 100) {
            simbus::InterfaceSettings mouse;
            mouse.path = "mouse";
            simbus::plug(mouse);
        }
    });
    click("cmdReadRAMData");
    const support::SearchPlaces places = support::searchPlaces();
    // The first exchange searched for the board itself; the notification's
    // list of boards and its search came once the 100th exchange was over,
    // from the dump's pump: the notifier's pass, then the pass that serves
    // what it posted.
    ASSERT_EQ(places.writesBefore.size(), 3u);
    EXPECT_EQ(places.writesBefore[0], 0u);
    EXPECT_GE(places.writesBefore[1], 100u);
    EXPECT_EQ(places.writesBefore[2], places.writesBefore[1]);
    EXPECT_LE(places.writesBefore[1], 101u);
    EXPECT_EQ(places.insideAnExchange, 0);
    EXPECT_EQ(readAddresses().size(), 512u);
    EXPECT_EQ(textOf("lblConnect"), "Connected");
}

TEST_F(ConsoleWindowTest, MonitorFirstTicksAboutTwoSecondsAfterTheWindowOpens) {
    // The window opens with the monitor's timer started afresh: its first
    // tick a whole interval away, and no search before it.
    start();
    auto* timer = view->control<QTimer>("timerCheckConnection");
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isActive());
    // A coarse timer fires up to 5% early or late.
    EXPECT_GT(timer->remainingTime(), 1500);
    EXPECT_LE(timer->remainingTime(), 2100);
    QCoreApplication::processEvents();
    auto* status = widget<QLabel>("lblConnect");
    EXPECT_TRUE(status->text().isEmpty());
    EXPECT_TRUE(simbus::log().empty()) << "nothing asked of the bus before the first tick";
    fire(timer);
    EXPECT_EQ(status->text(), "Connected");
    EXPECT_EQ(colourOf(status, QPalette::WindowText), QColor(0, 150, 0));
}

TEST_F(ConsoleWindowTest, ClosingTheWindowInsideTheDumpsPumpEndsTheDumpAndTheProgram) {
    bool timedOut = false;
    int pumps = 0;
    form->processEvents = [&] {
        // The close box is pressed while the dump waits between two reads:
        // the close is one of the events that its pump delivers.
        if (++pumps == 10) QMetaObject::invokeMethod(view.get(), &QWidget::close, Qt::QueuedConnection);
        QCoreApplication::processEvents();
    };
    QSignalSpy lastWindow(qApp, &QGuiApplication::lastWindowClosed);
    QTimer::singleShot(0, [&] { click("cmdReadRAMData"); });
    QTimer::singleShot(10000, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    QApplication::exec();  // as the program's own loop: it must end with the window

    EXPECT_FALSE(timedOut);
    EXPECT_EQ(lastWindow.count(), 1);
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(form->model().isUnloaded());
    EXPECT_EQ(pumps, 10);
    // Nine reads went out before the close; nothing after it, nothing written.
    EXPECT_EQ(readAddresses(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(textOf("txtInput").isEmpty());
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    EXPECT_EQ(simbus::invalidCloses(), 0);
}

TEST_F(ConsoleWindowTest, KeysTypedWhileTheDumpRunsEditTheTextTheModelHoldsNow) {
    // The dump rewrites the address fields before every read, many times
    // between two paints; keys that arrive in one of its pumps must edit
    // the address the model holds at that moment.
    auto* field = widget<QLineEdit>("txtByte(2)");
    std::string before;
    std::string after;
    int pumps = 0;
    form->processEvents = [&] {
        if (++pumps == 10) {
            before = form->model()["txtByte(2)"].text();
            for (const auto& [key, text] :
                 {std::pair{Qt::Key_End, QString()}, std::pair{Qt::Key_5, QString("5")}}) {
                QCoreApplication::postEvent(field,
                                            new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
                QCoreApplication::postEvent(field,
                                            new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
            }
        }
        QCoreApplication::processEvents();
        if (pumps == 10) after = form->model()["txtByte(2)"].text();
    };
    click("cmdReadRAMData");
    EXPECT_EQ(before, " 8");
    EXPECT_EQ(after, before + "5");
    // The dump went on over the typed text, and the field shows its end.
    EXPECT_EQ(textOf("txtByte(2)").toStdString(), form->model()["txtByte(2)"].text());
}

TEST_F(ConsoleWindowTest, SecondReadRamDataDuringADumpRunsWholeBeforeTheFirstGoesOn) {
    std::fill(board->ram().begin(), board->ram().end(), std::uint8_t{1});
    int pumps = 0;
    QString secondText;
    form->processEvents = [&] {
        if (++pumps == 5) {
            // Four addresses read; the RAM changes and the button is pressed again.
            std::fill(board->ram().begin(), board->ram().end(), std::uint8_t{2});
            click("cmdReadRAMData");
            secondText = textOf("txtInput");
            std::fill(board->ram().begin(), board->ram().end(), std::uint8_t{3});
        }
        QCoreApplication::processEvents();
    };
    click("cmdReadRAMData");

    std::vector<int> expected{0, 1, 2, 3};
    for (int a = 0; a < 512; ++a) expected.push_back(a);
    for (int a = 4; a < 512; ++a) expected.push_back(a);
    EXPECT_EQ(readAddresses(), expected);

    QString allTwos = "( 2";
    for (int a = 1; a < 512; ++a) allTwos += ", 2";
    allTwos += ")";
    EXPECT_EQ(secondText, allTwos);
    // The first dump writes last. Both keep their values in the window's one
    // ramData, so addresses 0 to 3 show what the second dump read there.
    QString firstText = "( 2, 2, 2, 2";
    for (int a = 4; a < 512; ++a) firstText += ", 3";
    firstText += ")";
    EXPECT_EQ(textOf("txtInput"), firstText);
    EXPECT_EQ(form->model()["txtInput"].text(), firstText.toStdString());
}

TEST_F(ConsoleWindowTest, PanelPaintsEveryPortBValueOfTheDemoWhileTheLoopIsHeld) {
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    QWidget* face = panel->findChild<QWidget*>("boardFace");
    ASSERT_NE(face, nullptr);

    // Records port B at every paint of the board's face.
    struct PaintLog : QObject {
        const VirtualBoard& board;
        std::vector<int> values;
        explicit PaintLog(const VirtualBoard& b) : board(b) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) values.push_back(board.portB());
            return false;
        }
    } paints(*board);
    face->installEventFilter(&paints);
    click("cmdDemoWritePortB");
    face->removeEventFilter(&paints);

    const std::vector<int> pattern{1, 2, 4,  8,  16, 32,  64,  128, 64,  32,  16,  8,   4,   2,   1,
                                   3, 7, 15, 31, 63, 127, 255, 254, 252, 248, 240, 224, 192, 128, 0};
    std::vector<int> shown = paints.values;
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    if (!shown.empty() && shown.front() == 0) shown.erase(shown.begin());  // a paint before the first write
    EXPECT_EQ(shown, pattern);
    EXPECT_GE(paints.values.size(), pattern.size());
}

}  // namespace
