#pragma once

#include "core/colour/colour.h"

#include <optional>
#include <string_view>

namespace quelmo {

// How a browser reads the SIZE and COLOR attributes of a FONT element: the HTML Standard's
// rules for parsing a legacy font size and a legacy colour value. Texts are UTF-8; a byte that
// starts no valid sequence counts as one character. Both readings are linear in the text: the
// colour looks at no more than its first 128 characters after the blanks around it.

// 1 to 7: ASCII white space first, then "+n" (3 + n), "-n" (3 - n) or "n", the digits as far as
// they go, clamped to 1..7 (a number of any length). None when no digit follows.
std::optional<int> ReadLegacyFontSize(std::string_view text);

// The CSS keyword of a legacy font size 1..7: x-small, small, medium, large, x-large, xx-large,
// xxx-large.
std::string_view LegacyFontSizeKeyword(int size);

// A named colour, "#rgb", or any other text read by the rules' padding and truncation (so
// "ff8000" is #ff8000 and "d4e" is #0d040e). None for the empty text and for "transparent".
std::optional<Rgb8> ReadLegacyColour(std::string_view text);

} // namespace quelmo
