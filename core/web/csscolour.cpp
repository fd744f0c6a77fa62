/*
 * Turns CSS text into colours in two separate ways. The first half reads hashes, keywords, rgb()
 * and hsl() through ColourAt into a kind and a "#rrggbb" string, without alpha. The second half is
 * built on ColourParser, which works through the tokens recursively and keeps a colour in its own
 * space, with its missing channels, as a SpacedColour; ToRgba converts to sRGB at the end. Both
 * halves hold pointers or references into the vector that TokenizeCss returns, so it must stay
 * alive and unchanged while they work.
 */
#include "core/web/csscolour.h"

#include "core/base/asciitext.h"

#include "core/colour/colourspace.h"
#include "core/colour/namedcolours.h"
#include "core/web/csstokenizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace quelmo {

namespace {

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

// Writes six hex digits from the top down, so 0x0a0b0c keeps its leading zero and gives "#0a0b0c".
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

// The alpha digits of the 4 and 8 digit forms must be hex digits too, but they do not reach the
// result.
CssColour FromHash(std::string_view digits) {
    std::array<int, 8> d{};
    if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8)
        return Invalid();
    for (std::size_t i = 0; i < digits.size(); ++i)
        if ((d[i] = HexDigitValue(digits[i])) < 0)
            return Invalid();
    std::uint32_t rgb = 0;
    if (digits.size() <= 4) {
        // Multiplying by 17 doubles the digit: f becomes 15 * 17 = 255, the same as ff, and 8
        // becomes 136, which is 0x88.
        for (int i = 0; i < 3; ++i)
            rgb = rgb << 8 | std::uint32_t(d[i] * 17);
    } else {
        for (int i = 0; i < 3; ++i)
            rgb = rgb << 8 | std::uint32_t(d[2 * i] * 16 + d[2 * i + 1]);
    }
    return Hex(rgb);
}

// Tells three cases apart: a named colour, a valid word that gives no colour of its own, and a
// word in neither list, which is invalid.
CssColour FromKeyword(std::string_view ident) {
    const std::string name = CssLower(ident);
    if (const auto rgb = NamedColour(name))
        return Hex(*rgb);
    if (std::find(std::begin(kNoColour), std::end(kNoColour), name) != std::end(kNoColour))
        return NoColour();
    return Invalid();
}

bool Skippable(const CssToken& t) {
    return t.type == CssTokenType::Whitespace;
}

// The arguments of a colour function: its values, and whether commas separated them.
struct Arguments {
    // These point into the caller's token vector, which must not change while they are in use.
    std::vector<const CssToken*> values; // alpha (after ',' or '/') last
    bool hasAlpha = false;
};

// Collects the value tokens of [from, to) and then judges the syntax by the separators: commas
// mean the legacy form, otherwise spaces with an optional slash before the alpha. Types are
// checked only roughly here; Rgb and Hsl decide whether a value suits its channel.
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
            // The nth comma must follow exactly n values. In "1,,2" the second comma finds one
            // value, and in "1 2,3" the first comma finds two, so both are refused.
            if (parts.size() != static_cast<std::size_t>(commas))
                return std::nullopt; // empty argument
            continue;
        }
        if (t.type == CssTokenType::Delim && t.text == "/") {
            ++slashes;
            // Keeps the number of values before the slash, which the check after the loop needs to
            // be 3.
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
        // Without commas only "a b c" and "a b c / d" pass. In "a b / c d" slashAt is 2, so it is
        // refused.
        if (slashes > 1 || (slashes == 1 && (slashAt != 3 || parts.size() != 4)) ||
            (slashes == 0 && parts.size() != 3))
            return std::nullopt;
        args.hasAlpha = slashes == 1;
    }
    args.values = std::move(parts);
    return args;
}

// Brings a channel to the 0 to 255 scale: 50% becomes 127.5, which Byte rounds to 128. A dimension
// gives nothing and so makes the colour invalid.
std::optional<double> Channel(const CssToken& t) {
    if (t.type == CssTokenType::Number)
        return t.number;
    if (t.type == CssTokenType::Percentage)
        return t.number * 255.0 / 100.0;
    if (t.type == CssTokenType::Ident)
        return 0.0; // none
    return std::nullopt;
}

// The alpha has to be of a readable type for the colour to count, although its value is not used.
bool AlphaReadable(const CssToken& t) {
    return t.type == CssTokenType::Number || t.type == CssTokenType::Percentage ||
           t.type == CssTokenType::Ident;
}

std::uint32_t Byte(double v) {
    if (!(v > 0.0)) // NaN too
        return 0;
    // Clamping comes before the rounding, so lround sees no value beyond the range of a byte.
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

// Gives degrees that are not yet wrapped into one turn: 100grad is 90 and 2turn is 720. An unknown
// unit gives nothing.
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
    // fmod keeps the sign of its first operand: -90 stays -90 and needs the added 360 to become
    // 270.
    double hue = std::fmod(*h, 360.0);
    if (hue < 0)
        hue += 360.0;
    // The closed form of HSL to RGB, with n 0 for red, 8 for green and 4 for blue. For hue 120,
    // saturation 1 and lightness 0.5, k is 4, 0 and 8 and amount is 0.5, so the channels come out
    // as 0, 1 and 0.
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
    // Set before the first return, so that a caller can step over a token that is no colour.
    next = at + 1;
    if (t.type == CssTokenType::Hash)
        return FromHash(t.text);
    if (t.type == CssTokenType::Ident)
        return FromKeyword(t.text);
    if (t.type != CssTokenType::Function)
        return Invalid();
    const std::string name = CssLower(t.text);
    std::size_t close = at + 1;
    // Depth starts at 1 for the function token itself, and nested openings raise it. Without a
    // matching parenthesis close ends at tokens.size() and next lands one beyond it, which is why
    // callers test next with >= or their index with <.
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
    // Other functions are invalid here, but next already points past their end, so
    // ReadBackgroundColour does not pick up a colour from inside a gradient.
    if (!rgb && !hsl)
        return Invalid();
    const auto args = SplitArguments(tokens, at + 1, std::min(close, tokens.size()));
    if (!args)
        return Invalid();
    return rgb ? Rgb(*args) : Hsl(*args);
}

// Trims white space at the two ends only. The white space between tokens stays, because
// ReadBackground uses it to tell where a colour ends.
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
    // Anything left after the colour spoils the value, so "red blue" is invalid.
    return next >= tokens.size() ? c : Invalid();
}

// Looks for a colour in the last comma-separated layer. Parts that are no colour are passed over
// without a check, so a layer such as "no-repeat center" gives NoColour; ReadBackground is the one
// that judges the whole shorthand.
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
            // A real colour replaces what was found before, while a keyword such as transparent
            // does not replace a real colour. Of several real colours the last one stands.
            if (c.kind == CssColourKind::Colour || found.kind != CssColourKind::Colour)
                found = c;
        }
        i = next;
    }
    return found;
}

} // namespace quelmo

// The full reading: every colour form, computed as a browser computes it.
namespace quelmo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Nested colour functions and calc() groups deeper than this make a value invalid, so that a
// hostile value cannot exhaust the stack.
constexpr int kMaxDepth = 32;

// A colour in the space it was written or mixed in; a missing ("none") channel holds 0.
struct SpacedColour {
    // Says how c is to be read. The order and range of the channels depend on the space, so the
    // two must change together.
    ColourSpace space = ColourSpace::Srgb;
    Channels c{};
    std::array<bool, 3> missing{};
    double alpha = 1;
    // An alpha written as none. ToRgba takes it as 0, while Mix first lets it borrow the other
    // colour's alpha.
    bool alphaMissing = false;
};

