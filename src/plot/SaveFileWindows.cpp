// Saving on Windows: a new file beside the target (_O_EXCL, so nothing of
// another's is overwritten), written whole and committed to the disk, then
// MoveFileExW, which replaces the target in one step. The file is written
// through the C runtime, which keeps the program's own imports of WriteFile
// and CloseHandle out of it.
#include "plot/SaveFile.h"

#include "window/WideText.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace plot {

namespace {

// The longest name of one file: 255 UTF-16 units on Windows's file systems,
// and 255 bytes of UTF-8 where Wine keeps the files on a Linux one.
constexpr std::size_t longestName = 255;

bool isHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Beside `file`, in its folder: its name with this process's id and a count.
// A name too long to take all that gives as much of its head as fits, never
// half of a surrogate pair.
std::wstring temporaryBeside(const std::wstring& file) {
    static std::atomic<unsigned> count{0};
    const std::size_t separator = file.find_last_of(L"\\/:");
    const std::size_t name = separator == std::wstring::npos ? 0 : separator + 1;
    const std::wstring tail =
        L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(count++) + L".tmp";
    std::wstring head = file.substr(name);
    while (!head.empty() &&
           (head.size() + tail.size() > longestName || window::narrow(head + tail).size() > longestName)) {
        head.pop_back();
        if (!head.empty() && isHighSurrogate(head.back())) head.pop_back();
    }
    return file.substr(0, name) + head + tail;
}

std::string reason(int error) { return std::strerror(error); }

// The system's words for `error`, without the line break and full stop it
// ends them with.
std::string systemReason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(error);
    LocalFree(text);
    while (!words.empty() &&
           (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ' || words.back() == L'.'))
        words.pop_back();
    return window::narrow(words);
}

bool writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(contents.size(), 1u << 30));
        const int written = _write(fd, contents.data(), chunk);
        if (written < 0) return false;
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::optional<std::string> saveFile(const std::string& utf8File, std::string_view contents) {
    const std::wstring file = window::wide(utf8File);
    std::wstring temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryBeside(file);
        if (_wsopen_s(&fd, temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYRW,
                      _S_IREAD | _S_IWRITE) != 0) {
            fd = -1;
            if (errno != EEXIST) return reason(errno);
        }
    }
    if (fd < 0) return reason(EEXIST);
    if (!writeAll(fd, contents) || _commit(fd) != 0) {
        const int error = errno;
        _close(fd);
        DeleteFileW(temporary.c_str());
        return reason(error);
    }
    if (_close(fd) != 0) {
        const int error = errno;
        DeleteFileW(temporary.c_str());
        return reason(error);
    }
    if (!MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        return systemReason(error);
    }
    return std::nullopt;
}

}  // namespace plot
