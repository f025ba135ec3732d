// Every way the console's window closes is silent: the toolkit says nothing,
// neither while the window closes nor in the event loop's passes after it.
#include "ConsoleWindowFixture.h"
#include "view/qt/CloseOnSignal.h"

#include <QTimer>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// What the toolkit said, of warnings and worse, while installed.
class ToolkitWarnings {
public:
    ToolkitWarnings() {
        said().clear();
        previous_ = qInstallMessageHandler(&ToolkitWarnings::hear);
    }
    ~ToolkitWarnings() { qInstallMessageHandler(previous_); }
    ToolkitWarnings(const ToolkitWarnings&) = delete;
    ToolkitWarnings& operator=(const ToolkitWarnings&) = delete;

    static std::vector<std::string>& said() {
        static std::vector<std::string> messages;
        return messages;
    }

private:
    static void hear(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg) said().push_back(message.toStdString());
    }
    QtMessageHandler previous_ = nullptr;
};

struct CloseCase {
    const char* name;
    // Closes the window from inside the program's own event loop.
    std::function<void(frmMain&, window::qt::ConsoleView&)> close;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class CloseIsSilentTest : public ConsoleWindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseIsSilentTest, NoWarningWhileTheWindowClosesNorAfter) {
    // The notifications' descriptor is watched, as in the programs.
    ASSERT_GE(form->deviceChangeDescriptor(), 0);
    view->show();
    form->model().tick("timerCheckConnection");  // the board open, as after the monitor's first tick
    QCoreApplication::processEvents();
    {
        ToolkitWarnings warnings;
        bool timedOut = false;
        QTimer::singleShot(0, [this] { GetParam().close(*form, *view); });
        QTimer::singleShot(10000, [&] {
            timedOut = true;
            QCoreApplication::quit();
        });
        QApplication::exec();
        form->model().unload();  // as the program's main does after its loop, whichever way it ended
        // The loop's passes after the close, where a watch on a closed
        // descriptor would be reported.
        for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(timedOut);
        EXPECT_TRUE(form->model().isUnloaded());
        EXPECT_EQ(ToolkitWarnings::said(), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Closes, CloseIsSilentTest,
    ::testing::Values(CloseCase{"TheCloseBox", [](frmMain&, window::qt::ConsoleView& view) { view.close(); }},
                      CloseCase{"Sigterm",
                                [](frmMain&, window::qt::ConsoleView& view) {
                                    window::qt::closeOnTerminationSignals(view);
                                    std::raise(SIGTERM);
                                }},
                      CloseCase{"DuringTheRamDump",
                                [](frmMain& form, window::qt::ConsoleView& view) {
                                    // The close box, pressed while the dump waits between two reads.
                                    form.processEvents = [&view, pumps = 0]() mutable {
                                        if (++pumps == 10)
                                            QMetaObject::invokeMethod(&view, &QWidget::close,
                                                                      Qt::QueuedConnection);
                                        QCoreApplication::processEvents();
                                    };
                                    view.control<QPushButton>("cmdReadRAMData")->click();
                                }},
                      // The loop ends some other way (the session ends); Unload comes after.
                      CloseCase{"AfterTheLoopEnded",
                                [](frmMain&, window::qt::ConsoleView&) { QCoreApplication::quit(); }}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