SpacedColour FromRgba(const Rgba& x) {
    return {ColourSpace::Srgb, {x.red, x.green, x.blue}, {}, x.alpha, false};
}

double Unit01(double v) {
    if (!(v > 0.0)) // NaN too
        return 0.0;
    return v < 1.0 ? v : 1.0;
}

// Chromium draws a colour outside the sRGB gamut by clipping each channel, not by mapping it
// into the gamut.
Rgba ToRgba(const SpacedColour& x) {
    // Clipping has to follow the conversion, because the channels of other spaces, a Lab lightness
    // of 50 for instance, are not on a 0 to 1 scale.
    const Channels s = ConvertColour(x.space, ColourSpace::Srgb, x.c);
    return {Unit01(s[0]), Unit01(s[1]), Unit01(s[2]), x.alphaMissing ? 0.0 : Unit01(x.alpha)};
}

Rgba Opaque(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1};
}

struct SystemColour {
    std::string_view name;
    std::uint32_t light, dark;
};

// The system colours as Chromium gives them on Linux, for the light and the dark scheme; the
// deprecated names stand for the current colour they map to. Highlight is translucent and
// handled apart.
constexpr SystemColour kSystem[] = {
    {"accentcolor", 0x0075ff, 0x0075ff},      {"accentcolortext", 0xffffff, 0xffffff},
    {"activeborder", 0x000000, 0xffffff},     {"activecaption", 0xffffff, 0x121212},
    {"activetext", 0xff0000, 0xff0000},       {"appworkspace", 0xffffff, 0x121212},
    {"background", 0xffffff, 0x121212},       {"buttonborder", 0x000000, 0xffffff},
    {"buttonface", 0xefefef, 0x6b6b6b},       {"buttonhighlight", 0xefefef, 0x6b6b6b},
    {"buttonshadow", 0xefefef, 0x6b6b6b},     {"buttontext", 0x000000, 0xffffff},
    {"canvas", 0xffffff, 0x121212},           {"canvastext", 0x000000, 0xffffff},
    {"captiontext", 0x000000, 0xffffff},      {"field", 0xffffff, 0x3b3b3b},
    {"fieldtext", 0x000000, 0xffffff},        {"graytext", 0x808080, 0x808080},
    {"highlighttext", 0xffffff, 0xffffff},    {"inactiveborder", 0x000000, 0xffffff},
    {"inactivecaption", 0xffffff, 0x121212},  {"inactivecaptiontext", 0x808080, 0x808080},
    {"infobackground", 0xffffff, 0x121212},   {"infotext", 0x000000, 0xffffff},
    {"linktext", 0x0000ee, 0x9e9eff},         {"mark", 0xffff00, 0xffff00},
    {"marktext", 0x000000, 0x000000},         {"menu", 0xffffff, 0x121212},
    {"menutext", 0x000000, 0xffffff},         {"scrollbar", 0xffffff, 0x121212},
    {"selecteditem", 0x1967d2, 0x99c8ff},     {"selecteditemtext", 0xffffff, 0x3b3b3b},
    {"threeddarkshadow", 0x000000, 0xffffff}, {"threedface", 0xefefef, 0x6b6b6b},
    {"threedhighlight", 0x000000, 0xffffff},  {"threedlightshadow", 0x000000, 0xffffff},
    {"threedshadow", 0x000000, 0xffffff},     {"visitedtext", 0x551a8b, 0xd0adf0},
    {"window", 0xffffff, 0x121212},           {"windowframe", 0x000000, 0xffffff},
    {"windowtext", 0x000000, 0xffffff},
};

std::optional<Rgba> KeywordColour(std::string_view ident, const ColourContext& context) {
    const std::string name = CssLower(ident);
    if (const auto rgb = NamedColour(name))
        return Opaque(*rgb);
    if (name == "transparent")
        return Rgba{0, 0, 0, 0};
    if (name == "currentcolor")
        return context.currentColour;
    // SystemColour has no field for an alpha, so this one stands outside the table; it is the same
    // for both schemes.
    if (name == "highlight")
        return Rgba{0, 65 / 255.0, 198 / 255.0, 0.8};
    // The names are compared exactly with the lowered identifier, so a new table entry has to be
    // written in lower case.
    for (const SystemColour& s : kSystem)
        if (s.name == name)
            return Opaque(context.scheme == ColourScheme::Dark ? s.dark : s.light);
    return std::nullopt;
}

std::optional<Rgba> HashColour(std::string_view digits) {
    const std::size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8)
        return std::nullopt;
    std::array<int, 8> d{};
    for (std::size_t i = 0; i < n; ++i)
        if ((d[i] = HexDigitValue(digits[i])) < 0)
            return std::nullopt;
    // Alpha starts at 255, so the 3 and 6 digit forms, which fill only the first three entries,
    // come out opaque.
    std::array<double, 4> v{0, 0, 0, 255};
    // Short forms take one digit for a channel and long forms two: 4 and 8 digits give four
    // rounds, 3 and 6 give three. A single 8 becomes 136, just as 88 does.
    for (std::size_t k = 0; k < n / (n <= 4 ? 1 : 2); ++k)
        v[k] = n <= 4 ? d[k] * 17 : d[2 * k] * 16 + d[2 * k + 1];
    return Rgba{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0};
}

// What a calc() value or a plain component is: a number, a percentage or an angle (degrees).
enum class Unit { Number, Percent, Angle };
// A value as parsed, before it is fitted to a channel: 50% is held as 50 with the unit Percent
// until Resolve applies the channel's rule.
struct Quantity {
    double value = 0;
    Unit unit = Unit::Number;
    bool missing = false; // 'none'
};

// Nothing comes back for a unit that is no angle, such as px, and the term that holds it then
// fails. A full turn is 400 grad, so one grad is 0.9 degrees.
std::optional<double> AngleDegrees(const CssToken& t) {
    const std::string unit = CssLower(t.text);
    if (unit == "deg")
        return t.number;
    if (unit == "grad")
        return t.number * 0.9;
    if (unit == "rad")
        return t.number * 180.0 / kPi;
    if (unit == "turn")
        return t.number * 360.0;
    return std::nullopt;
}

// The channel keywords of a relative colour and their values, taken from the origin colour.
struct Keywords {
    // Entries 0 to 2 are the channels in the order of their space, and entry 3 is the alpha. A
    // name and its value share an index.
    std::array<std::string_view, 4> names{};
    std::array<double, 4> values{};
    std::optional<double> Find(std::string_view ident) const {
        // The test for an empty name keeps an unfilled entry from matching.
        for (std::size_t i = 0; i < names.size(); ++i)
            if (!names[i].empty() && CssEqualsIgnoringCase(ident, names[i]))
                return values[i];
        return std::nullopt;
    }
};

// How a channel of a colour function reads: what 100% stands for, and whether it is a hue.
struct ChannelRule {
    // The a channel of lab() has 125 here, so 40% reads as 50.
    double percentOf = 1;
    // A hue takes angles but no percentages, and its value is wrapped into one turn.
    bool hue = false;
};

