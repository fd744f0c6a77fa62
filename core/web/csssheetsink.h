#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quelmo {

// The style rule a declaration stands in, as the sheet writes it: the sink parses and matches
// its selectors (a nested rule's against the rules around it).
struct CssRule {
    // The prelude as written (at most CssSheetScanner's item bound); empty for the
    // declarations of a style attribute.
    std::string_view selectorText;
    // The style rule this one is nested in, or nullptr.
    const CssRule* parent = nullptr;
    // The cascade layer: "" when unlayered, else the full dotted name ("framework.base").
    // Anonymous layers get names no sheet can write: each such component is a space and a
    // number.
    std::string_view layer;
    // The same for every declaration of one rule (those after its nested rules included),
    // different for every other rule the scanner has read since it was made.
    std::uint64_t id = 0;
};

// What a stylesheet scan hands on, in the sheet's order. Conditions (@media, @supports, an
// import's media and supports()) are already evaluated: what does not apply is not handed on.
// Everything passed is valid during the call only.
class CssSheetSink {
public:
    virtual ~CssSheetSink() = default;
    // An @import that applies, before every other rule; `layer` set for layer / layer(name)
    // (full dotted name, an anonymous one named as in CssRule).
    virtual void OnImport(std::string_view href, std::optional<std::string_view> layer) = 0;
    // A layer named by an @layer statement or block, or by an import's layer(): full dotted
    // name, each time it is named (the cascade orders layers by where they are first named).
    virtual void OnLayer(std::string_view name) = 0;
    // One declaration of color, background-color, background, color-scheme, all, or a custom
    // property (--*). The property's name as written (custom properties are case-sensitive);
    // the value without "!important" and surrounding white space, as written.
    virtual void OnDeclaration(const CssRule& rule, std::string_view property,
                               std::string_view value, bool important) = 0;
};

} // namespace quelmo
