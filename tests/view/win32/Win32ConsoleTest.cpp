#include "Win32ConsoleFixture.h"
#include "support/CommandButtons.h"
#include "support/Keystrokes.h"
#include "support/SentCommands.h"
#include "support/WindowFacts.h"

#include <oleacc.h>

#include <algorithm>
#include <map>
#include <set>

// Rectangles compared and printed by the test's checks (RECT is the
// system's, in the global namespace).
static bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
static std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}

namespace {

using window::ControlKind;
using window::controlTable;
using Bytes = std::vector<std::uint8_t>;

LONG styleOf(HWND h) { return GetWindowLongW(h, GWL_STYLE); }

}  // namespace

// Where a control of the table stands in the client area, in pixels of the
// window's DPI.
RECT Win32ConsoleTest::expectedPlace(const window::ControlRow& row) const {
    if (row.kind == ControlKind::line) {
        // Both end points on the line, whichever way the table gives them.
        const auto& e = *row.ends;
        return {px(std::min(e.x1, e.x2)), px(std::min(e.y1, e.y2)), px(std::max(e.x1, e.x2)) + 1,
                px(std::max(e.y1, e.y2)) + 1};
    }
    const auto& b = *row.box;
    return {px(b.left), px(b.top), px(b.left + b.width), px(b.top + b.height)};
}

namespace {

TEST_F(Win32ConsoleTest, EveryControlIsItsKindAtItsPlaceWithItsTextAndEnabledState) {
    for (const auto& row : controlTable) {
        const std::string name(row.name);
        const HWND h = view->control(row.name);
        if (row.kind == ControlKind::timer) {
            EXPECT_EQ(h, nullptr) << name;
            continue;
        }
        ASSERT_NE(h, nullptr) << name;
        EXPECT_EQ(GetParent(h), main()) << name;
        EXPECT_TRUE(IsWindowVisible(h)) << name;
        const LONG style = styleOf(h);

        EXPECT_EQ(placeOf(h), expectedPlace(row)) << name;
        if (row.kind == ControlKind::line) {
            EXPECT_EQ(classOf(h), "Static") << name;
            EXPECT_EQ(style & WS_TABSTOP, 0) << name;
            continue;
        }

        EXPECT_EQ(textOf(h), std::string(row.text)) << name;
        EXPECT_EQ(IsWindowEnabled(h) != FALSE, row.enabled) << name;
        switch (row.kind) {
            case ControlKind::label:
                EXPECT_EQ(classOf(h), "Static") << name;
                EXPECT_EQ((style & SS_TYPEMASK) == SS_RIGHT, row.rightAligned) << name;
                EXPECT_NE(style & SS_NOPREFIX, 0) << name;
                // A label is a tab stop only while it offers a menu.
                EXPECT_EQ((style & WS_TABSTOP) != 0,
                          row.contextMenu && !form->model().find(row.name)->menu().empty())
                    << name;
                break;
            case ControlKind::textBox:
                EXPECT_EQ(classOf(h), "Edit") << name;
                EXPECT_NE(style & WS_TABSTOP, 0) << name;
                EXPECT_EQ(style & ES_READONLY, 0) << name;
                if (row.multiLine) {
                    EXPECT_NE(style & ES_MULTILINE, 0) << name;
                    EXPECT_NE(style & WS_VSCROLL, 0) << name;
                } else {
                    EXPECT_EQ(style & ES_MULTILINE, 0) << name;
                    EXPECT_NE(style & ES_AUTOHSCROLL, 0) << name;
                }
                // No length limit.
                EXPECT_GE(static_cast<unsigned long>(SendMessageW(h, EM_GETLIMITTEXT, 0, 0)), 0x7FFFFFFEul)
                    << name;
                break;
            case ControlKind::button:
                EXPECT_EQ(classOf(h), "Button") << name;
                EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON) << name << ": no button is the default";
                EXPECT_NE(style & WS_TABSTOP, 0) << name;
                break;
            default:
                break;
        }
    }
    // The result fields cannot take the focus.
    for (const std::string_view result : support::resultFields()) {
        const HWND h = control(result);
        SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        SendMessageW(h, WM_LBUTTONUP, 0, 0);
        SetFocus(h);
        EXPECT_NE(GetFocus(), h) << result;
    }
}