struct SpaceName {
    std::string_view name;
    ColourSpace space;
};
// The spaces that color() can name; color-mix() can use them as well. Plain xyz is another name
// for xyz-d65.
constexpr SpaceName kPredefined[] = {
    {"srgb", ColourSpace::Srgb},
    {"srgb-linear", ColourSpace::SrgbLinear},
    {"display-p3", ColourSpace::DisplayP3},
    {"a98-rgb", ColourSpace::A98Rgb},
    {"prophoto-rgb", ColourSpace::ProphotoRgb},
    {"rec2020", ColourSpace::Rec2020},
    {"xyz", ColourSpace::XyzD65},
    {"xyz-d50", ColourSpace::XyzD50},
    {"xyz-d65", ColourSpace::XyzD65},
};
constexpr SpaceName kMixOnly[] = {
    {"lab", ColourSpace::Lab},     {"oklab", ColourSpace::Oklab}, {"lch", ColourSpace::Lch},
    {"oklch", ColourSpace::Oklch}, {"hsl", ColourSpace::Hsl},     {"hwb", ColourSpace::Hwb},
};

// With forMixing the spaces of kMixOnly count too, so "in lab" is fine in color-mix() while
// color(lab ...) is refused.
std::optional<ColourSpace> FindSpace(std::string_view ident, bool forMixing) {
    for (const SpaceName& s : kPredefined)
        if (CssEqualsIgnoringCase(ident, s.name))
            return s.space;
    if (forMixing)
        for (const SpaceName& s : kMixOnly)
            if (CssEqualsIgnoringCase(ident, s.name))
                return s.space;
    return std::nullopt;
}

bool IsXyz(ColourSpace s) {
    return s == ColourSpace::XyzD50 || s == ColourSpace::XyzD65;
}

// Which kind of channel sits at an index of a space, for carrying a missing channel over into
// another space (a missing hue stays missing; a red does not become a missing lightness).
enum class ChannelKind {
    Red,
    Green,
    Blue,
    Lightness,
    Colourfulness,
    Hue,
    OpponentA,
    OpponentB,
    Other
};
// The index must be 0, 1 or 2, and the lists follow the channel order of their space. Two channels
// correspond when their kinds are equal, so the chroma of lch() and the saturation of hsl() share
// Colourfulness.
ChannelKind KindOf(ColourSpace s, int i) {
    switch (s) {
    case ColourSpace::Hsl:
        return std::array{ChannelKind::Hue, ChannelKind::Colourfulness, ChannelKind::Lightness}[i];
    case ColourSpace::Hwb:
        // Whiteness and blackness have no counterpart in the other spaces listed here, so they are
        // not carried over when missing.
        return i == 0 ? ChannelKind::Hue : ChannelKind::Other;
    case ColourSpace::Lab:
    case ColourSpace::Oklab:
        return std::array{ChannelKind::Lightness, ChannelKind::OpponentA,
                          ChannelKind::OpponentB}[i];
    case ColourSpace::Lch:
    case ColourSpace::Oklch:
        return std::array{ChannelKind::Lightness, ChannelKind::Colourfulness, ChannelKind::Hue}[i];
    default:
        if (IsXyz(s))
            return ChannelKind::Other;
        return std::array{ChannelKind::Red, ChannelKind::Green, ChannelKind::Blue}[i];
    }
}

// A colour moved into the space it is mixed in, with its missing channels carried over and a
// powerless hue made missing. Chromium takes a colour already written in that space as it is:
// a zero chroma there keeps its hue.
SpacedColour InSpace(const SpacedColour& x, ColourSpace space) {
    if (x.space == space)
        return x;
    // Alpha and its missing flag are kept from the copy; the space, the channels and their missing
    // flags are replaced below.
    SpacedColour out = x;
    out.space = space;
    out.c = ConvertColour(x.space, space, x.c);
    out.missing = {};
    for (int from = 0; from < 3; ++from) {
        if (!x.missing[from])
            continue;
        const ChannelKind kind = KindOf(x.space, from);
        if (kind == ChannelKind::Other)
            continue;
        // The same kind may sit at another index: a missing lightness of lch(), index 0, becomes a
        // missing index 2 in hsl.
        for (int to = 0; to < 3; ++to)
            if (KindOf(space, to) == kind) {
                out.missing[to] = true;
                // The conversion has worked out a value from the 0 that stood in for the missing
                // channel; that value means nothing and is dropped.
                out.c[to] = 0;
            }
    }
    const int hue = HueChannel(space);
    // A grey has no hue worth keeping. With the hue marked missing, Mix takes the hue of the other
    // colour and does not swing toward an arbitrary angle.
    if (hue >= 0 && HueIsPowerless(space, out.c))
        out.missing[hue] = true;
    return out;
}

enum class HueMethod { Shorter, Longer, Increasing, Decreasing };

// p1 and p2 are weights that add up to 1, and alphaScale makes the result more transparent when
// the written shares fell short of 100%. Both colours are moved into the mixing space first, and
// the result stays in that space until a later conversion.
SpacedColour Mix(SpacedColour a, SpacedColour b, double p1, double p2, double alphaScale,
                 ColourSpace space, HueMethod method) {
    a = InSpace(a, space);
    b = InSpace(b, space);
    // When one alpha alone is missing it takes the value of the other, so it does not pull the mix
    // toward transparency.
    if (a.alphaMissing && !b.alphaMissing)
        a.alpha = b.alpha;
    if (b.alphaMissing && !a.alphaMissing)
        b.alpha = a.alpha;
    SpacedColour out;
    out.space = space;
    out.alphaMissing = a.alphaMissing && b.alphaMissing;
    // The alpha before scaling is kept apart, because the channels below are divided by it.
    // Dividing by the scaled one would brighten a mix whose shares add up to less than 100%.
    const double alpha = a.alpha * p1 + b.alpha * p2;
    out.alpha = out.alphaMissing ? 0 : alpha * alphaScale;
    const int hue = HueChannel(space);
    for (int i = 0; i < 3; ++i) {
        double va = a.c[i], vb = b.c[i];
        if (a.missing[i] && b.missing[i]) {
            out.missing[i] = true;
            continue;
        }
        // With the same value on both sides, the mix leaves the channel of the colour that does
        // have it as it is.
        if (a.missing[i])
            va = vb;
        if (b.missing[i])
            vb = va;
        if (i == hue) {
            // Brings both hues within one turn, -30 to 330 for instance. The cases below add at
            // most one turn, so they rely on hues that lie no further apart than that.
            va = std::fmod(va, 360.0) + (va < 0 ? 360.0 : 0.0);
            vb = std::fmod(vb, 360.0) + (vb < 0 ? 360.0 : 0.0);
            const double d = vb - va;
            // Adding a turn to one side selects the arc. From 350 to 10, d is -340: Shorter and
            // Increasing raise the second hue to 370, and an even mix gives 360, which wraps to 0.
            // Longer and Decreasing leave both as they are, and the even mix gives 180.
            switch (method) {
            case HueMethod::Shorter:
                if (d > 180)
                    va += 360;
                else if (d < -180)
                    vb += 360;
                break;
            case HueMethod::Longer:
                if (d > 0 && d < 180)
                    va += 360;
                else if (d > -180 && d <= 0)
                    vb += 360;
                break;
            case HueMethod::Increasing:
                if (d < 0)
                    vb += 360;
                break;
            case HueMethod::Decreasing:
                if (d > 0)
                    va += 360;
                break;
            }
            // The hue is an angle and not an amount, so it is weighted by the shares alone and not
            // by alpha.
            out.c[i] = std::fmod(va * p1 + vb * p2, 360.0);
            continue;
        }
        // Premultiplied: a nearly transparent colour pulls the mix little.
        const double mixed = va * a.alpha * p1 + vb * b.alpha * p2;
        // Takes the alpha weight out again. A channel of 1 at alpha 1 mixed evenly with 0 at alpha
        // 0.5 has mixed 0.5 and alpha 0.75, which gives 2/3. An alpha of 0 skips the division.
        out.c[i] = alpha != 0 ? mixed / alpha : mixed;
    }
    return out;
}

