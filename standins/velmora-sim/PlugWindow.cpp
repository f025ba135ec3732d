#include "velmora-sim/PlugWindow.h"

#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "view/win32/ConsoleView.h"

#include <string>

namespace {

constexpr int plugSwitchId = 1;
constexpr wchar_t plugWindowClass[] = L"VelmoraVirtualBoardPlug";

}  // namespace

PlugWindow::PlugWindow(VirtualBoard& board, HWND console, HINSTANCE instance,
                       std::optional<simbus::InterfaceId> plugged, int rigPlace)
    : board_(board), rigPlace_(rigPlace), interface_(plugged) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &PlugWindow::windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = plugWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when a second plug registers it again

    using window::win32::pixels;
    const unsigned dpi = GetDpiForWindow(console);
    const int width = pixels(3000, dpi), height = pixels(600, dpi);
    constexpr DWORD style = WS_CAPTION | WS_SYSMENU;
    constexpr DWORD exStyle = WS_EX_TOOLWINDOW;
    RECT outer{0, 0, width, height};
    AdjustWindowRectExForDpi(&outer, style, FALSE, exStyle, dpi);
    RECT consoleRect{};
    GetWindowRect(console, &consoleRect);
    const simbus::InterfaceSettings own = settings();
    const std::wstring title =
        rigPlace_ > 0 ? L"Velmora virtual board " + std::wstring(own.serial.begin(), own.serial.end())
                      : std::wstring(L"Velmora virtual board");
    const std::wstring caption =
        rigPlace_ > 0 ? L"Plugged in (USB port " + std::wstring(own.port.begin(), own.port.end()) + L")"
                      : std::wstring(L"Plugged in (USB)");
    const int below = rigPlace_ > 1 ? (rigPlace_ - 1) * (outer.bottom - outer.top + pixels(150, dpi)) : 0;
    window_ =
        CreateWindowExW(exStyle, plugWindowClass, title.c_str(), style, consoleRect.right + pixels(600, dpi),
                        consoleRect.top + below, outer.right - outer.left, outer.bottom - outer.top, console,
                        nullptr, instance, this);
    plugSwitch_ = CreateWindowExW(
        0, L"BUTTON", caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_CHECKBOX, pixels(240, dpi),
        pixels(120, dpi), width - pixels(480, dpi), pixels(360, dpi), window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(plugSwitchId)), instance, nullptr);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
    font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    SendMessageW(plugSwitch_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SendMessageW(plugSwitch_, BM_SETCHECK, pluggedIn() ? BST_CHECKED : BST_UNCHECKED, 0);
}

PlugWindow::~PlugWindow() {
    if (pluggedIn()) simbus::unplug(*interface_);
    if (window_ != nullptr) DestroyWindow(window_);
    if (font_ != nullptr) DeleteObject(font_);
}

bool PlugWindow::pluggedIn() const { return interface_ && simbus::isPlugged(*interface_); }

void PlugWindow::set(bool on) {
    if (on && !pluggedIn()) interface_ = simbus::plug(settings());
    if (!on && pluggedIn()) simbus::unplug(*interface_);
    SendMessageW(plugSwitch_, BM_SETCHECK, pluggedIn() ? BST_CHECKED : BST_UNCHECKED, 0);
}

simbus::InterfaceSettings PlugWindow::settings() const {
    return rigPlace_ > 0 ? simbus::rigBoardInterface(board_, rigPlace_) : simbus::boardInterface(board_);
}

LRESULT CALLBACK PlugWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* plug = reinterpret_cast<PlugWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_COMMAND:
            if (plug != nullptr && LOWORD(wParam) == plugSwitchId && HIWORD(wParam) == BN_CLICKED)
                plug->set(SendMessageW(plug->plugSwitch_, BM_GETCHECK, 0, 0) != BST_CHECKED);
            return 0;
        case WM_CLOSE:
            // Hidden, not closed: the console alone decides when the program ends.
            ShowWindow(window, SW_HIDE);
            return 0;
        case WM_NCDESTROY:
            if (plug != nullptr) {
                plug->window_ = nullptr;
                plug->plugSwitch_ = nullptr;
            }
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
