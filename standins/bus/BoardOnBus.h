// A virtual board as an interface of the simulated bus.
#pragma once

#include "bus/SimulatedBus.h"

#include <string>

class VirtualBoard;

namespace simbus {

inline constexpr const char* boardPath = "\\\\?\\hid#vid_0461&pid_0020#board";

// The board's interface as the bus lists it: vendor 0x0461, product 0x0020,
// 9-byte reports; silent until given a responder.
InterfaceSettings boardIdentity(std::string path = boardPath);

// That interface answered by `board` at the bus's time. The board must
// outlive the plug.
InterfaceSettings boardInterface(VirtualBoard& board, std::string path = boardPath);

// Board k (1 on) of a rig of several on one bus, as velmora-sim --boards
// plugs them: the same interface with its own node
// ("\\?\hid#vid_0461&pid_0020#board2"), serial number ("VB-0002") and
// port ("1-2").
InterfaceSettings rigBoardInterface(VirtualBoard& board, int k);

}  // namespace simbus