// A recursive descent parser over the tokens [from, to), with i_ as its cursor. Methods do not put
// tokens back when they fail, so after a failure the parse is given up, or a new parser is started
// as in ReadBackground. The token vector and the context are held by reference and must outlive
// the parser.
class ColourParser {
public:
    ColourParser(const std::vector<CssToken>& tokens, std::size_t from, std::size_t to,
                 const ColourContext& context)
        : t_(tokens), i_(from), end_(to), context_(context) {}

    // After a successful Colour this is the index just past the colour, from where ReadBackground
    // goes on.
    std::size_t Position() const { return i_; }
    // Steps over trailing white space through Peek, and so cannot be const.
    bool AtEnd() { return Peek() == nullptr; }

    std::optional<SpacedColour> Colour() {
        // The origin of a relative colour and the parts of color-mix() and light-dark() come back
        // through here, so a single counter bounds the recursion of them all.
        if (++depth_ > kMaxDepth)
            return std::nullopt;
        auto c = ColourHere();
        --depth_;
        return c;
    }

private:
    // Moves the cursor past white space even when the caller then leaves the token alone. That is
    // why Sum has to look at the tokens beside an operator by index.
    const CssToken* Peek() {
        while (i_ < end_ && t_[i_].type == CssTokenType::Whitespace)
            ++i_;
        return i_ < end_ ? &t_[i_] : nullptr;
    }
    const CssToken* Take() {
        const CssToken* t = Peek();
        if (t)
            ++i_;
        return t;
    }
    bool TakeIf(CssTokenType type) {
        const CssToken* t = Peek();
        if (!t || t->type != type)
            return false;
        ++i_;
        return true;
    }
    // Relies on a Delim token having at least one character of text.
    bool TakeDelim(char c) {
        const CssToken* t = Peek();
        if (!t || t->type != CssTokenType::Delim || t->text[0] != c)
            return false;
        ++i_;
        return true;
    }
    bool TakeIdent(std::string_view lower) {
        const CssToken* t = Peek();
        if (!t || t->type != CssTokenType::Ident || !CssEqualsIgnoringCase(t->text, lower))
            return false;
        ++i_;
        return true;
    }
    // The ')' of a function; the end of the value closes it as well.
    bool TakeClose() { return TakeIf(CssTokenType::CloseParen) || Peek() == nullptr; }
    bool SpaceAt(std::size_t k) const { return k < end_ && t_[k].type == CssTokenType::Whitespace; }

    // Takes one token and chooses the reader by its type and, for a function, by its name; an
    // unknown function leaves c empty. The flag passed to Channelled allows the comma form, which
    // is so for rgb(), hsl() and their names with an a.
    std::optional<SpacedColour> ColourHere() {
        const CssToken* t = Take();
        if (!t)
            return std::nullopt;
        if (t->type == CssTokenType::Hash) {
            const auto c = HashColour(t->text);
            return c ? std::optional(FromRgba(*c)) : std::nullopt;
        }
        if (t->type == CssTokenType::Ident) {
            const auto c = KeywordColour(t->text, context_);
            return c ? std::optional(FromRgba(*c)) : std::nullopt;
        }
        if (t->type != CssTokenType::Function)
            return std::nullopt;
        const std::string name = CssLower(t->text);
        std::optional<SpacedColour> c;
        if (name == "rgb" || name == "rgba")
            c = Channelled(ColourSpace::Srgb, true);
        else if (name == "hsl" || name == "hsla")
            c = Channelled(ColourSpace::Hsl, true);
        else if (name == "hwb")
            c = Channelled(ColourSpace::Hwb, false);
        else if (name == "lab")
            c = Channelled(ColourSpace::Lab, false);
        else if (name == "lch")
            c = Channelled(ColourSpace::Lch, false);
        else if (name == "oklab")
            c = Channelled(ColourSpace::Oklab, false);
        else if (name == "oklch")
            c = Channelled(ColourSpace::Oklch, false);
        else if (name == "color")
            c = Predefined();
        else if (name == "color-mix")
            c = ColourMix();
        else if (name == "light-dark")
            c = LightDark();
        return c;
    }

    // What 100% means for the channels, in written order: 50% is 127.5 in rgb(), 62.5 for an a in
    // lab() and 0.2 for an a in oklab(). The default row serves color(), where 100% is 1.
    static std::array<ChannelRule, 3> Rules(ColourSpace space) {
        switch (space) {
        case ColourSpace::Srgb:
            return {{{255}, {255}, {255}}};
        case ColourSpace::Hsl:
        case ColourSpace::Hwb:
            return {{{1, true}, {100}, {100}}};
        case ColourSpace::Lab:
            return {{{100}, {125}, {125}}};
        case ColourSpace::Lch:
            return {{{100}, {150}, {1, true}}};
        case ColourSpace::Oklab:
            return {{{1}, {0.4}, {0.4}}};
        case ColourSpace::Oklch:
            return {{{1}, {0.4}, {1, true}}};
        default:
            return {{{1}, {1}, {1}}};
        }
    }

    // The letters have a meaning only together with their space: b is blue in rgb(), blackness in
    // hwb() and an opponent axis in lab().
    static std::array<std::string_view, 3> KeywordNames(ColourSpace space) {
        switch (space) {
        case ColourSpace::Srgb:
            return {"r", "g", "b"};
        case ColourSpace::Hsl:
            return {"h", "s", "l"};
        case ColourSpace::Hwb:
            return {"h", "w", "b"};
        case ColourSpace::Lab:
        case ColourSpace::Oklab:
            return {"l", "a", "b"};
        case ColourSpace::Lch:
        case ColourSpace::Oklch:
            return {"l", "c", "h"};
        default:
            if (IsXyz(space))
                return {"x", "y", "z"};
            return {"r", "g", "b"};
        }
    }

    // rgb() keeps its channels on the 0..255 scale it is written in.
    static double Scale(ColourSpace space, bool predefined) {
        // The factor between the written value and the stored one: rgb(255 0 0) is held as 1, 0,
        // 0, while color(srgb 1 0 0) is on that scale already.
        return space == ColourSpace::Srgb && !predefined ? 255.0 : 1.0;
    }

    // Converts the origin into the space of the function being read before it names the channels,
    // so the keywords carry the values that a user of that function would write. An origin red of
    // 0.5 makes r 127.5 in rgb() and 0.5 in color(srgb ...).
    static Keywords KeywordsOf(const SpacedColour& origin, ColourSpace space, bool predefined) {
        const SpacedColour in = {
            space, ConvertColour(origin.space, space, origin.c), {}, origin.alpha, false};
        const auto names = KeywordNames(space);
        Keywords k;
        for (int i = 0; i < 3; ++i) {
            k.names[i] = names[i];
            // A conversion result that is not finite becomes 0, so it cannot spread through a
            // calculation that uses the keyword.
            k.values[i] = std::isfinite(in.c[i]) ? in.c[i] * Scale(space, predefined) : 0.0;
        }
        k.names[3] = "alpha";
        k.values[3] = origin.alphaMissing ? 0.0 : origin.alpha;
        return k;
    }

