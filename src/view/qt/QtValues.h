// The console's values as the toolkit's and back: its UTF-8 texts as
// QStrings, its colours as QColors. For the view's windows and their tests.
#pragma once

#include "window/Colour.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <string_view>

namespace window::qt {

inline QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QColor qcolour(Colour c) { return {c.red, c.green, c.blue}; }

// The colour's red, green and blue; its alpha is left out.
inline Colour colourOf(const QColor& c) {
    return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
            static_cast<std::uint8_t>(c.blue())};
}

}  // namespace window::qt
