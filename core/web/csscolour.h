#pragma once

#include "core/web/mediaquery.h"

#include <optional>
#include <string>
#include <string_view>

namespace quelmo {

// A colour in sRGB, each component 0..1 (already brought into the sRGB gamut as a browser draws
// it), and its alpha 0..1.
struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Rgba&) const = default;
};

// What a colour value is computed against: the element's used colour scheme (light-dark(),
// the system colours) and its current colour (currentcolor, also inside color-mix() and
// relative colours).
struct ColourContext {
    ColourScheme scheme = ColourScheme::Light;
    Rgba currentColour{0, 0, 0, 1};
};

// The CSS-wide keywords, which the cascade resolves; None for any other value.
enum class CssWideKeyword { None, Inherit, Initial, Unset, Revert, RevertLayer };
CssWideKeyword ReadCssWideKeyword(std::string_view value);

// Whether a value (var() already substituted) is a <color> as a current browser parses it:
// hex forms, named colours, transparent, currentcolor, the system colours, rgb()/rgba(),
// hsl()/hsla(), hwb(), lab(), lch(), oklab(), oklch(), color() with its predefined spaces,
// relative colour syntax (from ...), color-mix() and light-dark(). A browser drops a
// declaration whose value is not one.
bool IsCssColour(std::string_view value);

// The colour a value computes to, or none when it is not a <color>. Colours of other spaces
// are converted to sRGB as Chromium converts them for drawing: each channel clipped to 0..1,
// no gamut mapping. CSS-wide keywords and var() are no colours here: the cascade resolves them
// first (ReadCssWideKeyword).
std::optional<Rgba> ComputeCssColour(std::string_view value, const ColourContext& context);

// The 'background' shorthand: whether the value is one (the colour may stand once, in its last
// layer only; every other part a background keyword, a number or dimension, '/' after a
// position, a url or an image or calculation function), and the background colour it sets —
// transparent when it names none. A CSS-wide keyword alone is not read here.
bool IsBackgroundShorthand(std::string_view value);
std::optional<Rgba> ComputeBackgroundColour(std::string_view value, const ColourContext& context);

// The used colour scheme of an element whose 'color-scheme' is `value`, for a user who prefers
// `preferred`: "normal" and the light one unless the value allows only dark, or allows dark and
// dark is preferred. None when the value is not a valid color-scheme.
std::optional<ColourScheme> ReadColourScheme(std::string_view value, ColourScheme preferred);

// `top` drawn over `bottom` (source-over, straight alpha in and out).
Rgba CompositeOver(const Rgba& top, const Rgba& bottom);

// "#" and six lower-case hex digits of an opaque colour, each component clipped to 0..1 and
// rounded to 0..255 with halves up, as Chromium turns a float colour into bytes.
std::string HexCode(const Rgba& colour);

} // namespace quelmo

namespace quelmo {

// The first reading of colour values, kept while the cascade moves to the functions above:
// hex digits of an opaque colour, alpha dropped.
enum class CssColourKind { Colour, NoColour, Invalid };
struct CssColour {
    CssColourKind kind = CssColourKind::Invalid;
    std::string hex;
    bool operator==(const CssColour&) const = default;
};
CssColour ReadCssColour(std::string_view value);
CssColour ReadBackgroundColour(std::string_view value);

} // namespace quelmo