    // rgb(), hsl(), hwb(), lab(), lch(), oklab(), oklch(): after the function's name.
    std::optional<SpacedColour> Channelled(ColourSpace space, bool legacyAllowed) {
        std::optional<Keywords> keywords;
        if (TakeIdent("from")) {
            const auto origin = Colour();
            if (!origin)
                return std::nullopt;
            keywords = KeywordsOf(*origin, space, false);
        }
        // A relative colour has no comma form, so the presence of keywords switches the legacy
        // syntax off.
        return Channels3(space, false, keywords, legacyAllowed && !keywords);
    }

    // color(): after the function's name.
    std::optional<SpacedColour> Predefined() {
        std::optional<SpacedColour> origin;
        // Fails when "from" is there but no readable colour follows. Without "from" the origin
        // stays empty and parsing goes on.
        if (TakeIdent("from") && !(origin = Colour()))
            return std::nullopt;
        const CssToken* name = Take();
        if (!name || name->type != CssTokenType::Ident)
            return std::nullopt;
        const auto space = FindSpace(name->text, false);
        if (!space)
            return std::nullopt;
        std::optional<Keywords> keywords;
        // The keywords can be made only now, because the space that the origin is converted to is
        // written after it.
        if (origin)
            keywords = KeywordsOf(*origin, *space, true);
        return Channels3(*space, true, keywords, false);
    }

    // Reads three components, an optional alpha and the closing parenthesis, then scales, wraps
    // and limits the values. The first component is read before the syntax is known: a comma after
    // it selects the legacy form.
    std::optional<SpacedColour> Channels3(ColourSpace space, bool predefined,
                                          const std::optional<Keywords>& keywords,
                                          bool legacyAllowed) {
        // SrgbLinear falls into the default row of Rules, where 100% is 1. Looking up Srgb itself
        // would give color(srgb ...) the 255 of rgb().
        const auto rules = Rules(predefined ? ColourSpace::SrgbLinear : space);
        const Keywords* k = keywords ? &*keywords : nullptr;
        std::array<Quantity, 3> q;
        const auto first = Component(rules[0], k);
        if (!first)
            return std::nullopt;
        q[0] = *first;
        std::optional<Quantity> alpha;
        if (legacyAllowed && Peek() && Peek()->type == CssTokenType::Comma) {
            // The legacy form: commas, no 'none'; rgb() takes all numbers or all percentages,
            // hsl() percentages for its saturation and lightness.
            for (int i = 1; i < 3; ++i) {
                if (!TakeIf(CssTokenType::Comma))
                    return std::nullopt;
                const auto c = Component(rules[i], k);
                if (!c)
                    return std::nullopt;
                q[i] = *c;
            }
            // Alpha is read by a rule whose 100% is 1, so 50% and 0.5 mean the same. A comma
            // without a readable alpha after it fails.
            if (TakeIf(CssTokenType::Comma) && !(alpha = Component({1}, k)))
                return std::nullopt;
            for (int i = 0; i < 3; ++i) {
                if (q[i].missing)
                    return std::nullopt;
                // rgb(10%, 20, 30) is refused here. The form with spaces has no such check and
                // lets numbers and percentages stand together.
                if (space == ColourSpace::Srgb && q[i].unit != q[0].unit)
                    return std::nullopt;
                if (space == ColourSpace::Hsl && i > 0 && q[i].unit != Unit::Percent)
                    return std::nullopt;
            }
            if (alpha && alpha->missing)
                return std::nullopt;
        } else {
            for (int i = 1; i < 3; ++i) {
                const auto c = Component(rules[i], k);
                if (!c)
                    return std::nullopt;
                q[i] = *c;
            }
            if (TakeDelim('/') && !(alpha = Component({1}, k)))
                return std::nullopt;
        }
        if (!TakeClose())
            return std::nullopt;

        SpacedColour out;
        out.space = space;
        const double scale = Scale(space, predefined);
        for (int i = 0; i < 3; ++i) {
            out.missing[i] = q[i].missing;
            double v = q[i].missing ? 0.0 : Resolve(q[i], rules[i]);
            // The inner fmod may leave a negative rest; adding 360 lifts it and the outer fmod
            // wraps the sum: -30 gives 330 and 750 gives 30.
            if (rules[i].hue)
                v = std::isfinite(v) ? std::fmod(std::fmod(v, 360.0) + 360.0, 360.0) : 0.0;
            out.c[i] = v / scale;
        }
        ClampComponents(out);
        if (alpha) {
            out.alphaMissing = alpha->missing;
            out.alpha = alpha->missing ? 0.0 : Unit01(Resolve(*alpha, {1}));
        } else if (k) {
            // A relative colour that names no alpha takes that of its origin. Without an origin
            // the default of 1 stays.
            out.alpha = k->values[3];
        }
        return out;
    }

    // The limits a browser applies when it computes these spaces.
    static void ClampComponents(SpacedColour& x) {
        // Spaces without a case here, sRGB among them, keep values outside their usual range. A
        // later mix can then still work with them, and ToRgba clips at the end.
        switch (x.space) {
        case ColourSpace::Hsl:
            x.c[1] = std::max(x.c[1], 0.0);
            break;
        case ColourSpace::Hwb:
            x.c[1] = std::max(x.c[1], 0.0);
            x.c[2] = std::max(x.c[2], 0.0);
            break;
        case ColourSpace::Lab:
            x.c[0] = std::clamp(x.c[0], 0.0, 100.0);
            break;
        case ColourSpace::Lch:
            x.c[0] = std::clamp(x.c[0], 0.0, 100.0);
            x.c[1] = std::max(x.c[1], 0.0);
            break;
        case ColourSpace::Oklab:
            x.c[0] = std::clamp(x.c[0], 0.0, 1.0);
            break;
        case ColourSpace::Oklch:
            x.c[0] = std::clamp(x.c[0], 0.0, 1.0);
            x.c[1] = std::max(x.c[1], 0.0);
            break;
        default:
            break;
        }
    }

    // Only percentages depend on the rule. Numbers already are in channel units, and angles were
    // turned into degrees when they were read.
    static double Resolve(const Quantity& q, const ChannelRule& rule) {
        if (q.unit == Unit::Percent)
            return q.value * rule.percentOf / 100.0;
        return q.value;
    }

    // One channel: a number, a percentage, an angle for a hue, 'none', a channel keyword of a
    // relative colour, or a calculation.
    std::optional<Quantity> Component(const ChannelRule& rule, const Keywords* k) {
        const CssToken* t = Peek();
        if (!t)
            return std::nullopt;
        std::optional<Quantity> q;
        if (t->type == CssTokenType::Ident && CssEqualsIgnoringCase(t->text, "none")) {
            // Caught here and not in Term, so none works as a whole component but not inside a
            // calculation: calc(none) fails.
            ++i_;
            return Quantity{0, Unit::Number, true};
        }
        // Both branches read a single Term and not a Sum, so that the slash after the third
        // channel is left for the alpha and not taken as a division.
        if (t->type == CssTokenType::Function) {
            const std::string name = CssLower(t->text);
            if (name != "calc" && name != "min" && name != "max" && name != "clamp")
                return std::nullopt;
            q = Term(k);
        } else {
            q = Term(k);
        }
        if (!q)
            return std::nullopt;
        if (!std::isfinite(q->value)) // an infinite calculation stands for the largest value
            q->value = std::isnan(q->value) ? 0.0 : std::copysign(1e300, q->value);
        // Angles suit a hue alone and percentages suit the other channels alone; a plain number
        // passes for both.
        if (q->unit == Unit::Angle && !rule.hue)
            return std::nullopt;
        if (q->unit == Unit::Percent && rule.hue)
            return std::nullopt;
        return q;
    }

