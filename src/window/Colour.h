// The console's colours, as a view draws them: a red, green, blue triple,
// and whether one colour reads on another, by the contrast ratio of their
// relative luminance (sRGB) as accessibility guidelines measure it. The
// window's status and marks and the plot's line take their colours by these
// rules in every view.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace window {

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// "Connected", and a field that cannot be sent with "Disconnected".
inline constexpr Colour darkGreen{0, 150, 0};
inline constexpr Colour darkRed{150, 0, 0};

// 1 (the same luminance) to 21 (black on white).
double contrastRatio(Colour a, Colour b);

// The ratio that text and lines need to read: 4.5:1.
inline constexpr double readableContrast = 4.5;

// The first of `candidates` that reads on `background`; `fallback` where
// none does.
Colour readableOn(Colour background, std::initializer_list<Colour> candidates, Colour fallback);

// `colour` moved toward `towards` just far enough to read on `background`
// at `ratio` (in 64 steps; `towards` itself where no step reads): an accent
// colour that keeps its hue where the theme's own is too faint, a disabled
// text that still looks disabled.
Colour mixUntilReadable(Colour colour, Colour towards, Colour background, double ratio = readableContrast);

}  // namespace window
