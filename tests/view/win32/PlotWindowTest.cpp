// The RAM dump's plot window and the dump box's menu on Win32, through real
// windows and messages: the menu's entries (the edit's own and the
// console's), opened by the pointer, the Menu key and Shift+F10; the CSV on
// the clipboard and through the save dialog; the line in the window's
// pixels, its filling while a dump runs, the marker's keys, what a screen
// reader hears, and the window's closing.
#include "ModalSteps.h"
#include "Win32ConsoleFixture.h"

#include "support/PlotDumps.h"
#include "support/ScratchFolder.h"
#include "view/win32/PlotWindow.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace window::win32;

constexpr std::string_view saveTitle = "Save as CSV";

class Win32PlotTest : public Win32ConsoleTest {
protected:
    support::ScratchFolder scratch{"velmora-plot-"};
    const fs::path& folder = scratch.path();
    Modal modal;
    UINT_PTR timer = 0;

    void SetUp() override {
        Win32ConsoleTest::SetUp();
        support::fillRamp(board->ram());
        Modal::current = &modal;
        timer = SetTimer(nullptr, 0, 10, &Modal::tick);
    }
    void TearDown() override {
        KillTimer(nullptr, timer);
        Modal::current = nullptr;
        Win32ConsoleTest::TearDown();
    }

    PlotWindow& plot() { return view->plot(); }
    HWND box() { return control("txtInput"); }

    void dump() { click("cmdReadRAMData"); }
    // An entry of the dump box's menu, as the menu sends it.
    void choose(int id) { SendMessageW(main(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    // What the menu shows when `open` brings it up; it is then closed.
    std::vector<Entry> menuOn(const std::function<void()>& open) {
        std::vector<Entry> entries;
        modal.last = nullptr;
        modal.steps.push_back([&entries](HWND menuWindow) {
            if (!isMenu(menuWindow)) return false;
            entries = menuEntries(menuWindow);
            EndMenu();
            return true;
        });
        open();
        pump();
        modal.steps.clear();
        return entries;
    }

    // "Save as CSV…" into `file`: the name typed into the dialog, OK, then
    // `more` steps on what comes up after.
    void saveAs(const fs::path& file, std::vector<std::function<bool(HWND)>> more = {}) {
        modal.last = nullptr;
        modal.steps.push_back(saveInDialog(saveTitle, file));
        for (auto& step : more) modal.steps.push_back(std::move(step));
        choose(menuSaveCsv);
        pump();
        EXPECT_TRUE(modal.steps.empty()) << modal.steps.size() << " steps not taken";
        modal.steps.clear();
    }

    void openPlotAfterADump() {
        dump();
        choose(menuPlot);
        pump();
        ASSERT_TRUE(IsWindowVisible(plot().window()));
    }
};

std::vector<Entry> expectedMenu(bool stored, bool selection, bool text) {
    return {{"&Undo", false},        {"Cu&t", selection},           {"&Copy", selection},
            {"&Paste", true},        {"&Delete", selection},        {"Select &All", text},
            {"Copy as CSV", stored}, {"Save as CSV\u2026", stored}, {"Plot", stored}};
}

// The edit's own entries, then the console's three, disabled until the
// first dump; opened by the pointer, the Menu key (a context menu message
// with no point) and Shift+F10.
TEST_F(Win32PlotTest, TheMenuHasTheEditsEntriesAndTheConsolesThreeEnabledOnceADumpHasRun) {
    for (const bool dumped : {false, true}) {
        if (dumped) dump();
        RECT r{};
        GetWindowRect(box(), &r);
        const auto byPointer = menuOn([&] {
            SendMessageW(box(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(box()),
                         MAKELPARAM(r.left + 5, r.top + 5));
        });
        std::vector<Entry> expected = expectedMenu(dumped, false, dumped);
        expected[3].enabled = IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;  // Paste
        EXPECT_EQ(byPointer, expected) << (dumped ? "after a dump" : "before");
        const auto byMenuKey = menuOn([&] {
            SendMessageW(box(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(box()), static_cast<LPARAM>(-1));
        });
        EXPECT_EQ(byMenuKey, byPointer);
    }
    SetFocus(box());
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    const auto byShiftF10 = menuOn([&] { PostMessageW(box(), WM_SYSKEYDOWN, VK_F10, 0x00440001); });
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    ASSERT_EQ(byShiftF10.size(), 9u);
    EXPECT_EQ(byShiftF10.back(), (Entry{"Plot", true}));
}

// The edit's entries do what the edit's own menu does.
TEST_F(Win32PlotTest, TheEditEntriesWork) {
    dump();
    const std::string dumpText = textOf(box());
    choose(menuSelectAll);
    DWORD start = 1, end = 0;
    SendMessageW(box(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, dumpText.size());
    choose(menuCopy);
    EXPECT_EQ(clipboardText(), dumpText);
    choose(menuCut);
    EXPECT_EQ(textOf(box()), "");
    EXPECT_EQ(form->model()["txtInput"].text(), "") << "the edit reached the model";
    choose(menuUndo);
    EXPECT_EQ(textOf(box()), dumpText);
    choose(menuSelectAll);
    choose(menuDelete);
    EXPECT_EQ(textOf(box()), "");
    choose(menuPaste);
    EXPECT_EQ(textOf(box()), dumpText);
}

TEST_F(Win32PlotTest, CopyAsCsvPutsTheDumpOnTheClipboardInTheSystemsLines) {
    dump();
    choose(menuCopyCsv);
    const std::string expected = support::rampCsv("\r\n");
    EXPECT_EQ(clipboardText(), expected);
}

TEST_F(Win32PlotTest, SaveAsCsvWritesTheFileWhole) {
    dump();
    const fs::path file = folder / "ramp.csv";
    saveAs(file);
    EXPECT_EQ(support::fileContents(file), support::rampCsv());
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"ramp.csv"}));
}

// Over an existing file the dialog asks first (OFN_OVERWRITEPROMPT): Yes
// replaces it, No leaves it and the dialog open.
TEST_F(Win32PlotTest, SavingOverAFileAsksTheDialogsOwnQuestion) {
    dump();
    const fs::path file = folder / "ramp.csv";
    for (const bool replace : {false, true}) {
        std::ofstream(file, std::ios::binary) << "old\n";
        std::string asked;
        std::vector<std::function<bool(HWND)>> more{answer(replace ? IDYES : IDNO, &asked)};
        if (!replace)
            more.push_back([](HWND dialog) {
                if (fileNameField(dialog, saveTitle) == nullptr) return false;
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
                return true;
            });
        saveAs(file, std::move(more));
        EXPECT_NE(asked.find("exists"), std::string::npos) << asked;
        EXPECT_EQ(support::fileContents(file), replace ? support::rampCsv() : "old\n")
            << (replace ? "Yes" : "No");
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"ramp.csv"}));
    }
}