    // calc() and its relatives, with the types of CSS Values: sums of like types, products
    // with at least one number, division by a number.
    std::optional<Quantity> Sum(const Keywords* k) {
        // Operands are whole products, so * and / bind tighter: 1 + 2 * 3 is 7. The loop then
        // groups from the left, and 10 - 4 - 3 is 3.
        auto left = Product(k);
        while (left) {
            const CssToken* t = Peek();
            if (!t || t->type != CssTokenType::Delim || (t->text != "+" && t->text != "-"))
                return left;
            // Peek has left i_ on the operator itself, so at - 1 and at + 1 are its direct
            // neighbours. A left operand has been read by now, so at - 1 is a token of this value.
            const std::size_t at = i_;
            if (!SpaceAt(at - 1) || !SpaceAt(at + 1))
                return std::nullopt; // '+' and '-' need white space on both sides
            ++i_;
            const auto right = Product(k);
            // Units have to be equal: 10% + 5 is refused, because the two have no common type.
            if (!right || right->unit != left->unit)
                return std::nullopt;
            left->value += t->text == "+" ? right->value : -right->value;
        }
        return left;
    }

    std::optional<Quantity> Product(const Keywords* k) {
        auto left = Term(k);
        while (left) {
            const bool times = TakeDelim('*');
            if (!times && !TakeDelim('/'))
                return left;
            const auto right = Term(k);
            if (!right)
                return std::nullopt;
            if (times) {
                if (left->unit != Unit::Number && right->unit != Unit::Number)
                    return std::nullopt;
                left->value *= right->value;
                // The unit may come from either side, so 2 * 30deg and 30deg * 2 both give an
                // angle of 60.
                if (left->unit == Unit::Number)
                    left->unit = right->unit;
            } else {
                if (right->unit != Unit::Number)
                    return std::nullopt;
                // A zero divisor is not refused. It gives an infinity or NaN, which Component
                // replaces when the value is used for a channel.
                left->value /= right->value;
            }
        }
        return left;
    }

    // Reads one operand, for a plain component as well as inside a calculation. calcDepth_ tells
    // the two apart, since bare parentheses and the named constants count only within a
    // calculation.
    std::optional<Quantity> Term(const Keywords* k) {
        const CssToken* t = Take();
        if (!t)
            return std::nullopt;
        switch (t->type) {
        case CssTokenType::Number:
            return Quantity{t->number, Unit::Number};
        case CssTokenType::Percentage:
            return Quantity{t->number, Unit::Percent};
        case CssTokenType::Dimension: {
            const auto degrees = AngleDegrees(*t);
            if (!degrees)
                return std::nullopt;
            return Quantity{*degrees, Unit::Angle};
        }
        case CssTokenType::Ident: {
            // Channel keywords need no calc() around them, so rgb(from red r g b) works. They are
            // plain numbers on the scale of their channel.
            if (k)
                if (const auto v = k->Find(t->text))
                    return Quantity{*v, Unit::Number};
            if (depth_ <= 0 || calcDepth_ == 0)
                return std::nullopt; // the constants below stand only inside a calculation
            const std::string name = CssLower(t->text);
            if (name == "pi")
                return Quantity{kPi, Unit::Number};
            if (name == "e")
                return Quantity{std::exp(1.0), Unit::Number};
            if (name == "infinity")
                return Quantity{HUGE_VAL, Unit::Number};
            // A minus sign joined to a word is part of the CSS identifier, so the negative form
            // needs a case of its own.
            if (name == "-infinity")
                return Quantity{-HUGE_VAL, Unit::Number};
            if (name == "nan")
                return Quantity{std::nan(""), Unit::Number};
            return std::nullopt;
        }
        case CssTokenType::OpenParen:
            if (calcDepth_ == 0)
                return std::nullopt;
            return Group(k, false);
        case CssTokenType::Function:
            return Calculation(CssLower(t->text), k);
        default:
            return std::nullopt;
        }
    }

    // Reads the inside of calc() and of bare parentheses alike, after the opening token has been
    // taken. calcDepth_ is lowered on every path, so the constants are refused again once the
    // outermost calculation is over.
    std::optional<Quantity> Group(const Keywords* k, bool) {
        if (++calcDepth_ > kMaxDepth) {
            --calcDepth_;
            return std::nullopt;
        }
        auto q = Sum(k);
        --calcDepth_;
        if (!q || !TakeClose())
            return std::nullopt;
        return q;
    }

    std::optional<Quantity> Calculation(const std::string& name, const Keywords* k) {
        if (name == "calc")
            return Group(k, true);
        if (name != "min" && name != "max" && name != "clamp")
            return std::nullopt;
        if (++calcDepth_ > kMaxDepth) {
            --calcDepth_;
            return std::nullopt;
        }
        std::vector<Quantity> args;
        for (;;) {
            const auto q = Sum(k);
            // The arguments must share the unit of the first, since a smaller or larger one cannot
            // be picked between a percentage and an angle.
            if (!q || (!args.empty() && q->unit != args[0].unit)) {
                --calcDepth_;
                return std::nullopt;
            }
            args.push_back(*q);
            if (!TakeIf(CssTokenType::Comma))
                break;
        }
        --calcDepth_;
        if (!TakeClose() || (name == "clamp" && args.size() != 3))
            return std::nullopt;
        // The loop above either fails or adds an argument before it can end, so args has at least
        // one entry here.
        Quantity out = args[0];
        if (name == "clamp") {
            // When the bounds cross, the lower one wins: clamp(5, 7, 3) is max(5, min(7, 3)) = 5.
            out.value = std::max(args[0].value, std::min(args[1].value, args[2].value));
            return out;
        }
        for (const Quantity& q : args)
            out.value = name == "min" ? std::min(out.value, q.value) : std::max(out.value, q.value);
        return out;
    }

    // color-mix([in <space> [<hue> hue]] ,] <colour> <percentage>?, <colour> <percentage>?)
    std::optional<SpacedColour> ColourMix() {
        // A mix without an "in" clause uses this space; the method matters only where the space
        // has a hue.
        ColourSpace space = ColourSpace::Oklab;
        HueMethod method = HueMethod::Shorter;
        if (TakeIdent("in")) {
            const CssToken* name = Take();
            std::optional<ColourSpace> found;
            if (!name || name->type != CssTokenType::Ident ||
                !(found = FindSpace(name->text, true)))
                return std::nullopt;
            space = *found;
            const CssToken* t = Peek();
            if (t && t->type == CssTokenType::Ident) {
                // A hue method after a space without a hue channel, as in "in srgb shorter hue",
                // makes the value invalid and is not ignored.
                if (HueChannel(space) < 0)
                    return std::nullopt;
                const std::string m = CssLower(t->text);
                if (m == "shorter")
                    method = HueMethod::Shorter;
                else if (m == "longer")
                    method = HueMethod::Longer;
                else if (m == "increasing")
                    method = HueMethod::Increasing;
                else if (m == "decreasing")
                    method = HueMethod::Decreasing;
                else
                    return std::nullopt;
                ++i_;
                if (!TakeIdent("hue"))
                    return std::nullopt;
            }
            if (!TakeIf(CssTokenType::Comma))
                return std::nullopt;
        }
        std::optional<double> p1, p2;
        const auto a = MixPart(p1);
        if (!a || !TakeIf(CssTokenType::Comma))
            return std::nullopt;
        const auto b = MixPart(p2);
        if (!b || !TakeClose())
            return std::nullopt;
        // Omitted shares make up the rest of 100%; shares that add up to less than 100% make
        // the mix that much transparent, and shares of more are scaled down to 100%.
        if (!p1 && !p2)
            p1 = p2 = 50.0;
        else if (!p1)
            p1 = 100.0 - *p2;
        else if (!p2)
            p2 = 100.0 - *p1;
        // Shares of 20% and 60% add up to 80, which gives weights of 0.25 and 0.75 and an alpha
        // scale of 0.8. Shares of 100% and 50% add up to 150, which gives 2/3 and 1/3 and a scale
        // of 1.
        const double sum = *p1 + *p2;
        // Two shares of 0% would divide by zero. Even weights with an alpha scale of 0 give a
        // fully transparent colour.
        if (sum <= 0)
            return Mix(*a, *b, 0.5, 0.5, 0.0, space, method);
        return Mix(*a, *b, *p1 / sum, *p2 / sum, std::min(sum, 100.0) / 100.0, space, method);
    }

