// What the console tells the user of a board that is plugged in but cannot be
// used: lblConnect's tooltip and accessible description, and what the command
// line prints. One sentence, in words a user can act on.
#pragma once

#include "hid/HIDmodule.h"

#include <string>

std::string unusableBoardNote(const HIDmodule::BoardFailure& failure);
