#include "view/win32/TextOut.h"

#include "plot/SaveFile.h"
#include "window/WideText.h"

#include <commdlg.h>

#include <algorithm>
#include <cstring>

namespace window::win32 {

void copyToClipboard(HWND owner, const std::string& text) {
    std::wstring lines;
    for (const wchar_t c : wide(text)) {
        if (c == L'\n') lines += L'\r';
        lines += c;
    }
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    const std::size_t bytes = (lines.size() + 1) * sizeof(wchar_t);
    if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        std::memcpy(GlobalLock(memory), lines.c_str(), bytes);
        GlobalUnlock(memory);
        if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    }
    CloseClipboard();
}

void saveThroughDialog(HWND owner, const frmMain::TextFile& file) {
    std::wstring name(32768, L'\0');
    const std::wstring suggested = wide(file.suggestedName);
    std::copy(suggested.begin(), suggested.end(), name.begin());
    // "CSV files (*.csv)", its pattern, then every file: each ends in a
    // null, and the list in a second one.
    const std::wstring extension = wide(file.extension);
    std::wstring filter = wide(file.kind) + L" (*." + extension + L")";
    filter += L'\0';
    filter += L"*." + extension;
    filter += L'\0';
    filter += L"All files (*.*)";
    filter += L'\0';
    filter += L"*.*";
    filter += L'\0';
    const std::wstring title = wide(file.title);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = extension.c_str();
    dialog.Flags =
        OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!GetSaveFileNameW(&dialog)) return;
    name.resize(std::wcslen(name.c_str()));
    const std::string path = narrow(name);
    if (const auto reason = plot::saveFile(path, file.text))
        MessageBoxW(owner, wide(plot::saveFailure(path, *reason)).c_str(), title.c_str(),
                    MB_OK | MB_ICONWARNING);
}

}  // namespace window::win32
