// velmora-sim's own windows, made by its start-up code: the console and the
// board's panel beside it.
#include "support/FreshRun.h"
#include "velmora-sim/Simulator.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <QLineEdit>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

class SimulatorTest : public ::testing::Test {
protected:
    std::unique_ptr<Simulator> simulator;

    void SetUp() override {
        support::freshRun();
        simulator = std::make_unique<Simulator>();
        simulator->start();
    }
    void TearDown() override {
        simulator->stop();
        simulator.reset();
        support::freshRun();
    }
};

TEST_F(SimulatorTest, StartsWithTheConsoleActiveAndReadWriteFocused) {
    window::qt::ConsoleView& console = simulator->console;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&console));
    EXPECT_TRUE(simulator->panel.isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &console);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "cmdOnce");
    // The board was there before the console: no arrival told, and the
    // status stays empty until the monitor's first tick.
    EXPECT_TRUE(console.control<QLabel>("lblConnect")->text().isEmpty());
    // Space goes to "Read/Write", and the board stays plugged in.
    QSignalSpy clicked(console.control<QPushButton>("cmdOnce"), &QPushButton::clicked);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(simulator->panel.pluggedIn());
    EXPECT_TRUE(simulator->panel.plugSwitch()->isChecked());
}

TEST_F(SimulatorTest, ThePanelIsAFixedToolWindowThatClosingOnlyHides) {
    simpanel::BoardPanel& panel = simulator->panel;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_EQ(panel.windowType(), Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(panel.minimumSize(), panel.maximumSize());

    // In the program's own loop: closing the panel hides it and the program
    // goes on; closing the console ends it, even with the panel open.
    QSignalSpy lastWindow(qApp, &QGuiApplication::lastWindowClosed);
    bool hidden = false;
    QTimer::singleShot(0, [&] { EXPECT_TRUE(panel.close()); });
    QTimer::singleShot(20, [&] {
        hidden = !panel.isVisible();
        EXPECT_TRUE(simulator->console.isVisible());
        EXPECT_FALSE(simulator->form.model().isUnloaded());
        EXPECT_TRUE(panel.pluggedIn()) << "the board stays on the bus";
        EXPECT_EQ(lastWindow.count(), 0);
        panel.show();
        simulator->console.close();
    });
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    guard.start(10000);
    QApplication::exec();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(simulator->form.model().isUnloaded());
    EXPECT_EQ(lastWindow.count(), 1);
}

TEST_F(SimulatorTest, ThePanelNamesItsLedsAndEveryRamByteForAssistiveTechnology) {
    VirtualBoard& board = simulator->board;
    board.setPortB(0b0000'1001);
    board.ram()[300] = 77;
    QWidget* face = simulator->panel.findChild<QWidget*>("boardFace");
    ASSERT_NE(face, nullptr);
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(face);
    ASSERT_NE(tree, nullptr);
    std::vector<std::string> names;
    for (int k = 0; k < tree->childCount(); ++k) {
        QAccessibleInterface* item = tree->child(k);
        ASSERT_NE(item, nullptr) << k;
        EXPECT_EQ(item->parent(), tree);
        EXPECT_EQ(tree->indexOfChild(item), k);
        names.push_back(item->text(QAccessible::Name).toStdString());
    }
    ASSERT_EQ(names.size(), 8u + 1u + 1u + 512u);
    const std::vector<std::string> leds(names.begin(), names.begin() + 8);
    EXPECT_EQ(leds, (std::vector<std::string>{"Port B bit 7: off", "Port B bit 6: off", "Port B bit 5: off",
                                              "Port B bit 4: off", "Port B bit 3: on", "Port B bit 2: off",
                                              "Port B bit 1: off", "Port B bit 0: on"}));
    EXPECT_EQ(names[8], "CRC: on");
    EXPECT_EQ(names[9], "Port B value: 9");
    EXPECT_EQ(names[10], "RAM 0: 0");
    EXPECT_EQ(names[10 + 300], "RAM 300: 77");
    EXPECT_EQ(names.back(), "RAM 511: 0");

    // Each item stands where it is drawn: asked for the point of an item,
    // the face answers with that item.
    for (const int k : {0, 4, 8, 10 + 300}) {
        const QRect box = tree->child(k)->rect();
        EXPECT_EQ(tree->childAt(box.center().x(), box.center().y()), tree->child(k))
            << names[static_cast<std::size_t>(k)];
    }

    // Unplugged, the board shows nothing lit.
    simulator->panel.pullOut();
    EXPECT_EQ(tree->child(4)->text(QAccessible::Name), "Port B bit 3: off");
    EXPECT_TRUE(tree->child(4)->state().disabled);
}

// velmora-sim --replay LOG: the console alone, its board a recording played
// back on the real clock: a click shows the recorded answer, after the
// recorded time, where the firmware would have answered otherwise.
TEST(ReplaySimulatorTest, AClickShowsTheRecordedAnswerAfterItsRecordedTime) {
    support::freshRun(simbus::Clock::realClock);
    std::istringstream log(
        R"({"sent":[2,1,44,255,255,255,255,255],"received":[2,0,1,44,77,0,0,244],"transfer":"answered","us":40000})"
        "\n");
    {
        ReplaySimulator simulator(replay::read(log));
        simulator.start();
        window::qt::ConsoleView& console = simulator.console;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&console));
        auto* address = console.control<QLineEdit>("txtReadRAMByte");
        address->selectAll();
        QTest::keyClicks(address, "300");
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(console.control<QPushButton>("cmdReadRAMByte"), Qt::LeftButton);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
        EXPECT_EQ(console.control<QLabel>("lblReadData")->text(), " 2, 0, 1, 44, 77, 0, 0, 244 CRC OK");
        EXPECT_EQ(console.control<QLineEdit>("txtReadRAMByteValue")->text(), "77");
        EXPECT_TRUE(simulator.board.player().followed()) << simulator.board.player().summary();
        simulator.stop();
    }
    support::freshRun();
}

