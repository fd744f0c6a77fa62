#include "core/web/csscolour.h"

#include "core/asciitext.h"

#include "core/web/csstokenizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace quelmo {

namespace {

struct Named {
    std::string_view name;
    std::uint32_t rgb;
};

// The CSS named colours, sorted by name for a binary search.
constexpr Named kNamed[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

// Valid colour keywords that stand for no colour of the page's own: the CSS-wide keywords,
// transparent, currentColor, and the system colours (current and deprecated), whose values
// belong to the reader's desktop.
constexpr std::string_view kNoColour[] = {
    "transparent",
    "currentcolor",
    "inherit",
    "initial",
    "unset",
    "revert",
    "revert-layer",
    "accentcolor",
    "accentcolortext",
    "activetext",
    "buttonborder",
    "buttonface",
    "buttontext",
    "canvas",
    "canvastext",
    "field",
    "fieldtext",
    "graytext",
    "highlight",
    "highlighttext",
    "linktext",
    "mark",
    "marktext",
    "selecteditem",
    "selecteditemtext",
    "visitedtext",
    "activeborder",
    "activecaption",
    "appworkspace",
    "background",
    "buttonhighlight",
    "buttonshadow",
    "captiontext",
    "inactiveborder",
    "inactivecaption",
    "inactivecaptiontext",
    "infobackground",
    "infotext",
    "menu",
    "menutext",
    "scrollbar",
    "threeddarkshadow",
    "threedface",
    "threedhighlight",
    "threedlightshadow",
    "threedshadow",
    "window",
    "windowframe",
    "windowtext",
};

CssColour Hex(std::uint32_t rgb) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex = "#";
    for (int shift = 20; shift >= 0; shift -= 4)
        hex += kDigits[(rgb >> shift) & 0xF];
    return {CssColourKind::Colour, hex};
}

CssColour Invalid() {
    return {};
}
CssColour NoColour() {
    return {CssColourKind::NoColour, {}};
}

CssColour FromHash(std::string_view digits) {
    std::array<int, 8> d{};
    if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8)
        return Invalid();
    for (std::size_t i = 0; i < digits.size(); ++i)
        if ((d[i] = HexDigitValue(digits[i])) < 0)
            return Invalid();
    std::uint32_t rgb = 0;
    if (digits.size() <= 4) {
        for (int i = 0; i < 3; ++i)
            rgb = rgb << 8 | std::uint32_t(d[i] * 17);
    } else {
        for (int i = 0; i < 3; ++i)
            rgb = rgb << 8 | std::uint32_t(d[2 * i] * 16 + d[2 * i + 1]);
    }
    return Hex(rgb);
}

CssColour FromKeyword(std::string_view ident) {
    const std::string name = CssLower(ident);
    const auto it =
        std::lower_bound(std::begin(kNamed), std::end(kNamed), name,
                         [](const Named& n, const std::string& k) { return n.name < k; });
    if (it != std::end(kNamed) && it->name == name)
        return Hex(it->rgb);
    if (std::find(std::begin(kNoColour), std::end(kNoColour), name) != std::end(kNoColour))
        return NoColour();
    return Invalid();
}

bool Skippable(const CssToken& t) {
    return t.type == CssTokenType::Whitespace;
}

// The arguments of a colour function: its values, and whether commas separated them.
struct Arguments {
    std::vector<const CssToken*> values; // alpha (after ',' or '/') last
    bool hasAlpha = false;
};

std::optional<Arguments> SplitArguments(const std::vector<CssToken>& tokens, std::size_t from,
                                        std::size_t to) {
    Arguments args;
    std::vector<const CssToken*> parts;
    int commas = 0, slashes = 0;
    std::size_t slashAt = 0;
    for (std::size_t i = from; i < to; ++i) {
        const CssToken& t = tokens[i];
        if (Skippable(t))
            continue;
        if (t.type == CssTokenType::Comma) {
            ++commas;
            if (parts.size() != static_cast<std::size_t>(commas))
                return std::nullopt; // empty argument
            continue;
        }
        if (t.type == CssTokenType::Delim && t.text == "/") {
            ++slashes;
            slashAt = parts.size();
            continue;
        }
        if (t.type != CssTokenType::Number && t.type != CssTokenType::Percentage &&
            t.type != CssTokenType::Dimension &&
            !(t.type == CssTokenType::Ident && CssEqualsIgnoringCase(t.text, "none")))
            return std::nullopt;
        parts.push_back(&t);
    }
    if (commas > 0) {
        // Legacy syntax: three or four values, each followed by a comma but the last.
        if (slashes != 0 || (commas != 2 && commas != 3) ||
            parts.size() != static_cast<std::size_t>(commas) + 1)
            return std::nullopt;
        for (const CssToken* p : parts)
            if (p->type == CssTokenType::Ident)
                return std::nullopt; // 'none' belongs to the modern syntax only
        args.hasAlpha = commas == 3;
    } else {
        if (slashes > 1 || (slashes == 1 && (slashAt != 3 || parts.size() != 4)) ||
            (slashes == 0 && parts.size() != 3))
            return std::nullopt;
        args.hasAlpha = slashes == 1;
    }
    args.values = std::move(parts);
    return args;
}

