// A control's context menu of the program's own entries, through the Qt
// window's real widgets: the label that offers one takes the focus while it
// has entries, the pointer, the Menu key and Shift+F10 open it, it shows the
// model's entries as they are once it has opened, a pick goes back to the
// model, and assistive technology reaches it.
#include "ConsoleWindowFixture.h"
#include "bus/BoardOnBus.h"
#include "support/WindowFacts.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QMenu>

#include <string>
#include <vector>

namespace {

class ControlMenuTest : public ConsoleWindowTest {
protected:
    void TearDown() override {
        closePopup();
        ConsoleWindowTest::TearDown();
    }

    QLabel* status() { return widget<QLabel>("lblConnect"); }

    // lblConnect's menu as the program sets it, and what the test hears.
    std::vector<window::MenuEntry> entries;
    int openings = 0;
    std::vector<std::size_t> picked;
    void offer(std::vector<window::MenuEntry> menu) {
        entries = std::move(menu);
        form->model().setMenuHandlers(
            "lblConnect",
            [this] {
                ++openings;
                form->model()["lblConnect"].setMenu(entries);
            },
            [this](std::size_t entry) { picked.push_back(entry); });
        form->model()["lblConnect"].setMenu(entries);
    }

    static QMenu* popup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    static void closePopup() {
        if (QWidget* open = QApplication::activePopupWidget()) open->close();
        QCoreApplication::processEvents();
    }
    // The menu as the pointer or the Menu key opens it (the window system
    // sends a context menu event of that reason).
    QMenu* openBy(QContextMenuEvent::Reason reason) {
        closePopup();
        const QPoint at(5, 5);
        QContextMenuEvent event(reason, at, status()->mapToGlobal(at));
        QCoreApplication::sendEvent(status(), &event);
        return popup();
    }

