#include "cli/SystemText.h"

#if defined(_WIN32)
#include "window/WideText.h"

#include <windows.h>

#include <shellapi.h>
#endif

namespace cli {

#if defined(_WIN32)

std::vector<std::string> programArguments(int, char**) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (words == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(window::narrow(words[i]));
    LocalFree(words);
    return arguments;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(window::wide(path).c_str(), window::wide(mode).c_str());
}

#else

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

#endif

}  // namespace cli
