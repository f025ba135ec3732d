// The console's real Qt window on a fresh simulated bus with one virtual
// board plugged in through its panel; time on the bus's virtual clock, the
// pace of the window's paints too.
#pragma once

#include "board/VirtualBoard.h"
#include "bus/SimulatedBus.h"
#include "frmMain/frmMain.h"
#include "panel/BoardPanel.h"
#include "support/FreshRun.h"
#include "support/SentCommands.h"
#include "view/qt/ConsoleView.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ConsoleWindowTest : public ::testing::Test {
protected:
    using Bytes = std::vector<std::uint8_t>;

    std::unique_ptr<VirtualBoard> board;
    std::unique_ptr<simpanel::BoardPanel> panel;
    std::unique_ptr<frmMain> form;
    std::unique_ptr<window::qt::ConsoleView> view;

    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    // A new run of the program: new bus, board, panel and window, loaded.
    void start() {
        stop();
        board = std::make_unique<VirtualBoard>(std::chrono::milliseconds(1));
        panel = std::make_unique<simpanel::BoardPanel>(*board);
        form = std::make_unique<frmMain>();
        view = std::make_unique<window::qt::ConsoleView>(*form, busClock);
        form->model().load();
        simbus::clearLog();
    }

    // The bus's virtual clock, as the window's paints read it.
    static window::WriteBack::Clock::time_point busClock() {
        return window::WriteBack::Clock::time_point(simbus::now());
    }

    void stop() {
        if (form && !form->model().isUnloaded()) form->model().unload();
        view.reset();
        form.reset();
        panel.reset();
        board.reset();
        support::freshRun();
    }

    // What the event loop does when a timer's time has come, at once: the
    // tests' time is the bus's clock, not the real one.
    static void fire(QTimer* timer) {
        ASSERT_TRUE(timer->isActive()) << timer->objectName().toStdString();
        QTimerEvent due(timer->timerId());
        QCoreApplication::sendEvent(timer, &due);
    }

    // The window's timer that brings a paint it held back for its frame.
    QTimer* heldBackPaint() { return view->findChild<QTimer*>("paintDue", Qt::FindDirectChildrenOnly); }

    // Time passes on the bus's clock, and the window's events run; a paint
    // held back comes when its timer would have fired (at the latest).
    void passTime(std::chrono::microseconds time) {
        simbus::advance(time);
        QTimer* due = heldBackPaint();
        ASSERT_NE(due, nullptr);
        if (due->isActive()) fire(due);
        QCoreApplication::processEvents();
    }

    template <class T = QWidget>
    T* widget(std::string_view name) {
        T* w = view->control<T>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QString textOf(std::string_view name) {
        QWidget* w = widget(name);
        if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
        if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
        if (auto* box = qobject_cast<QPlainTextEdit*>(w)) return box->toPlainText();
        if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
        ADD_FAILURE() << name << " shows no text";
        return {};
    }

    void click(std::string_view button) { QTest::mouseClick(widget(button), Qt::LeftButton); }

    // Replaces a field's whole text by typing, one keystroke at a time.
    void retype(std::string_view field, const QString& text) {
        QWidget* w = widget(field);
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w, text);
    }

    static std::vector<Bytes> sentCommands() { return support::sentCommands(); }

    // The addresses of the RAM reads sent so far, in order.
    static std::vector<int> readAddresses() {
        std::vector<int> addresses;
        for (const Bytes& c : sentCommands())
            if (c[0] == 2) addresses.push_back(c[1] * 256 + c[2]);
        return addresses;
    }

    // What a tooltip shows: markup, where the toolkit takes the text for
    // markup, rendered as it renders it.
    static std::string tooltipShows(const QString& tip) {
        if (!Qt::mightBeRichText(tip)) return tip.toStdString();
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText().toStdString();
    }

    static QColor colourOf(QWidget* w, QPalette::ColorRole role) {
        return w->palette().color(QPalette::Active, role);
    }

    // Runs `act` on the next modal window of type T, once it is up (from
    // inside the modal loop of whatever opens it).
    template <class T>
    static void whenModal(std::function<void(T*)> act) {
        auto* poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [poll, act] {
            if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
                poll->stop();
                poll->deleteLater();
                act(modal);
            }
        });
        poll->start();
    }

    // In a save dialog that is up: `file` chosen, then `afterChoosing`, then
    // the dialog accepted (rejected, and the test failed, when the dialog
    // did not take the file).
    static void saveInDialog(QFileDialog* dialog, const std::string& file,
                             const std::function<void()>& afterChoosing = {}) {
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        const QString wanted = QString::fromStdString(file);
        // The dialog writes a selected file into its name field only while
        // that field has no focus, and whether it has it yet when the test
        // gets the dialog depends on the machine's load: so the focus goes
        // first.
        if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
        dialog->selectFile(wanted);
        if (afterChoosing) afterChoosing();
        const bool chosen = dialog->selectedFiles() == QStringList{wanted};
        EXPECT_TRUE(chosen) << "the dialog's name field holds "
                            << dialog->selectedFiles().join(' ').toStdString();
        QMetaObject::invokeMethod(dialog, chosen ? "accept" : "reject", Qt::QueuedConnection);
    }
};
