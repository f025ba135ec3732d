// The window paints at most once per frame of the display, however often the
// RAM dump runs its events, and a paint that is held back is never lost.
#include "ConsoleWindowFixture.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

class PaintPaceTest : public ConsoleWindowTest {};

TEST_F(PaintPaceTest, ChangesFasterThanTheDisplayArePaintedOncePerFrameAndTheLastOneShows) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTest::qWait(50);  // the first frames are out of the way

    struct Watch : QObject {
        int paints = 0;
        QString lastPainted;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                ++paints;
                lastPainted = static_cast<QLabel*>(watched)->text();
            }
            return false;
        }
    } watch;
    auto* line = widget<QLabel>("lblReadData");
    line->installEventFilter(&watch);

    // As the dump does it: a new read-data line, then the pending events,
    // hundreds of times in a row.
    constexpr int changes = 300;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= changes; ++i) {
        form->model()["lblReadData"].setCaption(" " + std::to_string(i));
        QCoreApplication::processEvents();
    }
    const qint64 took = clock.elapsed();
    // One paint per started frame of 1/60 s at most, and one more for the
    // frame the first change fell into.
    EXPECT_LE(watch.paints, took / 16 + 2) << "over " << took << " ms";

    // The held-back paint comes within a frame, or later where painting is
    // slow enough that its share of the time holds it back (a loaded machine).
    const QString last = QString(" %1").arg(changes);
    QElapsedTimer waited;
    waited.start();
    while (watch.lastPainted != last && waited.elapsed() < 3000) QTest::qWait(10);
    EXPECT_EQ(watch.lastPainted, last) << "the held-back paint came";
    EXPECT_EQ(line->text(), QString(" %1").arg(changes));
}

TEST_F(PaintPaceTest, SlowPaintsTakeNoMoreThanTheirShareOfTheTime) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTest::qWait(50);

    // Every paint of the read-data line takes 3 ms, as on a slow machine.
    struct SlowPaint : QObject {
        int paints = 0;
        QString lastPainted;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                ++paints;
                lastPainted = static_cast<QLabel*>(watched)->text();
                QThread::msleep(3);
            }
            return false;
        }
    } slow;
    auto* line = widget<QLabel>("lblReadData");
    line->installEventFilter(&slow);

    QElapsedTimer clock;
    clock.start();
    int changes = 0;
    while (clock.elapsed() < 800) {
        form->model()["lblReadData"].setCaption(" " + std::to_string(++changes));
        QCoreApplication::processEvents();
    }
    const qint64 took = clock.elapsed();
    // A paint of 3 ms keeps the next one 300 ms away (a hundredth of the
    // time); once a frame would be some 40.
    EXPECT_LE(slow.paints, took / 300 + 2) << "over " << took << " ms";

    // The held-back paint comes, however long the last paint took on a
    // loaded machine.
    const QString last = QString(" %1").arg(changes);
    QElapsedTimer waited;
    waited.start();
    while (slow.lastPainted != last && waited.elapsed() < 10000) QTest::qWait(20);
    EXPECT_EQ(slow.lastPainted, last) << "the held-back paint came";
}

}  // namespace
