#include "velmora-sim/CommandLine.h"

#include "board/VirtualBoard.h"
#include "bus/BoardOnBus.h"
#include "bus/SimulatedBus.h"
#include "cli/Program.h"

namespace simcli {

int run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err) {
    simbus::useClock(simbus::Clock::virtualClock);
    // Nobody reads the bus's log here; a long script would only grow it.
    simbus::setLogging(false);
    VirtualBoard board(boardAnswerTime);
    const simbus::InterfaceId plugged = simbus::plug(simbus::boardInterface(board));
    const int status = cli::runProgram(arguments, in, out, err);
    simbus::unplug(plugged);
    return status;
}

}  // namespace simcli
