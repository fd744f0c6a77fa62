#pragma once

#include "core/web/csscolour.h"
#include "core/web/selector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmo {

// Where a page colour came from.
enum class ColourSource {
    None,        // nothing found: the field is emptied
    Attribute,   // a text= or bgcolor= attribute of the page
    PageCss,     // a <style> element or a style attribute of html or body
    LinkedSheet, // a stylesheet the page links, or one that a stylesheet imports
};

// A place in the page's document order. path[0] is the place of a <style> element or <link>
// in the page; each further entry the place of an @import within the sheet above it;
// kOwnRules marks the importing sheet's own rules, which follow everything it imports.
// seq is the place within that sheet.
struct CascadeOrder {
    static constexpr std::size_t kDepth = 10;
    static constexpr std::uint16_t kOwnRules = 0xFFFF;
    std::array<std::uint16_t, kDepth> path;
    std::uint64_t seq = 0;

    CascadeOrder() { path.fill(kOwnRules); }
    auto operator<=>(const CascadeOrder&) const = default;
};

// Which rule a declaration stands in, for telling the user which one won.
struct StyleOrigin {
    ColourSource source = ColourSource::None;
    int sheet = -1;       // the caller's number for the sheet or element; not read here
    std::string selector; // the rule's selector text; "" for a style attribute
    bool operator==(const StyleOrigin&) const = default;
};

// The author cascade of html and body for the properties that decide the page colours
// (color, background-color and the colour of the background shorthand, color-scheme, all, and
// the custom properties that var() reads), then their computed values as a current browser
// computes them for a user who prefers the light colour scheme.
//
//     StyleCascade cascade;
//     // in any order, as sheets arrive (each call carries its own document-order place):
//     cascade.DeclareLayer("framework.base", place);   // every time a layer is named
//     cascade.Declare({Subject::Body, "color", "var(--fg)", false, "framework.base",
//                      specificity, false, order, origin});
//     cascade.Text(), cascade.Background()
//
// Resolution: importance; a style attribute over every rule; cascade layers (ordered by where
// each is first named, nested layers within their parent, declarations directly in a layer
// after its sublayers; unlayered over layered for normal declarations, the reverse for
// !important); specificity; document order. Then computed values: var() with fallbacks, custom
// properties in a dependency cycle or naming an undefined one without fallback invalid (a
// colour property using one, or whose value after substitution is no colour, is invalid at
// computed-value time and acts as unset: html's color then takes the initial colour, CanvasText
// of its used scheme, as set by the page, since its declaration overrode every other),
// custom properties, color and color-scheme
// inherited html -> body, background-color not; inherit, initial, unset, revert (there are no
// user-agent or user colours for these elements, so revert acts as unset), revert-layer (the
// next layer down), currentcolor, and the system colours and light-dark() of the element's
// used colour scheme.
//
// Memory does not grow with the declarations fed: for each element and property one winner
// per cascade layer and importance is kept (what can still win once every layer's place is
// known, and what revert-layer may fall back to). Bounds, per element: kMaxCustomBytes of
// custom property names, values and bookkeeping (a framework's two thousand custom properties
// take a few hundred KiB); kMaxPropertyBytes for the other properties' values and origins;
// kMaxLayers layer names in all, of kMaxLayerBytes together. A declaration past a bound is not
// kept, as if the sheet did not have it; Overflowed() says whether that happened.
class StyleCascade {
public:
    static constexpr std::size_t kMaxCustomBytes = 1u << 20;
    static constexpr std::size_t kMaxPropertyBytes = 256u << 10;
    static constexpr std::size_t kMaxLayers = 1024;
    static constexpr std::size_t kMaxLayerBytes = 64u << 10; // of names, all layers together
    // A value after var() substitution longer than this is invalid, as browsers cap
    // substitution; a chain of var() references deeper than kMaxVarDepth likewise.
    static constexpr std::size_t kMaxSubstitutedBytes = 256u << 10;
    static constexpr int kMaxVarDepth = 128;

    struct Declaration {
        Subject element = Subject::Body;
        std::string_view property; // as written; custom properties are case-sensitive
        std::string_view value;    // without "!important"
        bool important = false;
        std::string_view layer; // "" unlayered, else the full dotted name
        Specificity specificity;
        bool styleAttribute = false; // from the element's own style attribute
        CascadeOrder order;
        StyleOrigin origin;
    };

    struct Colour {
        std::string value; // "#" and six lower-case hex digits, or "" when no author
                           // declaration affects it
        StyleOrigin origin;
        bool operator==(const Colour&) const = default;
    };

    // A layer named at `place` (an @layer statement or block, or an import's layer()). Its
    // parents are named with it.
    void DeclareLayer(std::string_view name, const CascadeOrder& place);
    // One declaration whose rule matches the element. One that a browser would drop while
    // parsing (an unreadable colour without var(), an unknown property) is dropped here.
    void Declare(const Declaration& declaration);

    // The body's computed color composited over Background() (over white when that is none).
    Colour Text() const;
    // The body's computed background-color when not transparent, else html's, composited
    // over the canvas (white, or the browser's dark canvas when html's used colour scheme is
    // dark); that dark canvas itself when both are transparent but a color-scheme declaration
    // made html's scheme dark, since the page then shows dark; else none.
    Colour Background() const;
    // Text() and Background() from one reading of the cascade.
    struct Colours {
        Colour text;
        Colour background;
    };
    Colours Both() const;

    bool Overflowed() const { return overflowed_; }

private:
    enum class Property { Color, BackgroundColor, ColorScheme, kCount };

    // Where a declaration sits among the cascade's tiers, before specificity and order.
    struct Tier {
        bool important = false;
        bool styleAttribute = false;
        int layer = -1; // index into layers_, -1 unlayered
        bool operator==(const Tier&) const = default;
    };
    struct Entry {
        Tier tier;
        std::string value;
        Specificity specificity;
        CascadeOrder order;
        StyleOrigin origin;
        bool shorthand = false;   // a background shorthand: read for its colour
        bool keywordOnly = false; // from 'all': only a CSS-wide keyword applies
    };
    using Entries = std::vector<Entry>; // one per tier
    struct Layer {
        std::string name;
        int parent = -1;
        CascadeOrder place;
        std::uint64_t serial = 0; // ties of place: the order named
    };
    struct Element {
        std::array<Entries, static_cast<std::size_t>(Property::kCount)> properties;
        std::map<std::string, Entries, std::less<>> custom;
        std::size_t customBytes = 0;
        std::size_t propertyBytes = 0;
    };

    int FindLayer(std::string_view name, const CascadeOrder& place, bool naming);
    bool Keep(Entries& entries, Entry candidate, std::size_t& bytes, std::size_t limit);

    friend class CascadeReader;

    std::array<Element, 2> elements_;
    std::vector<Layer> layers_;
    std::map<std::string, int, std::less<>> layerIndex_;
    std::size_t layerBytes_ = 0;
    std::uint64_t layerSerial_ = 0;
    bool overflowed_ = false;
};

} // namespace quelmo
