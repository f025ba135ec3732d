// velmora-cli as a whole: its arguments, its standard streams, its exit
// status. The program's main() only hands these over.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Runs the program with `arguments` (without the program's name); `in` is
// read only for "velmora-cli -". Returns the exit status.
int runProgram(std::vector<std::string> arguments, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace cli
