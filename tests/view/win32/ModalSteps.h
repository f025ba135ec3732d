// What the Win32 view's tests do inside the modal loops that menus and
// dialogs run: steps taken from a timer of the thread, and the entries of a
// popup menu as it shows them.
#pragma once

#include "window/WideText.h"

#include <windows.h>

#include <dlgs.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// Steps run on the dialogs and menus that modal loops bring up, from a
// timer of the thread, which those loops run: each step waits for a window
// of the thread that is not the one the step before it handled.
struct Modal {
    std::deque<std::function<bool(HWND)>> steps;  // true: handled
    HWND last = nullptr;
    static Modal* current;

    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
        Modal& m = *current;
        if (m.steps.empty()) return;
        HWND found = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND w, LPARAM out) -> BOOL {
                wchar_t name[32] = {};
                GetClassNameW(w, name, 32);
                const std::wstring cls = name;
                if ((cls == L"#32770" || cls == L"#32768") && IsWindowVisible(w) && IsWindowEnabled(w)) {
                    *reinterpret_cast<HWND*>(out) = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found == nullptr || found == m.last) return;
        if (m.steps.front()(found)) {
            m.last = found;
            m.steps.pop_front();
        }
    }
};
inline Modal* Modal::current = nullptr;

// One entry of a popup menu as it is shown: its text, whether it can be
// picked, whether it is checked, and the command identifier it sends.
struct Entry {
    std::string text;
    bool enabled = false;
    bool checked = false;
    UINT id = 0;
    // The tests of the dump box's menu compare text and state.
    friend bool operator==(const Entry& a, const Entry& b) {
        return a.text == b.text && a.enabled == b.enabled && a.checked == b.checked;
    }
};

inline bool isMenu(HWND w) {
    wchar_t name[32] = {};
    GetClassNameW(w, name, 32);
    return std::wstring(name) == L"#32768";
}

// The entries of the menu that the popup menu window shows, separators left
// out.
inline std::vector<Entry> menuEntries(HWND menuWindow) {
    std::vector<Entry> entries;
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[256] = {};
        if (GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION) == 0) continue;
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        entries.push_back({window::narrow(text), (state & MF_GRAYED) == 0, (state & MF_CHECKED) != 0,
                           GetMenuItemID(menu, i)});
    }
    return entries;
}

inline std::string windowTextOf(HWND h) {
    wchar_t buffer[2048] = {};
    GetWindowTextW(h, buffer, static_cast<int>(std::size(buffer)));
    return window::narrow(buffer);
}

// The save dialog titled `title` (not the question it asks), and its file
// name field; null for any other window.
inline HWND fileNameField(HWND dialog, std::string_view title) {
    if (windowTextOf(dialog) != title || GetDlgItem(dialog, IDYES) != nullptr) return nullptr;
    const HWND combo = GetDlgItem(dialog, cmb13);
    return combo != nullptr ? combo : GetDlgItem(dialog, edt1);
}

// A step: `file` typed into the save dialog titled `title`, then OK.
inline std::function<bool(HWND)> saveInDialog(std::string_view title, const std::filesystem::path& file) {
    return [title = std::string(title), file](HWND dialog) {
        const HWND name = fileNameField(dialog, title);
        if (name == nullptr) return false;
        SetWindowTextW(name, file.wstring().c_str());
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        return true;
    };
}

// A step: a message box's text kept, and `button` its answer.
inline std::function<bool(HWND)> answer(int button, std::string* text) {
    return [button, text](HWND box) {
        const HWND words = GetDlgItem(box, 0xFFFF);
        if (words == nullptr || GetDlgItem(box, button) == nullptr) return false;
        *text = windowTextOf(words);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
        return true;
    };
}

// The clipboard's Unicode text.
inline std::string clipboardText() {
    std::string out;
    if (!OpenClipboard(nullptr)) return out;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        out = window::narrow(static_cast<const wchar_t*>(GlobalLock(data)));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return out;
}
