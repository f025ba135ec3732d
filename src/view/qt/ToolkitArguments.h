// The command line the console's programs hand the toolkit: the program's
// name alone. The console has no command line, and the toolkit's own options
// would otherwise be honoured: "-stylesheet FILE" reads a file, "-platform"
// and "-plugin" load code. The environment's usual toolkit variables still
// apply. Both must outlive the QApplication made from them.
#pragma once

#include <array>

namespace window::qt {

struct ToolkitArguments {
    ToolkitArguments(int count, char* given[]) : argv{count > 0 ? given[0] : programName, nullptr} {}

    int argc = 1;
    std::array<char*, 2> argv;

private:
    static inline char programName[] = "velmora";
};

}  // namespace window::qt
