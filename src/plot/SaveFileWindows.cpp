// Saving on Windows: a new file beside the target (CREATE_NEW, so nothing of
// another's is overwritten), written whole and flushed, then MoveFileExW,
// which replaces the target in one step.
#include "plot/SaveFile.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace plot {

namespace {

std::filesystem::path temporaryBeside(const std::filesystem::path& file) {
    static std::atomic<unsigned> count{0};
    std::filesystem::path name = file;
    name.replace_filename(file.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                          std::to_wstring(count++) + L".tmp");
    return name;
}

// The system's words for `error`, without the line break it ends them with.
std::string reason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(error);
    LocalFree(text);
    while (!words.empty() &&
           (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ' || words.back() == L'.'))
        words.pop_back();
    const int size = WideCharToMultiByte(CP_UTF8, 0, words.data(), static_cast<int>(words.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, words.data(), static_cast<int>(words.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

bool writeAll(HANDLE handle, std::string_view contents) {
    while (!contents.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, contents.data(), chunk, &written, nullptr)) return false;
        contents.remove_prefix(written);
    }
    return true;
}

}  // namespace

std::optional<std::string> saveFile(const std::filesystem::path& file, std::string_view contents) {
    std::filesystem::path temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = temporaryBeside(file);
        handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return reason(GetLastError());
    }
    if (handle == INVALID_HANDLE_VALUE) return reason(ERROR_FILE_EXISTS);
    const bool written = writeAll(handle, contents) && FlushFileBuffers(handle);
    const DWORD writeError = GetLastError();
    CloseHandle(handle);
    if (!written) {
        DeleteFileW(temporary.c_str());
        return reason(writeError);
    }
    if (!MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        return reason(error);
    }
    return std::nullopt;
}

}  // namespace plot
