#include "window/WindowModel.h"

#include <gtest/gtest.h>

#include "support/WindowFacts.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using window::Control;
using window::ControlKind;
using window::WindowModel;

namespace {

TEST(ControlTable, NamesAreUniqueAndTabPlacesRunFrom0WithEachPlaceOnce) {
    std::set<std::string_view> names;
    std::vector<int> tabs;
    for (const auto& row : window::controlTable) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        if (row.tab) tabs.push_back(*row.tab);
        EXPECT_EQ(!row.tab, row.kind == ControlKind::line || row.kind == ControlKind::timer) << row.name;
    }
    std::sort(tabs.begin(), tabs.end());
    ASSERT_FALSE(tabs.empty());
    for (std::size_t i = 0; i < tabs.size(); ++i) EXPECT_EQ(tabs[i], static_cast<int>(i)) << "place " << i;
}

// The labels that come first in the tab order hold their places, so the
// focus starts on "Read/Write"; the result fields take no focus at all.
TEST(ControlTable, FocusStartsOnReadWriteAndSkipsLabelsAndResultFields) {
    const std::vector<std::string_view> order = support::focusOrder();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "cmdOnce");
    for (const std::string_view name : order) {
        const auto& row = window::controlTable[*window::controlIndex(name)];
        EXPECT_NE(row.kind, ControlKind::label) << name;
    }
    for (const std::string_view result : support::resultFields())
        EXPECT_EQ(std::ranges::count(order, result), 0) << result;
}

// The disabled text boxes are exactly the fields where the reading commands
// show their answers: nothing else is shown disabled, and every result field is.
TEST(ControlTable, TheResultFieldsOfTheCommandsAreTheDisabledControls) {
    std::vector<std::string_view> disabled;
    for (const auto& row : window::controlTable)
        if (!row.enabled) {
            disabled.push_back(row.name);
            EXPECT_EQ(row.kind, ControlKind::textBox) << row.name;
        }
    ASSERT_FALSE(disabled.empty());
    EXPECT_EQ(disabled, support::resultFields());
}

TEST(ControlTable, EveryControlLiesInsideTheClientArea) {
    for (const auto& row : window::controlTable) {
        if (row.kind == ControlKind::timer) continue;
        const int right = row.ends ? std::max(row.ends->x1, row.ends->x2) : row.box->left + row.box->width;
        const int bottom = row.ends ? std::max(row.ends->y1, row.ends->y2) : row.box->top + row.box->height;
        EXPECT_LE(right, window::clientWidth) << row.name;
        EXPECT_LE(bottom, window::clientHeight) << row.name;
    }
}

// What a screen reader says of each control that takes the focus: its name
// (a text box's own, else the caption) and its description. No field goes
// unnamed, and no two controls say the same.
TEST(ControlTable, EveryFieldAndButtonIsNamedSoThatNoTwoSayTheSame) {
    std::set<std::pair<std::string_view, std::string_view>> spoken;
    for (const auto& row : window::controlTable) {
        if (row.kind != ControlKind::button && row.kind != ControlKind::textBox) continue;
        if (row.kind == ControlKind::textBox) {
            EXPECT_FALSE(row.accessibleName.empty()) << row.name;
        }
        const std::string_view name = row.accessibleName.empty() ? row.text : row.accessibleName;
        EXPECT_TRUE(spoken.emplace(name, row.accessibleDescription).second)
            << row.name << " says what another control says: " << name;
    }
}

class WindowModelTest : public ::testing::Test {
protected:
    WindowModel model;
    std::vector<std::string> events;

    void SetUp() override {
        model.setObserver(
            [this](const Control& c) { events.push_back("seen " + std::string(c.name()) + "=" + c.text()); });
    }
};