TEST_F(Win32ConsoleTest, WindowHasItsCaptionClientSizeIconAndOnlyACloseBox) {
    EXPECT_EQ(textOf(main()), std::string(window::windowCaption));
    RECT client{};
    GetClientRect(main(), &client);
    EXPECT_EQ(client.right, px(window::clientWidth));
    EXPECT_EQ(client.bottom, px(window::clientHeight));
    const LONG style = styleOf(main());
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_NE(style & WS_SYSMENU, 0);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
    EXPECT_TRUE(IsWindowVisible(main()));
    EXPECT_NE(GetClassLongPtrW(main(), GCLP_HICON), 0u) << "the program's icon";
    // The system's message font, at most stepped down to fit the layout.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control("cmdOnce"), WM_GETFONT, 0, 0)), sizeof font,
               &font);
    EXPECT_STREQ(font.lfFaceName, metrics.lfMessageFont.lfFaceName);
    EXPECT_LE(std::abs(font.lfHeight), std::abs(metrics.lfMessageFont.lfHeight));
}

TEST_F(Win32ConsoleTest, AChangeOfTheDpiLaysTheWindowOutAgainAtTheNewDpi) {
    const auto fontHeight = [this] {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control("cmdOnce"), WM_GETFONT, 0, 0)), sizeof font,
                   &font);
        return std::abs(font.lfHeight);
    };
    const LONG before = fontHeight();
    // As Windows sends it when the window moves to a monitor of 125 %.
    RECT suggested{};
    GetWindowRect(main(), &suggested);
    SendMessageW(main(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    ASSERT_EQ(view->dpi(), 120u);
    RECT client{};
    GetClientRect(main(), &client);
    EXPECT_EQ(client.right, px(window::clientWidth));
    EXPECT_EQ(client.bottom, px(window::clientHeight));
    for (const auto& row : controlTable) {
        if (row.kind == ControlKind::timer) continue;
        EXPECT_EQ(placeOf(control(row.name)), expectedPlace(row)) << row.name;
    }
    EXPECT_GT(fontHeight(), before);
}

TEST_F(Win32ConsoleTest, TabWalksTheTableOrderFromReadWriteAndShiftTabWalksBack) {
    // The focus is on "Read/Write" when the window opens.
    ASSERT_EQ(GetFocus(), control("cmdOnce"));
    const std::vector<std::string_view> focusOrder = support::focusOrder(&form->model());
    std::vector<std::string> order(focusOrder.begin(), focusOrder.end());
    order.push_back(order.front());
    std::map<HWND, std::string> names;
    for (const auto& row : controlTable)
        if (const HWND h = view->control(row.name)) names[h] = row.name;
    std::vector<std::string> walked;
    for (std::size_t step = 0; step < order.size(); ++step) {
        walked.push_back(names[GetFocus()]);
        pressTab(false);
    }
    EXPECT_EQ(walked, order);

    pressTab(true);
    pressTab(true);
    EXPECT_EQ(names[GetFocus()], focusOrder.back());
}

TEST_F(Win32ConsoleTest, TypedCharactersReachTheModelAndTheLimitsApplyAtEveryKeystroke) {
    for (const support::KeystrokeCase& c : support::keystrokeCases) {
        const HWND field = control(c.field);
        SetFocus(field);
        SendMessageW(field, EM_SETSEL, 0, -1);
        for (std::size_t k = 0; k < c.after.size(); ++k) {
            typeOver(field, c.keys[k]);
            EXPECT_EQ(textOf(field), c.after[k]) << c.field << " after typing " << c.keys[k];
            EXPECT_EQ(form->model().find(c.field)->text(), c.after[k]) << c.field << " in the model";
        }
    }
    // The dump box takes typed lines too.
    const HWND dump = control("txtInput");
    SetFocus(dump);
    for (const char key : std::string("notes\rmore")) typeOver(dump, key);
    EXPECT_EQ(form->model()["txtInput"].text(), "notes\r\nmore");
}

TEST_F(Win32ConsoleTest, EachCommandButtonSendsItsBytesAndFillsItsResultField) {
    for (const support::CommandButtonCase& c : support::commandButtonCases) {
        start();
        c.setUp(*board);
        for (const auto& [field, text] : c.typed) retype(field, std::string(text));
        simbus::clearLog();
        click(c.button);
        const std::vector<Bytes> sent = support::sentCommands();
        ASSERT_EQ(sent.size(), 1u) << c.button;
        EXPECT_EQ(sent[0], c.sent) << c.button;
        // The send fields show what went out, and the answer is on the read-data line.
        EXPECT_EQ(std::stoi(textOf("txtByte(0)")), c.sent[0]) << c.button;
        const std::string line = textOf("lblReadData");
        EXPECT_EQ(line, form->model()["lblReadData"].text()) << c.button;
        EXPECT_EQ(line.rfind(" " + std::to_string(c.sent[0]) + ",", 0), 0u) << c.button << ": " << line;
        EXPECT_EQ(line.ends_with(" CRC OK"), c.crcChecked) << c.button << ": " << line;
        if (c.result) {
            EXPECT_EQ(textOf(c.result->field), c.result->text) << c.button;
        }
    }

    // The two series: 512 reads of the RAM, address by address, and the
    // 30 values of the port-B demo.
    start();
    board->ram()[511] = 42;
    click("cmdReadRAMData");
    std::vector<Bytes> sent = support::sentCommands();
    ASSERT_EQ(sent.size(), 512u);
    for (int a : {0, 255, 256, 511})
        EXPECT_EQ(sent[static_cast<std::size_t>(a)],
                  (Bytes{2, static_cast<std::uint8_t>(a / 256), static_cast<std::uint8_t>(a % 256), 255, 255,
                         255, 255, 255}));
    const std::string dump = textOf("txtInput");
    EXPECT_EQ(dump.rfind("( 0, 0,", 0), 0u) << dump.substr(0, 20);
    EXPECT_TRUE(dump.ends_with(", 42)")) << dump.substr(dump.size() - 20);
    simbus::clearLog();
    click("cmdDemoWritePortB");
    sent = support::sentCommands();
    ASSERT_EQ(sent.size(), 30u);
    EXPECT_EQ(sent.front(), (Bytes{14, 1, 255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(sent.back(), (Bytes{14, 0, 255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(textOf("txtWritePort"), "0");
}

TEST_F(Win32ConsoleTest, MonitorTicksShowConnectedInGreenAndDisconnectedInRed) {
    const UINT_PTR timer = window::win32::controlId(window::ControlName("timerCheckConnection").index);
    EXPECT_EQ(textOf("lblConnect"), "");
    EXPECT_EQ(textColourOf("lblConnect"), GetSysColor(COLOR_WINDOWTEXT));

    SendMessageW(main(), WM_TIMER, timer, 0);
    EXPECT_EQ(textOf("lblConnect"), "Connected");
    EXPECT_EQ(textColourOf("lblConnect"), RGB(0, 150, 0));

    simbus::unplug(*plugged);
    SendMessageW(main(), WM_TIMER, timer, 0);
    EXPECT_EQ(textOf("lblConnect"), "Disconnected");
    EXPECT_EQ(textColourOf("lblConnect"), RGB(150, 0, 0));

    plugged = simbus::plug(simbus::boardInterface(*board));
    SendMessageW(main(), WM_TIMER, timer, 0);
    EXPECT_EQ(textOf("lblConnect"), "Connected");
    EXPECT_EQ(textColourOf("lblConnect"), RGB(0, 150, 0));
}

TEST_F(Win32ConsoleTest, AFieldThatCannotBeSentShowsItsNoteInRedAndAsItsTooltip) {
    const COLORREF standard = textColourOf("txtByte(2)");
    EXPECT_EQ(tooltipOf("txtByte(2)"), std::nullopt);
    retype("txtByte(2)", "256");
    click("cmdOnce");
    EXPECT_TRUE(simbus::calls("WriteFile").empty());
    const window::Control& model = form->model()["txtByte(2)"];
    ASSERT_FALSE(model.errorNote().empty());
    EXPECT_EQ(textColourOf("txtByte(2)"), RGB(150, 0, 0));
    EXPECT_EQ(tooltipOf("txtByte(2)"), model.errorNote());

    // Changing the text takes the mark away again.
    const HWND field = control("txtByte(2)");
    SetFocus(field);
    SendMessageW(field, EM_SETSEL, 3, 3);
    typeOver(field, '\b');
    EXPECT_EQ(textOf(field), "25");
    EXPECT_TRUE(model.errorNote().empty());
    EXPECT_EQ(tooltipOf("txtByte(2)"), std::nullopt);
    EXPECT_EQ(textColourOf("txtByte(2)"), standard);
}

TEST_F(Win32ConsoleTest, ResultFieldsAreDrawnReadableAndTheLinesInTheTextColour) {
    board->setPortB(0xA5);
    click("cmdReadPort");
    board->ram()[0] = 111;
    click("cmdReadRAMByte");
    ASSERT_EQ(textOf("txtReadPort"), "165");
    ASSERT_EQ(textOf("txtReadRAMByteValue"), "111");
    for (const char* result : {"txtReadRAMByteValue", "txtReadPort"}) {
        const Grab field = grab(control(result));
        // Its background is the colour most of it shows; its text the one
        // that stands out most from it (the strokes' full colour, where the
        // font's edges are smoothed).
        std::map<COLORREF, int> counts;
        for (const COLORREF p : field.pixels) ++counts[p];
        ASSERT_EQ(counts.count(unpainted), 0u) << result << " painted all of itself";
        const COLORREF background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                        return a.second < b.second;
                                    })->first;
        double best = 1;
        for (const auto& [colour, n] : counts) best = std::max(best, contrast(colour, background));
        EXPECT_GE(best, 4.5) << result << " on " << std::hex << background;
        EXPECT_FALSE(IsWindowEnabled(control(result))) << result;
    }
    for (const char* name : {"Line1", "Line5", "Line6"}) {
        const Grab line = grab(control(name));
        ASSERT_GT(line.pixels.size(), 1u) << name;
        EXPECT_TRUE(std::all_of(line.pixels.begin(), line.pixels.end(), [](COLORREF p) {
            return p == GetSysColor(COLOR_WINDOWTEXT);
        })) << name;
    }
}

TEST_F(Win32ConsoleTest, ABoardThatCannotBeOpenedShowsWhyInLblConnectsTooltipAndDescription) {
    simbus::unplug(*plugged);
    auto refused = simbus::boardInterface(*board);
    refused.canOpen = false;
    refused.openError = ERROR_SHARING_VIOLATION;
    const auto id = simbus::plug(refused);
    const auto tick = [this] {
        const auto timer = window::win32::controlId(window::ControlName("timerCheckConnection").index);
        SendMessageW(main(), WM_TIMER, timer, 0);
    };
    tick();
    EXPECT_EQ(textOf("lblConnect"), "Disconnected");
    const std::string why = form->model()["lblConnect"].toolTip();
    EXPECT_TRUE(why.starts_with("A board is plugged in, but another program holds it.")) << why;
    EXPECT_EQ(tooltipOf("lblConnect"), why);
    EXPECT_EQ(spokenOf(control("lblConnect")).description, why);

    simbus::unplug(id);
    plugged = simbus::plug(simbus::boardInterface(*board));
    tick();
    EXPECT_EQ(textOf("lblConnect"), "Connected");
    EXPECT_EQ(tooltipOf("lblConnect"), std::nullopt);
    EXPECT_EQ(spokenOf(control("lblConnect")).description, "");
}

TEST_F(Win32ConsoleTest, AssistiveTechnologyReadsEachControlsNameAndDescriptionFromTheTable) {
    for (const auto& row : controlTable) {
        if (row.kind == ControlKind::timer) continue;
        const std::string name(row.name);
        const Spoken spoken = spokenOf(control(row.name));
        if (row.kind == ControlKind::line) {
            EXPECT_TRUE(spoken.invisible) << name << " is left out";
            continue;
        }
        EXPECT_FALSE(spoken.invisible) << name;
        // A text box by its row's words; a label or a button by its caption.
        const std::string expected(row.accessibleName.empty() ? row.text : row.accessibleName);
        EXPECT_EQ(spoken.name, expected) << name;
        if (!row.accessibleDescription.empty()) {
            EXPECT_EQ(spoken.description, row.accessibleDescription) << name;
        }
        if (row.kind == ControlKind::textBox) {
            EXPECT_FALSE(spoken.name.empty()) << name;
        }
    }
    // The three "Read ADC" buttons are told apart.
    EXPECT_NE(spokenOf(control("cmdReadADCnTimes")).description,
              spokenOf(control("cmdReadADCnTimesUS")).description);
    EXPECT_NE(spokenOf(control("cmdReadADCnTimesUS")).description,
              spokenOf(control("cmdReadADCnTimesMS")).description);
}

TEST_F(Win32ConsoleTest, ThePointerSaysTheWindowIsBusyWhileAClickHoldsIt) {
    const auto systemCursor = [](LPCWSTR id) { return LoadCursorW(nullptr, id); };
    const HCURSOR arrow = systemCursor(reinterpret_cast<LPCWSTR>(IDC_ARROW));
    const HCURSOR iBeam = systemCursor(reinterpret_cast<LPCWSTR>(IDC_IBEAM));
    struct Case {
        const char* button;
        bool silentBoard;  // the transfer waits out its time-out
        LPCWSTR shown;
    };
    const std::vector<Case> cases{
        {"cmdDemoWritePortB", false, reinterpret_cast<LPCWSTR>(IDC_WAIT)},
        {"cmdReadPort", true, reinterpret_cast<LPCWSTR>(IDC_WAIT)},
        // Runs the window's messages: the pointer with an hourglass.
        {"cmdReadRAMData", false, reinterpret_cast<LPCWSTR>(IDC_APPSTARTING)},
    };
    for (const Case& c : cases) {
        start();
        if (c.silentBoard) {
            simbus::unplug(*plugged);
            simbus::InterfaceSettings silent;
            silent.path = "\\\\?\\hid#vid_0461&pid_0020#silent";
            silent.vendorID = HIDmodule::boardVendorID;
            silent.productID = HIDmodule::boardProductID;
            plugged = simbus::plug(silent);
        }
        // The pointer over a control, as Windows asks for it when the mouse
        // moves there: the control asks its parent first.
        const auto pointAt = [](HWND h) {
            SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        };
        const HWND button = control(c.button);
        const HWND dumpBox = control("txtInput");
        pointAt(button);
        ASSERT_EQ(GetCursor(), arrow) << c.button;
        // The pointer as each report goes out; now and then the mouse moves
        // over the dump box, which would show its I-beam.
        std::set<HCURSOR> shown;
        int writes = 0;
        simbus::onWrite([&](simbus::InterfaceId) {
            shown.insert(GetCursor());
            if (++writes % 10 == 5) pointAt(dumpBox);
        });
        click(c.button);
        simbus::onWrite({});
        ASSERT_GT(writes, 0) << c.button;
        EXPECT_EQ(shown, std::set<HCURSOR>{systemCursor(c.shown)}) << c.button;
        EXPECT_EQ(GetCursor(), arrow) << c.button << ": the pointer is back";
        pointAt(dumpBox);
        EXPECT_EQ(GetCursor(), iBeam) << c.button << ": each control shows its own pointer again";
        if (c.silentBoard) {
            EXPECT_TRUE(textOf("lblReadData").ends_with(" NO ANSWER")) << textOf("lblReadData");
        }
    }
}

TEST_F(Win32ConsoleTest, ACloseFromInsideTheDumpsPumpEndsTheDumpAndTheProgram) {
    int writes = 0;
    const HWND window = main();
    simbus::onWrite([&](simbus::InterfaceId) {
        if (++writes == 100) PostMessageW(window, WM_CLOSE, 0, 0);
    });
    PostMessageW(control("cmdReadRAMData"), BM_CLICK, 0, 0);
    const int status = view->run();  // the program's message loop
    EXPECT_EQ(status, 0);
    EXPECT_EQ(writes, 100) << "nothing sent after the close";
    EXPECT_EQ(simbus::calls("WriteFile").size(), 100u);
    EXPECT_TRUE(form->model().isUnloaded());
    EXPECT_EQ(simbus::openDeviceHandles(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(view->window(), nullptr);
}

}  // namespace
