#pragma once

#include <cstddef>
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

// The work the two readers below did, for tests of their bound: one step for each token read,
// walked past or skipped with its block (a block is skipped in one step, its pairs found once).
// Both are linear in the text: at most kConditionStepsPerByte steps a byte of it, however deep
// its parentheses; conditions nested deeper than kMaxConditionDepth read as unknown (a query
// with one is false, a condition with one is not supported).
struct ConditionWork {
    std::size_t steps = 0;
};
inline constexpr int kMaxConditionDepth = 256;
inline constexpr std::size_t kConditionStepsPerByte = 8;

// Whether a media query list applies (Media Queries Level 4): media types, and/not/only,
// comma-separated queries, width/height/device-width/device-height/aspect-ratio in the old
// (min-/max-) and the range syntax with px, em, rem (16px) and other absolute lengths,
// orientation, prefers-color-scheme, prefers-reduced-motion, resolution, and a few others a
// desktop browser answers (hover, pointer, color, scripting...). An unknown feature or a
// malformed query is false for that query alone; an empty list applies. The text is the list
// as written after "@media", or a media attribute's value.
bool MediaQueryListMatches(std::string_view list, const MediaEnvironment& environment = {},
                           ConditionWork* work = nullptr);

// Whether an @supports condition holds (CSS Conditional 3 and 4): not/and/or, parentheses,
// (property: value) declarations, selector(...), and unknown forms false. A declaration is
// asked of `declarationSupported`, which the caller gives for the properties it reads; the
// selector() form is answered by SelectorList::Parse. The text is the condition as written
// after "@supports", or inside an @import's supports().
bool SupportsConditionMatches(
    std::string_view condition,
    const std::function<bool(std::string_view property, std::string_view value)>&
        declarationSupported,
    ConditionWork* work = nullptr);

} // namespace quelmo
