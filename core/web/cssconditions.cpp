/*
 * Answers @media and @supports questions by handing them to the shared evaluators, with
 * CssSupportsDeclaration as the callback that judges a single declaration.
 */
#include "core/web/cssconditions.h"

#include "core/web/csscolour.h"
#include "core/web/csstokenizer.h"
#include "core/web/mediaquery.h"

namespace quelmo {

namespace {

bool HoldsVar(std::string_view value) {
    return CssLower(value).find("var(") != std::string::npos;
}

} // namespace

bool CssConditions::MediaMatches(std::string_view list) const {
    return MediaQueryListMatches(list);
}

bool CssConditions::SupportsMatches(std::string_view condition) const {
    return SupportsConditionMatches(condition, CssSupportsDeclaration);
}

bool CssSupportsDeclaration(std::string_view property, std::string_view value) {
    const std::string name = CssLower(property);
    // IsCssColour expects var() already substituted, so without the second test "color: var(--x)"
    // would count as unsupported.
    if (name == "color" || name == "background-color")
        return IsCssColour(value) || HoldsVar(value);
    if (name == "background")
        return IsBackgroundShorthand(value) || HoldsVar(value);
    // Only validity matters here; the preferred scheme passed merely picks which scheme a valid
    // value yields.
    if (name == "color-scheme")
        return ReadColourScheme(value, ColourScheme::Light).has_value();
    return true;
}

} // namespace quelmo
