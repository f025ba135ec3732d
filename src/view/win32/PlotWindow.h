// The RAM dump's plot on the Win32 API: a window of its own, owned by the
// console (so it stays beside it and goes with it), drawn with GDI from what
// the plot model lays out; and the dump box's context menu, the edit
// control's own entries (Undo, Cut, Copy, Paste, Delete, Select All) built
// anew, since an edit's menu cannot be extended, followed by "Copy as CSV",
// "Save as CSV…" and "Plot". Every entry reaches the console as the
// WM_COMMAND of its identifier below.
// The plot shows the addresses the dump has stored so far: the console asks
// it to look again whenever it writes its own controls back, so a dump fills
// it as it runs. Closing it hides it.
#pragma once

#include "plot/PlotModel.h"

#include <windows.h>

class frmMain;

namespace window::win32 {

// The dump box's menu entries, as WM_COMMAND identifiers (clear of the
// controls' and of IDOK and IDCANCEL).
enum DumpMenuId : int {
    menuUndo = 0x7001,
    menuCut,
    menuCopy,
    menuPaste,
    menuDelete,
    menuSelectAll,
    menuCopyCsv,
    menuSaveCsv,
    menuPlot,
};

// The window class of the plot window.
inline constexpr wchar_t plotClassName[] = L"VelmoraPlot";

// The dump box's menu at `at` (screen coordinates; (-1, -1) from the
// keyboard: below the insertion point), its entries' WM_COMMANDs to
// `console`. The console's three are enabled when `stored`.
void showDumpMenu(HWND box, HWND console, POINT at, bool stored);
// Runs an edit entry of the menu on the box; false for any other.
bool runEditEntry(HWND box, int id);

class PlotWindow {
public:
    // Created hidden, owned by `console`.
    PlotWindow(const frmMain& form, HWND console, HINSTANCE instance);
    ~PlotWindow();
    PlotWindow(const PlotWindow&) = delete;
    PlotWindow& operator=(const PlotWindow&) = delete;

    // Where the plot is open: shows the dump as it stands, and repaints
    // where it changed. Hidden, it does nothing.
    void refresh();
    // Opens the plot (again), beside the console the first time.
    void open(unsigned dpi, HFONT font);
    // "Copy as CSV" and "Save as CSV…" (the system's save dialog; a failure
    // told in a message naming the file and the reason).
    void copyCsv();
    void saveCsv();
    bool stored() const;

    HWND window() const { return window_; }
    plot::Frame frame() const;
    const plot::PlotModel& model() const { return model_; }
    COLORREF lineColour() const;
    // Paints the plot into `dc` (WM_PAINT, WM_PRINTCLIENT).
    void paint(HDC dc) const;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void markerMoved();
    // The dump as it stands into the model; true when it changed.
    bool takeDump();

    const frmMain& form_;
    HWND console_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;  // the console's
    unsigned dpi_ = 96;
    plot::PlotModel model_;
    bool placed_ = false;
};

}  // namespace window::win32
