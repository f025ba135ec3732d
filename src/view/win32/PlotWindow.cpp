#include "view/win32/PlotWindow.h"

#include "view/win32/AccessibleControl.h"
#include "view/win32/ConsoleView.h"
#include "view/win32/TextOut.h"

#include "frmMain/frmMain.h"
#include "plot/Csv.h"
#include "window/Colour.h"

#include <algorithm>
#include <optional>
#include <string>

namespace window::win32 {

namespace {

constexpr DWORD plotStyle = WS_OVERLAPPEDWINDOW;

// A GDI object selected into a DC for as long as it lives, then deleted.
class Selected {
public:
    // Takes ownership of the object: the caller hands over a fresh pen and keeps no handle to it.
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), old_(SelectObject(dc, object)) {}
    ~Selected() {
        // The old object goes back first, because GDI does not properly delete a pen that is still
        // selected into a DC.
        SelectObject(dc_, old_);
        DeleteObject(object_);
    }
    // A copy would restore and delete the same handles a second time.
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    HDC dc_;
    HGDIOBJ object_;
    HGDIOBJ old_;
};

}  // namespace

void showDumpMenu(HWND box, HWND console, POINT at, bool stored) {
    DWORD start = 0, end = 0;
    SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const bool selection = start != end;
    const HMENU menu = CreatePopupMenu();
    const auto add = [menu](int id, const wchar_t* text, bool enabled) {
        AppendMenuW(menu, MF_STRING | (enabled ? UINT{MF_ENABLED} : UINT{MF_GRAYED}),
                    static_cast<UINT_PTR>(id), text);
    };
    const auto separator = [menu] { AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); };
    // The entries of an edit control's own menu, enabled as it enables them.
    add(menuUndo, L"&Undo", SendMessageW(box, EM_CANUNDO, 0, 0) != 0);
    separator();
    add(menuCut, L"Cu&t", selection);
    add(menuCopy, L"&Copy", selection);
    add(menuPaste, L"&Paste", IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE);
    add(menuDelete, L"&Delete", selection);
    separator();
    add(menuSelectAll, L"Select &All", GetWindowTextLengthW(box) > 0);
    separator();
    add(menuCopyCsv, L"Copy as CSV", stored);
    add(menuSaveCsv, L"Save as CSV\u2026", stored);
    add(menuPlot, L"Plot", stored);
    if (at.x == -1 && at.y == -1) {
        // From the keyboard: below the insertion point, or at the box's
        // corner when it has none.
        POINT caret{};
        at = GetFocus() == box && GetCaretPos(&caret) ? POINT{caret.x, caret.y + 16} : POINT{0, 0};
        ClientToScreen(box, &at);
    }
    TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, console, nullptr);
    DestroyMenu(menu);
}

// Turns an identifier from the menu into the message the edit control itself understands. The
// false result for the CSV and plot entries lets the caller tell that they are still to be
// handled.
bool runEditEntry(HWND box, int id) {
    switch (id) {
        case menuUndo:
            SendMessageW(box, EM_UNDO, 0, 0);
            return true;
        case menuCut:
            SendMessageW(box, WM_CUT, 0, 0);
            return true;
        case menuCopy:
            SendMessageW(box, WM_COPY, 0, 0);
            return true;
        case menuPaste:
            SendMessageW(box, WM_PASTE, 0, 0);
            return true;
        case menuDelete:
            SendMessageW(box, WM_CLEAR, 0, 0);
            return true;
        case menuSelectAll:
            // Start 0 and end -1 is the edit control's form for the whole text.
            SendMessageW(box, EM_SETSEL, 0, -1);
            return true;
        default:
            return false;
    }
}

// The form is held by reference and must outlive this object. The window gets `this` as its
// creation parameter, so messages already reach handle() while CreateWindowExW is running.
PlotWindow::PlotWindow(const frmMain& form, HWND console, HINSTANCE instance)
    : form_(form), console_(console) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &PlotWindow::windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_CROSS));
    windowClass.lpszClassName = plotClassName;
    // Borrows the icon of the console's window class; the handle remains the console's.
    windowClass.hIcon = reinterpret_cast<HICON>(GetClassLongPtrW(console, GCLP_HICON));
    RegisterClassExW(&windowClass);  // fails harmlessly when a second view registers it again
    window_ = CreateWindowExW(0, plotClassName, wide(plot::plotName).c_str(), plotStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, 640, 400, console, nullptr, instance, this);
    takeDump();
}

PlotWindow::~PlotWindow() {
    // Windows destroys an owned window along with its owner. WM_NCDESTROY has then cleared
    // window_, which keeps this from destroying the handle twice.
    if (window_ != nullptr) DestroyWindow(window_);
}

bool PlotWindow::stored() const { return form_.ramDataStored > 0; }

// Hidden, the plot does nothing while the dump runs; opened, it takes the
// dump as it stands then.
void PlotWindow::refresh() {
    // The order of the tests matters: takeDump() runs last, so a hidden window neither updates the
    // model nor raises an accessibility event.
    if (window_ != nullptr && IsWindowVisible(window_) && takeDump()) InvalidateRect(window_, nullptr, FALSE);
}

