#include "cli/LogFile.h"

#include "cli/CommandLine.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

namespace cli {

LogFile::~LogFile() {
    if (file_) std::fclose(file_);
}

std::optional<std::string> LogFile::open(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::u8path(path), error))
        return option_ + " " + shown(path) + ": is a directory";
    // Appended to: a second run's lines follow the first's.
    file_ = std::fopen(path.c_str(), "ab");
    if (!file_) return option_ + " " + shown(path) + ": cannot be written: " + std::strerror(errno);
    path_ = path;
    return std::nullopt;
}

void LogFile::append(std::string_view line, std::ostream& err) {
    if (!file_) return;
    line_.assign(line);
    line_ += '\n';
    if (std::fwrite(line_.data(), 1, line_.size(), file_) == line_.size() && std::fflush(file_) == 0) return;
    err << "velmora-cli: " << option_ << " " << shown(path_)
        << ": cannot be written: " << std::strerror(errno) << "; the run goes on without its " << what_
        << "\n";
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace cli
