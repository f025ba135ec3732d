// Whether a colour reads on another: the contrast ratio of two colours, from
// their relative luminance (sRGB), as accessibility guidelines measure it.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace plot {

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// 1 (the same luminance) to 21 (black on white).
double contrastRatio(Colour a, Colour b);

// The ratio that text and lines need to read: 4.5:1.
inline constexpr double readableContrast = 4.5;

// The first of `candidates` that reads on `background`; `fallback` where
// none does.
Colour readableOn(Colour background, std::initializer_list<Colour> candidates, Colour fallback);

// `colour` moved toward `towards` just far enough to read on `background`
// (in 64 steps; `towards` itself where no step reads): an accent colour
// that keeps its hue where the theme's own is too faint.
Colour mixUntilReadable(Colour colour, Colour towards, Colour background);

}  // namespace plot
