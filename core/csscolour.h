#pragma once

#include <string>
#include <string_view>

namespace quelmo {

// What a CSS colour value gives the page colour fields.
enum class CssColourKind {
    Colour,   // hex holds "#" and six lower-case hex digits
    NoColour, // a valid value that names no colour of its own: transparent, currentColor,
              // inherit, initial, unset, a system colour
    Invalid,  // not a colour value at all: a browser drops such a declaration
};

struct CssColour {
    CssColourKind kind = CssColourKind::Invalid;
    std::string hex;
    bool operator==(const CssColour&) const = default;
};

// The value of a 'color' or 'background-color' declaration, var() already substituted:
// #rgb, #rgba, #rrggbb, #rrggbbaa, rgb()/rgba() and hsl()/hsla() in comma or space syntax
// with numbers or percentages, and the named colours. Alpha is read and dropped.
CssColour ReadCssColour(std::string_view value);

// The colour inside a 'background' shorthand, var() already substituted: the colour among the
// last layer's parts; a shorthand without one sets the background to transparent (NoColour).
CssColour ReadBackgroundColour(std::string_view value);

} // namespace quelmo
