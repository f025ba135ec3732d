// What the fuzz targets hold the console to beyond not crashing: a broken
// property is reported and stops the run, which keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline void check(bool holds, const char* property, std::string_view input) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\ninput: \"%.*s\"\n", property, static_cast<int>(input.size()),
                 input.data());
    std::abort();
}

}  // namespace fuzz
