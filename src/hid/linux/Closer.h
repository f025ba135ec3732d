// Closing descriptors without waiting on the kernel: a USB/IP link that has
// gone silent keeps the last close of its hidraw node (usbhid's close waits
// for its input URB) until the link answers again or ends, and with it every
// open of any hidraw node, which waits for the same lock.
//
// The descriptors are closed by a process of this layer's own, forked once
// and holding nothing else: what its close waits for keeps neither this
// program's thread nor its end, and the program ends while that close still
// waits (the closer ends once it is over).
#pragma once

#include <chrono>

namespace hidraw {

// How long a close may take before the caller goes on without it.
inline constexpr std::chrono::milliseconds closeWaitLimit{250};

// Closes fd: at once here, and in the closer process. Returns once that
// close is over, or after closeWaitLimit when it is still under way; the
// descriptor is no longer this process's either way. Where the closer cannot
// be had, fd is closed here.
void closeDescriptor(int fd);

// Whether every close that closeDescriptor handed on is over. One still
// under way is waited for up to closeWaitLimit, unless an earlier wait
// already ran out: then this only looks.
bool closesOver();

}  // namespace hidraw