TEST_F(WindowModelTest, ControlsStartWithTheTextsOfTheTable) {
    EXPECT_EQ(model["txtByte(3)"].text(), "255");
    EXPECT_EQ(&model.txtByte(3), &model["txtByte(3)"]);
    EXPECT_EQ(model["cmdOnce"].caption(), "Read/Write");
    EXPECT_EQ(model["txtReadADCnTimes"].text(), "511");
    EXPECT_EQ(model["lblConnect"].caption(), "");
    EXPECT_FALSE(model["lblConnect"].textColour().has_value());
    EXPECT_FALSE(model["txtReadPort"].enabled());
    EXPECT_EQ(model.find("txtReadPin"), &model["txtReadPin"]);
    EXPECT_EQ(model.find("txtNoSuchThing"), nullptr);
}

TEST_F(WindowModelTest, ChangeRunsOnlyWhenTheTextChangesAndAfterTheObserverHeardOfIt) {
    model.setHandler("txtReadPin", [this] { events.push_back("Change " + model["txtReadPin"].text()); });
    model["txtReadPin"].setText("3");
    model["txtReadPin"].setText("3");
    model.type(model["txtReadPin"].index(), "4");
    EXPECT_EQ(events,
              (std::vector<std::string>{"seen txtReadPin=3", "Change 3", "seen txtReadPin=4", "Change 4"}));
}

TEST_F(WindowModelTest, AChangeHandlerThatSetsTheTextNestsASecondChange) {
    int depth = 0;
    model.setHandler("txtReadPin", [&] {
        ++depth;
        events.push_back("Change " + model["txtReadPin"].text() + " depth " + std::to_string(depth));
        if (model["txtReadPin"].text() == "12") model["txtReadPin"].setText("7");
        --depth;
    });
    model.type("txtReadPin", "12");
    EXPECT_EQ(events, (std::vector<std::string>{"seen txtReadPin=12", "Change 12 depth 1",
                                                "seen txtReadPin=7", "Change 7 depth 2"}));
    EXPECT_EQ(model["txtReadPin"].text(), "7");
}

// Handlers are called where they are kept, not copied first; one that
// replaces itself still runs to its end with all it holds.
TEST_F(WindowModelTest, AHandlerThatReplacesItselfRunsToItsEndAndTheNewOneRunsNext) {
    model.setHandler("cmdOnce", [this, held = std::string("the first handler, longer than a short string")] {
        model.setHandler("cmdOnce", [this] { events.push_back("the second handler"); });
        events.push_back(held);
    });
    model.click("cmdOnce");
    model.click("cmdOnce");
    EXPECT_EQ(events, (std::vector<std::string>{"the first handler, longer than a short string",
                                                "the second handler"}));
}

TEST_F(WindowModelTest, UserActionsReachOnlyControlsThatTakeThem) {
    int clicks = 0;
    int changes = 0;
    model.setHandler("cmdOnce", [&] { ++clicks; });
    model.setHandler("txtReadPort", [&] { ++changes; });
    model.click("cmdOnce");
    model.click("txtReadPin");
    model.type("txtReadPort", "9");  // disabled
    model.type("lblReadData", "9");
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model["txtReadPort"].text(), "0");
    EXPECT_EQ(model["lblReadData"].caption(), "");
    model["txtReadPort"].setText("9");  // a handler may still write it
    EXPECT_EQ(changes, 1);
}

TEST_F(WindowModelTest, UnloadRunsOnceAndTheClosedWindowTakesNoMoreEvents) {
    int loads = 0, unloads = 0, clicks = 0, ticks = 0;
    model.setFormHandlers([&] { ++loads; }, [&] { ++unloads; });
    model.setHandler("cmdOnce", [&] { ++clicks; });
    model.setHandler("timerCheckConnection", [&] { ++ticks; });
    model.load();
    model.tick("timerCheckConnection");
    model.unload();
    model.unload();
    model.click("cmdOnce");
    model.tick("timerCheckConnection");
    model.type("txtReadPin", "3");
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(model.isUnloaded());
    EXPECT_EQ(model["txtReadPin"].text(), "0");
}