std::optional<double> Channel(const CssToken& t) {
    if (t.type == CssTokenType::Number)
        return t.number;
    if (t.type == CssTokenType::Percentage)
        return t.number * 255.0 / 100.0;
    if (t.type == CssTokenType::Ident)
        return 0.0; // none
    return std::nullopt;
}

bool AlphaReadable(const CssToken& t) {
    return t.type == CssTokenType::Number || t.type == CssTokenType::Percentage ||
           t.type == CssTokenType::Ident;
}

std::uint32_t Byte(double v) {
    if (!(v > 0.0)) // NaN too
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<std::uint32_t>(std::lround(v));
}

CssColour Rgb(const Arguments& a) {
    std::uint32_t rgb = 0;
    for (int i = 0; i < 3; ++i) {
        const auto c = Channel(*a.values[i]);
        if (!c)
            return Invalid();
        rgb = rgb << 8 | Byte(*c);
    }
    if (a.hasAlpha && !AlphaReadable(*a.values[3]))
        return Invalid();
    return Hex(rgb);
}

std::optional<double> Hue(const CssToken& t) {
    if (t.type == CssTokenType::Number)
        return t.number;
    if (t.type == CssTokenType::Ident)
        return 0.0;
    if (t.type != CssTokenType::Dimension)
        return std::nullopt;
    const std::string unit = CssLower(t.text);
    if (unit == "deg")
        return t.number;
    if (unit == "grad")
        return t.number * 360.0 / 400.0;
    if (unit == "rad")
        return t.number * 180.0 / 3.14159265358979323846;
    if (unit == "turn")
        return t.number * 360.0;
    return std::nullopt;
}

// Saturation and lightness: percentages, or plain numbers on the same 0-100 scale.
std::optional<double> Fraction(const CssToken& t) {
    if (t.type == CssTokenType::Percentage || t.type == CssTokenType::Number)
        return std::clamp(t.number, 0.0, 100.0) / 100.0;
    if (t.type == CssTokenType::Ident)
        return 0.0;
    return std::nullopt;
}

CssColour Hsl(const Arguments& a) {
    const auto h = Hue(*a.values[0]);
    const auto s = Fraction(*a.values[1]);
    const auto l = Fraction(*a.values[2]);
    if (!h || !s || !l || (a.hasAlpha && !AlphaReadable(*a.values[3])))
        return Invalid();
    double hue = std::fmod(*h, 360.0);
    if (hue < 0)
        hue += 360.0;
    auto f = [&](double n) {
        const double k = std::fmod(n + hue / 30.0, 12.0);
        const double amount = *s * std::min(*l, 1.0 - *l);
        return *l - amount * std::max(-1.0, std::min({k - 3.0, 9.0 - k, 1.0}));
    };
    return Hex(Byte(f(0) * 255.0) << 16 | Byte(f(8) * 255.0) << 8 | Byte(f(4) * 255.0));
}

// One colour at tokens [at, ...): the colour and the index after it.
CssColour ColourAt(const std::vector<CssToken>& tokens, std::size_t at, std::size_t& next) {
    const CssToken& t = tokens[at];
    next = at + 1;
    if (t.type == CssTokenType::Hash)
        return FromHash(t.text);
    if (t.type == CssTokenType::Ident)
        return FromKeyword(t.text);
    if (t.type != CssTokenType::Function)
        return Invalid();
    const std::string name = CssLower(t.text);
    std::size_t close = at + 1;
    for (int depth = 1; close < tokens.size(); ++close) {
        const CssTokenType type = tokens[close].type;
        if (type == CssTokenType::Function || type == CssTokenType::OpenParen)
            ++depth;
        else if (type == CssTokenType::CloseParen && --depth == 0)
            break;
    }
    next = close + 1; // an unclosed function ends with the value, as at the end of a sheet
    const bool rgb = name == "rgb" || name == "rgba";
    const bool hsl = name == "hsl" || name == "hsla";
    if (!rgb && !hsl)
        return Invalid();
    const auto args = SplitArguments(tokens, at + 1, std::min(close, tokens.size()));
    if (!args)
        return Invalid();
    return rgb ? Rgb(*args) : Hsl(*args);
}

std::vector<CssToken> Significant(std::string_view value) {
    std::vector<CssToken> tokens = TokenizeCss(value);
    while (!tokens.empty() && Skippable(tokens.back()))
        tokens.pop_back();
    std::size_t lead = 0;
    while (lead < tokens.size() && Skippable(tokens[lead]))
        ++lead;
    tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(lead));
    return tokens;
}

} // namespace

