// The console's real Qt window, as the velmora program builds it, working
// the virtual board through the Linux layer and the kernel's HID stack.

#include "RealStackFixture.h"
#include "frmMain/frmMain.h"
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

TEST_F(WindowOnRealStack, EveryButtonWorksTheBoardAndClosingReleasesIt) {
    tick();
    EXPECT_EQ(widget<QLabel>("lblConnect")->text(), "Connected");

    struct Typed {
        std::string_view field;
        QString text;
    };
    struct Case {
        std::string_view button;
        std::vector<Typed> typed;
        int code;  // response byte 1: the command the board ran
        bool crc;  // the answer carries a checked CRC
    };
    const std::vector<Case> cases{
        {"cmdWriteRAMByte", {{"txtWriteRAMByte", "300"}, {"txtWriteRAMByteValue", "77"}}, 3, true},
        {"cmdReadRAMByte", {{"txtReadRAMByte", "300"}}, 2, true},
        {"cmdReadADCByte", {{"txtReadADCBytePin", "3"}}, 4, true},
        {"cmdReadADCnTimes", {{"txtReadADCnTimes", "8"}}, 5, true},
        {"cmdReadADCnTimesUS", {{"txtReadADCnTimesUS", "8"}}, 12, true},
        {"cmdReadADCnTimesMS", {{"txtReadADCnTimesMS", "4"}}, 7, true},
        {"cmdSetRAMByte", {{"txtSetRAMByte", "9"}}, 9, true},
        {"cmdClearRAM", {}, 8, true},
        {"cmdWritePort", {{"txtWritePort", "90"}}, 14, true},
        {"cmdReadPort", {}, 13, true},
        {"cmdWritePin", {{"txtWritePin", "7"}, {"txtWritePinValue", "1"}}, 16, true},
        {"cmdReadPin", {{"txtReadPin", "7"}}, 15, true},
        {"cmdClearUseCRC", {}, 11, false},
        {"cmdSetUseCRC", {}, 10, true},
        {"cmdOnce", {}, 10, true},  // sends the fields as the last command left them
    };
    for (const Case& c : cases) {
        for (const Typed& t : c.typed) retype(t.field, t.text);
        click(c.button);
        const QString line = widget<QLabel>("lblReadData")->text();
        EXPECT_TRUE(line.startsWith(QString(" %1, 0,").arg(c.code)))
            << c.button << ": " << line.toStdString();
        EXPECT_EQ(line.endsWith(" CRC OK"), c.crc) << c.button << ": " << line.toStdString();
    }
    EXPECT_EQ(widget<QLineEdit>("txtReadRAMByteValue")->text().trimmed(), "77");
    EXPECT_EQ(widget<QLineEdit>("txtReadADCByteValue")->text().trimmed(), "200") << "pin 3 reads 200";
    EXPECT_EQ(widget<QLineEdit>("txtReadPort")->text().trimmed(), "90");
    EXPECT_EQ(widget<QLineEdit>("txtReadPinValue")->text().trimmed(), "1");

    EXPECT_EQ(support::descriptorsUnder("/dev/hidraw").size(), 2u);
    view->close();
    EXPECT_TRUE(form->model().isUnloaded());
    EXPECT_TRUE(support::descriptorsUnder("/dev/hidraw").empty());
}

}  // namespace
}  // namespace realstack
