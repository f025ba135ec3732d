// The views' write-back, headless: which controls are written into their
// widgets, and when.
#include "window/WriteBack.h"

#include "window/WindowModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using window::Control;
using window::ControlName;
using window::WindowModel;
using window::WriteBack;

namespace {

// A model with the write-back as its observer, as a view wires it; the
// "widgets" are a list of the writes, and the clock is the test's.
class WriteBackTest : public ::testing::Test {
protected:
    WriteBackTest() {
        model.setObserver([this](const Control& c) {
            if (writeBack.changed(c)) newlyMarked.push_back(c.name());
        });
    }

    std::vector<std::string_view> takeWrites() { return std::exchange(written, {}); }

    WindowModel model;
    std::vector<std::string_view> written;
    std::vector<std::string_view> newlyMarked;
    std::function<void(const Control&)> onWrite;  // runs inside a write
    WriteBack::Clock::time_point now{1h};
    WriteBack writeBack{model,
                        [this](const Control& c) {
                            written.push_back(c.name());
                            if (onWrite) onWrite(c);
                        },
                        [this] { return now; }};
};

TEST_F(WriteBackTest, AChangeIsMarkedOnceAndWrittenByTheNextFlushInTableOrder) {
    model["lblReadData"].setCaption(" 1");
    model["txtByte(3)"].setText("7");
    model["lblReadData"].setCaption(" 2");
    model["txtByte(3)"].setEnabled(false);
    EXPECT_TRUE(written.empty()) << "a change is only marked";
    EXPECT_EQ(newlyMarked, (std::vector<std::string_view>{"lblReadData", "txtByte(3)"}))
        << "a paint is asked for once per control";

    writeBack.flush();
    EXPECT_EQ(takeWrites(), (std::vector<std::string_view>{"txtByte(3)", "lblReadData"}));
    writeBack.flush();
    EXPECT_TRUE(written.empty()) << "the marks were cleared";

    model["lblReadData"].setCaption(" 3");
    EXPECT_EQ(newlyMarked.back(), "lblReadData") << "marked again after its write";
}

TEST_F(WriteBackTest, TheTimerIsWrittenAtOnceAndNeverMarked) {
    model["timerCheckConnection"].setEnabled(false);
    EXPECT_EQ(takeWrites(), (std::vector<std::string_view>{"timerCheckConnection"}));
    EXPECT_TRUE(newlyMarked.empty());
    writeBack.flush();
    EXPECT_TRUE(written.empty());
}

TEST_F(WriteBackTest, EveryForwardedActionEndsWithWhatItChangedWritten) {
    model.setHandler(ControlName("cmdReadPort"), [this] { model["txtReadPort"].setText("165"); });
    model.setHandler(ControlName("txtReadPin"), [this] { model["txtReadPin"].setText("7"); });  // a limit
    model.setHandler(ControlName("timerCheckConnection"),
                     [this] { model["lblConnect"].setCaption("Connected"); });
    model.setFormHandlers({}, [this] { model["lblReadData"].setCaption(""); });
    model.setMenuHandlers(
        ControlName("lblConnect"), [this] { model["lblConnect"].setMenu({{.text = "a board"}}); },
        [this](std::size_t) { model["lblConnect"].setToolTip("the board chosen"); });

    struct Case {
        const char* action;
        std::function<void()> forward;
        std::vector<std::string_view> written;
    };
    const std::vector<Case> cases{
        {"click", [this] { writeBack.click(ControlName("cmdReadPort").index); }, {"txtReadPort"}},
        {"type", [this] { writeBack.type(ControlName("txtReadPin").index, "9"); }, {"txtReadPin"}},
        {"tick", [this] { writeBack.tick(ControlName("timerCheckConnection").index); }, {"lblConnect"}},
        {"open a menu", [this] { writeBack.openMenu(ControlName("lblConnect").index); }, {"lblConnect"}},
        {"pick an entry",
         [this] { writeBack.chooseMenuEntry(ControlName("lblConnect").index, 0); },
         {"lblConnect"}},
        {"unload", [this] { writeBack.unload(); }, {"lblReadData"}},
    };
    model["lblReadData"].setCaption("x");  // so that the unload changes it
    writeBack.flush();
    takeWrites();
    for (const Case& c : cases) {
        c.forward();
        EXPECT_EQ(takeWrites(), c.written) << c.action;
    }
    EXPECT_EQ(model["txtReadPin"].text(), "7");
    EXPECT_TRUE(model.isUnloaded());
}

TEST_F(WriteBackTest, AFlushFromInsideAWriteGoesOnWithTheRestAndWritesEachControlOnce) {
    for (const char* name : {"txtByte(0)", "txtByte(1)", "txtByte(2)"}) model.find(name)->setText("1");
    // Writing the first moves the focus, whose events flush again.
    onWrite = [this](const Control& c) {
        if (c.name() == "txtByte(0)") writeBack.flush();
    };
    writeBack.flush();
    EXPECT_EQ(takeWrites(), (std::vector<std::string_view>{"txtByte(0)", "txtByte(1)", "txtByte(2)"}));
}

TEST_F(WriteBackTest, WriteAllWritesEveryControlAndLeavesNothingMarked) {
    model["lblReadData"].setCaption(" 1");
    writeBack.writeAll();
    EXPECT_EQ(written.size(), WindowModel::size());
    EXPECT_EQ(written.front(), window::controlTable.front().name);
    takeWrites();
    writeBack.flush();
    EXPECT_TRUE(written.empty());
}

TEST_F(WriteBackTest, PacedWritesComeAtMostOnceAnIntervalAndNothingMarkedIsLost) {
    const WriteBack::Pacing tenthOfASecond{100ms};
    model["lblReadData"].setCaption(" 1");
    EXPECT_EQ(writeBack.writePaced(tenthOfASecond), 0ms);
    EXPECT_EQ(takeWrites(), (std::vector<std::string_view>{"lblReadData"}));

    now += 40ms;
    model["lblReadData"].setCaption(" 2");
    EXPECT_EQ(writeBack.writePaced(tenthOfASecond), 60ms) << "how long until it is due";
    EXPECT_TRUE(written.empty());
    now += 59ms;
    EXPECT_EQ(writeBack.writePaced(tenthOfASecond), 1ms);
    now += 1ms;
    EXPECT_EQ(writeBack.writePaced(tenthOfASecond), 0ms);
    EXPECT_EQ(takeWrites(), (std::vector<std::string_view>{"lblReadData"})) << "the held-back write came";

    // Flushes between paced writes do not move the pace.
    now += 10ms;
    writeBack.flush();
    EXPECT_EQ(writeBack.writePaced(tenthOfASecond), 90ms);
}

TEST_F(WriteBackTest, ASlowPacedWriteKeepsTheNextAwayByItsShareWhereAShareIsSet) {
    struct Case {
        const char* pacing;
        int shareInverse;
        std::chrono::milliseconds writeTakes;
        std::chrono::milliseconds nextDueAfter;
    };
    const std::vector<Case> cases{
        {"a share of 1 in 100, a write of 3 ms", 100, 3ms, 300ms},
        {"a share of 1 in 100, a quick write", 100, 0ms, 16ms},
        {"no share, a write of 3 ms", 0, 3ms, 16ms},
    };
    for (const Case& c : cases) {
        const WriteBack::Pacing oncePerFrame{16ms, c.shareInverse};
        now += 1h;
        bool painted = false;
        // What goes with the write (the paint) counts to its time.
        EXPECT_EQ(writeBack.writePaced(oncePerFrame,
                                       [&] {
                                           painted = true;
                                           now += c.writeTakes;
                                       }),
                  0ms)
            << c.pacing;
        EXPECT_TRUE(painted) << c.pacing;
        EXPECT_EQ(writeBack.writePaced(oncePerFrame, [&] { ADD_FAILURE() << c.pacing << ": painted early"; }),
                  c.nextDueAfter - c.writeTakes)
            << c.pacing;
    }
}

}  // namespace
