// The board program (velmora-board or velmora-gadget) seen from a Windows
// program under Wine, in the VM that tests/vm/wine/run-suite-under-wine
// prepares: the board is a Linux process started by that script, which
// sends it each signal named by a line that we append to the file
// $VELMORA_BOARD_SIGNALS; the board announces each change of state as a line
// in the file $VELMORA_BOARD_LOG (both Windows paths). (A Linux program
// started from Windows would do too, but Wine gives no handle to wait on for
// it and keeps one of ours for each.)
#pragma once

#include "hid/ApiDeclarations.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wineboard {

using namespace std::chrono_literals;

class BoardUnderWine {
public:
    BoardUnderWine() {
        const char* signals = std::getenv("VELMORA_BOARD_SIGNALS");
        const char* log = std::getenv("VELMORA_BOARD_LOG");
        if (signals != nullptr) signals_ = signals;
        if (log != nullptr) log_ = log;
    }

    bool known() const { return !signals_.empty() && !log_.empty(); }

    // Sends the board SIGUSR1 (stop / resume answering) or SIGUSR2 (unplug /
    // plug in again). Returns once the request is written; the board's
    // announcement says when it has taken effect.
    bool signal(const char* name) const {
        HANDLE file = CreateFileA(signals_.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const std::string line = std::string(name) + "\n";
        DWORD written = 0;
        const bool sent = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                          written == line.size();
        CloseHandle(file);
        return sent;
    }

    // Waits up to `timeout` for the board's next line equal to `line`;
    // lines before it are passed over.
    bool expect(const std::string& line, std::chrono::milliseconds timeout = 10000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (read_ < lines_.size()) {
                if (lines_[read_++] == line) return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
            poll();
        }
    }

    // The last of `a` and `b` that the board has announced so far, if any.
    std::optional<std::string> lastOf(const std::string& a, const std::string& b) {
        poll();
        read_ = lines_.size();
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
            if (*it == a || *it == b) return *it;
        return std::nullopt;
    }

private:
    std::string signals_;
    std::string log_;
    std::string text_;                // everything read from the log so far
    std::vector<std::string> lines_;  // its complete lines
    std::size_t read_ = 0;            // lines already passed to expect

    void poll() {
        HANDLE file =
            CreateFileA(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        LARGE_INTEGER offset{};
        offset.QuadPart = static_cast<LONGLONG>(text_.size());
        SetFilePointerEx(file, offset, nullptr, FILE_BEGIN);
        char chunk[512];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text_.append(chunk, got);
        CloseHandle(file);
        std::size_t start = 0;
        for (const std::string& l : lines_) start += l.size() + 1;
        for (std::size_t end; (end = text_.find('\n', start)) != std::string::npos; start = end + 1)
            lines_.push_back(text_.substr(start, end - start));
    }
};

}  // namespace wineboard
