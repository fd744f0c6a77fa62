/*
 * Maps a colour value to a drawable colour, looking up two system colours in the palette.
 */
#include "ui/colours.h"

namespace quelmo {

QColor ToQColor(ColourValue value, const QPalette& palette) {
    // The top bit is the sign bit: 0x80000005 is negative, with index 5.
    if (value < 0) {
        switch (static_cast<unsigned>(value) & 0xFF) {
        case 5:
            return palette.color(QPalette::Active, QPalette::Base);
        case 8:
            return palette.color(QPalette::Active, QPalette::Text);
        default:
            break;
        }
    }
    return PlainColour(value);
}

} // namespace quelmo