    struct Shown {
        std::string text;
        bool enabled;
        bool checked;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    static std::vector<Shown> shown(QMenu* menu) {
        std::vector<Shown> out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) out.push_back({a->text().toStdString(), a->isEnabled(), a->isChecked()});
        return out;
    }
};

TEST_F(ControlMenuTest, WithoutEntriesTheLabelTakesNoFocusAndOpensNothing) {
    EXPECT_EQ(status()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(openBy(QContextMenuEvent::Mouse), nullptr);
    offer({{.text = "only"}});
    EXPECT_NE(status()->focusPolicy(), Qt::NoFocus);
    offer({});
    EXPECT_EQ(status()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(openBy(QContextMenuEvent::Keyboard), nullptr);
}

// The pointer, the Menu key and Shift+F10 open the same menu: the model's
// entries as its opening handler left them, "&" shown as it is, the
// disabled one disabled, the checked one checked.
TEST_F(ControlMenuTest, ThePointerTheMenuKeyAndShiftF10OpenTheModelsEntries) {
    offer({{.text = "Board A & B"},
           {.text = "Board C", .checkable = true, .checked = true, .separatorBefore = true},
           {.text = "Board D: busy", .enabled = false}});
    const std::vector<Shown> expected{
        {"Board A && B", true, false}, {"Board C", true, true}, {"Board D: busy", false, false}};
    QMenu* byPointer = openBy(QContextMenuEvent::Mouse);
    ASSERT_NE(byPointer, nullptr);
    EXPECT_EQ(shown(byPointer), expected);
    EXPECT_EQ(byPointer->actions().size(), 4) << "a separator before the second entry";
    QMenu* byMenuKey = openBy(QContextMenuEvent::Keyboard);
    ASSERT_NE(byMenuKey, nullptr);
    EXPECT_EQ(shown(byMenuKey), expected);
    closePopup();
    status()->setFocus();
    QTest::keyClick(status(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(popup(), nullptr) << "Shift+F10";
    EXPECT_EQ(shown(popup()), expected);
    EXPECT_EQ(openings, 3);
    closePopup();
    QTest::keyClick(status(), Qt::Key_F10);
    EXPECT_EQ(popup(), nullptr) << "F10 alone opens nothing";
}

TEST_F(ControlMenuTest, APickedEntryReachesTheModelByItsIndex) {
    offer({{.text = "first"}, {.text = "second", .separatorBefore = true}});
    for (const std::size_t k : {1u, 0u}) {
        QMenu* menu = openBy(QContextMenuEvent::Mouse);
        ASSERT_NE(menu, nullptr);
        QList<QAction*> actions;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) actions.push_back(a);
        actions[static_cast<qsizetype>(k)]->trigger();
        closePopup();
    }
    EXPECT_EQ(picked, (std::vector<std::size_t>{1, 0}));
}

// The keyboard reaches the label at its tab place, and a screen reader hears
// the menu's entries as menu items, named by their words.
TEST_F(ControlMenuTest, TabReachesTheLabelAndAScreenReaderHearsTheEntries) {
    offer({{.text = "serial A"}, {.text = "serial B", .enabled = false}});
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const std::vector<std::string_view> order = support::focusOrder();
    widget(order.back())->setFocus();
    std::vector<std::string> reached;
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    // lblConnect's tab place is ahead of every other that takes the focus.
    EXPECT_EQ(reached,
              (std::vector<std::string>{"lblConnect", std::string(order[0]), std::string(order[1])}));

    QMenu* menu = openBy(QContextMenuEvent::Keyboard);
    ASSERT_NE(menu, nullptr);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::PopupMenu);
    ASSERT_EQ(spoken->childCount(), 2);
    EXPECT_EQ(spoken->child(0)->role(), QAccessible::MenuItem);
    EXPECT_EQ(spoken->child(0)->text(QAccessible::Name).toStdString(), "serial A");
    EXPECT_EQ(spoken->child(1)->text(QAccessible::Name).toStdString(), "serial B");
    EXPECT_TRUE(spoken->child(1)->state().disabled);
}

// The program's own menu on the status: with a second board on the bus,
// the monitor's tick offers both; the one picked from the menu is the board
// in use, as the status's tooltip and its accessible description say, and
// the board a command goes to.
TEST_F(ControlMenuTest, WithTwoBoardsTheStatusMenuListsThemAndThePickIsTheBoardInUse) {
    VirtualBoard second(std::chrono::milliseconds(1));
    const simbus::InterfaceId id = simbus::plug(simbus::rigBoardInterface(second, 2));
    fire(view->control<QTimer>("timerCheckConnection"));
    EXPECT_EQ(textOf("lblConnect"), "Connected");
    EXPECT_NE(status()->focusPolicy(), Qt::NoFocus) << "the keyboard reaches the choice";

    const std::string node2 = "\\\\?\\hid#vid_0461&pid_0020#board2";
    QMenu* menu = openBy(QContextMenuEvent::Mouse);
    ASSERT_NE(menu, nullptr);
    // The nodes' "&" as it is, not a mnemonic (the toolkit's text doubles it).
    const auto asShown = [](std::string text) {
        for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 2))
            text.insert(at, "&");
        return text;
    };
    EXPECT_EQ(shown(menu), (std::vector<Shown>{
                               {asShown("No serial number, " + std::string(simbus::boardPath)), true, true},
                               {asShown("Serial VB-0002, port 1-2, " + node2), true, false}}));
    menu->actions().at(1)->trigger();
    closePopup();

    const std::string inUse = "In use: Serial VB-0002, port 1-2, " + node2 + ".";
    EXPECT_EQ(tooltipShows(status()->toolTip()), inUse);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(status())->text(QAccessible::Description).toStdString(),
              inUse);
    retype("txtWriteRAMByte", "7");
    retype("txtWriteRAMByteValue", "42");
    click("cmdWriteRAMByte");
    EXPECT_EQ(second.ram()[7], 42);
    EXPECT_EQ(board->ram()[7], 0);
    simbus::unplug(id);
}

}  // namespace
