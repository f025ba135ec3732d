#include "window/Colour.h"

#include <algorithm>
#include <cmath>

namespace window {

namespace {

double luminance(Colour c) {
    const auto channel = [](std::uint8_t value) {
        const double v = value / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

}  // namespace

double contrastRatio(Colour a, Colour b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Colour readableOn(Colour background, std::initializer_list<Colour> candidates, Colour fallback) {
    for (const Colour c : candidates)
        if (contrastRatio(c, background) >= readableContrast) return c;
    return fallback;
}

Colour mixUntilReadable(Colour colour, Colour towards, Colour background, double ratio) {
    constexpr int steps = 64;
    for (int k = 0; k <= steps; ++k) {
        const auto mix = [k](std::uint8_t from, std::uint8_t to) {
            return static_cast<std::uint8_t>(
                from + ((to - from) * k + (to >= from ? steps / 2 : -steps / 2)) / steps);
        };
        const Colour candidate{mix(colour.red, towards.red), mix(colour.green, towards.green),
                               mix(colour.blue, towards.blue)};
        if (contrastRatio(candidate, background) >= ratio) return candidate;
    }
    return towards;
}

}  // namespace window
