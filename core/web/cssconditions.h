#pragma once

#include <string_view>

namespace quelmo {

// The questions a stylesheet's conditions ask of the environment: @media and an import's
// media list, @supports and an import's supports(). The stylesheet scan asks them through
// this interface so that its tests can answer them without the real evaluators; the default
// answers are those of MediaQueryListMatches and SupportsConditionMatches.
class CssConditions {
public:
    virtual ~CssConditions() = default;
    // The list as written after "@media", or after an import's address and layer.
    virtual bool MediaMatches(std::string_view list) const;
    // The condition as written after "@supports", or inside an import's supports().
    virtual bool SupportsMatches(std::string_view condition) const;
};

// Whether a declaration tested by @supports is supported: for the properties the page colours
// use, whether the value is one this program reads (or holds var(), which decides only later);
// every other property is taken as supported, since a current browser supports what sites
// test for and the rules behind such a test are the ones the site means to show.
bool CssSupportsDeclaration(std::string_view property, std::string_view value);

} // namespace quelmo
