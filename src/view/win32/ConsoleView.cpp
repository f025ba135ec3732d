#include "view/win32/ConsoleView.h"

#include "view/win32/AccessibleControl.h"
#include "view/win32/PlotWindow.h"
#include "view/win32/TextOut.h"

#include "frmMain/frmMain.h"
#include "window/WindowModel.h"

#include <commctrl.h>
#include <dbt.h>
#include <objbase.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace window::win32 {

namespace {

// The system functions of newer Windows versions that the window uses when
// they are there (Windows 10 1607 and later; Wine): looked up at run time so
// that the program still starts where they are missing.
template <class Function>
Function user32(const char* name) {
    const HMODULE module = GetModuleHandleW(L"user32.dll");
    return module != nullptr
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
               : nullptr;
}

unsigned dpiOf(HWND window) {
    static const auto getDpiForWindow = user32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    if (getDpiForWindow != nullptr)
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
    const HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    return dpi > 0 ? static_cast<unsigned>(dpi) : 96;
}

// The window rectangle whose client area is `client` wide and high.
SIZE outerSize(SIZE client, DWORD style, DWORD exStyle, unsigned dpi) {
    static const auto adjustForDpi =
        user32<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, client.cx, client.cy};
    if (adjustForDpi == nullptr || !adjustForDpi(&rect, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// The system's message font, at `dpi`.
LOGFONTW messageFont(unsigned dpi) {
    static const auto forDpi =
        user32<BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT)>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi != nullptr && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        return metrics.lfMessageFont;
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // Given for the system's DPI: scaled to the window's.
    const HDC screen = GetDC(nullptr);
    const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    if (systemDpi > 0)
        metrics.lfMessageFont.lfHeight =
            MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), systemDpi);
    return metrics.lfMessageFont;
}

constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD windowExStyle = 0;

bool isInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_NCLBUTTONDOWN ||
           message == WM_NCRBUTTONDOWN || message == WM_NCMBUTTONDOWN;
}

std::wstring windowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Windows draws a disabled edit's text in its grey text colour whatever its
// parent asks for, and that grey on the disabled face is hard to read. A
// disabled single-line box (the result fields) is therefore painted here: its background and
// text colour from the parent's WM_CTLCOLORSTATIC, as for any disabled edit,
// its text where the edit puts it. Its sunken frame stays the system's.
LRESULT CALLBACK paintDisabledBox(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if ((message != WM_PAINT && message != WM_PRINTCLIENT) || IsWindowEnabled(box))
        return DefSubclassProc(box, message, wParam, lParam);
    PAINTSTRUCT paint{};
    const HDC dc = message == WM_PAINT ? BeginPaint(box, &paint) : reinterpret_cast<HDC>(wParam);
    const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
        GetParent(box), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box)));
    RECT client{};
    GetClientRect(box, &client);
    FillRect(dc, &client, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
    RECT format{};
    SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    const HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    const std::wstring text = windowText(box);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &format,
              DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP);
    SelectObject(dc, oldFont);
    if (message == WM_PAINT) EndPaint(box, &paint);
    return 0;
}

// The dump box is a multi-line edit, which asks the dialog manager for every
// key. Tab and Shift+Tab still move on to the next control, as in every other
// box, and Escape does nothing (a multi-line edit in a window with a dialog
// manager would close the window). Its context menu (the pointer's, the Menu
// key's, Shift+F10's) is the console's, with the edit's own entries; the
// plot window is the subclass's reference data.
LRESULT CALLBACK dumpBoxKeys(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR plot) {
    const bool stored = reinterpret_cast<const PlotWindow*>(plot)->stored();
    if (message == WM_CONTEXTMENU) {
        showDumpMenu(box, GetParent(box), {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, stored);
        return 0;
    }
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && wParam == VK_F10 &&
        GetKeyState(VK_SHIFT) < 0) {
        showDumpMenu(box, GetParent(box), {-1, -1}, stored);
        return 0;
    }
    LRESULT result = DefSubclassProc(box, message, wParam, lParam);
    if (message == WM_GETDLGCODE && (wParam == VK_TAB || wParam == VK_ESCAPE))
        result &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
    return result;
}

