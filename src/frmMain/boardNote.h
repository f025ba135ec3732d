// What the console tells the user of a board that is plugged in but cannot be
// used: lblConnect's tooltip and accessible description, and what the command
// line prints. One sentence, in words a user can act on.
#pragma once

#include "hid/HIDmodule.h"

#include <string>

std::string unusableBoardNote(const HIDmodule::BoardFailure& failure);

// A program that has a board open, as the note names it: "python3 (process
// ID 4242)", or the ID alone where the system gives no name.
std::string holderText(const HIDmodule::Holder& holder);
