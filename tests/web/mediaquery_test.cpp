/*
 * Holds the media query reader and the @supports reader to tables of text and expected answer.
 * Most tests loop over such a table and hand the text to MediaQueryListMatches, with the default
 * environment unless one is given, or to SupportsConditionMatches, which puts declarations to a
 * callback. Text that cannot be read gets an answer too, so the tables also pin what malformed and
 * unknown conditions come to. The last test builds deeply nested text with Nested and holds the
 * step counts that both readers leave in ConditionWork to the length of the text.
 */
#include "core/web/mediaquery.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace quelmo;

// The environment is a 1280 x 800 screen, light, at 1 dppx.
TEST(MediaQuery, TypesAndLogic) {
    // Each query of a list stands alone, so one that cannot be read fails alone: "screen,
    // garbage)" still matches through screen. A leading not turns the whole query round: in "not
    // screen and (max-width: 767px)" screen holds, 1280 <= 767 does not, so the and is false and
    // the query true. Parentheses around something that is no feature are neither true nor false:
    // "not (foo bar)" stays unknown and counts as no match, while "(foo bar) or (color)" is
    // settled by the true side. An unknown type is merely one that does not match, so not makes it
    // true.
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"   ", true},
        {"all", true},
        {"screen", true},
        {"SCREEN", true},
        {"print", false},
        {"speech", false},
        {"tv", false},
        {"handheld", false},
        {"unknown-type", false},
        {"only screen", true},
        {"only print", false},
        {"not print", true},
        {"not screen", false},
        {"not unknown-type", true},
        {"print, screen", true},
        {"print, tv", false},
        {"screen and (color)", true},
        {"screen and (min-width: 768px)", true},
        {"only screen and (max-width: 767px)", false},
        {"not screen and (max-width: 767px)", true},
        {"not all and (monochrome)", true},
        {"print and (min-width: 0)", false},
        {"screen and (min-width: 600px) and (max-width: 1400px)", true},
        {"(min-width: 600px) and (max-width: 1000px)", false},
        {"(max-width: 600px) or (min-width: 1200px)", true},
        {"(max-width: 600px) or (orientation: portrait)", false},
        {"not (max-width: 600px)", true},
        {"not ((max-width: 600px) or (min-width: 1200px))", false},
        {"((min-width: 100px) and ((hover) or (pointer: coarse)))", true},
        {"screen and (max-width: 600px) or (min-width: 1px)", false}, // no "or" after a type
        {"(min-width: 1px) and (max-width: 2px) or (color)", false},  // and/or mixed
        {"only", false},
        {"not", false},
        {"screen and", false},
        {"screen (color)", false},
        {"and (color)", false},
        {"screen and(color)", false},
        {"only not screen", false},
        {"layer", false},
        {"screen, garbage)", true},
        {"garbage), screen", true},
        {"print, , screen", true},
        {"(color) and not (hover)", false},
        {"(foo bar)", false},           // general enclosed: unknown
        {"not (foo bar)", false},       // still unknown
        {"(foo bar) or (color)", true}, // unknown or true
        {"func(x) or (color)", true},
        {"(color) and (foo bar)", false},
    };
    // A failed row does not end the loop, so one run shows each wrong row; the quotes make blank
    // queries visible in the message.
    for (const auto& [query, want] : cases)
        EXPECT_EQ(MediaQueryListMatches(query), want) << '"' << query << '"';
}