// Every control tells assistive technology its table row's name and
// description, or in place of the description what the model notes of the
// control (a field's error, lblConnect's reason); the lines are left out. The
// control's model is the subclass's reference data.
LRESULT CALLBACK tableWords(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                            DWORD_PTR model) {
    if (message != WM_GETOBJECT) return DefSubclassProc(control, message, wParam, lParam);
    const Control& c = *reinterpret_cast<const Control*>(model);
    const ControlRow& row = c.row();
    const std::string_view description = c.note().empty() ? row.accessibleDescription : c.note();
    return answerGetObject(control, wParam, lParam,
                           {wide(row.accessibleName), wide(description), row.kind == ControlKind::line});
}

// The time between two writes of the controls while the dump runs the
// window's messages: a tenth of a second, fast enough to watch the address
// count up. Writing a control's text costs Windows (and Wine far more) a
// good part of a millisecond with its repaint; once a display frame (60 Hz)
// the writes would add a quarter to the dump's time, once a tenth of a
// second under a tenth.
constexpr std::chrono::milliseconds writeInterval{100};

}  // namespace

ConsoleView::ConsoleView(frmMain& form, HINSTANCE instance)
    : form_(form),
      model_(form.model()),
      instance_(instance),
      writeBack_(model_, [this](const Control& c) { mirror(c); }) {
    // COM on the window's thread: the controls hand their accessible objects
    // to assistive technology through it.
    comInitialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&common);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ConsoleView::windowProc;
    windowClass.hInstance = instance_;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = windowClassName;
    // The program's icon (resource 1), where the program has one.
    windowClass.hIcon =
        static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                      GetSystemMetrics(SM_CYICON), 0));
    windowClass.hIconSm =
        static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    RegisterClassExW(&windowClass);  // fails harmlessly when a second view registers it again

    window_ = CreateWindowExW(windowExStyle, windowClassName, wide(windowCaption).c_str(), windowStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              instance_, this);
    if (window_ == nullptr) throw std::runtime_error("the console's window cannot be created");
    dpi_ = dpiOf(window_);
    plot_ = std::make_unique<PlotWindow>(form_, window_, instance_);

    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);

    build();
    makeFont();
    layout();
    writeBack_.writeAll();

    model_.setObserver([this](const Control& c) { writeBack_.changed(c); });
    form_.showWindow = [this] { show(); };
    form_.processEvents = [this] { pump(); };
    // The status's menu offers the choice among several boards.
    form_.offerBoardChoice = true;
    // The system's notice of a board arriving or leaving: WM_DEVICECHANGE,
    // served from the message loop (serveDeviceChangeMessage) once a burst.
    form_.postDeviceChange = [this] {
        if (window_ != nullptr) PostMessageW(window_, serveDeviceChangeMessage, 0, 0);
    };
    form_.copyText = [this](const std::string& text) { copyToClipboard(window_, text); };
    form_.saveText = [this](const frmMain::TextFile& file) { saveThroughDialog(window_, file); };
    form_.watchDeviceChanges(window_);
}

ConsoleView::~ConsoleView() {
    model_.setObserver({});
    form_.showWindow = nullptr;
    form_.processEvents = nullptr;
    form_.postDeviceChange = nullptr;
    form_.copyText = nullptr;
    form_.saveText = nullptr;
    if (window_ != nullptr) DestroyWindow(window_);
    if (font_ != nullptr) DeleteObject(font_);
    if (comInitialized_) CoUninitialize();
}

HWND ConsoleView::control(std::string_view name) {
    writeBack_.flush();
    const std::optional<std::size_t> i = controlIndex(name);
    return i ? controls_[*i] : nullptr;
}

