// The command line's texts where they meet the system: the program's
// arguments and the paths of the files it writes are UTF-8 here, whatever
// the system's own text. On Windows the arguments come from the wide command
// line and the files open through the wide calls (the narrow ones take the
// ANSI code page, in which a path such as "C:\séance λ\run.jsonl" does not
// exist); elsewhere both are the system's as they are.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// The program's arguments after its name, as UTF-8.
std::vector<std::string> programArguments(int argc, char** argv);

// std::fopen of the file at the UTF-8 `path`, in `mode`.
std::FILE* openFile(const std::string& path, const char* mode);

}  // namespace cli
