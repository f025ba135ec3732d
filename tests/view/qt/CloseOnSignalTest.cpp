// A termination signal closes the window from its event loop, once.
#include "view/qt/CloseOnSignal.h"

#include <QCloseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class CountingWindow : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        event->accept();
    }
};

bool hasDefaultEffect(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

class CloseOnSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(CloseOnSignalTest, ClosesTheWindowOnceThenGivesEverySignalItsDefaultEffectBack) {
    CountingWindow window;
    window.show();
    window::qt::closeOnTerminationSignals(window);

    ASSERT_EQ(std::raise(GetParam()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.closes == 1; }, 2000));
    EXPECT_FALSE(window.isVisible());
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) EXPECT_TRUE(hasDefaultEffect(signal)) << signal;

    // Armed again, for a window shown again.
    window.show();
    window::qt::closeOnTerminationSignals(window);
    EXPECT_FALSE(hasDefaultEffect(GetParam()));
    ASSERT_EQ(std::raise(GetParam()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.closes == 2; }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(window.closes, 2);
}

INSTANTIATE_TEST_SUITE_P(Signals, CloseOnSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& instance) {
                             switch (instance.param) {
                                 case SIGTERM:
                                     return "SIGTERM";
                                 case SIGINT:
                                     return "SIGINT";
                                 default:
                                     return "SIGHUP";
                             }
                         });

}  // namespace
