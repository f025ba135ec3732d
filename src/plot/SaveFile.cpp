#include "plot/SaveFile.h"

namespace plot {

std::string saveFailure(const std::filesystem::path& file, std::string_view reason) {
    const std::u8string name = file.u8string();
    return "Could not save \"" + std::string(name.begin(), name.end()) + "\": " + std::string(reason);
}

}  // namespace plot
