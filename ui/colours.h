#pragma once

#include "core/colour/colour.h"

#include <QColor>
#include <QPalette>

namespace quelmo {

// System colours as the window starts out with them: a set top bit marks a system colour, its
// low byte the index of that colour.
inline constexpr ColourValue kWindowSystemColour = static_cast<ColourValue>(0x80000005u);
inline constexpr ColourValue kWindowTextSystemColour = static_cast<ColourValue>(0x80000008u);

// The colour a value stands for on screen. System colours resolve through the palette (window
// and window text; any other index is drawn from its low 24 bits). Values from 0x1000000 up,
// which only out-of-range decimal input produces, are drawn from their low 24 bits as well.
QColor ToQColor(ColourValue value, const QPalette& palette);

// The low 24 bits as a plain colour, for places that need one (the colour dialog's start).
inline QColor PlainColour(ColourValue value) {
    const Rgb8 v = UnpackRgb(value);
    return QColor(v.red, v.green, v.blue);
}

inline ColourValue FromQColor(const QColor& c) {
    return PackRgb({static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                    static_cast<std::uint8_t>(c.blue())});
}

} // namespace quelmo