// A refused query and a false one both give false, so several rows for refused text use numbers
// that would hold if the text were let through: 1280 is at least 600, so "(min-width: 600)" is
// false only for want of a unit. Zero may go without one.
TEST(MediaQuery, SizesInOldAndRangeSyntax) {
    // Lengths become pixels at 96 to the inch and 16 to the em, and many rows sit close to 1280 on
    // either side. As minimums, 13.33in is 1279.68px and passes, 13.34in is 1280.64px and fails;
    // 1354Q, at 40 to the centimetre, is 1279.37px and passes; 961pt is 1281.33px and fails.
    // Fractions count: a maximum of 1279.5px is too small. The aspect ratio is 1280 / 800 = 1.6,
    // above 4/3 and below 16/9.
    const std::pair<const char*, bool> cases[] = {
        {"(width: 1280px)", true},
        {"(width: 1279px)", false},
        {"(min-width: 1280px)", true},
        {"(min-width: 1281px)", false},
        {"(max-width: 1280px)", true},
        {"(max-width: 1279.5px)", false},
        {"(min-height: 800px)", true},
        {"(max-height: 799px)", false},
        {"(min-width: 80em)", true},
        {"(min-width: 80.1em)", false},
        {"(max-width: 80rem)", true},
        {"(min-width: 13.33in)", true},
        {"(min-width: 13.34in)", false},
        {"(min-width: 33.8cm)", true},
        {"(min-width: 33.9cm)", false},
        {"(min-width: 338mm)", true},
        {"(min-width: 960pt)", true},
        {"(min-width: 961pt)", false},
        {"(min-width: 80pc)", true},
        {"(min-width: 1354Q)", true},
        {"(min-width: 1356Q)", false},
        {"(min-width: 100vw)", true},
        {"(min-width: 0)", true},
        {"(min-width: 600)", false}, // a length needs its unit
        {"(min-width: 600px 2px)", false},
        {"(min-width: 10%)", false},
        {"(min-width: 10s)", false},
        {"(min-device-width: 1024px)", true},
        {"(max-device-height: 700px)", false},
        {"(width > 1279px)", true},
        {"(width > 1280px)", false},
        {"(width >= 1280px)", true},
        {"(width < 1280px)", false},
        {"(width <= 1280px)", true},
        {"(width = 1280px)", true},
        {"(1280px = width)", true},
        {"(1000px < width)", true},
        {"(1300px < width)", false},
        {"(400px <= width <= 1280px)", true},
        {"(400px <= width <= 900px)", false},
        {"(400px < width < 1281px)", true},
        {"(1300px > width > 1000px)", true},
        {"(400px < width > 100px)", false}, // both sides must point the same way
        {"(400px = width = 400px)", false},
        {"(width < 10em) or (height >= 800px)", true},
        {"(width < 1300px) and (height > 800px)", false},
        {"(width > = 1px)", false},
        {"(width: > 1px)", false},
        {"(min-width > 1px)", false},
        {"(orientation > portrait)", false},
        {"(aspect-ratio: 16/10)", true},
        {"(aspect-ratio: 16 / 10)", true},
        {"(aspect-ratio: 1.6)", true},
        {"(min-aspect-ratio: 4/3)", true},
        {"(max-aspect-ratio: 4/3)", false},
        {"(aspect-ratio > 1)", true},
        {"(min-device-aspect-ratio: 16/9)", false},
        {"(aspect-ratio: 16/)", false},
        {"(aspect-ratio: -16/10)", false},
        {"(width)", true},
        {"(height)", true},
    };
    for (const auto& [query, want] : cases)
        EXPECT_EQ(MediaQueryListMatches(query), want) << '"' << query << '"';
}

// A feature named without a value asks whether it is anything but none, no-preference or zero:
// (prefers-color-scheme) holds because light is a real value, while (prefers-reduced-motion),
// (monochrome) and (grid) do not.
TEST(MediaQuery, FeaturesADesktopBrowserAnswers) {
    // An unknown feature or value fails its whole query, unlike the unknown "(foo bar)" above:
    // "(unknown-feature: 1px) or (color)" is false although (color) holds, and only a query after
    // a comma can still match. Resolutions compare in one unit: 37dpcm is 93.98dpi, just under the
    // 96dpi of 1dppx, and 38dpcm is 96.52dpi, just over.
    const std::pair<const char*, bool> cases[] = {
        {"(orientation: landscape)", true},
        {"(orientation: portrait)", false},
        {"(orientation: sideways)", false},
        {"(orientation)", true},
        {"(prefers-color-scheme: light)", true},
        {"(prefers-color-scheme: dark)", false},
        {"(prefers-color-scheme: DARK)", false},
        {"not (prefers-color-scheme: dark)", true},
        {"(prefers-color-scheme: blue)", false},
        {"not (prefers-color-scheme: blue)", false}, // an unknown value fails the query
        {"(prefers-color-scheme)", true},
        {"(prefers-reduced-motion: no-preference)", true},
        {"(prefers-reduced-motion: reduce)", false},
        {"(prefers-reduced-motion)", false},
        {"(prefers-contrast: no-preference)", true},
        {"(prefers-contrast: more)", false},
        {"(prefers-contrast)", false},
        {"(forced-colors: none)", true},
        {"(forced-colors: active)", false},
        {"(forced-colors)", false},
        {"(resolution: 1dppx)", true},
        {"(resolution: 1x)", true},
        {"(resolution: 96dpi)", true},
        {"(min-resolution: 2dppx)", false},
        {"(max-resolution: 1.5x)", true},
        {"(min-resolution: 192dpi)", false},
        {"(min-resolution: 37dpcm)", true},
        {"(min-resolution: 38dpcm)", false},
        {"(resolution > 1dppx)", false},
        {"(-webkit-min-device-pixel-ratio: 2)", false},
        {"(hover: hover)", true},
        {"(hover: none)", false},
        {"(hover)", true},
        {"(any-hover: hover)", true},
        {"(pointer: fine)", true},
        {"(pointer: coarse)", false},
        {"(any-pointer: coarse)", false},
        {"(color)", true},
        {"(color: 8)", true},
        {"(min-color: 4)", true},
        {"(min-color: 9)", false},
        {"(color: 8.5)", false},
        {"(color-index)", false},
        {"(monochrome)", false},
        {"(monochrome: 0)", true},
        {"(max-monochrome: 0)", true},
        {"(color-gamut: srgb)", true},
        {"(color-gamut: p3)", false},
        {"(scripting: none)", true},
        {"(scripting: enabled)", false},
        {"(scripting)", false},
        {"(display-mode: browser)", true},
        {"(display-mode: standalone)", false},
        {"(update: fast)", true},
        {"(update)", true},
        {"(inverted-colors: none)", true},
        {"(inverted-colors)", false},
        {"(grid: 0)", true},
        {"(grid: 1)", false},
        {"(grid)", false},
        {"(grid: 2)", false},
        {"(min-grid: 0)", false},
        {"(min-orientation: landscape)", false},
        {"(unknown-feature)", false},
        {"not (unknown-feature)", false},
        {"(unknown-feature: 1px) or (color)", false},
        {"(unknown-feature: 1px), screen", true},
    };
    for (const auto& [query, want] : cases)
        EXPECT_EQ(MediaQueryListMatches(query), want) << '"' << query << '"';
}

