// The error that GetLastError reports: the thread's, set by every file of
// the Linux layer when a call fails.
#pragma once

#include "hid/ApiDeclarations.h"

namespace hidraw {

inline thread_local DWORD lastError = 0;

}  // namespace hidraw
