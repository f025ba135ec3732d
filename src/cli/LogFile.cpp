#include "cli/LogFile.h"

#include "cli/CommandLine.h"
#include "cli/SystemText.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

namespace cli {

LogFile::~LogFile() {
    if (file_) std::fclose(file_);
}

std::optional<std::string> LogFile::open(const std::string& path, std::ostream& err) {
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::u8path(path), error))
        return option_ + " " + shown(path) + ": is a directory";
    // A run that was stopped while it wrote a line may have left it cut
    // short, without its line feed: it stays as it is, and this run's lines
    // begin on a line of their own, so that none of them is glued to it.
    bool cutShort = false;
    if (std::filesystem::is_regular_file(std::filesystem::u8path(path), error)) {
        if (std::FILE* before = openFile(path, "rb")) {
            cutShort = std::fseek(before, -1, SEEK_END) == 0 && std::fgetc(before) != '\n';
            std::fclose(before);
        }
    }
    // Appended to: a second run's lines follow the first's.
    file_ = openFile(path, "ab");
    if (!file_) return option_ + " " + shown(path) + ": cannot be written: " + std::strerror(errno);
    path_ = path;
    if (cutShort && write("\n", err))
        err << "velmora-cli: " << option_ << " " << shown(path)
            << ": its last line was cut short (a run stopped while writing it); this run's lines begin on "
               "the next\n";
    return std::nullopt;
}

void LogFile::append(std::string_view line, std::ostream& err) {
    if (!file_) return;
    line_.assign(line);
    line_ += '\n';
    write(line_, err);
}

bool LogFile::write(std::string_view text, std::ostream& err) {
    if (std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fflush(file_) == 0)
        return true;
    err << "velmora-cli: " << option_ << " " << shown(path_)
        << ": cannot be written: " << std::strerror(errno) << "; the run goes on without its " << what_
        << "\n";
    std::fclose(file_);
    file_ = nullptr;
    return false;
}

}  // namespace cli