// Relative units and orientation must come from the environment passed in, not the default one:
// 50vw is 187.5px of the 375, 100vh is 667px, and portrait follows from the height being the
// larger side.
TEST(MediaQuery, TheEnvironmentCanBeAnother) {
    MediaEnvironment narrow;
    narrow.width = 375;
    narrow.height = 667;
    narrow.scheme = ColourScheme::Dark;
    narrow.reducedMotion = true;
    narrow.resolutionDppx = 2;
    const std::pair<const char*, bool> cases[] = {
        {"(max-width: 767px)", true},           {"(orientation: portrait)", true},
        {"(prefers-color-scheme: dark)", true}, {"(prefers-reduced-motion)", true},
        {"(min-resolution: 2dppx)", true},      {"(min-width: 50vw)", true},
        {"(max-width: 100vh)", true},
    };
    for (const auto& [query, want] : cases)
        EXPECT_EQ(MediaQueryListMatches(query, narrow), want) << '"' << query << '"';
}

TEST(Supports, ConditionsAskTheCallerForDeclarations) {
    // The last declaration the reader asked about, overwritten by each call of the callback and
    // read after the loop.
    std::string asked;
    // Compares names exactly, so (COLOR: red) passes only because the reader lower-cases the
    // property before asking.
    const auto supported = [&](std::string_view property, std::string_view value) {
        asked = std::string(property) + "=" + std::string(value);
        return (property == "color" || property == "background-color") &&
               value.find("nonsense") == std::string_view::npos;
    };
    // Unlike in media queries, what is not understood is plainly false here, so "not (foo bar)" is
    // true. A custom property such as --brand is supported even though the callback would refuse
    // it. A space is needed around the keywords: "not(color: red)" reads as an unknown function,
    // not as a negation. selector() takes one selector, so the list "a, b" is refused.
    const std::pair<const char*, bool> cases[] = {
        {"(color: red)", true},
        {"(COLOR: red)", true},
        {"( color : red )", true},
        {"(color: red !important)", true},
        {"(color: nonsense)", false},
        {"(display: grid)", false},
        {"(--brand: anything at all)", true},
        {"not (color: nonsense)", true},
        {"not (color: red)", false},
        {"(color: red) and (background-color: blue)", true},
        {"(color: red) and (display: grid)", false},
        {"(display: grid) or (color: red)", true},
        {"(display: grid) or (color: nonsense)", false},
        {"((color: red) or (display: grid)) and (not (display: grid))", true},
        {"(color: red) and (color: red) or (color: red)", false}, // mixed and/or
        {"(color: red)and (color: red)", false},
        {"not(color: red)", false},
        {"color: red", false},
        {"(color)", false},
        {"(color:)", false},
        {"", false},
        {"(foo bar)", false},
        {"not (foo bar)", true},
        {"unknown(x)", false},
        {"font-tech(color-COLRv1)", false},
        {"font-format(woff2)", false},
        {"not font-format(woff2)", true},
        {"selector(body)", true},
        {"selector(ul > li:hover a)", true},
        {"selector(:is(a, b))", true},
        {"selector(:has(> img))", true},
        {"selector(&)", true},
        {"selector(:unknown)", false},
        {"selector(::-moz-selection)", false},
        {"selector(a, b)", false},
        {"selector()", false},
        {"(color: red) and selector(:where(p))", true},
        {"(color: red", false},
    };
    for (const auto& [condition, want] : cases)
        EXPECT_EQ(SupportsConditionMatches(condition, supported), want) << '"' << condition << '"';
    // The answer is dropped; what counts is the text the callback was given: the name lower-cased,
    // both sides trimmed, !important taken off, and the spaces inside rgb() kept.
    SupportsConditionMatches("( Color :  rgb(1 2 3)  !important )", supported);
    EXPECT_EQ(asked, "color=rgb(1 2 3)");
    // With no callback there is nobody to ask, and a declaration counts as unsupported.
    EXPECT_FALSE(SupportsConditionMatches("(color: red)", nullptr));
}

