/*
 * Puts the path in quotes and appends the reason, both unaltered.
 */
#include "plot/SaveFile.h"

namespace plot {

std::string saveFailure(const std::string& file, std::string_view reason) {
    return "Could not save \"" + file + "\": " + std::string(reason);
}

}  // namespace plot