// Created in the order of the tab places, so that the dialog manager's Tab
// walk (IsDialogMessage, which follows the children's order) is the table's.
// Labels and lines have no tab stop; the lines come last.
void ConsoleView::build() {
    controls_.assign(controlCount, nullptr);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < controlCount; ++i)
        if (controlTable[i].kind != ControlKind::timer) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
        const auto place = [](const ControlRow& row) {
            return row.tab.value_or(static_cast<int>(controlCount));
        };
        return place(controlTable[a]) < place(controlTable[b]);
    });

    for (std::size_t i : order) {
        const ControlRow& row = controlTable[i];
        const wchar_t* windowClass = L"STATIC";
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD exStyle = 0;
        switch (row.kind) {
            case ControlKind::label:
                // SS_NOTIFY: the pointer over a label reaches it, so that its
                // tooltip shows.
                style |= SS_NOPREFIX | SS_NOTIFY | (row.rightAligned ? SS_RIGHT : SS_LEFTNOWORDWRAP);
                if (levelWithTextBox(row)) style |= SS_CENTERIMAGE;
                break;
            case ControlKind::textBox:
                windowClass = L"EDIT";
                exStyle = WS_EX_CLIENTEDGE;
                style |= WS_TABSTOP;
                style |= row.multiLine ? ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL : ES_AUTOHSCROLL;
                break;
            case ControlKind::button:
                windowClass = L"BUTTON";
                style |= WS_TABSTOP | BS_PUSHBUTTON;
                break;
            case ControlKind::line:
                style |= SS_OWNERDRAW;
                break;
            case ControlKind::timer:
                break;
        }
        HWND child =
            CreateWindowExW(exStyle, windowClass, nullptr, style, 0, 0, 0, 0, window_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId(i))), instance_, nullptr);
        if (child == nullptr) throw std::runtime_error("a control of the console cannot be created");
        // No length limit (an edit's default is 30,000 characters).
        if (row.kind == ControlKind::textBox) {
            SendMessageW(child, EM_SETLIMITTEXT, 0, 0);
            if (row.multiLine) {
                SetWindowSubclass(child, dumpBoxKeys, 0, reinterpret_cast<DWORD_PTR>(plot_.get()));
            } else {
                SetWindowSubclass(child, paintDisabledBox, 0, 0);
            }
        }
        if (row.contextMenu) SetWindowSubclass(child, menuLabel, 0, reinterpret_cast<DWORD_PTR>(this));
        SetWindowSubclass(child, tableWords, 0, reinterpret_cast<DWORD_PTR>(&model_.at(i)));
        controls_[i] = child;
    }
    // The first control to have the focus when the window opens.
    lastFocus_ = controls_[firstFocus];
}