    // A colour of a mix and its share, in either order; the share 0..100%.
    std::optional<SpacedColour> MixPart(std::optional<double>& share) {
        // True with share still empty means that no share stands here and the cursor is still
        // before the next part. False means that something was read as a share but is not a
        // percentage from 0 to 100.
        const auto percent = [&]() -> bool {
            const CssToken* t = Peek();
            if (!t || (t->type != CssTokenType::Percentage && t->type != CssTokenType::Function))
                return true;
            // A function can open a share, such as calc(10% + 5%), or the colour itself, so its
            // name has to decide before anything is taken.
            if (t->type == CssTokenType::Function && FunctionIsColour(*t))
                return true;
            const auto q = Term(nullptr);
            if (!q || q->unit != Unit::Percent || q->value < 0 || q->value > 100)
                return false;
            share = q->value;
            return true;
        };
        if (!percent())
            return std::nullopt;
        const bool before = share.has_value();
        auto c = Colour();
        if (!c)
            return std::nullopt;
        // A share is looked for after the colour only when none stood before it. In "10% red 20%"
        // the second one stays unread, and the caller fails when it expects a comma or the end.
        if (!before && !percent())
            return std::nullopt;
        return c;
    }

    // Anything that is not a calculation counts as a colour here. An unknown function then goes to
    // Colour, which refuses it.
    static bool FunctionIsColour(const CssToken& t) {
        const std::string name = CssLower(t.text);
        return name != "calc" && name != "min" && name != "max" && name != "clamp";
    }

    // light-dark(<colour>, <colour>): the first for the light scheme, the second for dark.
    std::optional<SpacedColour> LightDark() {
        const auto light = Colour();
        if (!light || !TakeIf(CssTokenType::Comma))
            return std::nullopt;
        const auto dark = Colour();
        if (!dark || !TakeClose())
            return std::nullopt;
        // Both colours have been parsed by now, so an error in the one that is not used still
        // makes the value invalid.
        return context_.scheme == ColourScheme::Dark ? dark : light;
    }

    const std::vector<CssToken>& t_;
    // i_ is the next token to read, and end_ is the index just past the last one.
    std::size_t i_, end_;
    const ColourContext& context_;
    int depth_ = 0;
    // Above 0 while a calculation or its parentheses are being read. It is limited by kMaxDepth on
    // its own, apart from depth_.
    int calcDepth_ = 0;
};

// The tokens need not be trimmed first, because Colour and AtEnd both step over white space. Any
// other token after the colour makes the value invalid.
std::optional<SpacedColour> ParseWhole(const std::vector<CssToken>& tokens,
                                       const ColourContext& context) {
    ColourParser p(tokens, 0, tokens.size(), context);
    auto c = p.Colour();
    if (!c || !p.AtEnd())
        return std::nullopt;
    return c;
}

// The keywords of the background shorthand's other longhands.
constexpr std::string_view kBackgroundKeywords[] = {
    "none",  "repeat", "repeat-x",   "repeat-y",    "no-repeat",   "space",   "round", "left",
    "right", "top",    "bottom",     "center",      "cover",       "contain", "auto",  "scroll",
    "fixed", "local",  "border-box", "padding-box", "content-box", "text",
};

bool IsBackgroundKeyword(std::string_view ident) {
    for (std::string_view k : kBackgroundKeywords)
        if (CssEqualsIgnoringCase(ident, k))
            return true;
    return false;
}

// Functions that stand for an image or a position or size in a background layer.
bool IsBackgroundFunction(std::string_view function) {
    const std::string name = CssLower(function);
    constexpr std::string_view kNames[] = {
        "url",
        "image-set",
        "-webkit-image-set",
        "cross-fade",
        "-webkit-cross-fade",
        "image",
        "element",
        "-moz-element",
        "paint",
        "-webkit-gradient",
        "calc",
        "-webkit-calc",
        "min",
        "max",
        "clamp",
    };
    // Goes by the last eight letters, so linear-gradient and repeating-radial-gradient need no
    // entries in the list.
    if (name.size() >= 8 && name.compare(name.size() - 8, 8, "gradient") == 0)
        return true;
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// True for whatever is not a calculation. ReadBackground asks this only after IsBackgroundFunction
// has accepted the name, and uses the answer to tell images from positions and sizes.
bool EndsWithGradientOrImage(std::string_view function) {
    const std::string name = CssLower(function);
    return name != "calc" && name != "-webkit-calc" && name != "min" && name != "max" &&
           name != "clamp";
}

// The token at the given index must be the opening function or parenthesis, which raises depth to
// 1. An unclosed one reaches to the end of the tokens.
std::size_t AfterFunction(const std::vector<CssToken>& tokens, std::size_t at) {
    int depth = 0;
    for (std::size_t i = at; i < tokens.size(); ++i) {
        const CssTokenType type = tokens[i].type;
        if (type == CssTokenType::Function || type == CssTokenType::OpenParen)
            ++depth;
        else if (type == CssTokenType::CloseParen && --depth == 0)
            return i + 1;
    }
    return tokens.size();
}

// Reads a background shorthand: whether it is one, and its colour (transparent when the value
// names none). A colour may stand once, in the last layer only; every other part must be a
// keyword, a number or dimension, '/', a url or an image or calculation function.
bool ReadBackground(std::string_view value, const ColourContext& context, Rgba& colour) {
    const std::vector<CssToken> tokens = Significant(value);
    // A CSS-wide keyword stands for the whole declaration and names no layers; ReadCssWideKeyword
    // is there for callers that need to know which one it is.
    if (tokens.empty() || ReadCssWideKeyword(value) != CssWideKeyword::None)
        return false;
    colour = {0, 0, 0, 0};
    // The number of top-level commas tells which layer is the last.
    std::size_t layerCommas = 0;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        // k goes to the last token of the function and the loop's own step moves past it, so the
        // commas inside are not counted.
        if (tokens[k].type == CssTokenType::Function || tokens[k].type == CssTokenType::OpenParen)
            k = AfterFunction(tokens, k) - 1;
        else if (tokens[k].type == CssTokenType::Comma)
            ++layerCommas;
    }
    bool layerEmpty = true, found = false;
    bool afterPosition = false; // '/' stands only between a position and a size
    std::size_t i = 0;
    std::size_t layer = 0;
    while (i < tokens.size()) {
        const CssToken& t = tokens[i];
        if (t.type == CssTokenType::Whitespace) {
            ++i;
            continue;
        }
        if (t.type == CssTokenType::Comma) {
            // Refuses a leading comma and two commas in a row. A trailing one is caught by the
            // final return.
            if (layerEmpty)
                return false;
            ++layer;
            layerEmpty = true;
            ++i;
            continue;
        }
        layerEmpty = false;
        // A colour is tried first at each part, with a new parser. When that fails i has not
        // moved, and the same token is judged as another kind of part below.
        ColourParser p(tokens, i, tokens.size(), context);
        if (const auto c = p.Colour()) {
            const std::size_t next = p.Position();
            // The colour must be followed by white space, a comma, a slash or the end. Otherwise
            // it is not taken, and the token has to pass as something else.
            const bool ends =
                next >= tokens.size() || tokens[next].type == CssTokenType::Whitespace ||
                tokens[next].type == CssTokenType::Comma ||
                (tokens[next].type == CssTokenType::Delim && tokens[next].text == "/");
            if (ends) {
                // layer counts the commas passed so far. In "red, none" layerCommas is 1 and red
                // stands in layer 0, so the value is refused; "none, red" passes.
                if (layer != layerCommas || found)
                    return false;
                found = true;
                afterPosition = false;
                // Stored before the remaining parts are checked, so callers may use colour only
                // when the function returns true.
                colour = ToRgba(*c);
                i = next;
                continue;
            }
        }
        // The flag is cleared for this part, and position words, numbers and calculations set it
        // again. So "center / cover" passes, while "no-repeat / cover" fails at the slash.
        const bool wasPosition = afterPosition;
        afterPosition = false;
        switch (t.type) {
        case CssTokenType::Ident:
            if (!IsBackgroundKeyword(t.text))
                return false;
            afterPosition = EqualsNoCase(t.text, "left") || EqualsNoCase(t.text, "right") ||
                            EqualsNoCase(t.text, "top") || EqualsNoCase(t.text, "bottom") ||
                            EqualsNoCase(t.text, "center");
            ++i;
            break;
        case CssTokenType::Function:
            if (!IsBackgroundFunction(t.text))
                return false;
            afterPosition = !EndsWithGradientOrImage(t.text);
            i = AfterFunction(tokens, i);
            break;
        case CssTokenType::Url:
            ++i;
            break;
        case CssTokenType::Number:
        case CssTokenType::Percentage:
        case CssTokenType::Dimension:
            afterPosition = true;
            ++i;
            break;
        case CssTokenType::Delim:
            if (t.text != "/" || !wasPosition)
                return false;
            ++i;
            break;
        default:
            // A hash that is no valid colour ends here too, because the attempt above has already
            // failed for it.
            return false;
        }
    }
    // False when the value ends in a comma, since its last layer is then empty.
    return !layerEmpty;
}
} // namespace

