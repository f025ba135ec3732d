// The console's window on the Win32 API (user32, gdi32, comctl32): one child
// window per row of the window's control table, placed and sized in pixels
// of the window's own DPI (15 twips to a pixel at 96 DPI). It forwards the
// user's actions to the window model (BN_CLICKED, EN_CHANGE of the user's
// edits, WM_TIMER, WM_CLOSE) and mirrors every change of the model back.
// The window's state is the model's; the view keeps its child windows, their
// font and DPI, which of them are behind the model and when the next write is
// due (its WriteBack), and what Windows needs to know: which child had the
// focus when the window was deactivated, whether a text it writes is its own
// (not the user's edit), and the pointer it shows while a click holds it
// (the wait pointer, or for the RAM dump, which keeps the window responsive,
// the pointer with an hourglass).
// A change is written into its control at most ten times a second while the
// RAM dump runs the window's messages, and always before input reaches the
// window and when a forwarded action returns, so input never meets stale
// text and every action ends with the controls showing the model.
#pragma once

#include "window/Colour.h"
#include "window/ControlTable.h"
#include "window/WideText.h"
#include "window/WriteBack.h"

#include <windows.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class frmMain;

namespace window {
class Control;
class WindowModel;
}  // namespace window

namespace window::win32 {

class PlotWindow;

// The command identifier of the control on table row `index`; clear of
// IDOK and IDCANCEL, which the dialog manager sends for Enter and Escape.
constexpr int firstControlId = 100;
constexpr int controlId(std::size_t index) { return firstControlId + static_cast<int>(index); }

// Twips to pixels at `dpi` dots per inch, to the nearest pixel (372 twips
// give 25 pixels at 96 DPI).
constexpr int pixels(int twips, unsigned dpi) {
    return static_cast<int>((static_cast<long long>(twips) * dpi + 720) / 1440);
}

// The console's colours as Windows' and back.
inline COLORREF colorRef(Colour c) { return RGB(c.red, c.green, c.blue); }
inline Colour colourOf(COLORREF c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }

// The command identifier of entry `entry` of the context menu of the control
// on table row `index` (a row with contextMenu): clear of the control
// identifiers and of the dump box's menu; up to menuEntriesPerControl entries.
constexpr int firstMenuEntryId = 0x8000;
constexpr std::size_t menuEntriesPerControl = 0x80;
constexpr int menuEntryId(std::size_t index, std::size_t entry) {
    return firstMenuEntryId + static_cast<int>(index * menuEntriesPerControl + entry);
}
static_assert(menuEntryId(controlCount, 0) <= 0x10000, "every entry's identifier fits a WM_COMMAND's word");

// Posted to the window to serve a burst of device notifications.
inline constexpr UINT serveDeviceChangeMessage = WM_APP + 1;

// The window class of the console's main window.
inline constexpr wchar_t windowClassName[] = L"VelmoraConsole";

class ConsoleView {
public:
    // Creates the window, hidden, from the table and gives `form` the hooks
    // it needs of a view: showing the window, running pending messages from
    // inside a handler, and posting the search that a device notification
    // asks for. (Its pointer shows every click as holding the window; it
    // needs no word of a slow one.) The form must outlive the view.
    explicit ConsoleView(frmMain& form, HINSTANCE instance = GetModuleHandleW(nullptr));
    ~ConsoleView();
    ConsoleView(const ConsoleView&) = delete;
    ConsoleView& operator=(const ConsoleView&) = delete;

    // Runs the window's messages until the window is gone; the exit code
    // that the message loop ended with.
    int run();

    // The main window; null once it has been destroyed.
    HWND window() const { return window_; }
    // The child window that shows a control; null for a name not in the
    // table, for the timer, and once the window is gone. Every control is
    // brought up to date with the model first.
    HWND control(std::string_view name);
    // The tooltip window that shows a marked field's note.
    HWND tooltip() const { return tooltip_; }
    // The dots per inch the window is laid out for.
    unsigned dpi() const { return dpi_; }
    // The RAM dump's plot window (hidden until the dump box's menu opens it).
    PlotWindow& plot() { return *plot_; }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    void build();
    void layout();
    void makeFont();
    void show();
    void pump();
    void dispatch(MSG& message);
    void command(std::size_t index, int code);
    void menu(int id);
    // Opens the context menu of a control whose row has one, at `at` (the
    // screen's coordinates), or from the keyboard ({-1, -1}) below it.
    void showMenu(std::size_t index, POINT at);
    static LRESULT CALLBACK menuLabel(HWND label, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR view);
    std::optional<std::size_t> indexOf(HWND child) const;
    LRESULT colour(UINT message, HDC dc, HWND child);

    void mirror(const Control& control);
    void showNote(std::size_t index, const std::string& note);

    frmMain& form_;
    WindowModel& model_;
    HINSTANCE instance_;
    HWND window_ = nullptr;
    HWND tooltip_ = nullptr;
    HFONT font_ = nullptr;
    unsigned dpi_ = 96;
    std::vector<HWND> controls_;  // by table index; null for the timer
    HWND lastFocus_ = nullptr;    // the child to give the focus back to when the window is activated
    bool comInitialized_ = false;

    // Set while the view itself writes a control's text: the EN_CHANGE that
    // this raises is not the user's edit.
    bool writing_ = false;

    // The pointer the window shows while a click holds it; null when none
    // does.
    HCURSOR busyCursor_ = nullptr;

    WriteBack writeBack_;  // writes through mirror(), so after controls_
    std::unique_ptr<PlotWindow> plot_;
};

}  // namespace window::win32
