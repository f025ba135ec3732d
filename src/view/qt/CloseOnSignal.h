// Ending the program from outside as a user would: a termination signal
// (SIGTERM from a session's logout or `kill`, SIGINT from Ctrl+C in the
// terminal that started it, SIGHUP when that terminal goes away) closes the
// window as its close button does, so the program leaves through its one
// normal path: the window unloads, the board is closed, the exit status is 0.
#pragma once

class QWidget;

namespace window::qt {

// From now on, the first of those signals closes `window` from its event
// loop; a second one, while the program is still ending, has the signal's
// default effect. Call it again to arm it anew, e.g. for another window.
// Where the system has no such signals (Windows ends a window program by
// closing its window), it does nothing.
void closeOnTerminationSignals(QWidget& window);

}  // namespace window::qt
