// A virtual board as an interface of the simulated bus.
#pragma once

#include "bus/SimulatedBus.h"

#include <string>

class VirtualBoard;

namespace simbus {

// The board's interface: vendor 0x0461, product 0x0020, 9-byte reports,
// answered by `board` at the bus's time. The board must outlive the plug.
InterfaceSettings boardInterface(VirtualBoard& board,
                                 std::string path = "\\\\?\\hid#vid_0461&pid_0020#board");

}  // namespace simbus