// Places and sizes for the window's DPI; also the window's own size, its
// client area the table's.
void ConsoleView::layout() {
    const SIZE client{pixels(clientWidth, dpi_), pixels(clientHeight, dpi_)};
    const SIZE outer = outerSize(client, windowStyle, windowExStyle, dpi_);
    SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Where the frame the system draws is not the one it computed for this
    // DPI (Wine draws it at the display's), the client area is set right by
    // the difference.
    RECT now{};
    GetClientRect(window_, &now);
    if (now.right != client.cx || now.bottom != client.cy) {
        RECT frame{};
        GetWindowRect(window_, &frame);
        SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left + client.cx - now.right,
                     frame.bottom - frame.top + client.cy - now.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (std::size_t i = 0; i < controlCount; ++i) {
        const ControlRow& row = controlTable[i];
        if (controls_[i] == nullptr) continue;
        RECT box{};
        if (row.kind == ControlKind::line) {
            // From end point to end point, both included, one pixel across.
            const int x1 = pixels(row.ends->x1, dpi_), y1 = pixels(row.ends->y1, dpi_);
            const int x2 = pixels(row.ends->x2, dpi_), y2 = pixels(row.ends->y2, dpi_);
            box = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
        } else {
            const Box& b = *row.box;
            box = {pixels(b.left, dpi_), pixels(b.top, dpi_), pixels(b.left + b.width, dpi_),
                   pixels(b.top + b.height, dpi_)};
        }
        MoveWindow(controls_[i], box.left, box.top, box.right - box.left, box.bottom - box.top, FALSE);
        SendMessageW(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    InvalidateRect(window_, nullptr, TRUE);
}

// The system's message font. The layout is fixed in twips and was drawn for
// a small system font; where the message font is larger, captions would be
// cut off or run into the next field: keep its face and style and step only
// its size down until every caption fits its box.
void ConsoleView::makeFont() {
    LOGFONTW font = messageFont(dpi_);
    const HDC dc = GetDC(window_);
    const auto fits = [&](HFONT candidate) {
        const HGDIOBJ old = SelectObject(dc, candidate);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        const auto width = [&](std::wstring_view text) {
            SIZE size{};
            GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
            return size.cx;
        };
        // A 3-D border at either side; an edit's text stands a little off it.
        const int edge = GetSystemMetrics(SM_CXEDGE);
        bool ok = true;
        for (const ControlRow& row : controlTable) {
            if (!row.box) continue;
            const int w = pixels(row.box->width, dpi_), h = pixels(row.box->height, dpi_);
            switch (row.kind) {
                case ControlKind::label:
                    ok = ok && width(wide(row.text)) <= w && metrics.tmHeight <= h;
                    break;
                case ControlKind::button:
                    ok = ok && width(wide(row.text)) + 2 * edge + 4 <= w && metrics.tmHeight + 2 * edge <= h;
                    break;
                case ControlKind::textBox:
                    if (!row.multiLine)
                        ok = ok && width(wide(widestFieldText)) + 2 * edge + 4 <= w &&
                             metrics.tmHeight + 2 * edge <= h;
                    break;
                default:
                    break;
            }
        }
        SelectObject(dc, old);
        return ok;
    };
    HFONT made = CreateFontIndirectW(&font);
    const LONG sign = font.lfHeight < 0 ? -1 : 1;
    const LONG smallest = MulDiv(8, static_cast<int>(dpi_), 96);
    while (!fits(made) && std::abs(font.lfHeight) > smallest) {
        DeleteObject(made);
        font.lfHeight -= sign;
        made = CreateFontIndirectW(&font);
    }
    ReleaseDC(window_, dc);
    if (font_ != nullptr) DeleteObject(font_);
    font_ = made;
}

void ConsoleView::show() {
    if (window_ == nullptr) return;
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    if (GetForegroundWindow() != window_) SetForegroundWindow(window_);
    if (lastFocus_ != nullptr) SetFocus(lastFocus_);
}

int ConsoleView::run() {
    writeBack_.flush();
    MSG message{};
    while (window_ != nullptr) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        dispatch(message);
    }
    // A quit that the dump's pump saw first and left in the queue.
    if (message.message != WM_QUIT && PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        return static_cast<int>(message.wParam);
    return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 0;
}

// The dump's pump: every pending message, then back to the dump. Writes the
// changed controls at most once a writeInterval (a tenth of a second), and
// before any input among the messages. A quit request stays in the queue for
// the message loop.
void ConsoleView::pump() {
    // The plot, where it is open, shows what the dump has stored by then.
    writeBack_.writePaced({writeInterval}, [this] { plot_->refresh(); });
    // Without yielding the processor when the queue is empty, as PeekMessage
    // otherwise does (on Wine a yield under load can cost a time slice).
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        dispatch(message);
    }
}

void ConsoleView::dispatch(MSG& message) {
    if (isInput(message.message)) writeBack_.flush();
    if (window_ != nullptr && IsDialogMessageW(window_, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

LRESULT CALLBACK ConsoleView::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* view = reinterpret_cast<ConsoleView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (view == nullptr || (view->window_ != nullptr && view->window_ != window))
        return DefWindowProcW(window, message, wParam, lParam);
    if (view->window_ == nullptr && message != WM_NCDESTROY) view->window_ = window;
    return view->handle(message, wParam, lParam);
}

LRESULT ConsoleView::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND window = window_;
    switch (message) {
        case WM_COMMAND:
            if (lParam == 0 && HIWORD(wParam) == 0) {
                menu(LOWORD(wParam));
            } else if (lParam != 0) {
                const int id = LOWORD(wParam);
                if (id >= firstControlId && id < controlId(controlCount))
                    command(static_cast<std::size_t>(id - firstControlId), HIWORD(wParam));
            }
            return 0;
        case WM_TIMER:
            if (wParam >= static_cast<WPARAM>(firstControlId) &&
                wParam < static_cast<WPARAM>(controlId(controlCount))) {
                writeBack_.tick(static_cast<std::size_t>(wParam) - firstControlId);
            }
            return 0;
        case WM_DEVICECHANGE:
            if ((wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) && lParam != 0 &&
                reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam)->dbch_devicetype ==
                    DBT_DEVTYP_DEVICEINTERFACE)
                form_.Form_DeviceChange();
            return TRUE;
        case serveDeviceChangeMessage:
            form_.serveDeviceChange();
            writeBack_.flush();
            return 0;
        case WM_SETCURSOR:
            // Every control asks its parent first for the pointer over it:
            // while a click holds the window, the busy one.
            if (busyCursor_ != nullptr) {
                SetCursor(busyCursor_);
                return TRUE;
            }
            break;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
            return colour(message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_DRAWITEM: {
            // The lines: filled in the window's text colour.
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_WINDOWTEXT));
            return TRUE;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus != nullptr && IsChild(window, focus)) lastFocus_ = focus;
            } else if (lastFocus_ != nullptr && IsWindowEnabled(lastFocus_)) {
                SetFocus(lastFocus_);
                return 0;
            }
            break;
        case WM_SETFOCUS:
            if (lastFocus_ != nullptr && IsWindowEnabled(lastFocus_)) SetFocus(lastFocus_);
            return 0;
        case WM_DPICHANGED: {
            dpi_ = HIWORD(wParam);
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            makeFont();
            layout();
            return 0;
        }
        case WM_CLOSE:
            // Never refused: Unload, then the window goes and the program ends.
            model_.unload();
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            for (std::size_t i = 0; i < controlCount; ++i)
                if (controlTable[i].kind == ControlKind::timer)
                    KillTimer(window, static_cast<UINT_PTR>(controlId(i)));
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            window_ = nullptr;
            tooltip_ = nullptr;
            controls_.assign(controlCount, nullptr);
            lastFocus_ = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void ConsoleView::command(std::size_t index, int code) {
    const ControlRow& row = controlTable[index];
    if (row.kind == ControlKind::button && code == BN_CLICKED) {
        // A click runs on the window's one thread and holds it: an exchange
        // up to its 6 s time-out, the demo for 3 s. The pointer says so
        // while it lasts; the RAM dump, which keeps running the window's
        // messages, shows the pointer with an hourglass, and WM_SETCURSOR
        // keeps it there wherever the pointer moves in the window.
        const HCURSOR busy =
            LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(row.letsEventsRun ? IDC_APPSTARTING : IDC_WAIT));
        const HCURSOR outer = std::exchange(busyCursor_, busy);
        const HCURSOR before = SetCursor(busy);
        writeBack_.click(index);
        plot_->refresh();
        busyCursor_ = outer;
        SetCursor(outer != nullptr ? outer : before);
    } else if (row.kind == ControlKind::textBox && code == EN_CHANGE && !writing_ &&
               controls_[index] != nullptr) {
        // Written back at once: a typing limit may have rewritten the text.
        writeBack_.type(index, narrow(windowText(controls_[index])));
    }
}

// A label with a menu of the program's: the pointer's, the Menu key's (both
// a context menu message) and Shift+F10 open it; while it has the focus, a
// dotted frame shows where the keyboard is.
LRESULT CALLBACK ConsoleView::menuLabel(HWND label, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR view) {
    auto& self = *reinterpret_cast<ConsoleView*>(view);
    switch (message) {
        case WM_CONTEXTMENU:
            if (const auto index = self.indexOf(label)) {
                self.showMenu(*index, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                return 0;
            }
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0)
                if (const auto index = self.indexOf(label)) {
                    self.showMenu(*index, {-1, -1});
                    return 0;
                }
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(label, nullptr, TRUE);
            break;
        case WM_PAINT: {
            const LRESULT result = DefSubclassProc(label, message, wParam, lParam);
            if (GetFocus() == label) {
                const HDC dc = GetDC(label);
                RECT client{};
                GetClientRect(label, &client);
                DrawFocusRect(dc, &client);
                ReleaseDC(label, dc);
            }
            return result;
        }
        default:
            break;
    }
    return DefSubclassProc(label, message, wParam, lParam);
}

void ConsoleView::showMenu(std::size_t index, POINT at) {
    writeBack_.openMenu(index);
    const HWND control = controls_[index];
    const std::vector<MenuEntry>& entries = model_.at(index).menu();
    if (control == nullptr || entries.empty()) return;
    const HMENU menu = CreatePopupMenu();
    for (std::size_t k = 0; k < entries.size() && k < menuEntriesPerControl; ++k) {
        const MenuEntry& entry = entries[k];
        if (entry.separatorBefore && k > 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        // The program's words as they are: no "&" makes a mnemonic.
        std::wstring text;
        for (const wchar_t c : wide(entry.text)) text += c == L'&' ? std::wstring(L"&&") : std::wstring(1, c);
        const UINT flags = MF_STRING | (entry.enabled ? UINT{MF_ENABLED} : UINT{MF_GRAYED}) |
                           (entry.checkable && entry.checked ? UINT{MF_CHECKED} : UINT{MF_UNCHECKED});
        AppendMenuW(menu, flags, static_cast<UINT_PTR>(menuEntryId(index, k)), text.c_str());
    }
    if (at.x == -1 && at.y == -1) {
        // From the keyboard: below the control's left end.
        RECT box{};
        GetWindowRect(control, &box);
        at = {box.left, box.bottom};
    }
    // The pick comes back as a WM_COMMAND of the entry's identifier.
    TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, window_, nullptr);
    DestroyMenu(menu);
}

// An entry of a control's menu, or of the dump box's.
void ConsoleView::menu(int id) {
    if (id >= firstMenuEntryId && id < menuEntryId(controlCount, 0)) {
        const auto offset = static_cast<std::size_t>(id - firstMenuEntryId);
        writeBack_.chooseMenuEntry(offset / menuEntriesPerControl, offset % menuEntriesPerControl);
        return;
    }
    const HWND box = controls_[ControlName("txtInput").index];
    if (box != nullptr && runEditEntry(box, id)) return;
    switch (id) {
        case menuCopyCsv:
            plot_->copyCsv();
            break;
        case menuSaveCsv:
            plot_->saveCsv();
            break;
        case menuPlot:
            plot_->open(dpi_, font_);
            break;
        default:
            break;
    }
}

std::optional<std::size_t> ConsoleView::indexOf(HWND child) const {
    if (child == nullptr) return std::nullopt;
    const int id = GetDlgCtrlID(child);
    if (id < firstControlId || id >= controlId(controlCount)) return std::nullopt;
    const auto index = static_cast<std::size_t>(id - firstControlId);
    if (controls_[index] != child) return std::nullopt;
    return index;
}

// The system's colours, with the text colour the model sets for a control.
// The result fields are disabled, the console's main output: their text
// keeps the window's ordinary text colour (see paintDisabledBox).
LRESULT ConsoleView::colour(UINT message, HDC dc, HWND child) {
    const LRESULT brush =
        DefWindowProcW(window_, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(child));
    const auto index = indexOf(child);
    if (!index) return brush;
    const Control& c = model_.at(*index);
    if (const auto textColour = c.textColour()) {
        SetTextColor(dc, colorRef(*textColour));
    } else if (c.row().kind == ControlKind::textBox && !IsWindowEnabled(child)) {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    }
    return brush;
}

void ConsoleView::mirror(const Control& c) {
    const std::size_t i = c.index();
    const ControlRow& row = c.row();
    if (window_ == nullptr) return;
    if (row.kind == ControlKind::timer) {
        const auto id = static_cast<UINT_PTR>(controlId(i));
        // The model tells of a change of its enabled state only.
        if (c.enabled()) {
            SetTimer(window_, id, static_cast<UINT>(row.intervalMs.value_or(0)), nullptr);
        } else {
            KillTimer(window_, id);
        }
        return;
    }
    const HWND child = controls_[i];
    if (child == nullptr || row.kind == ControlKind::line) return;

    const std::wstring text = wide(c.text());
    bool repainted = false;
    if (windowText(child) != text) {
        repainted = true;
        writing_ = true;
        SetWindowTextW(child, text.c_str());
        writing_ = false;
        // The insertion point after the text, as after typing it.
        if (row.kind == ControlKind::textBox && !row.multiLine && GetFocus() == child)
            SendMessageW(child, EM_SETSEL, static_cast<WPARAM>(text.size()),
                         static_cast<LPARAM>(text.size()));
    }
    if ((IsWindowEnabled(child) != FALSE) != c.enabled()) {
        EnableWindow(child, c.enabled() ? TRUE : FALSE);
        repainted = true;
    }
    // Otherwise its colour or its note changed: painted again with the
    // colour it has now.
    if (!repainted) InvalidateRect(child, nullptr, TRUE);
    showNote(i, c.note());
    if (row.contextMenu && row.kind == ControlKind::label) {
        // The keyboard reaches a label while it has a menu to offer.
        const bool offers = !c.menu().empty();
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
        if (((style & WS_TABSTOP) != 0) != offers)
            SetWindowLongPtrW(
                child, GWL_STYLE,
                static_cast<LONG_PTR>(offers ? style | WS_TABSTOP : style & ~DWORD{WS_TABSTOP}));
        if (!offers && GetFocus() == child) SetFocus(GetNextDlgTabItem(window_, child, FALSE));
    }
}

// A marked field's note as its tooltip; none while it is not marked.
void ConsoleView::showNote(std::size_t index, const std::string& note) {
    if (tooltip_ == nullptr) return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(controls_[index]);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    const bool present = SendMessageW(tooltip_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
    std::wstring text = wide(note);
    tool.lpszText = text.data();
    if (note.empty()) {
        if (present) SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    } else if (present) {
        SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    } else {
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        // Long notes wrap.
        SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, pixels(6000, dpi_));
    }
}

}  // namespace window::win32
