// The Python face of the window model: velmora.Board, one method for each
// command, runs its steps through velmora-cli's own session (cli::Session),
// so that a rig gets the bytes, refusals and verdicts the command line gets.
// Each extension module defines it once in its own module, against the
// platform it is linked with.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>

namespace pyface {

// Defines Board and _boards in `module`. The Python package (velmora) turns
// their results into its objects and its exceptions.
void defineFace(pybind11::module_& module);

// Runs `action` with the GIL released and the platform to itself: every call
// of the platform of this module, from any Python thread, goes through here.
void withPlatform(const std::function<void()>& action);

// Whether a Board of this module is open now.
bool boardOpen();

}  // namespace pyface
