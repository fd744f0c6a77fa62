#pragma once

#include <functional>
#include <string_view>

namespace quelmo {

enum class ColourScheme { Light, Dark };

// The environment the page's colours are computed for: a screen of 1280 x 800 CSS pixels,
// the light colour scheme, no reduced motion, scripts off.
struct MediaEnvironment {
    double width = 1280;
    double height = 800;
    double resolutionDppx = 1;
    ColourScheme scheme = ColourScheme::Light;
    bool reducedMotion = false;
};

// Whether a media query list applies (Media Queries Level 4): media types, and/not/only,
// comma-separated queries, width/height/device-width/device-height/aspect-ratio in the old
// (min-/max-) and the range syntax with px, em, rem (16px) and other absolute lengths,
// orientation, prefers-color-scheme, prefers-reduced-motion, resolution, and a few others a
// desktop browser answers (hover, pointer, color, scripting...). An unknown feature or a
// malformed query is false for that query alone; an empty list applies. The text is the list
// as written after "@media", or a media attribute's value.
bool MediaQueryListMatches(std::string_view list, const MediaEnvironment& environment = {});

// Whether an @supports condition holds (CSS Conditional 3 and 4): not/and/or, parentheses,
// (property: value) declarations, selector(...), and unknown forms false. A declaration is
// asked of `declarationSupported`, which the caller gives for the properties it reads; the
// selector() form is answered by SelectorList::Parse. The text is the condition as written
// after "@supports", or inside an @import's supports().
bool SupportsConditionMatches(
    std::string_view condition,
    const std::function<bool(std::string_view property, std::string_view value)>&
        declarationSupported);

} // namespace quelmo