CssWideKeyword ReadCssWideKeyword(std::string_view value) {
    const std::vector<CssToken> tokens = Significant(value);
    // The keyword must be the whole value, apart from white space around it: "inherit red" gives
    // None.
    if (tokens.size() != 1 || tokens[0].type != CssTokenType::Ident)
        return CssWideKeyword::None;
    const std::string name = CssLower(tokens[0].text);
    if (name == "inherit")
        return CssWideKeyword::Inherit;
    if (name == "initial")
        return CssWideKeyword::Initial;
    if (name == "unset")
        return CssWideKeyword::Unset;
    if (name == "revert")
        return CssWideKeyword::Revert;
    if (name == "revert-layer")
        return CssWideKeyword::RevertLayer;
    return CssWideKeyword::None;
}

bool IsCssColour(std::string_view value) {
    // The scheme picks between colours that have both been parsed and does not decide whether the
    // value is valid, so a default context serves.
    return ComputeCssColour(value, ColourContext{}).has_value();
}

std::optional<Rgba> ComputeCssColour(std::string_view value, const ColourContext& context) {
    const auto c = ParseWhole(TokenizeCss(value), context);
    if (!c)
        return std::nullopt;
    // Conversion to sRGB and clipping come last, so nested mixes have been worked out from
    // unclipped channels.
    return ToRgba(*c);
}

// Source-over for colours that are not premultiplied. White at alpha 0.5 over opaque black has
// alpha 0.5 + 1 * 0.5 = 1, and its channels are (1 * 0.5 + 0) / 1 = 0.5.
Rgba CompositeOver(const Rgba& top, const Rgba& bottom) {
    const double ta = Unit01(top.alpha), ba = Unit01(bottom.alpha);
    const double alpha = ta + ba * (1 - ta);
    // With both colours fully transparent there is no alpha to divide by, so transparent black is
    // returned.
    if (alpha <= 0)
        return {0, 0, 0, 0};
    const auto one = [&](double t, double b) {
        return Unit01((Unit01(t) * ta + Unit01(b) * ba * (1 - ta)) / alpha);
    };
    return {one(top.red, bottom.red), one(top.green, bottom.green), one(top.blue, bottom.blue),
            alpha};
}

bool IsBackgroundShorthand(std::string_view value) {
    Rgba colour;
    return ReadBackground(value, ColourContext{}, colour);
}

// An empty result means that the value is no valid shorthand. A valid one that names no colour
// gives transparent black.
std::optional<Rgba> ComputeBackgroundColour(std::string_view value, const ColourContext& context) {
    Rgba colour;
    if (!ReadBackground(value, context, colour))
        return std::nullopt;
    return colour;
}

std::optional<ColourScheme> ReadColourScheme(std::string_view value, ColourScheme preferred) {
    const std::vector<CssToken> tokens = Significant(value);
    // The words are collected first, because the place of "only" is judged against their number.
    std::vector<std::string> words;
    for (const CssToken& t : tokens) {
        if (t.type == CssTokenType::Whitespace)
            continue;
        if (t.type != CssTokenType::Ident)
            return std::nullopt;
        words.push_back(CssLower(t.text));
    }
    if (words.size() == 1 && words[0] == "normal")
        return ColourScheme::Light;
    bool light = false, dark = false, only = false;
    // Unknown words are passed over but still count as entries, so a list with one unknown scheme
    // gives Light.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "only") {
            // once, before or after the list of schemes
            if (only || (i != 0 && i + 1 != words.size()))
                return std::nullopt;
            only = true;
        } else if (w == "light") {
            light = true;
        } else if (w == "dark") {
            dark = true;
        } else if (w == "normal" || w == "none" || w == "default" ||
                   ReadCssWideKeyword(w) != CssWideKeyword::None) {
            return std::nullopt;
        }
    }
    if (words.size() == static_cast<std::size_t>(only))
        return std::nullopt; // empty, or 'only' alone
    // Dark is chosen when it is listed without light, or when both are listed and dark is
    // preferred. For "light dark" with light preferred the result is Light.
    if (dark && (!light || preferred == ColourScheme::Dark))
        return ColourScheme::Dark;
    return ColourScheme::Light;
}

// The alpha is left out, so a translucent colour has to be put over its backdrop with
// CompositeOver first if the code is to show what is seen.
std::string HexCode(const Rgba& c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "#";
    for (double v : {c.red, c.green, c.blue}) {
        // Halves round up, as Skia turns a float colour into bytes.
        const int b = static_cast<int>(std::floor(Unit01(v) * 255.0 + 0.5));
        // b lies between 0 and 255, so it has exactly two hex digits. A channel of 0.5 gives
        // floor(128.0) = 128, written as 80.
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

} // namespace quelmo
