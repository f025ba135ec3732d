// A file that velmora-cli appends JSON lines to (--log, --fault-log): each
// line written and flushed on its own, so that a run that stops at any moment
// leaves every line before the last whole.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

class LogFile {
public:
    // `option` names the file in messages, `what` says what it is: "--log",
    // "log".
    LogFile(std::string_view option, std::string_view what) : option_(option), what_(what) {}
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Creates the file at `path` (UTF-8) or opens it to append to. Why it
    // cannot be; nothing when it is open. A file whose last line a stopped
    // run left cut short gets its line feed first, said on `err`, so that
    // this run's lines are whole lines of their own.
    std::optional<std::string> open(const std::string& path, std::ostream& err);
    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }

    // Appends `line` and a line feed, and flushes them. A write that fails
    // (a full disk) is said on `err` once; the file is closed and the run
    // goes on without it.
    void append(std::string_view line, std::ostream& err);

private:
    // Writes `text` and flushes it; false, the file closed and the reason
    // said on `err`, when that fails.
    bool write(std::string_view text, std::ostream& err);

    std::string option_;
    std::string what_;
    std::string path_;
    std::FILE* file_ = nullptr;
    std::string line_;  // the line and its line feed, its room kept
};

}  // namespace cli
