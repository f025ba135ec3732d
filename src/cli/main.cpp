// velmora-cli: every command of the console from a shell.
#include "cli/Program.h"
#include "cli/StopRequest.h"
#include "cli/SystemText.h"

#include <iostream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> arguments = cli::programArguments(argc, argv);
    const int status = cli::runProgram(std::move(arguments), std::cin, std::cout, std::cerr);
    // A soak the user stopped, its summary written and its files closed,
    // ends as the signal would have ended it.
    std::cout.flush();
    cli::endAsStopped(status);
    return status;
}
