// velmora-sim given any argument: velmora-cli on the simulated bus, with one
// virtual board plugged in (or a rig of several, "--boards N"), so that every
// command of the command line runs without hardware. The bus keeps the
// virtual clock: a run answers at once and gives the same answers each time
// (the board's analogue inputs read as at its power-up), and the board's RAM
// starts as zeros in every run.
#pragma once

#include "replay/Replay.h"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace simcli {

// The board's own time to answer one command, as in velmora-sim's window.
inline constexpr std::chrono::milliseconds boardAnswerTime{1};

// Which virtual boards velmora-sim plugs in: one plain board, or with
// "--boards N" a rig of N, each with its own node, serial number and port
// (simbus::rigBoardInterface), plugged in the order of their numbers.
inline constexpr int mostBoards = 8;
struct Boards {
    int count = 1;
    bool rig = false;
};
// Takes "--boards N" (or "--boards=N") from the front of `arguments`; the
// plain board when they do not start with it. Nothing, with why on `err`,
// when N is not a whole number from 1 to mostBoards.
std::optional<Boards> takeBoards(std::vector<std::string>& arguments, std::ostream& err);

// Runs velmora-cli with `arguments` (without the program's name) against
// fresh virtual boards; its exit status. Arguments that hold
// "--replay LOG" (or "--replay=LOG", among the options) put the session log LOG in the board's
// place: the board answers each request as the log recorded it, after the
// recorded time, and the summary of where the run departed from the log
// goes to `err` at the end. A log that cannot be replayed is status 2, with
// nothing run; so is a replay given a rig of boards.
int run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err,
        Boards boards = {});

// The log to replay in the window: when the arguments are "--replay LOG" (or
// "--replay=LOG") and nothing else, LOG; else nothing (velmora-cli runs).
std::optional<std::string> replayInWindow(const std::vector<std::string>& arguments);

// The session log at `log` read for replay; nothing when it cannot be
// replayed, after saying why (the file and the line) on `err`.
std::optional<std::vector<replay::Exchange>> readReplay(const std::string& log, std::ostream& err);

}  // namespace simcli