bool PlotWindow::takeDump() {
    // show() tells whether the data differs from what the model had; unchanged data ends here
    // without an event.
    if (!model_.show(form_.storedRamData())) return false;
    // The accessible description is built from the model, so screen readers are told to fetch it
    // again.
    if (window_ != nullptr)
        NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, window_, OBJID_CLIENT, CHILDID_SELF);
    return true;
}

// The dpi and font are stored before anything is laid out, since frame() and paint() read them.
// The font is used but not deleted here, so its owner must keep it alive while the plot can draw.
void PlotWindow::open(unsigned dpi, HFONT font) {
    if (window_ == nullptr) return;
    dpi_ = dpi;
    font_ = font;
    takeDump();
    if (!placed_) {
        // Beside the console, level with its top.
        RECT console{};
        GetWindowRect(console_, &console);
        // Sizes are given for 96 dpi and scaled: at 144 dpi the gap of 20 becomes 30 and 640 x 400
        // becomes 960 x 600. Later openings skip this and keep the place the user gave the window.
        SetWindowPos(window_, nullptr, console.right + MulDiv(20, static_cast<int>(dpi), 96), console.top,
                     MulDiv(640, static_cast<int>(dpi), 96), MulDiv(400, static_cast<int>(dpi), 96),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        placed_ = true;
    }
    ShowWindow(window_, SW_SHOW);
    // Invalidated even when takeDump() found no change, because the dpi or the font may differ
    // from the last drawing.
    InvalidateRect(window_, nullptr, FALSE);
    SetForegroundWindow(window_);
    SetFocus(window_);
}

void PlotWindow::copyCsv() {
    takeDump();
    copyToClipboard(console_, plot::csv(model_.values()));
}

void PlotWindow::saveCsv() {
    takeDump();
    // What the dump holds now: the dialog runs the window's messages.
    saveThroughDialog(console_, {.title = "Save as CSV",
                                 .suggestedName = "ram-dump.csv",
                                 .kind = "CSV files",
                                 .extension = "csv",
                                 .text = plot::csv(model_.values())});
}

// Works out the layout afresh from the current client area. Painting and mouse handling both call
// it, so a pointer position is matched against the same geometry that is drawn.
plot::Frame PlotWindow::frame() const {
    RECT client{};
    GetClientRect(window_, &client);
    const HDC dc = GetDC(window_);
    const HGDIOBJ old = SelectObject(dc, font_ != nullptr ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    int digit = 0;
    // Digits can differ in width in a proportional font, so the widest stands for all of them. The
    // font must be the one paint() selects, or the labels would not fit the space reserved.
    for (wchar_t c = L'0'; c <= L'9'; ++c) {
        SIZE size{};
        GetTextExtentPoint32W(dc, &c, 1, &size);
        digit = std::max<int>(digit, size.cx);
    }
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
    return model_.frame(client.right, client.bottom, dpi_, {digit, metrics.tmHeight});
}

COLORREF PlotWindow::lineColour() const {
    // The selection colour, or the link colour, where it reads; else the
    // selection colour darkened (or lightened) toward the text until it does.
    const Colour background = colourOf(GetSysColor(COLOR_WINDOW));
    const Colour highlight = colourOf(GetSysColor(COLOR_HIGHLIGHT));
    const Colour c =
        readableOn(background, {highlight, colourOf(GetSysColor(COLOR_HOTLIGHT))},
                   mixUntilReadable(highlight, colourOf(GetSysColor(COLOR_WINDOWTEXT)), background));
    return colorRef(c);
}

// Draws the background, axes, line and marker in that order, so the marker lies on top. It covers
// the whole client area itself, as WM_ERASEBKGND leaves the background alone and a new off-screen
// bitmap has no defined content.
void PlotWindow::paint(HDC dc) const {
    RECT client{};
    GetClientRect(window_, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    const plot::Frame f = frame();
    const plot::Rect& a = f.area;
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const HGDIOBJ oldFont = SelectObject(dc, font_ != nullptr ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, text);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const auto label = [&](const std::string& words, RECT box, UINT format) {
        const std::wstring w = wide(words);
        DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &box,
                  format | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    };
    {
        // The axes with their ticks and labels.
        const Selected pen(dc, CreatePen(PS_SOLID, f.lineWidth, text));
        MoveToEx(dc, a.left, a.top, nullptr);
        LineTo(dc, a.left, a.bottom);
        // LineTo leaves out its end pixel, hence the 1 added here and to the ticks below.
        LineTo(dc, a.right + 1, a.bottom);
        for (const plot::Tick& t : f.addressTicks) {
            MoveToEx(dc, t.at, a.bottom, nullptr);
            LineTo(dc, t.at, a.bottom + f.tickLength + 1);
            const int top = a.bottom + f.tickLength + f.gap;
            // The box just centres the text: a tick at 200 gives 150 to 250, and DT_NOCLIP lets a
            // wider label run past it.
            label(t.label, {t.at - 50, top, t.at + 50, top + metrics.tmHeight}, DT_CENTER | DT_TOP);
        }
        for (const plot::Tick& t : f.valueTicks) {
            MoveToEx(dc, a.left - f.tickLength, t.at, nullptr);
            LineTo(dc, a.left, t.at);
            const int right = a.left - f.tickLength - f.gap;
            // Centred on the tick and right-aligned before the gap: a text height of 16 gives a
            // box from 8 above to 9 below.
            label(t.label, {0, t.at - metrics.tmHeight / 2, right, t.at + metrics.tmHeight / 2 + 1},
                  DT_RIGHT | DT_VCENTER);
        }
    }
    if (!f.points.empty()) {
        // The line, address by address.
        const Selected pen(dc, CreatePen(PS_SOLID, f.lineWidth, lineColour()));
        std::vector<POINT> line;
        line.reserve(f.points.size());
        for (const plot::Point& p : f.points) line.push_back({p.x, p.y});
        // One stored value has no second point to draw to, so a neighbour one pixel to the right
        // makes it visible.
        if (line.size() == 1) line.push_back({line[0].x + 1, line[0].y});
        Polyline(dc, line.data(), static_cast<int>(line.size()));
    }
    if (f.marker) {
        // The marker and its readout.
        const Selected pen(dc, CreatePen(PS_DOT, 1, text));
        MoveToEx(dc, f.marker->x, a.top, nullptr);
        LineTo(dc, f.marker->x, a.bottom);
        const std::wstring readout = wide(f.readout);
        TextOutW(dc, f.readoutAt.x, f.readoutAt.y, readout.c_str(), static_cast<int>(readout.size()));
    }
    SelectObject(dc, oldFont);
}

// Messages sent before WM_NCCREATE find no stored pointer and take the default handling.
LRESULT CALLBACK PlotWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* plot = reinterpret_cast<PlotWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (plot == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    // During creation CreateWindowExW has not yet returned, so window_ is filled in here for the
    // handlers that use it. WM_NCDESTROY is left out so that a dying handle is not recorded.
    if (plot->window_ == nullptr && message != WM_NCDESTROY) plot->window_ = window;
    return plot->handle(message, wParam, lParam);
}

LRESULT PlotWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // A copy, because WM_NCDESTROY clears window_ and the default handling at the end still needs
    // the handle.
    const HWND window = window_;
    switch (message) {
        case WM_PAINT: {
            // Drawn off screen, then put on it at once: no flicker while a
            // dump fills it.
            PAINTSTRUCT ps{};
            const HDC dc = BeginPaint(window, &ps);
            RECT client{};
            GetClientRect(window, &client);
            const HDC memory = CreateCompatibleDC(dc);
            const HBITMAP bitmap =
                CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
            const HGDIOBJ old = SelectObject(memory, bitmap);
            paint(memory);
            BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
            DeleteObject(bitmap);
            DeleteDC(memory);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_PRINTCLIENT:
            paint(reinterpret_cast<HDC>(wParam));
            return 0;
        case WM_ERASEBKGND:
            // Claims the background as erased; erasing it here would bring the flicker back.
            return 1;
        case WM_SIZE:
            // The layout depends on the full size, so the entire area is redrawn and not just the
            // newly exposed strip.
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_KEYDOWN: {
            const auto key = [&]() -> std::optional<plot::Key> {
                switch (wParam) {
                    case VK_LEFT:
                        return plot::Key::left;
                    case VK_RIGHT:
                        return plot::Key::right;
                    case VK_HOME:
                        return plot::Key::home;
                    case VK_END:
                        return plot::Key::end;
                    default:
                        return std::nullopt;
                }
            }();
            // Other keys go on to the default handling.
            if (!key) break;
            if (model_.press(*key)) markerMoved();
            return 0;
        }
        case WM_MOUSEMOVE:
            // The coordinate is signed: 0xFFFF means -1, not 65535.
            if (model_.pointAt(static_cast<short>(LOWORD(lParam)), frame())) markerMoved();
            return 0;
        case WM_LBUTTONDOWN:
            SetFocus(window);
            if (model_.pointAt(static_cast<short>(LOWORD(lParam)), frame())) markerMoved();
            return 0;
        case WM_GETOBJECT: {
            // Its name (with the marked point) and what the dump holds.
            std::string name = plot::plotName;
            // The readout is part of the name, which is why markerMoved() announces a name change.
            if (model_.marker()) name += ", " + model_.readout();
            return answerGetObject(window, wParam, lParam, {wide(name), wide(model_.description()), false});
        }
        case WM_DPICHANGED: {
            dpi_ = HIWORD(wParam);
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            // Takes the rectangle Windows proposes for the new dpi; a changed size brings WM_SIZE
            // and with it a repaint.
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            // Hidden, not destroyed: the menu opens it again.
            ShowWindow(window, SW_HIDE);
            return 0;
        case WM_NCDESTROY:
            window_ = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Called when the model reports that the marker changed, so repeated mouse moves over the same
// point cause neither a repaint nor an event.
void PlotWindow::markerMoved() {
    InvalidateRect(window_, nullptr, FALSE);
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, window_, OBJID_CLIENT, CHILDID_SELF);
}

}  // namespace window::win32