namespace {

// Repeats open and close depth times around one inner: "(", "color", ")" at depth 2 gives
// "((color))". An empty close leaves the text unclosed.
std::string Nested(std::string_view open, std::string_view inner, std::string_view close,
                   std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

// Says yes to each declaration, so an answer of false in the test below can only come from the
// nesting.
bool Always(std::string_view, std::string_view) {
    return true;
}

} // namespace

// However deep the parentheses, the work per byte stays the same: a page of such lists cannot
// hold the reader for longer than its length says. Nesting a real query uses stays readable.
TEST(Conditions, DeepParenthesesCostTheSamePerByteAndReadAsUnknownPastTheDepthBound) {
    struct Case {
        const char* name;
        std::string_view open, inner, close;
    };
    // Shapes where a reader might go over the inside again after a first attempt fails. At depth 2
    // the "and" row is "(min-width: 1px) and ((min-width: 1px) and (min-width: 1px))"; "feature"
    // starts like a size comparison and then opens another parenthesis.
    const Case cases[] = {
        {"parentheses", "(", "min-width: 1px", ")"},
        {"not", "not (", "min-width: 1px", ")"},
        {"and", "(min-width: 1px) and (", "min-width: 1px", ")"},
        {"unclosed", "(", "min-width: 1px", ""},
        {"wrong brackets", "(", "min-width: 1px", "]"},
        {"feature", "(width (", "1px", ")"},
    };
    for (const Case& c : cases) {
        double perByte[3];
        const std::size_t depths[] = {1000, 8000, 32000};
        for (int i = 0; i < 3; ++i) {
            const std::string text = Nested(c.open, c.inner, c.close, depths[i]);
            // Declared inside the loop, so no count carries over from one depth to the next.
            ConditionWork media, supports;
            // The answers are ignored here, since some shapes are malformed; only the steps
            // matter.
            MediaQueryListMatches(text, {}, &media);
            SupportsConditionMatches(text, Always, &supports);
            EXPECT_LE(media.steps, kConditionStepsPerByte * text.size()) << c.name;
            EXPECT_LE(supports.steps, kConditionStepsPerByte * text.size()) << c.name;
            // Dividing by the length makes the depths comparable: work that grew with the square
            // of the depth would give about 32 times the figure at 32000 that it gives at 1000.
            perByte[i] = double(media.steps + supports.steps) / double(text.size());
        }
        // Linear: 32 times the depth costs about 32 times the work, not a thousand.
        EXPECT_NEAR(perByte[2], perByte[0], perByte[0] * 0.25) << c.name;
    }

    // The bound is inclusive: nesting of exactly this depth is still read and answered.
    EXPECT_TRUE(MediaQueryListMatches(Nested("(", "min-width: 1px", ")", kMaxConditionDepth)));
    EXPECT_TRUE(MediaQueryListMatches(Nested("not (", "max-width: 1px", ")", 1) + ", " +
                                      Nested("(", "color", ")", 100)));
    // The condition inside would hold, so false shows that the depth alone made it unknown.
    EXPECT_FALSE(MediaQueryListMatches(Nested("(", "min-width: 1px", ")", 8000)));
    // Too deep a query spoils only itself; the reader still finds the comma after it and goes on
    // to screen.
    EXPECT_TRUE(MediaQueryListMatches(Nested("(", "min-width: 1px", ")", 8000) + ", screen"));
    EXPECT_TRUE(
        SupportsConditionMatches(Nested("(", "color: red", ")", kMaxConditionDepth), Always));
    EXPECT_FALSE(SupportsConditionMatches(Nested("(", "color: red", ")", 8000), Always));
    // Past the bound @supports takes the condition as false, as it does "(foo bar)", so not makes
    // it true even though the callback would accept the declaration.
    EXPECT_TRUE(
        SupportsConditionMatches("not " + Nested("(", "color: red", ")", 8000) + "", Always));
}
