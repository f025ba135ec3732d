// The read-data line's context menu through the Qt window's real widgets:
// the pointer, the Menu key and Shift+F10 open it with its three entries,
// the session log on the clipboard and in a file through the save dialog (a
// failed save told, nothing left), and the line in hexadecimal and back, as
// the screen and a screen reader get them.
#include "ConsoleWindowFixture.h"
#include "support/ScratchFolder.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const QString copyEntry = "Copy session log";
const QString saveEntry = QString::fromUtf8("Save session log\u2026");
const QString hexEntry = "Show bytes in hex";

class ReadDataLineMenuTest : public ConsoleWindowTest {
protected:
    support::ScratchFolder scratch{"velmora-log-"};
    const fs::path& folder = scratch.path();

    void SetUp() override { ConsoleWindowTest::SetUp(); }
    void TearDown() override {
        closePopup();
        ConsoleWindowTest::TearDown();
    }

    QLabel* line() { return widget<QLabel>("lblReadData"); }

    static QMenu* popup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    static void closePopup() {
        if (QWidget* open = QApplication::activePopupWidget()) open->close();
        QCoreApplication::processEvents();
    }
    // The menu as the pointer or the Menu key opens it (the window system
    // sends the label a context menu event of that reason).
    QMenu* openBy(QContextMenuEvent::Reason reason) {
        closePopup();
        const QPoint at(5, 5);
        QContextMenuEvent event(reason, at, line()->mapToGlobal(at));
        QCoreApplication::sendEvent(line(), &event);
        return popup();
    }
    static QAction* entry(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
        return nullptr;
    }
    void choose(const QString& text) {
        QMenu* menu = openBy(QContextMenuEvent::Mouse);
        ASSERT_NE(menu, nullptr);
        QAction* action = entry(menu, text);
        ASSERT_NE(action, nullptr) << text.toStdString();
        ASSERT_TRUE(action->isEnabled()) << text.toStdString();
        menu->close();
        action->trigger();
    }

    // The entries as shown: text, enabled, checkable and checked.
    static std::vector<std::string> shown(QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                out.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (disabled)") +
                              (a->isCheckable() ? (a->isChecked() ? " [x]" : " [ ]") : ""));
        return out;
    }

    static std::size_t lineCount(const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(ReadDataLineMenuTest, ThePointerTheMenuKeyAndShiftF10OpenItsThreeEntries) {
    QMenu* before = openBy(QContextMenuEvent::Mouse);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(shown(before),
              (std::vector<std::string>{"Copy session log (disabled)", "Save session log\u2026 (disabled)",
                                        "Show bytes in hex [ ]"}));
    closePopup();
    click("cmdOnce");
    const std::vector<std::string> logged{"Copy session log", "Save session log\u2026",
                                          "Show bytes in hex [ ]"};
    QMenu* byPointer = openBy(QContextMenuEvent::Mouse);
    ASSERT_NE(byPointer, nullptr);
    EXPECT_EQ(shown(byPointer), logged);
    EXPECT_EQ(byPointer->actions().size(), 4) << "a separator before the hex entry";
    QMenu* byMenuKey = openBy(QContextMenuEvent::Keyboard);
    ASSERT_NE(byMenuKey, nullptr);
    EXPECT_EQ(shown(byMenuKey), logged);
    closePopup();
    // The keyboard reaches the line (after the send fields), and Shift+F10
    // opens its menu there.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    widget("txtByte(7)")->setFocus();
    QTest::keyClick(widget("txtByte(7)"), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), line());
    QTest::keyClick(line(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(popup(), nullptr) << "Shift+F10";
    EXPECT_EQ(shown(popup()), logged);
}

TEST_F(ReadDataLineMenuTest, CopySessionLogPutsTheRecordsLinesOnTheClipboard) {
    click("cmdOnce");
    click("cmdReadPort");
    QGuiApplication::clipboard()->clear();
    choose(copyEntry);
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(lineCount(copied), 2u) << copied;
    EXPECT_TRUE(copied.starts_with("{\"time\":\"")) << copied;
    EXPECT_NE(copied.find("\"sent\":[255,255,255,255,255,255,255,255]"), std::string::npos) << copied;
    EXPECT_EQ(copied, form->sessionLogText());
}

// The file is written whole; where it cannot be (its folder gone once it
// was chosen), a message names the file and the reason and nothing is left.
TEST_F(ReadDataLineMenuTest, SaveSessionLogWritesTheFileWholeOrSaysWhyAndLeavesNothing) {
    click("cmdOnce");
    const fs::path file = folder / "night.jsonl";
    whenModal<QFileDialog>([file](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Save session log");
        saveInDialog(dialog, file.string());
    });
    choose(saveEntry);
    EXPECT_EQ(support::fileContents(file), form->sessionLogText());
    EXPECT_EQ(lineCount(support::fileContents(file)), 1u);
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"night.jsonl"}));

    const fs::path inner = folder / "inner";
    fs::create_directory(inner);
    const fs::path lost = inner / "night.jsonl";
    QString told;
    whenModal<QMessageBox>([&told](QMessageBox* message) {
        told = message->text();
        message->accept();
    });
    whenModal<QFileDialog>([lost, inner](QFileDialog* dialog) {
        saveInDialog(dialog, lost.string(), [inner] { fs::remove_all(inner); });
    });
    choose(saveEntry);
    EXPECT_EQ(told.toStdString(), "Could not save \"" + lost.string() + "\": No such file or directory");
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"night.jsonl"}));
}

// Hex on: the line as shown and as a screen reader hears it, the entry
// checked (and said to be); off again: the decimal line as it was.
TEST_F(ReadDataLineMenuTest, ShowBytesInHexTurnsTheLineToHexAndBack) {
    click("cmdOnce");
    const QString decimal = line()->text();
    ASSERT_TRUE(decimal.startsWith(" 255, 1, 0,")) << decimal.toStdString();
    choose(hexEntry);
    const QString hex = line()->text();
    EXPECT_TRUE(hex.startsWith(" FF, 01, 00,")) << hex.toStdString();
    EXPECT_TRUE(hex.endsWith(" CRC OK")) << hex.toStdString();
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(line());
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), hex);

    QMenu* menu = openBy(QContextMenuEvent::Keyboard);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(entry(menu, hexEntry)->isChecked());
    QAccessibleInterface* menuSpoken = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(menuSpoken, nullptr);
    ASSERT_EQ(menuSpoken->childCount(), 4);
    QAccessibleInterface* hexItem = menuSpoken->child(3);
    EXPECT_EQ(hexItem->role(), QAccessible::MenuItem);
    EXPECT_EQ(hexItem->text(QAccessible::Name), hexEntry);
    EXPECT_TRUE(hexItem->state().checkable);
    EXPECT_TRUE(hexItem->state().checked);
    closePopup();

    click("cmdOnce");
    EXPECT_TRUE(line()->text().startsWith(" FF, 01, 00,")) << "the next answer in hex too";
    choose(hexEntry);
    EXPECT_EQ(line()->text(), decimal);
}

}  // namespace