// A file that cannot be replaced (here one that another program holds open
// and shares with no one): the message names the file and the reason, and
// nothing is left behind.
TEST_F(Win32PlotTest, AFailedSaveSaysWhyAndLeavesNoFile) {
    dump();
    const fs::path target = folder / "held.csv";
    std::ofstream(target, std::ios::binary) << "held\n";
    int held = -1;
    ASSERT_EQ(_wsopen_s(&held, target.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYRW, _S_IREAD), 0);
    std::string asked, told;
    saveAs(target, {answer(IDYES, &asked), answer(IDOK, &told)});
    _close(held);
    const std::string head = "Could not save \"" + target.string() + "\": ";
    EXPECT_EQ(told.rfind(head, 0), 0u) << told;
    EXPECT_GT(told.size(), head.size()) << "a reason";
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"held.csv"}));
    EXPECT_EQ(support::fileContents(target), "held\n");
}

// The line through the pixels of three points of the ramp, in the line's
// colour, which reads on the background; nothing where a wrong value would
// stand.
TEST_F(Win32PlotTest, TheLinePassesThroughTheDumpsPoints) {
    openPlotAfterADump();
    const plot::Frame f = plot().frame();
    ASSERT_EQ(f.points.size(), 512u);
    const Grab image = grab(plot().window());
    ASSERT_GT(image.width, f.area.right);
    for (const int address : {10, 128, 300}) {
        const plot::Point p = f.points[static_cast<std::size_t>(address)];
        EXPECT_EQ(image.at(p.x, p.y), plot().lineColour()) << "address " << address;
    }
    const int y200 = f.area.bottom - (f.area.bottom - f.area.top) * 200 / 255;
    EXPECT_EQ(image.at(f.points[300].x, y200), GetSysColor(COLOR_WINDOW));
    EXPECT_GE(contrast(plot().lineColour(), GetSysColor(COLOR_WINDOW)), 4.5);
    EXPECT_GE(contrast(GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOW)), 4.5);
}

// While a dump runs the plot takes the stored addresses a tenth of a second
// at a time, and all of them at the end.
TEST_F(Win32PlotTest, TheLineFillsWhileTheDumpRuns) {
    openPlotAfterADump();
    std::set<std::size_t> shown;
    const auto pass = form->processEvents;
    // Two milliseconds of real time a pass (Sleep is the bus's, on its
    // virtual clock).
    form->processEvents = [&, pass] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pass();
        shown.insert(plot().model().values().size());
    };
    dump();
    form->processEvents = pass;
    const auto inBetween =
        std::count_if(shown.begin(), shown.end(), [](std::size_t n) { return n > 0 && n < 512; });
    EXPECT_GE(inBetween, 2) << "shown while it ran";
    EXPECT_EQ(plot().model().values().size(), 512u);
    EXPECT_EQ(plot().frame().points.size(), 512u);
}

TEST_F(Win32PlotTest, TheKeysMoveTheMarkerAndItSaysWhereItIs) {
    openPlotAfterADump();
    struct Step {
        WPARAM key;
        int address;
    };
    for (const Step step : {Step{VK_END, 511}, Step{VK_LEFT, 510}, Step{VK_HOME, 0}, Step{VK_RIGHT, 1},
                            Step{VK_LEFT, 0}, Step{VK_LEFT, 0}}) {
        PostMessageW(plot().window(), WM_KEYDOWN, step.key, 1);
        pump();
        EXPECT_EQ(plot().model().marker(), step.address);
        const std::string readout =
            "address " + std::to_string(step.address) + ", value " + std::to_string(step.address % 256);
        EXPECT_EQ(plot().frame().readout, readout);
        EXPECT_EQ(spokenOf(plot().window()).name, "RAM dump, " + readout);
    }
}

TEST_F(Win32PlotTest, AScreenReaderHearsTheDumpsFigures) {
    support::fillDescribedDump(board->ram());
    openPlotAfterADump();
    const Spoken spoken = spokenOf(plot().window());
    EXPECT_EQ(spoken.name, "RAM dump");
    EXPECT_EQ(spoken.description, support::describedDump);
}

TEST_F(Win32PlotTest, ClosingHidesItTheMenuOpensItAgainAndItClosesWithTheConsole) {
    openPlotAfterADump();
    const HWND window = plot().window();
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindowVisible(window));
    choose(menuPlot);
    EXPECT_TRUE(IsWindowVisible(window));
    // Beside the console, not over it.
    RECT console{}, plotRect{};
    GetWindowRect(main(), &console);
    GetWindowRect(window, &plotRect);
    EXPECT_GE(plotRect.left, console.right);
    SendMessageW(main(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