TEST_F(WindowModelTest, AnErrorMarkColoursTheFieldAndGoesWithTheNextChangeOfItsText) {
    // anyMarked() is false only while no control can hold a note.
    EXPECT_FALSE(model.anyMarked());
    Control& field = model.txtByte(2);
    field.markError("256 is not a byte (0 to 255)");
    EXPECT_TRUE(model.anyMarked());
    EXPECT_EQ(field.errorNote(), "256 is not a byte (0 to 255)");
    EXPECT_EQ(field.textColour(), window::darkRed);
    EXPECT_EQ(events.size(), 1u);
    field.setText("255");  // the same text: the mark stays
    EXPECT_FALSE(field.errorNote().empty());
    field.setText("12");
    EXPECT_EQ(field.errorNote(), "");
    EXPECT_FALSE(field.textColour().has_value());

    model.txtByte(0).markError("a");
    model["txtReadRAMByte"].markError("b");
    EXPECT_TRUE(model.anyMarked());
    model.clearErrors();
    EXPECT_FALSE(model.anyMarked());
    EXPECT_EQ(model.txtByte(0).errorNote(), "");
    EXPECT_EQ(model["txtReadRAMByte"].errorNote(), "");
    EXPECT_FALSE(model["txtReadRAMByte"].textColour().has_value());
}

}  // namespace

// A context menu: the opening handler fills it as it opens, the observer
// hears of a change of its entries (once, not of the same entries again),
// and a pick reaches the chosen handler with the entry's index.
TEST_F(WindowModelTest, AMenuIsFilledAsItOpensAndAPickReachesItsHandler) {
    std::vector<std::size_t> picked;
    window::Control& status = model["lblConnect"];
    model.setMenuHandlers(
        "lblConnect",
        [&] {
            events.push_back("opening");
            status.setMenu({{.text = "first"}, {.text = "second", .checkable = true, .checked = true}});
        },
        [&](std::size_t entry) { picked.push_back(entry); });
    EXPECT_TRUE(status.menu().empty());
    model.openMenu(status.index());
    model.openMenu(status.index());
    ASSERT_EQ(status.menu().size(), 2u);
    EXPECT_EQ(status.menu()[1].text, "second");
    EXPECT_TRUE(status.menu()[1].checked);
    EXPECT_EQ(events, (std::vector<std::string>{"opening", "seen lblConnect=", "opening"}));
    model.chooseMenuEntry(status.index(), 1);
    model.chooseMenuEntry(status.index(), 0);
    EXPECT_EQ(picked, (std::vector<std::size_t>{1, 0}));
}

// What a pick cannot reach: an entry that is not there or is disabled, a
// control whose row has no menu, a closed window.
TEST_F(WindowModelTest, APickOfAMissingOrDisabledEntryOrAfterUnloadRunsNothing) {
    int picks = 0;
    int openings = 0;
    window::Control& status = model["lblConnect"];
    status.setMenu({{.text = "usable"}, {.text = "in use elsewhere", .enabled = false}});
    model.setMenuHandlers(
        "lblConnect", [&] { ++openings; }, [&](std::size_t) { ++picks; });
    model.setMenuHandlers(
        "cmdOnce", [&] { ++openings; }, [&](std::size_t) { ++picks; });
    model.chooseMenuEntry(status.index(), 1);  // disabled
    model.chooseMenuEntry(status.index(), 2);  // not there
    model.openMenu(model["cmdOnce"].index());  // its row has no menu
    model.chooseMenuEntry(model["cmdOnce"].index(), 0);
    EXPECT_EQ(picks, 0);
    EXPECT_EQ(openings, 0);
    model.chooseMenuEntry(status.index(), 0);
    EXPECT_EQ(picks, 1);
    model.unload();
    model.openMenu(status.index());
    model.chooseMenuEntry(status.index(), 0);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(openings, 0);
}
