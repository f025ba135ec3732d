// velmora-sim.exe: the console's Win32 window on the simulated bus, with one
// virtual board plugged in, to try every button without hardware. The bus
// keeps real time and the board answers after 1 ms, as a full-speed USB
// board would. A small second window holds the board's plug: unchecked, the
// board is pulled out of the bus; checked, it is plugged in again.
#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "frmMain/frmMain.h"
#include "view/win32/ConsoleView.h"

#include <chrono>
#include <optional>

namespace {

constexpr int plugSwitchId = 1;
constexpr wchar_t plugWindowClass[] = L"VelmoraVirtualBoardPlug";

struct Plug {
    VirtualBoard* board = nullptr;
    std::optional<simbus::InterfaceId> interface;
    HWND plugSwitch = nullptr;

    bool pluggedIn() const { return interface && simbus::isPlugged(*interface); }
    void set(bool on) {
        if (on && !pluggedIn()) interface = simbus::plug(simbus::boardInterface(*board));
        if (!on && pluggedIn()) simbus::unplug(*interface);
        SendMessageW(plugSwitch, BM_SETCHECK, pluggedIn() ? BST_CHECKED : BST_UNCHECKED, 0);
    }
};

LRESULT CALLBACK plugWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* plug = reinterpret_cast<Plug*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_NCCREATE:
            SetWindowLongPtrW(
                window, GWLP_USERDATA,
                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
            break;
        case WM_COMMAND:
            if (plug != nullptr && LOWORD(wParam) == plugSwitchId && HIWORD(wParam) == BN_CLICKED)
                plug->set(SendMessageW(plug->plugSwitch, BM_GETCHECK, 0, 0) != BST_CHECKED);
            return 0;
        case WM_CLOSE:
            // Hidden, not closed: the console alone decides when the program ends.
            ShowWindow(window, SW_HIDE);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The plug's window, to the right of the console's.
HWND makePlugWindow(HINSTANCE instance, Plug& plug, HWND console) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = plugWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = plugWindowClass;
    RegisterClassExW(&windowClass);

    const unsigned dpi = GetDpiForWindow(console);
    const int width = window::win32::pixels(3000, dpi), height = window::win32::pixels(600, dpi);
    constexpr DWORD style = WS_CAPTION | WS_SYSMENU;
    constexpr DWORD exStyle = WS_EX_TOOLWINDOW;
    RECT outer{0, 0, width, height};
    AdjustWindowRectExForDpi(&outer, style, FALSE, exStyle, dpi);
    RECT consoleRect{};
    GetWindowRect(console, &consoleRect);
    HWND window = CreateWindowExW(exStyle, plugWindowClass, L"Velmora virtual board", style,
                                  consoleRect.right + window::win32::pixels(600, dpi), consoleRect.top,
                                  outer.right - outer.left, outer.bottom - outer.top, console, nullptr,
                                  instance, &plug);
    plug.plugSwitch =
        CreateWindowExW(0, L"BUTTON", L"Plugged in (USB)", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_CHECKBOX,
                        window::win32::pixels(240, dpi), window::win32::pixels(120, dpi),
                        width - window::win32::pixels(480, dpi), window::win32::pixels(360, dpi), window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(plugSwitchId)), instance, nullptr);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
    SendMessageW(plug.plugSwitch, WM_SETFONT,
                 reinterpret_cast<WPARAM>(CreateFontIndirectW(&metrics.lfMessageFont)), FALSE);
    return window;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    simbus::useClock(simbus::Clock::realClock);
    // Nobody reads the bus's log here; kept, it would grow by every call of
    // every monitor tick for as long as the program runs.
    simbus::setLogging(false);
    VirtualBoard board(std::chrono::milliseconds(1));
    Plug plug;
    plug.board = &board;

    frmMain form;
    window::win32::ConsoleView console(form, instance);
    const HWND plugWindow = makePlugWindow(instance, plug, console.window());
    plug.set(true);

    form.model().load();  // the console first, active, "Read/Write" focused
    ShowWindow(plugWindow, SW_SHOWNOACTIVATE);
    const int status = console.run();
    form.model().unload();
    return status;
}
