// The window paints at most once per frame of the display, however often the
// RAM dump runs its events, and a paint that is held back is never lost.
// Time is the bus's clock: the tests move it on.
#include "ConsoleWindowFixture.h"

#include <QScreen>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

class PaintPaceTest : public ConsoleWindowTest {
protected:
    // Counts the paints of the read-data line and keeps the text each showed;
    // each paint takes `paintTakes` of the bus's time.
    struct Watch : QObject {
        microseconds paintTakes{0};
        int paints = 0;
        QString lastPainted;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                ++paints;
                lastPainted = static_cast<QLabel*>(watched)->text();
                simbus::advance(paintTakes);
            }
            return false;
        }
    };

    void SetUp() override {
        ConsoleWindowTest::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        passTime(milliseconds(100));  // the first frames are out of the way
        frame = microseconds(static_cast<long>(1e6 / view->screen()->refreshRate()));
        widget<QLabel>("lblReadData")->installEventFilter(&watch);
    }

    // As the dump does it: a new read-data line, then the pending events,
    // a millisecond apart; the time that took.
    microseconds changeTheLine(int from, int to) {
        const microseconds started = simbus::now();
        for (int i = from; i <= to; ++i) {
            form->model()["lblReadData"].setCaption(" " + std::to_string(i));
            passTime(milliseconds(1));
        }
        return simbus::now() - started;
    }

    // Once the last change waits for its paint, that paint comes when its
    // time has come, `wait` at the latest, and not before.
    void theHeldBackPaintComesWithin(microseconds wait, const QString& last) {
        ASSERT_NE(watch.lastPainted, last) << "the last change waits for its paint";
        ASSERT_TRUE(heldBackPaint()->isActive());
        EXPECT_LE(heldBackPaint()->remainingTime(), std::chrono::ceil<milliseconds>(wait).count());
        const int paints = watch.paints;
        passTime(microseconds(0));
        EXPECT_EQ(watch.paints, paints) << "not before its time";
        passTime(wait);
        EXPECT_EQ(watch.lastPainted, last) << "the held-back paint came";
        EXPECT_EQ(textOf("lblReadData"), last);
    }

    microseconds frame{};
    Watch watch;
};

TEST_F(PaintPaceTest, ChangesFasterThanTheDisplayArePaintedOncePerFrameAndTheLastOneShows) {
    constexpr int changes = 300;
    const microseconds took = changeTheLine(1, changes);
    // One paint per started frame at most, and one more for the frame the
    // first change fell into; and every frame that had a change has its paint.
    EXPECT_LE(watch.paints, took / frame + 2) << "over " << took.count() << " µs";
    EXPECT_GE(watch.paints, took / frame - 1) << "over " << took.count() << " µs";
    theHeldBackPaintComesWithin(frame, QString(" %1").arg(changes));
}

TEST_F(PaintPaceTest, SlowPaintsTakeNoMoreThanTheirShareOfTheTime) {
    // Every paint of the read-data line takes 3 ms, as on a slow machine: a
    // paint keeps the next one 300 ms away (a hundredth of the time), where
    // once a frame would be some 48 paints in the 800 ms.
    watch.paintTakes = milliseconds(3);
    constexpr int changes = 800;
    const microseconds took = changeTheLine(1, changes);
    EXPECT_LE(watch.paints, took / milliseconds(300) + 2) << "over " << took.count() << " µs";
    EXPECT_GE(watch.paints, took / milliseconds(303)) << "over " << took.count() << " µs";
    theHeldBackPaintComesWithin(milliseconds(300), QString(" %1").arg(changes));
}

}  // namespace
