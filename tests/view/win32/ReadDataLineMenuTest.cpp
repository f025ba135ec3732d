// The read-data line's context menu on Win32, through real windows and
// messages: the pointer, the Menu key and Shift+F10 open it with its three
// entries, the session log on the clipboard and through the save dialog (a
// failed save told, nothing half-written left), and the line in hexadecimal
// and back, as the window shows it and a screen reader reads it.
#include "ModalSteps.h"
#include "Win32ConsoleFixture.h"
#include "support/ScratchFolder.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view saveTitle = "Save session log";

class Win32ReadDataMenuTest : public Win32ConsoleTest {
protected:
    support::ScratchFolder scratch{"velmora-log-"};
    const fs::path& folder = scratch.path();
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

    HWND line() { return control("lblReadData"); }

    // What the menu shows when `open` brings it up; then the entry shown at
    // `pick` is sent as the menu sends a pick, or the menu is closed; then
    // `more` steps on what comes up after.
    std::vector<Entry> menuOn(const std::function<void()>& open, std::optional<std::size_t> pick = {},
                              std::vector<std::function<bool(HWND)>> more = {}) {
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
        for (auto& step : more) modal.steps.push_back(std::move(step));
        open();
        pump();
        EXPECT_TRUE(modal.steps.empty()) << modal.steps.size() << " steps not taken";
        modal.steps.clear();
        return shown;
    }
    // The pointer's menu: a right click's context menu message at the line.
    std::vector<Entry> byPointer(std::optional<std::size_t> pick = {},
                                 std::vector<std::function<bool(HWND)>> more = {}) {
        RECT r{};
        GetWindowRect(line(), &r);
        return menuOn(
            [&] {
                SendMessageW(line(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(line()),
                             MAKELPARAM(r.left + 5, r.top + 5));
            },
            pick, std::move(more));
    }
};

TEST_F(Win32ReadDataMenuTest, ThePointerTheMenuKeyAndShiftF10OpenItsThreeEntries) {
    EXPECT_EQ(byPointer(), (std::vector<Entry>{{"Copy session log", false, false},
                                               {"Save session log\u2026", false, false},
                                               {"Show bytes in hex", true, false}}));
    click("cmdOnce");
    const std::vector<Entry> logged{{"Copy session log", true, false},
                                    {"Save session log\u2026", true, false},
                                    {"Show bytes in hex", true, false}};
    EXPECT_EQ(byPointer(), logged);
    EXPECT_EQ(menuOn([&] {
                  SendMessageW(line(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(line()),
                               static_cast<LPARAM>(-1));
              }),
              logged)
        << "the Menu key";
    // Tab reaches the line after the last send field, and Shift+F10 opens
    // its menu there.
    std::map<HWND, std::string> names;
    for (const auto& row : window::controlTable)
        if (const HWND h = view->control(row.name)) names[h] = row.name;
    SetFocus(control("txtByte(7)"));
    pressTab(false);
    ASSERT_EQ(names[GetFocus()], "lblReadData");
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    const auto byShiftF10 = menuOn([&] { PostMessageW(line(), WM_SYSKEYDOWN, VK_F10, 0x00440001); });
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(byShiftF10, logged);
}

// The copy is the record's lines in the system's lines (a carriage return
// before each line feed).
TEST_F(Win32ReadDataMenuTest, CopySessionLogPutsTheRecordsLinesOnTheClipboard) {
    click("cmdOnce");
    click("cmdReadPort");
    byPointer(frmMain::copySessionLog);
    std::string expected;
    for (const char c : form->sessionLogText()) {
        if (c == '\n') expected += '\r';
        expected += c;
    }
    const std::string copied = clipboardText();
    EXPECT_EQ(copied, expected);
    EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 2) << copied;
    EXPECT_NE(copied.find("\"sent\":[255,255,255,255,255,255,255,255]"), std::string::npos) << copied;
}

// Saved whole; a file that cannot be replaced (another program holds it
// open and shares it with no one): the message names the file and the
// reason, and the file keeps what it held, with nothing beside it.
TEST_F(Win32ReadDataMenuTest, SaveSessionLogWritesTheFileWholeOrSaysWhyAndLeavesNothing) {
    click("cmdOnce");
    const fs::path file = folder / "night.jsonl";
    byPointer(frmMain::saveSessionLog, {saveInDialog(saveTitle, file)});
    EXPECT_EQ(support::fileContents(file), form->sessionLogText());
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"night.jsonl"}));

    const fs::path held = folder / "held.jsonl";
    std::ofstream(held, std::ios::binary) << "held\n";
    int holder = -1;
    ASSERT_EQ(_wsopen_s(&holder, held.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYRW, _S_IREAD), 0);
    std::string asked, told;
    byPointer(frmMain::saveSessionLog,
              {saveInDialog(saveTitle, held), answer(IDYES, &asked), answer(IDOK, &told)});
    _close(holder);
    const std::string head = "Could not save \"" + held.string() + "\": ";
    EXPECT_EQ(told.rfind(head, 0), 0u) << told;
    EXPECT_GT(told.size(), head.size()) << "a reason";
    EXPECT_EQ(support::fileContents(held), "held\n");
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"held.jsonl", "night.jsonl"}));
}

// Hex on: the line as shown and as a screen reader reads it, the entry
// checked; off again: the decimal line as it was.
TEST_F(Win32ReadDataMenuTest, ShowBytesInHexTurnsTheLineToHexAndBack) {
    click("cmdOnce");
    const std::string decimal = textOf(line());
    ASSERT_TRUE(decimal.starts_with(" 255, 1, 0,")) << decimal;
    byPointer(frmMain::showBytesInHex);
    const std::string hex = textOf(line());
    EXPECT_TRUE(hex.starts_with(" FF, 01, 00,")) << hex;
    EXPECT_TRUE(hex.ends_with(" CRC OK")) << hex;
    EXPECT_EQ(spokenOf(line()).name, hex);
    EXPECT_TRUE(byPointer().at(frmMain::showBytesInHex).checked);

    click("cmdOnce");
    EXPECT_TRUE(textOf(line()).starts_with(" FF, 01, 00,")) << "the next answer in hex too";
    byPointer(frmMain::showBytesInHex);
    EXPECT_EQ(textOf(line()), decimal);
    EXPECT_FALSE(byPointer().at(frmMain::showBytesInHex).checked);
}

}  // namespace