// velmora-sim --boards 3: a panel for each board, named by its serial
// number and port, each switch plugging its own board only; every panel
// shows its board's plug, whoever pulls it.
TEST(SimulatorRigTest, EachBoardOfTheRigHasItsOwnPanelAndPlugSwitch) {
    support::freshRun();
    {
        Simulator simulator(simcli::Boards{.count = 3, .rig = true});
        simulator.start();
        ASSERT_EQ(simulator.rig.panels.size(), 2u);
        std::vector<simpanel::BoardPanel*> panels{&simulator.panel};
        for (const auto& p : simulator.rig.panels) panels.push_back(p.get());
        std::vector<std::string> titles;
        std::vector<std::string> switches;
        for (simpanel::BoardPanel* p : panels) {
            titles.push_back(p->windowTitle().toStdString());
            switches.push_back(p->plugSwitch()->text().toStdString());
            EXPECT_TRUE(p->pluggedIn());
            EXPECT_TRUE(p->isVisible());
        }
        EXPECT_EQ(titles,
                  (std::vector<std::string>{"Velmora virtual board VB-0001", "Velmora virtual board VB-0002",
                                            "Velmora virtual board VB-0003"}));
        EXPECT_EQ(switches,
                  (std::vector<std::string>{"Plugged in (USB port 1-1)", "Plugged in (USB port 1-2)",
                                            "Plugged in (USB port 1-3)"}));
        EXPECT_EQ(simbus::pluggedInterfaces().size(), 3u);

        panels[1]->plugSwitch()->click();
        EXPECT_FALSE(panels[1]->pluggedIn());
        EXPECT_TRUE(panels[0]->pluggedIn());
        EXPECT_TRUE(panels[2]->pluggedIn());
        EXPECT_EQ(simbus::pluggedInterfaces().size(), 2u);
        // Plugged in again, then pulled out from elsewhere: its panel's
        // switch shows it too, though the last panel made took the bus's
        // hook.
        panels[1]->plugSwitch()->click();
        EXPECT_TRUE(panels[1]->pluggedIn());
        simbus::unplug(simbus::pluggedInterfaces().back());
        EXPECT_FALSE(panels[1]->plugSwitch()->isChecked());
        EXPECT_TRUE(panels[0]->plugSwitch()->isChecked());
        EXPECT_TRUE(panels[2]->plugSwitch()->isChecked());
        simulator.stop();
    }
    EXPECT_TRUE(simbus::pluggedInterfaces().empty()) << "every panel pulls its board out as it goes";
    support::freshRun();
}

}  // namespace
