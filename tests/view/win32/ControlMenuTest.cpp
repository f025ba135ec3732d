// A control's context menu of the program's own entries, through the Win32
// window's real windows and messages: the label that offers one is a tab
// stop while it has entries, the pointer, the Menu key and Shift+F10 open
// it, it shows the model's entries as they are once it has opened, and the
// entry picked comes back to the model.
#include "ModalSteps.h"
#include "Win32ConsoleFixture.h"

#include "bus/BoardOnBus.h"
#include "support/WindowFacts.h"

#include <map>
#include <string>
#include <vector>

namespace {

using window::controlTable;

class Win32ControlMenuTest : public Win32ConsoleTest {
protected:
    Modal modal;
    UINT_PTR timer = 0;

    void SetUp() override {
        Win32ConsoleTest::SetUp();
        Modal::current = &modal;
        timer = SetTimer(nullptr, 0, 10, &Modal::tick);
    }
    void TearDown() override {
        KillTimer(nullptr, timer);
        Modal::current = nullptr;
        Win32ConsoleTest::TearDown();
    }

    HWND status() { return control("lblConnect"); }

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
        pump();
    }

    bool isTabStop() { return (GetWindowLongPtrW(status(), GWL_STYLE) & WS_TABSTOP) != 0; }

    // What the menu shows when `open` brings it up; then `pick` (an index
    // into what it shows) is sent as the menu sends a pick, or the menu is
    // closed.
    std::vector<Entry> menuOn(const std::function<void()>& open, std::optional<std::size_t> pick = {}) {
        std::vector<Entry> shown;
        modal.last = nullptr;
        modal.steps.push_back([&shown, pick, this](HWND menuWindow) {
            if (!isMenu(menuWindow)) return false;
            shown = menuEntries(menuWindow);
            EndMenu();
            if (pick && *pick < shown.size())
                PostMessageW(main(), WM_COMMAND, MAKEWPARAM(shown[*pick].id, 0), 0);
            return true;
        });
        open();
        pump();
        modal.steps.clear();
        return shown;
    }
    std::vector<Entry> byPointer(std::optional<std::size_t> pick = {}) {
        RECT r{};
        GetWindowRect(status(), &r);
        return menuOn(
            [&] {
                SendMessageW(status(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(status()),
                             MAKELPARAM(r.left + 5, r.top + 5));
            },
            pick);
    }
};

TEST_F(Win32ControlMenuTest, WithoutEntriesTheLabelIsNoTabStopAndOpensNothing) {
    EXPECT_FALSE(isTabStop());
    EXPECT_TRUE(byPointer().empty());
    EXPECT_EQ(openings, 0) << "no handler of the program's yet";
    offer({{.text = "only"}});
    EXPECT_TRUE(isTabStop());
    offer({});
    EXPECT_FALSE(isTabStop());
    EXPECT_TRUE(byPointer().empty());
}

// The pointer, the Menu key (a context menu message with no point) and
// Shift+F10 open the same menu: the model's entries as its opening handler
// left them, "&" shown as it is, the disabled one grey, the checked one
// checked.
TEST_F(Win32ControlMenuTest, ThePointerTheMenuKeyAndShiftF10OpenTheModelsEntries) {
    offer({{.text = "Board A & B"},
           {.text = "Board C", .checkable = true, .checked = true, .separatorBefore = true},
           {.text = "Board D: busy", .enabled = false}});
    const std::vector<Entry> expected{
        {"Board A && B", true, false}, {"Board C", true, true}, {"Board D: busy", false, false}};
    EXPECT_EQ(byPointer(), expected);
    EXPECT_EQ(menuOn([&] {
                  SendMessageW(status(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(status()),
                               static_cast<LPARAM>(-1));
              }),
              expected);
    SetFocus(status());
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    const auto byShiftF10 = menuOn([&] { PostMessageW(status(), WM_SYSKEYDOWN, VK_F10, 0x00440001); });
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(byShiftF10, expected);
    EXPECT_EQ(openings, 3);
}

TEST_F(Win32ControlMenuTest, APickedEntryReachesTheModelByItsIndex) {
    offer({{.text = "first"}, {.text = "second", .separatorBefore = true}});
    byPointer(1);
    byPointer(0);
    EXPECT_EQ(picked, (std::vector<std::size_t>{1, 0}));
}

// Tab reaches the label at its tab place, ahead of every other control that
// takes the focus, while it has a menu; without one, Tab passes it by.
TEST_F(Win32ControlMenuTest, TabReachesTheLabelWhileItHasAMenu) {
    const std::vector<std::string_view> order = support::focusOrder();
    std::map<HWND, std::string> names;
    for (const auto& row : controlTable)
        if (const HWND h = view->control(row.name)) names[h] = row.name;
    const auto afterTheLast = [&] {
        SetFocus(control(order.back()));
        pressTab(false);
        return names[GetFocus()];
    };
    EXPECT_EQ(afterTheLast(), order.front());
    offer({{.text = "a board"}});
    EXPECT_EQ(afterTheLast(), "lblConnect");
    pressTab(false);
    EXPECT_EQ(names[GetFocus()], order.front());
    // The menu goes while the label has the focus: the focus moves on.
    SetFocus(status());
    offer({});
    EXPECT_NE(GetFocus(), status());
}

// The program's own menu on the status: with a second board on the bus, the
// monitor's tick offers both; the one picked is the board in use, as the
// status's tooltip and what a screen reader hears of it say, and the board a
// command goes to.
TEST_F(Win32ControlMenuTest, WithTwoBoardsTheStatusMenuListsThemAndThePickIsTheBoardInUse) {
    VirtualBoard second(std::chrono::milliseconds(1));
    const simbus::InterfaceId id = simbus::plug(simbus::rigBoardInterface(second, 2));
    const auto monitor = window::win32::controlId(window::ControlName("timerCheckConnection").index);
    SendMessageW(main(), WM_TIMER, static_cast<WPARAM>(monitor), 0);
    EXPECT_EQ(textOf("lblConnect"), "Connected");
    EXPECT_TRUE(isTabStop()) << "the keyboard reaches the choice";

    // A menu's "&" stands doubled in its text, so that it shows as it is.
    const auto asShown = [](std::string text) {
        for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 2))
            text.insert(at, "&");
        return text;
    };
    const std::string node2 = "\\\\?\\hid#vid_0461&pid_0020#board2";
    EXPECT_EQ(byPointer(1), (std::vector<Entry>{
                                {asShown("No serial number, " + std::string(simbus::boardPath)), true, true},
                                {asShown("Serial VB-0002, port 1-2, " + node2), true, false}}));
    pump();
    const std::string inUse = "In use: Serial VB-0002, port 1-2, " + node2 + ".";
    EXPECT_EQ(tooltipOf("lblConnect"), inUse);
    EXPECT_EQ(spokenOf(status()).description, inUse);
    retype("txtWriteRAMByte", "7");
    retype("txtWriteRAMByteValue", "42");
    click("cmdWriteRAMByte");
    EXPECT_EQ(second.ram()[7], 42);
    EXPECT_EQ(board->ram()[7], 0);
    simbus::unplug(id);
}

}  // namespace