CssColour ReadCssColour(std::string_view value) {
    const std::vector<CssToken> tokens = Significant(value);
    if (tokens.empty())
        return Invalid();
    std::size_t next = 0;
    const CssColour c = ColourAt(tokens, 0, next);
    return next >= tokens.size() ? c : Invalid();
}

CssColour ReadBackgroundColour(std::string_view value) {
    const std::vector<CssToken> tokens = Significant(value);
    if (tokens.empty())
        return Invalid();
    // Only the last layer may carry a colour; a function's own commas stay inside it.
    std::size_t layer = 0;
    int depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const CssTokenType type = tokens[i].type;
        if (type == CssTokenType::Function || type == CssTokenType::OpenParen)
            ++depth;
        else if (type == CssTokenType::CloseParen && depth > 0)
            --depth;
        else if (type == CssTokenType::Comma && depth == 0)
            layer = i + 1;
    }
    CssColour found = NoColour();
    for (std::size_t i = layer; i < tokens.size();) {
        std::size_t next = i + 1;
        const CssColour c = ColourAt(tokens, i, next);
        if (c.kind != CssColourKind::Invalid &&
            !(tokens[i].type == CssTokenType::Ident &&
              CssEqualsIgnoringCase(tokens[i].text, "inherit"))) {
            if (c.kind == CssColourKind::Colour || found.kind != CssColourKind::Colour)
                found = c;
        }
        i = next;
    }
    return found;
}

} // namespace quelmo

// Stand-ins until the full colour reading lands: the first reading, opaque colours only.
namespace quelmo {

namespace {

Rgba FromHex(const std::string& hex) {
    const auto byte = [&](std::size_t at) {
        return (HexDigitValue(hex[at]) * 16 + HexDigitValue(hex[at + 1])) / 255.0;
    };
    return {byte(1), byte(3), byte(5), 1};
}

} // namespace

CssWideKeyword ReadCssWideKeyword(std::string_view value) {
    const std::string_view v = TrimWebSpace(value);
    for (auto [name, k] : {std::pair{"inherit", CssWideKeyword::Inherit},
                           {"initial", CssWideKeyword::Initial},
                           {"unset", CssWideKeyword::Unset},
                           {"revert", CssWideKeyword::Revert},
                           {"revert-layer", CssWideKeyword::RevertLayer}})
        if (EqualsNoCase(v, name))
            return k;
    return CssWideKeyword::None;
}
bool IsCssColour(std::string_view value) {
    return ReadCssColour(value).kind != CssColourKind::Invalid;
}
std::optional<Rgba> ComputeCssColour(std::string_view value, const ColourContext& context) {
    if (EqualsNoCase(TrimWebSpace(value), "currentcolor"))
        return context.currentColour;
    const CssColour c = ReadCssColour(value);
    if (EqualsNoCase(TrimWebSpace(value), "transparent"))
        return Rgba{0, 0, 0, 0};
    if (c.kind != CssColourKind::Colour)
        return std::nullopt;
    return FromHex(c.hex);
}
bool IsBackgroundShorthand(std::string_view value) {
    return ReadBackgroundColour(value).kind != CssColourKind::Invalid;
}
std::optional<Rgba> ComputeBackgroundColour(std::string_view value, const ColourContext&) {
    const CssColour c = ReadBackgroundColour(value);
    if (c.kind != CssColourKind::Colour)
        return std::nullopt;
    return FromHex(c.hex);
}
std::optional<ColourScheme> ReadColourScheme(std::string_view value, ColourScheme preferred) {
    const std::string_view v = TrimWebSpace(value);
    if (EqualsNoCase(v, "dark") || EqualsNoCase(v, "only dark"))
        return ColourScheme::Dark;
    if (EqualsNoCase(v, "normal") || EqualsNoCase(v, "light") || EqualsNoCase(v, "light dark") ||
        EqualsNoCase(v, "dark light"))
        return preferred == ColourScheme::Dark && v != "light" && v != "normal"
                   ? ColourScheme::Dark
                   : ColourScheme::Light;
    return std::nullopt;
}
Rgba CompositeOver(const Rgba& top, const Rgba& bottom) {
    const double alpha = top.alpha + bottom.alpha * (1 - top.alpha);
    if (alpha <= 0)
        return {0, 0, 0, 0};
    const auto mix = [&](double t, double b) {
        return (t * top.alpha + b * bottom.alpha * (1 - top.alpha)) / alpha;
    };
    return {mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue),
            alpha};
}
std::string HexCode(const Rgba& c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "#";
    for (double v : {c.red, c.green, c.blue}) {
        const int b = static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

} // namespace quelmo
