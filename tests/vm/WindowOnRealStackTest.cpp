// The console's real Qt window, as the velmora program builds it, working
// the virtual board through the Linux layer and the kernel's HID stack.

#include "RealStackFixture.h"
#include "frmMain/frmMain.h"
#include "support/CommandButtons.h"
#include "support/OpenDescriptors.h"
#include "view/qt/ConsoleView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include <memory>
#include <string_view>

namespace realstack {
namespace {

class WindowOnRealStack : public RealStackTest {
protected:
    std::unique_ptr<frmMain> form;
    std::unique_ptr<window::qt::ConsoleView> view;

    void SetUp() override {
        RealStackTest::SetUp();
        if (HasFatalFailure()) return;
        form = std::make_unique<frmMain>();
        view = std::make_unique<window::qt::ConsoleView>(*form);
        form->model().load();
    }
    void TearDown() override {
        if (view) view->close();
        view.reset();
        form.reset();
        RealStackTest::TearDown();
    }

    template <class T = QWidget>
    T* widget(std::string_view name) {
        T* w = view->control<T>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(std::string_view button) { QTest::mouseClick(widget(button), Qt::LeftButton); }
    void retype(std::string_view field, const QString& text) {
        QWidget* w = widget(field);
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w, text);
    }
    void tick() {
        auto* timer = view->control<QTimer>("timerCheckConnection");
        ASSERT_NE(timer, nullptr);
        QTimerEvent event(timer->timerId());
        QCoreApplication::sendEvent(timer, &event);
    }
};

using WindowOnEveryBoard = OnEveryBoard<WindowOnRealStack>;
INSTANTIATE_TEST_SUITE_P(Board, WindowOnEveryBoard, everyBoard, boardName);

TEST_P(WindowOnEveryBoard, UnplugAndPlugShowWithoutATick) {
    // No tick can show it instead: the monitor's timer is off.
    form->model()["timerCheckConnection"].setEnabled(false);
    auto* status = widget<QLabel>("lblConnect");
    ASSERT_TRUE(status->text().isEmpty());

    unplugBoard();
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == "Disconnected"; }, 5000))
        << status->text().toStdString();
    board->signal(SIGUSR2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == "Connected"; }, 5000))
        << status->text().toStdString();
    ASSERT_TRUE(board->expect("plugged"));
    click("cmdReadPort");
    EXPECT_TRUE(widget<QLabel>("lblReadData")->text().endsWith(" CRC OK"));
}

TEST_P(WindowOnEveryBoard, EveryButtonWorksTheBoardAndClosingReleasesIt) {
    tick();
    EXPECT_EQ(widget<QLabel>("lblConnect")->text(), "Connected");

    const auto expectAnswer = [this](std::string_view button, int code, int status, bool crc) {
        const QString line = widget<QLabel>("lblReadData")->text();
        EXPECT_TRUE(line.startsWith(QString(" %1, %2,").arg(code).arg(status)))
            << button << ": " << line.toStdString();
        EXPECT_EQ(line.endsWith(" CRC OK"), crc) << button << ": " << line.toStdString();
    };
    // Every command button's case of the tests' one table, with the fields
    // it types (the board states the cases set up are left out): response
    // byte 1 names the command the board ran, byte 2 says it took the
    // arguments (the exchange's own button sends an unknown code), and the
    // answer carries a checked CRC but after the command that turns it off.
    for (const support::CommandButtonCase& c : support::commandButtonCases) {
        for (const auto& [field, text] : c.typed)
            retype(field, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        click(c.button);
        const int status = c.button == "cmdOnce" ? VirtualBoard::unknownCommand : VirtualBoard::ok;
        expectAnswer(c.button, c.sent.at(0), status, c.crcChecked);
    }
    EXPECT_EQ(widget<QLineEdit>("txtReadADCByteValue")->text().trimmed(), "200") << "pin 3 reads 200";

    // What the reading commands show is what the writing ones left on the
    // board; and the exchange's button sends the fields as the last command
    // left them.
    retype("txtWriteRAMByte", "300");
    retype("txtWriteRAMByteValue", "77");
    click("cmdWriteRAMByte");
    retype("txtReadRAMByte", "300");
    click("cmdReadRAMByte");
    EXPECT_EQ(widget<QLineEdit>("txtReadRAMByteValue")->text().trimmed(), "77");
    retype("txtWritePort", "90");
    click("cmdWritePort");
    click("cmdReadPort");
    EXPECT_EQ(widget<QLineEdit>("txtReadPort")->text().trimmed(), "90");
    retype("txtWritePin", "7");
    retype("txtWritePinValue", "1");
    click("cmdWritePin");
    retype("txtReadPin", "7");
    click("cmdReadPin");
    EXPECT_EQ(widget<QLineEdit>("txtReadPinValue")->text().trimmed(), "1");
    click("cmdOnce");
    expectAnswer("cmdOnce", 15, VirtualBoard::ok, true);

    EXPECT_EQ(support::descriptorsUnder("/dev/hidraw").size(), 2u);
    view->close();
    EXPECT_TRUE(form->model().isUnloaded());
    EXPECT_TRUE(support::descriptorsUnder("/dev/hidraw").empty());
}

}  // namespace
}  // namespace realstack
