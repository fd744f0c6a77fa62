#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quelmo {

// Where a page colour came from.
enum class ColourSource {
    None,        // nothing found: the field is emptied
    Attribute,   // a text= or bgcolor= attribute of the page
    PageCss,     // a <style> element or the body's style attribute
    LinkedSheet, // a stylesheet the page links, or one that a stylesheet imports
};

// The two elements whose rules decide the page colours: html (also named :root) and body.
enum class StyleTarget { Root, Body };

// A declaration's place in the cascade. path[0] is the place of its <style> element or
// <link> in the page; each further entry the place of an @import within the sheet above it;
// kOwnRules marks the importing sheet's own rules, which follow everything it imports.
struct CascadeOrder {
    static constexpr std::size_t kDepth = 10;
    static constexpr std::uint16_t kOwnRules = 0xFFFF;
    std::array<std::uint16_t, kDepth> path;
    std::uint64_t seq = 0; // place within its sheet

    CascadeOrder() { path.fill(kOwnRules); }
    auto operator<=>(const CascadeOrder&) const = default;
};

// Weight of the selectors this scan knows (the cascade's order of classes over types); the
// style attribute outranks every selector.
constexpr int kWeightType = 1;   // html, body
constexpr int kWeightClass = 10; // :root
constexpr int kWeightStyleAttribute = 1000;

// The cascade of 'color' and 'background-color' (with the colour of a 'background'
// shorthand) for html and body, and of the custom properties that var() reads there. It keeps
// the winning declaration of each only, so its size does not grow with the rules fed.
class StyleCascade {
public:
    struct Found {
        std::string value; // "#" and six lower-case hex digits, or "" for none
        ColourSource source = ColourSource::None;
        bool operator==(const Found&) const = default;
    };

    // One declaration whose selector names the target. The property's name as written; the
    // value without "!important". Declarations that no browser would keep (an unreadable
    // colour without var()) are dropped here, as a browser drops them while parsing.
    void Declare(StyleTarget target, int weight, std::string_view property, std::string_view value,
                 bool important, const CascadeOrder& order, ColourSource origin);

    // The body's text colour (inherited from html when body sets none that gives a colour).
    Found Text() const;
    // The body's background, else the one set on html.
    Found Background() const;

    static constexpr std::size_t kMaxCustomProperties = 256;

private:
    struct Winner {
        std::string value;
        bool important = false;
        int weight = 0;
        CascadeOrder order;
        ColourSource origin = ColourSource::None;
        bool shorthand = false;
    };
    using Vars = std::map<std::string, Winner, std::less<>>;

    static void Offer(std::optional<Winner>& slot, Winner candidate);
    Found Resolve(StyleTarget target, const std::optional<Winner>& w) const;
    std::optional<std::string> Substitute(StyleTarget target, std::string_view value,
                                          int depth) const;

    std::array<std::optional<Winner>, 2> color_;
    std::array<std::optional<Winner>, 2> background_;
    std::array<Vars, 2> vars_;
};

} // namespace quelmo
