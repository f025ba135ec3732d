// The console's real Win32 window on a fresh simulated bus with one virtual
// board plugged in; time on the bus's virtual clock. Everything reaches the
// window as the messages Windows would send it.
#pragma once

#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "frmMain/frmMain.h"
#include "hid/HIDmodule.h"
#include "support/FreshRun.h"
#include "view/win32/ConsoleView.h"

#include <commctrl.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Win32ConsoleTest : public ::testing::Test {
protected:
    std::unique_ptr<VirtualBoard> board;
    std::optional<simbus::InterfaceId> plugged;
    std::unique_ptr<frmMain> form;
    std::unique_ptr<window::win32::ConsoleView> view;

    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    // A new run of the program: new bus, board, window, loaded and shown.
    void start() {
        stop();
        support::freshRun();
        board = std::make_unique<VirtualBoard>(std::chrono::milliseconds(1));
        plugged = simbus::plug(simbus::boardInterface(*board));
        form = std::make_unique<frmMain>();
        view = std::make_unique<window::win32::ConsoleView>(*form);
        form->model().load();
        pump();
        simbus::clearLog();
    }

    void stop() {
        if (form && !form->model().isUnloaded()) form->model().unload();
        view.reset();
        form.reset();
        board.reset();
        simbus::onWrite({});
        support::freshRun();
        // Whatever the last window left in the queue (its quit message).
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // The window's pending messages, through the view's own pump.
    void pump() {
        if (form->processEvents) form->processEvents();
    }

    HWND main() const { return view->window(); }

    HWND control(std::string_view name) {
        const HWND h = view->control(name);
        EXPECT_NE(h, nullptr) << name;
        return h;
    }

    static std::string textOf(HWND h) {
        wchar_t buffer[4096] = {};
        SendMessageW(h, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer));
        return window::narrow(buffer);
    }
    std::string textOf(std::string_view name) { return textOf(control(name)); }

    static std::string classOf(HWND h) {
        wchar_t buffer[64] = {};
        GetClassNameW(h, buffer, static_cast<int>(std::size(buffer)));
        return window::narrow(buffer);
    }

    // The control's place and size in the main window's client area.
    RECT placeOf(HWND h) {
        RECT rect{};
        GetWindowRect(h, &rect);
        MapWindowPoints(HWND_DESKTOP, main(), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }

    int px(int twips) const { return window::win32::pixels(twips, view->dpi()); }
    RECT expectedPlace(const window::ControlRow& row) const;

    // A click of the button, as Windows makes one (press and release).
    void click(std::string_view button) { SendMessageW(control(button), BM_CLICK, 0, 0); }

    // Replaces a field's whole text, as a paste over a selection does.
    void retype(std::string_view field, const std::string& text) {
        SendMessageW(control(field), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(window::wide(text).c_str()));
    }

    // The keys as typed characters, after selecting the whole text.
    void typeOver(HWND field, char key) { SendMessageW(field, WM_CHAR, static_cast<WPARAM>(key), 1); }

    // One press of Tab (Shift+Tab with `shift`) at the focused control,
    // through the window's message loop and its dialog manager.
    void pressTab(bool shift) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(keys);
        const HWND focus = GetFocus();
        PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0x000F0001);
        PostMessageW(focus, WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001));
        pump();
        keys[VK_SHIFT] = 0;
        SetKeyboardState(keys);
    }

    // The text colour a control is drawn with: the colours its parent gives
    // it, asked for as the control itself asks before it paints.
    COLORREF textColourOf(std::string_view name) {
        const HWND h = control(name);
        const HDC dc = CreateCompatibleDC(nullptr);
        const bool editable = classOf(h) == "Edit" && IsWindowEnabled(h);
        SendMessageW(main(), editable ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(h));
        const COLORREF colour = GetTextColor(dc);
        DeleteDC(dc);
        return colour;
    }

    // What a window paints of its client area (WM_PRINTCLIENT), pixel by
    // pixel, row by row; `unpainted` where it painted nothing.
    static constexpr COLORREF unpainted = RGB(255, 0, 255);
    struct Grab {
        int width = 0;
        int height = 0;
        std::vector<COLORREF> pixels;
        COLORREF at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    };
    static Grab grab(HWND h) {
        RECT rect{};
        GetClientRect(h, &rect);
        Grab out;
        out.width = rect.right - rect.left;
        out.height = rect.bottom - rect.top;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = out.width;
        info.bmiHeader.biHeight = -out.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        const HDC dc = CreateCompatibleDC(nullptr);
        const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const HGDIOBJ old = SelectObject(dc, bitmap);
        const HBRUSH sentinel = CreateSolidBrush(unpainted);
        FillRect(dc, &rect, sentinel);
        DeleteObject(sentinel);
        PrintWindow(h, dc, PW_CLIENTONLY);
        GdiFlush();
        const auto* raw = static_cast<const std::uint32_t*>(bits);
        for (int i = 0; i < out.width * out.height; ++i) {
            const std::uint32_t p = raw[i];
            out.pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
        }
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return out;
    }

    // The contrast ratio of two colours (1 to 21).
    static double contrast(COLORREF a, COLORREF b) {
        return window::contrastRatio(window::win32::colourOf(a), window::win32::colourOf(b));
    }

    // The text of the tooltip that a field shows; nothing when it has none.
    std::optional<std::string> tooltipOf(std::string_view field) {
        wchar_t buffer[1024] = {};
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = main();
        tool.uId = reinterpret_cast<UINT_PTR>(control(field));
        if (!SendMessageW(view->tooltip(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)))
            return std::nullopt;
        tool.lpszText = buffer;
        SendMessageW(view->tooltip(), TTM_GETTEXTW, std::size(buffer), reinterpret_cast<LPARAM>(&tool));
        return window::narrow(buffer);
    }
};

// What assistive technology reads of a control: its client object's name,
// description and state, as a screen reader asks for them.
struct Spoken {
    std::string name;
    std::string description;
    bool invisible = false;
};
inline Spoken spokenOf(HWND control) {
    Spoken out;
    IAccessible* object = nullptr;
    // The object comes through COM, whose service Wine may still be starting
    // in a fresh prefix (the call then fails with E_NOINTERFACE): until COM
    // has answered once, asked again for up to 60 s.
    static bool comAnswered = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    HRESULT result = E_FAIL;
    for (;;) {
        result = AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&object));
        if (SUCCEEDED(result) && object != nullptr) {
            comAnswered = true;
            break;
        }
        if (comAnswered || std::chrono::steady_clock::now() > giveUp) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, 0);
    }
    if (FAILED(result) || object == nullptr) {
        ADD_FAILURE() << "no accessible object: " << std::hex << result;
        return out;
    }
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if (object->get_accName(self, &text) == S_OK && text != nullptr) out.name = window::narrow(text);
    SysFreeString(text);
    text = nullptr;
    if (object->get_accDescription(self, &text) == S_OK && text != nullptr)
        out.description = window::narrow(text);
    SysFreeString(text);
    VARIANT state{};
    if (SUCCEEDED(object->get_accState(self, &state)) && state.vt == VT_I4)
        out.invisible = (state.lVal & STATE_SYSTEM_INVISIBLE) != 0;
    object->Release();
    return out;
}
