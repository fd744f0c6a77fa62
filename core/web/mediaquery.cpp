/*
 * Answers whether a media query list or an @supports condition holds. Both entry points, at the
 * end, turn the text into tokens once, with blocks paired up front, and hand ranges of token
 * indices to a reader that descends recursively through Cursor. A media list is split at its
 * top-level commas, and a fresh MediaQueryReader answers each piece until one is true, using
 * three-valued logic and the feature tables. SupportsReader has the same grammar shape but plain
 * booleans, and passes declarations to the caller's callback. Both readers slice the source text
 * by token offsets, so tokens and text must belong together.
 */
#include "core/web/mediaquery.h"

#include "core/base/asciitext.h"
#include "core/web/csstokenizer.h"
#include "core/web/selector.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace quelmo {

namespace {

// A condition's tokens, each block's opening token paired with its closing one in a single
// pass, so that skipping a block costs one step however deep it nests; and the work done.
class Tokens {
public:
    // Pairs blocks with a stack of opening indices, in which just the innermost open block can be
    // closed. In "( [ ) ]" the ")" meets an open "[" and is ignored, "]" closes the "[", and the
    // "(" keeps kUnclosed.
    explicit Tokens(std::string_view text, ConditionWork* work)
        : tokens_(TokenizeCss(text)), close_(tokens_.size(), kUnclosed), work_(work) {
        // Blocks match by kind: a closing token of another kind is not the block's end.
        std::vector<std::size_t> open;
        for (std::size_t k = 0; k < tokens_.size(); ++k) {
            const CssTokenType type = tokens_[k].type;
            if (type == CssTokenType::Function || type == CssTokenType::OpenParen ||
                type == CssTokenType::OpenSquare || type == CssTokenType::OpenCurly) {
                open.push_back(k);
            } else if (!open.empty() && type == Closing(tokens_[open.back()].type)) {
                close_[open.back()] = k;
                open.pop_back();
            }
        }
        // The whole text is charged here once; the cursors later add their own steps on top.
        Count(tokens_.size());
    }

    // The index is not checked, so callers compare with their range's end first.
    const CssToken& operator[](std::size_t i) const { return tokens_[i]; }
    std::size_t size() const { return tokens_.size(); }
    auto begin() const { return tokens_.begin(); }
    auto end() const { return tokens_.end(); }
    // The index of the token that closes the block opened at `i`, or kUnclosed.
    std::size_t Close(std::size_t i) const { return close_[i]; }
    // Const although it adds to a total, because the total lives in the caller's object; readers
    // that hold a const Tokens can still report work. A null pointer turns counting off.
    void Count(std::size_t steps) const {
        if (work_ != nullptr)
            work_->steps += steps;
    }

    // The largest index there is, so the test "close < end" in Cursor::BlockEnd fails for an
    // unclosed block without a case of its own.
    static constexpr std::size_t kUnclosed = static_cast<std::size_t>(-1);

private:
    // Expects one of the four opening types. Function and OpenParen share the last branch, since
    // both end at a plain ")".
    static CssTokenType Closing(CssTokenType open) {
        return open == CssTokenType::OpenSquare  ? CssTokenType::CloseSquare
               : open == CssTokenType::OpenCurly ? CssTokenType::CloseCurly
                                                 : CssTokenType::CloseParen;
    }

    // Must stay declared before close_: members are initialised in declaration order, and close_
    // takes its size from this vector. The two run in parallel, one entry per token.
    std::vector<CssToken> tokens_;
    std::vector<std::size_t> close_;
    ConditionWork* work_;
};

// Three answers: media queries 4 give a condition they cannot read (general enclosed) the
// answer "unknown", which `not` keeps, `and` and `or` combine as logic with "maybe", and the
// query as a whole reads as false.
enum class Tri : std::uint8_t { False, Unknown, True };

Tri FromBool(bool b) {
    return b ? Tri::True : Tri::False;
}
// Unknown maps to itself, so putting "not" before an unreadable condition cannot make it true.
Tri NotTri(Tri a) {
    return a == Tri::True ? Tri::False : a == Tri::False ? Tri::True : Tri::Unknown;
}
// False is tested before Unknown because it settles the result: False with Unknown is False, while
// True with Unknown stays Unknown.
Tri AndTri(Tri a, Tri b) {
    if (a == Tri::False || b == Tri::False)
        return Tri::False;
    return (a == Tri::Unknown || b == Tri::Unknown) ? Tri::Unknown : Tri::True;
}
// The mirror of AndTri: one True settles the result even beside an Unknown, so "(color) or (foo
// bar)" can still match.
Tri OrTri(Tri a, Tri b) {
    if (a == Tri::True || b == Tri::True)
        return Tri::True;
    return (a == Tri::Unknown || b == Tri::Unknown) ? Tri::Unknown : Tri::False;
}

// Walking tokens [i, e) of a text, blocks matched by kind.
class Cursor {
public:
    Cursor(const Tokens& t, std::size_t b, std::size_t e) : t_(&t), i_(b), e_(e) {}

    bool AtEnd() const { return i_ >= e_; }
    // Requires !AtEnd(): the end of the range may be the end of the whole token list.
    const CssToken& Token() const { return (*t_)[i_]; }
    std::size_t Index() const { return i_; }
    void Next() {
        t_->Count(1);
        ++i_;
    }
    void SkipSpace() {
        while (i_ < e_ && (*t_)[i_].type == CssTokenType::Whitespace)
            Next();
    }
    bool IsIdent(std::string_view lower) const {
        return i_ < e_ && (*t_)[i_].type == CssTokenType::Ident &&
               CssEqualsIgnoringCase((*t_)[i_].text, lower);
    }
    // The size test comes before the first character is read, and "ahead" looks past the current
    // token without moving or counting.
    bool IsDelim(char c, std::size_t ahead = 0) const {
        return i_ + ahead < e_ && (*t_)[i_ + ahead].type == CssTokenType::Delim &&
               (*t_)[i_ + ahead].text.size() == 1 && (*t_)[i_ + ahead].text[0] == c;
    }
    bool IsSpaceAt(std::size_t ahead) const {
        return i_ + ahead < e_ && (*t_)[i_ + ahead].type == CssTokenType::Whitespace;
    }
    // At a block's opening token: the index of its closing token, or e when it is not closed
    // before e.
    std::size_t BlockEnd() const {
        // Skipping a block is charged as one step, whatever its length, since the closing index
        // was found when the tokens were built.
        t_->Count(1);
        const std::size_t close = t_->Close(i_);
        return close < e_ ? close : e_;
    }
    std::size_t End() const { return e_; }

private:
    // A pointer and not a reference, so that a Cursor can be assigned; the readers jump past a
    // block by assigning a new one.
    const Tokens* t_;
    std::size_t i_, e_;
};

// Top-level commas split [b, e) into pieces.
template <typename F> void ForEachCommaPiece(const Tokens& t, std::size_t b, std::size_t e, F&& f) {
    std::size_t from = b;
    Cursor c(t, b, e);
    while (!c.AtEnd()) {
        const CssTokenType type = c.Token().type;
        if (type == CssTokenType::Comma) {
            f(from, c.Index());
            from = c.Index() + 1;
        } else if (type == CssTokenType::Function || type == CssTokenType::OpenParen ||
                   type == CssTokenType::OpenSquare || type == CssTokenType::OpenCurly) {
            // Jumps to the block's closing token, and the Next() below steps past it, so commas
            // inside the block do not split. An unclosed block runs to e, which leaves the rest of
            // the range as part of the last piece.
            c = Cursor(t, c.BlockEnd(), e);
            if (c.AtEnd())
                break;
        }
        c.Next();
    }
    f(from, e);
}

// ---- Media features ----------------------------------------------------------------------

enum class ValueKind { Length, Ratio, Resolution, Integer, Keyword };

// One row per known feature. The kind picks how ReadNumericValue parses the value, and Keyword
// rows are checked against kKeywords instead.
struct Feature {
    std::string_view name;
    ValueKind kind;
    bool range; // takes min-/max- and the range syntax
};

// A name that is missing here fails the query that uses it. A Keyword row also needs a row in
// kKeywords: without one, every "name: value" would fail, while the boolean form would read as
// true because CurrentKeyword returns an empty value.
constexpr Feature kFeatures[] = {
    {"width", ValueKind::Length, true},
    {"height", ValueKind::Length, true},
    {"device-width", ValueKind::Length, true},
    {"device-height", ValueKind::Length, true},
    {"aspect-ratio", ValueKind::Ratio, true},
    {"device-aspect-ratio", ValueKind::Ratio, true},
    {"resolution", ValueKind::Resolution, true},
    {"color", ValueKind::Integer, true},
    {"color-index", ValueKind::Integer, true},
    {"monochrome", ValueKind::Integer, true},
    {"grid", ValueKind::Integer, false},
    {"orientation", ValueKind::Keyword, false},
    {"prefers-color-scheme", ValueKind::Keyword, false},
    {"prefers-reduced-motion", ValueKind::Keyword, false},
    {"prefers-reduced-transparency", ValueKind::Keyword, false},
    {"prefers-reduced-data", ValueKind::Keyword, false},
    {"prefers-contrast", ValueKind::Keyword, false},
    {"forced-colors", ValueKind::Keyword, false},
    {"hover", ValueKind::Keyword, false},
    {"any-hover", ValueKind::Keyword, false},
    {"pointer", ValueKind::Keyword, false},
    {"any-pointer", ValueKind::Keyword, false},
    {"color-gamut", ValueKind::Keyword, false},
    {"dynamic-range", ValueKind::Keyword, false},
    {"video-dynamic-range", ValueKind::Keyword, false},
    {"scripting", ValueKind::Keyword, false},
    {"display-mode", ValueKind::Keyword, false},
    {"update", ValueKind::Keyword, false},
    {"overflow-block", ValueKind::Keyword, false},
    {"overflow-inline", ValueKind::Keyword, false},
    {"inverted-colors", ValueKind::Keyword, false},
};

// Names are compared exactly, so the caller lowers the case first. The pointer goes into the
// constant table and stays valid.
const Feature* FindFeature(std::string_view lower) {
    for (const Feature& f : kFeatures)
        if (f.name == lower)
            return &f;
    return nullptr;
}

// For each keyword feature: the value this environment has, then the other valid values.
struct KeywordValues {
    std::string_view feature;
    // Six slots are what display-mode needs; shorter rows leave empty views at the end, which
    // IsValidKeyword skips. A longer row needs a larger array.
    std::string_view valid[6];
};
// The order inside a row matters: CurrentKeyword returns the first entry as the present value. For
// orientation, prefers-color-scheme and prefers-reduced-motion it answers from the environment
// before it gets here, so their first entry has no such role.
constexpr KeywordValues kKeywords[] = {
    {"orientation", {"landscape", "portrait"}},
    {"prefers-color-scheme", {"light", "dark"}},
    {"prefers-reduced-motion", {"no-preference", "reduce"}},
    {"prefers-reduced-transparency", {"no-preference", "reduce"}},
    {"prefers-reduced-data", {"no-preference", "reduce"}},
    {"prefers-contrast", {"no-preference", "more", "less", "custom"}},
    {"forced-colors", {"none", "active"}},
    {"hover", {"hover", "none"}},
    {"any-hover", {"hover", "none"}},
    {"pointer", {"fine", "coarse", "none"}},
    {"any-pointer", {"fine", "coarse", "none"}},
    {"color-gamut", {"srgb", "p3", "rec2020"}},
    {"dynamic-range", {"standard", "high"}},
    {"video-dynamic-range", {"standard", "high"}},
    {"scripting", {"none", "initial-only", "enabled"}},
    {"display-mode",
     {"browser", "fullscreen", "standalone", "minimal-ui", "picture-in-picture",
      "window-controls-overlay"}},
    {"update", {"fast", "slow", "none"}},
    {"overflow-block", {"scroll", "none", "paged", "optional-paged"}},
    {"overflow-inline", {"scroll", "none"}},
    {"inverted-colors", {"none", "inverted"}},
};

// The keyword value a feature has here; the values that read as false in a boolean context.
std::string_view CurrentKeyword(std::string_view feature, const MediaEnvironment& env) {
    if (feature == "orientation")
        return env.height > env.width ? "portrait" : "landscape";
    if (feature == "prefers-color-scheme")
        return env.scheme == ColourScheme::Dark ? "dark" : "light";
    if (feature == "prefers-reduced-motion")
        return env.reducedMotion ? "reduce" : "no-preference";
    for (const KeywordValues& k : kKeywords)
        if (k.feature == feature)
            return k.valid[0];
    return {};
}
bool IsValidKeyword(std::string_view feature, std::string_view lowerValue) {
    for (const KeywordValues& k : kKeywords)
        if (k.feature == feature)
            for (std::string_view v : k.valid)
                if (!v.empty() && v == lowerValue)
                    return true;
    return false;
}
// Decides the boolean form: "(hover)" holds while the current value is "hover", and
// "(forced-colors)" does not while it is "none".
bool KeywordIsFalse(std::string_view value) {
    return value == "none" || value == "no-preference";
}

double IntegerValue(std::string_view feature) {
    if (feature == "color")
        return 8;
    return 0; // color-index, monochrome, grid
}

// The current value in the same unit that ReadNumericValue produces for this feature, so the two
// can be compared directly. The device- features get the same numbers as the plain ones.
double CurrentNumber(const Feature& f, const MediaEnvironment& env) {
    const std::string_view n = f.name;
    if (n == "width" || n == "device-width")
        return env.width;
    if (n == "height" || n == "device-height")
        return env.height;
    // A zero height gives an infinite ratio in place of a division by zero.
    if (n == "aspect-ratio" || n == "device-aspect-ratio")
        return env.height > 0 ? env.width / env.height : INFINITY;
    if (n == "resolution")
        return env.resolutionDppx;
    return IntegerValue(n);
}

// Viewport units use the environment's size, so 50vw at a width of 800 is 400. An em or rem is a
// fixed 16px here, so 40em is 640. Absolute units go through 96px to the inch: 72pt is 96. An
// unknown unit gives none, which makes the callers fail the query.
std::optional<double> LengthInPx(double v, std::string_view unit, const MediaEnvironment& env) {
    const std::string u = CssLower(unit);
    if (u == "px")
        return v;
    if (u == "em" || u == "rem")
        return v * 16;
    if (u == "in")
        return v * 96;
    if (u == "cm")
        return v * 96 / 2.54;
    if (u == "mm")
        return v * 96 / 25.4;
    if (u == "q")
        return v * 96 / 101.6;
    if (u == "pt")
        return v * 96 / 72;
    if (u == "pc")
        return v * 16;
    if (u == "vw")
        return v * env.width / 100;
    if (u == "vh")
        return v * env.height / 100;
    if (u == "vmin")
        return v * std::min(env.width, env.height) / 100;
    if (u == "vmax")
        return v * std::max(env.width, env.height) / 100;
    return std::nullopt;
}

// Looks at the source spelling, because the parsed number no longer shows it: "8.0" and "8e0"
// equal 8 but are not integers.
bool IsInteger(const CssToken& t, std::string_view src) {
    const std::string_view text = src.substr(t.begin, t.end - t.begin);
    return text.find_first_of(".eE") == std::string_view::npos;
}

// A value of the feature's kind from tokens [b, e) (white space trimmed), in the feature's own
// unit (px, a width/height ratio, dppx, a number), or none when it is not one.
std::optional<double> ReadNumericValue(const Feature& f, const Tokens& t, std::string_view src,
                                       std::size_t b, std::size_t e, const MediaEnvironment& env) {
    while (b < e && t[b].type == CssTokenType::Whitespace)
        ++b;
    while (e > b && t[e - 1].type == CssTokenType::Whitespace)
        --e;
    // Must come before the first token is read: after trimming, b may equal e, as in "(width: )".
    if (b >= e)
        return std::nullopt;
    const CssToken& first = t[b];
    switch (f.kind) {
    case ValueKind::Length:
        if (e - b != 1)
            return std::nullopt;
        // Zero is the one length that may go without a unit: "0" is read, "600" is refused.
        if (first.type == CssTokenType::Number && first.number == 0)
            return 0.0;
        if (first.type == CssTokenType::Dimension)
            return LengthInPx(first.number, first.text, env);
        return std::nullopt;
    case ValueKind::Resolution: {
        if (e - b != 1 || first.type != CssTokenType::Dimension)
            return std::nullopt;
        const std::string u = CssLower(first.text);
        if (u == "dppx" || u == "x")
            return first.number;
        // Everything becomes dppx, with 96 dots per inch as 1: 192dpi is 2. For dpcm the factor
        // 2.54 first turns centimetres into inches.
        if (u == "dpi")
            return first.number / 96;
        if (u == "dpcm")
            return first.number * 2.54 / 96;
        return std::nullopt;
    }
    case ValueKind::Integer:
        if (e - b != 1 || first.type != CssTokenType::Number || !IsInteger(first, src))
            return std::nullopt;
        return first.number;
    // Takes "number" or "number / number" with optional white space around the slash. "16/9" gives
    // about 1.778, and a lone "2" means 2/1. Negative parts are refused.
    case ValueKind::Ratio: {
        if (first.type != CssTokenType::Number || first.number < 0)
            return std::nullopt;
        std::size_t k = b + 1;
        while (k < e && t[k].type == CssTokenType::Whitespace)
            ++k;
        if (k == e)
            return first.number;
        if (t[k].type != CssTokenType::Delim || t[k].text != "/")
            return std::nullopt;
        ++k;
        while (k < e && t[k].type == CssTokenType::Whitespace)
            ++k;
        // The second number must be the last token, so "16/9/2" is refused. The test k + 1 != e
        // also stops the read of t[k] when nothing follows the slash.
        if (k + 1 != e || t[k].type != CssTokenType::Number || t[k].number < 0)
            return std::nullopt;
        // A zero divisor is kept away from the division: 0/0 has no value and is refused, and any
        // other number over zero counts as infinite.
        if (t[k].number == 0)
            return first.number == 0 ? std::nullopt : std::optional<double>(INFINITY);
        return first.number / t[k].number;
    }
    case ValueKind::Keyword:
        return std::nullopt;
    }
    return std::nullopt;
}

enum class Cmp { Lt, Le, Eq, Ge, Gt };

bool Compare(double actual, Cmp op, double value) {
    // Lengths in em or cm rarely land exactly on a pixel: compare with a little slack.
    const double eps = 1e-9 * std::max(1.0, std::fabs(value));
    switch (op) {
    case Cmp::Lt:
        return actual < value - eps;
    case Cmp::Le:
        return actual <= value + eps;
    case Cmp::Eq:
        return std::fabs(actual - value) <= eps;
    case Cmp::Ge:
        return actual >= value - eps;
    case Cmp::Gt:
        return actual > value + eps;
    }
    return false;
}
// Swaps the sides of a comparison, which is not the same as negating it: "600px <= width" becomes
// width >= 600px, so Le turns into Ge and Eq stays.
Cmp Flip(Cmp op) {
    switch (op) {
    case Cmp::Lt:
        return Cmp::Gt;
    case Cmp::Le:
        return Cmp::Ge;
    case Cmp::Ge:
        return Cmp::Le;
    case Cmp::Gt:
        return Cmp::Lt;
    case Cmp::Eq:
        return Cmp::Eq;
    }
    return op;
}

// Reads one media query and answers it. Any error makes the query "not all".
class MediaQueryReader {
public:
    // Keeps references to the tokens and the environment, so both must outlive the reader. One
    // reader serves one query: failed_ is not cleared once set.
    MediaQueryReader(const Tokens& t, std::string_view src, const MediaEnvironment& env)
        : t_(t), src_(src), env_(env) {}

    // An identifier at the start means a media type, anything else a condition. Only "not" needs a
    // look ahead: in "not print" it belongs to the type query and negates all of it, while in "not
    // (color)" it is part of the condition.
    bool Query(std::size_t b, std::size_t e) {
        Cursor c(t_, b, e);
        c.SkipSpace();
        if (c.AtEnd())
            return false;
        std::optional<Tri> r;
        if (c.Token().type == CssTokenType::Ident && !c.IsIdent("not")) {
            r = TypeQuery(c, false);
        } else if (c.IsIdent("not") && c.IsSpaceAt(1)) {
            // The look ahead runs on a copy, so that Condition still finds the "not" at c when no
            // type follows.
            Cursor look = c;
            look.Next();
            look.SkipSpace();
            if (!look.AtEnd() && look.Token().type == CssTokenType::Ident) {
                r = TypeQuery(look, true);
            } else {
                r = Condition(c, true);
            }
        } else {
            r = Condition(c, true);
        }
        // The flag is needed besides the missing result, because InParens turns a failed nested
        // condition into Unknown. In "(color) or ((bogus))" the logic alone would give True, yet
        // the unknown feature must sink the query.
        if (!r || failed_)
            return false;
        c.SkipSpace();
        return *r == Tri::True;
    }

private:
    // [only] type [and condition-without-or], at c (after a leading "not" when `negated`).
    std::optional<Tri> TypeQuery(Cursor& c, bool negated) {
        if (!negated && c.IsIdent("only")) {
            c.Next();
            if (!c.IsSpaceAt(0))
                return std::nullopt;
            c.SkipSpace();
            if (c.AtEnd() || c.Token().type != CssTokenType::Ident)
                return std::nullopt;
        }
        const std::string type = CssLower(c.Token().text);
        // Keywords cannot be type names. This also catches "only and", where the word after "only"
        // has become the candidate type.
        if (type == "only" || type == "not" || type == "and" || type == "or" || type == "layer")
            return std::nullopt;
        c.Next();
        // Other types, such as print, are false but do not end the reading: the rest may still
        // hold an error, and with "not" in front a false result becomes true.
        Tri r = FromBool(type == "all" || type == "screen");
        const std::size_t before = c.Index();
        c.SkipSpace();
        if (!c.AtEnd()) {
            if (c.Index() == before || !c.IsIdent("and") || !c.IsSpaceAt(1))
                return std::nullopt;
            c.Next();
            c.SkipSpace();
            // "or" is not allowed after a type, so "screen and (hover) or (grid)" fails as a
            // whole.
            const std::optional<Tri> cond = Condition(c, false);
            if (!cond)
                return std::nullopt;
            r = AndTri(r, *cond);
        }
        if (!c.AtEnd())
            return std::nullopt;
        // A query with "not" whose condition is unknown stays unknown: not all.
        return negated ? NotTri(r) : r;
    }

    // A media condition at c, up to the cursor's end.
    std::optional<Tri> Condition(Cursor& c, bool allowOr) {
        c.SkipSpace();
        if (c.IsIdent("not")) {
            c.Next();
            if (!c.IsSpaceAt(0))
                return std::nullopt;
            c.SkipSpace();
            const std::optional<Tri> r = InParens(c);
            c.SkipSpace();
            // "not" covers exactly one operand: "not (hover) and (grid)" leaves tokens over and is
            // refused.
            if (!r || !c.AtEnd())
                return std::nullopt;
            return NotTri(*r);
        }
        std::optional<Tri> r = InParens(c);
        if (!r)
            return std::nullopt;
        std::string_view joiner;
        for (;;) {
            const std::size_t before = c.Index();
            c.SkipSpace();
            if (c.AtEnd())
                return r;
            const bool isAnd = c.IsIdent("and");
            const bool isOr = c.IsIdent("or");
            // An unmoved index means no white space before the joiner, so "(hover)and (grid)" is
            // refused.
            if (c.Index() == before || (!isAnd && !isOr) || (isOr && !allowOr))
                return std::nullopt;
            const std::string_view word = isAnd ? "and" : "or";
            // Mixing needs parentheses: "(a) and (b) or (c)" is refused, since "and" and "or" have
            // no precedence between them.
            if (!joiner.empty() && joiner != word)
                return std::nullopt;
            joiner = word;
            c.Next();
            if (!c.IsSpaceAt(0))
                return std::nullopt;
            c.SkipSpace();
            const std::optional<Tri> next = InParens(c);
            if (!next)
                return std::nullopt;
            r = isAnd ? AndTri(*r, *next) : OrTri(*r, *next);
        }
    }

    // ( condition ), ( feature ), or anything else in parentheses or a function: unknown.
    std::optional<Tri> InParens(Cursor& c) {
        if (c.AtEnd())
            return std::nullopt;
        const CssTokenType type = c.Token().type;
        if (type != CssTokenType::OpenParen && type != CssTokenType::Function)
            return std::nullopt;
        const std::size_t close = c.BlockEnd();
        if (close >= c.End())
            return std::nullopt;
        const std::size_t b = c.Index() + 1;
        // The cursor moves past the block before its content is judged, so the caller goes on
        // after the ")" whatever the answer. The outer end is kept.
        c = Cursor(t_, close + 1, c.End());
        if (type == CssTokenType::Function)
            return Tri::Unknown;
        Cursor inner(t_, b, close);
        inner.SkipSpace();
        if (!inner.AtEnd() && (inner.Token().type == CssTokenType::OpenParen ||
                               inner.Token().type == CssTokenType::Function ||
                               (inner.IsIdent("not") && inner.IsSpaceAt(1)))) {
            // Deeper than any real query nests: read as what cannot be read.
            if (depth_ >= kMaxConditionDepth)
                return Tri::Unknown;
            // Goes up around the recursion alone, so it measures nesting and not the number of
            // blocks; siblings do not add up. Together with the limit it bounds the stack use.
            ++depth_;
            const std::optional<Tri> r = Condition(inner, true);
            --depth_;
            // A syntax error inside the parentheses becomes Unknown and does not spread outwards.
            // A failure from a feature is still remembered in failed_.
            return r ? *r : Tri::Unknown;
        }
        return MediaFeature(b, close);
    }

    // The inside of ( ... ) that is not a condition: a feature in the plain, boolean or range
    // form. A known shape with an unknown feature or value fails the whole query; anything
    // else is general enclosed, unknown.
    std::optional<Tri> MediaFeature(std::size_t b, std::size_t e) {
        // Charged up front for the whole range, because the loops below use plain indices and not
        // a counting Cursor.
        t_.Count(e - b);
        while (b < e && t_[b].type == CssTokenType::Whitespace)
            ++b;
        while (e > b && t_[e - 1].type == CssTokenType::Whitespace)
            --e;
        if (b >= e)
            return Tri::Unknown;
        // Plain and boolean forms: name [: value].
        if (t_[b].type == CssTokenType::Ident) {
            std::size_t k = b + 1;
            while (k < e && t_[k].type == CssTokenType::Whitespace)
                ++k;
            if (k == e)
                return Boolean(CssLower(t_[b].text));
            if (t_[k].type == CssTokenType::Colon)
                return Plain(CssLower(t_[b].text), k + 1, e);
        }
        // Range form: value op name [op value] or name op value.
        std::size_t ops[2];
        Cmp cmps[2];
        int count = 0;
        // Finds up to two operators. "<=" arrives as two delimiters, so the second is looked up
        // and then skipped. In "100px <= width < 500px" the "<" tokens have indices 2 and 7 from
        // b, giving Le and Lt; the name is sought between 4 and 7.
        for (std::size_t k = b; k < e; ++k) {
            const CssToken& t = t_[k];
            if (t.type != CssTokenType::Delim || t.text.size() != 1)
                continue;
            const char ch = t.text[0];
            if (ch != '<' && ch != '>' && ch != '=')
                continue;
            // A third operator matches no range form, so the query fails.
            if (count == 2)
                return Fail();
            const bool eq =
                k + 1 < e && t_[k + 1].type == CssTokenType::Delim && t_[k + 1].text == "=";
            if (ch == '=') {
                cmps[count] = Cmp::Eq;
            } else if (ch == '<') {
                cmps[count] = eq ? Cmp::Le : Cmp::Lt;
            } else {
                cmps[count] = eq ? Cmp::Ge : Cmp::Gt;
            }
            ops[count++] = k;
            if (ch != '=' && eq)
                ++k;
        }
        if (count == 0)
            return Tri::Unknown;
        const auto opWidth = [&](int n) {
            return (cmps[n] == Cmp::Le || cmps[n] == Cmp::Ge) ? std::size_t{2} : std::size_t{1};
        };
        if (count == 1) {
            const std::size_t op = ops[0];
            // The left side is tried as the name first. If the name is on the right, the
            // comparison is flipped so that Range can keep the feature on the left: "600px <
            // width" asks for width > 600px.
            if (const auto name = NameIn(b, op)) // name op value
                return Range(*name, cmps[0], op + opWidth(0), e);
            if (const auto name = NameIn(op + opWidth(0), e)) // value op name
                return Range(*name, Flip(cmps[0]), b, op);
            return Fail();
        }
        // value op name op value: both ops point the same way, and neither is "=".
        const bool less = cmps[0] == Cmp::Lt || cmps[0] == Cmp::Le;
        const bool less2 = cmps[1] == Cmp::Lt || cmps[1] == Cmp::Le;
        if (cmps[0] == Cmp::Eq || cmps[1] == Cmp::Eq || less != less2)
            return Fail();
        const auto name = NameIn(ops[0] + opWidth(0), ops[1]);
        if (!name)
            return Fail();
        // The left half is flipped and the right half is not: "100px <= width < 500px" becomes
        // width >= 100px and width < 500px. At a width of 300 both hold.
        const std::optional<Tri> left = Range(*name, Flip(cmps[0]), b, ops[0]);
        const std::optional<Tri> right = Range(*name, cmps[1], ops[1] + opWidth(1), e);
        if (!left || !right)
            return std::nullopt;
        return AndTri(*left, *right);
    }

    // The lowered name if the trimmed range is exactly one identifier. The length test comes
    // first, so an empty range does not read a token.
    std::optional<std::string> NameIn(std::size_t b, std::size_t e) const {
        while (b < e && t_[b].type == CssTokenType::Whitespace)
            ++b;
        while (e > b && t_[e - 1].type == CssTokenType::Whitespace)
            --e;
        if (e - b != 1 || t_[b].type != CssTokenType::Ident)
            return std::nullopt;
        return CssLower(t_[b].text);
    }

    // Marks the query as failed for good and returns none, so a caller can write "return Fail()".
    // A plain none means a syntax error, which an enclosing block may still soften to Unknown.
    std::optional<Tri> Fail() {
        failed_ = true;
        return std::nullopt;
    }

    std::optional<Tri> Boolean(const std::string& name) {
        const Feature* f = FindFeature(name);
        if (f == nullptr)
            return Fail();
        if (f->kind == ValueKind::Keyword)
            return FromBool(!KeywordIsFalse(CurrentKeyword(name, env_)));
        // Numeric features are true when not zero: "(color)" holds with 8, while "(monochrome)"
        // and "(grid)" do not with 0.
        return FromBool(CurrentNumber(*f, env_) != 0);
    }

    std::optional<Tri> Plain(const std::string& name, std::size_t b, std::size_t e) {
        Cmp op = Cmp::Eq;
        std::string_view base = name;
        // The prefix becomes an inclusive comparison: "min-width: 600px" asks for width >= 600px.
        // Prefixed names are not in the table, so they work in this form alone and fail in the
        // boolean and range forms.
        if (name.starts_with("min-")) {
            op = Cmp::Ge;
            base.remove_prefix(4);
        } else if (name.starts_with("max-")) {
            op = Cmp::Le;
            base.remove_prefix(4);
        }
        const Feature* f = FindFeature(base);
        // Rejects a prefix on features without a range, such as "min-orientation". As every
        // Keyword row has range false, the keyword branch below runs with Eq alone.
        if (f == nullptr || (op != Cmp::Eq && !f->range))
            return Fail();
        if (f->kind == ValueKind::Keyword) {
            while (b < e && t_[b].type == CssTokenType::Whitespace)
                ++b;
            while (e > b && t_[e - 1].type == CssTokenType::Whitespace)
                --e;
            if (e - b != 1 || t_[b].type != CssTokenType::Ident)
                return Fail();
            const std::string value = CssLower(t_[b].text);
            // An unknown value fails the query instead of being false; otherwise "not (hover:
            // bogus)" would become true.
            if (!IsValidKeyword(f->name, value))
                return Fail();
            return FromBool(value == CurrentKeyword(f->name, env_));
        }
        if (f->name == "grid") {
            const std::optional<double> v = ReadNumericValue(*f, t_, src_, b, e, env_);
            // grid takes 0 or 1 and nothing else; "grid: 2" is an integer but still fails the
            // query.
            if (!v || (*v != 0 && *v != 1))
                return Fail();
            return FromBool(*v == IntegerValue("grid"));
        }
        const std::optional<double> v = ReadNumericValue(*f, t_, src_, b, e, env_);
        if (!v)
            return Fail();
        return FromBool(Compare(CurrentNumber(*f, env_), op, *v));
    }

    // The feature compared with the value in [b, e): feature op value.
    std::optional<Tri> Range(const std::string& name, Cmp op, std::size_t b, std::size_t e) {
        const Feature* f = FindFeature(name);
        if (f == nullptr || !f->range)
            return Fail();
        const std::optional<double> v = ReadNumericValue(*f, t_, src_, b, e, env_);
        if (!v)
            return Fail();
        return FromBool(Compare(CurrentNumber(*f, env_), op, *v));
    }

    const Tokens& t_;
    std::string_view src_;
    const MediaEnvironment& env_;
    // Set by Fail() and read once, at the end of Query.
    bool failed_ = false;
    int depth_ = 0;
};

// ---- @supports ---------------------------------------------------------------------------

class SupportsReader {
public:
    using Callback = std::function<bool(std::string_view, std::string_view)>;
    // The callback is held by reference, like the tokens, so it must outlive the reader.
    SupportsReader(const Tokens& t, std::string_view src, const Callback& declarationSupported)
        : t_(t), src_(src), declarationSupported_(declarationSupported) {}

    // A condition in [b, e), or none when it is malformed.
    std::optional<bool> Condition(std::size_t b, std::size_t e) {
        Cursor c(t_, b, e);
        c.SkipSpace();
        if (c.IsIdent("not")) {
            c.Next();
            if (!c.IsSpaceAt(0))
                return std::nullopt;
            c.SkipSpace();
            const std::optional<bool> r = InParens(c);
            c.SkipSpace();
            if (!r || !c.AtEnd())
                return std::nullopt;
            return !*r;
        }
        std::optional<bool> r = InParens(c);
        if (!r)
            return std::nullopt;
        std::string_view joiner;
        for (;;) {
            const std::size_t before = c.Index();
            c.SkipSpace();
            if (c.AtEnd())
                return r;
            const bool isAnd = c.IsIdent("and");
            if (c.Index() == before || (!isAnd && !c.IsIdent("or")))
                return std::nullopt;
            const std::string_view word = isAnd ? "and" : "or";
            if (!joiner.empty() && joiner != word)
                return std::nullopt;
            joiner = word;
            c.Next();
            if (!c.IsSpaceAt(0))
                return std::nullopt;
            c.SkipSpace();
            // Read even when the result is already settled, so that "(display: block) or nonsense"
            // is malformed and not true.
            const std::optional<bool> next = InParens(c);
            if (!next)
                return std::nullopt;
            r = isAnd ? (*r && *next) : (*r || *next);
        }
    }

private:
    std::optional<bool> InParens(Cursor& c) {
        if (c.AtEnd())
            return std::nullopt;
        // This reference points into the token list, not into the cursor, so it stays good after c
        // is replaced below.
        const CssToken& open = c.Token();
        if (open.type != CssTokenType::OpenParen && open.type != CssTokenType::Function)
            return std::nullopt;
        const std::size_t close = c.BlockEnd();
        if (close >= c.End())
            return std::nullopt;
        const std::size_t b = c.Index() + 1;
        c = Cursor(t_, close + 1, c.End());
        if (open.type == CssTokenType::Function) {
            if (CssEqualsIgnoringCase(open.text, "selector"))
                return Selector(b, close);
            return false; // font-tech(), font-format(), and any other function
        }
        Cursor inner(t_, b, close);
        inner.SkipSpace();
        if (!inner.AtEnd() &&
            (inner.Token().type == CssTokenType::OpenParen ||
             inner.Token().type == CssTokenType::Function || inner.IsIdent("not"))) {
            // Deeper than any real condition nests: not supported.
            if (depth_ >= kMaxConditionDepth)
                return false;
            ++depth_;
            const std::optional<bool> r = Condition(b, close);
            --depth_;
            // A malformed inner condition counts as false, so a "not" outside the parentheses
            // turns it into true.
            return r.value_or(false);
        }
        return Declaration(b, close);
    }

    bool Selector(std::size_t b, std::size_t e) {
        // One complex selector: a list is not asked for.
        if (b >= e)
            return false;
        bool list = false;
        // Each piece after the first starts behind a comma, hence not at b, and marks a list.
        // Commas inside blocks do not split, so "selector(:is(a, b))" is one selector, while
        // "selector(a, b)" is refused.
        ForEachCommaPiece(t_, b, e, [&](std::size_t from, std::size_t) { list |= from != b; });
        if (list)
            return false;
        // Cut from the source, from the first token's start to the last token's end, so the
        // validator sees the selector as written. The empty case was turned away above, as there
        // would be no last token.
        return SelectorList::IsValid(src_.substr(t_[b].begin, t_[e - 1].end - t_[b].begin));
    }

    // Splits "property : value" and asks the callback. For " display : flex !important " it passes
    // "display" and "flex".
    bool Declaration(std::size_t b, std::size_t e) {
        t_.Count(e - b);
        Cursor c(t_, b, e);
        c.SkipSpace();
        if (c.AtEnd() || c.Token().type != CssTokenType::Ident)
            return false;
        // Refers to the token's own text, so it stays valid while the cursor moves on.
        const std::string& property = c.Token().text;
        c.Next();
        c.SkipSpace();
        if (c.AtEnd() || c.Token().type != CssTokenType::Colon)
            return false;
        c.Next();
        c.SkipSpace();
        std::size_t end = e;
        while (end > c.Index() && t_[end - 1].type == CssTokenType::Whitespace)
            --end;
        // A trailing !important is part of a declaration's syntax, not of its value.
        if (end >= c.Index() + 2 && t_[end - 1].type == CssTokenType::Ident &&
            CssEqualsIgnoringCase(t_[end - 1].text, "important")) {
            std::size_t bang = end - 2;
            while (bang > c.Index() && t_[bang].type == CssTokenType::Whitespace)
                --bang;
            if (t_[bang].type == CssTokenType::Delim && t_[bang].text == "!") {
                end = bang;
                while (end > c.Index() && t_[end - 1].type == CssTokenType::Whitespace)
                    --end;
            }
        }
        // Tested before the empty check, so "(--x:)" is supported without asking the callback.
        if (property.starts_with("--"))
            return true; // a custom property takes any value
        // Catches "color:" and also "color: !important", where removing the suffix leaves nothing.
        if (end <= c.Index())
            return false;
        const std::string_view value =
            src_.substr(t_[c.Index()].begin, t_[end - 1].end - t_[c.Index()].begin);
        // An empty callback answers false instead of being called, which would throw.
        return declarationSupported_ && declarationSupported_(CssLower(property), value);
    }

    const Tokens& t_;
    std::string_view src_;
    const Callback& declarationSupported_;
    int depth_ = 0;
};

} // namespace

bool MediaQueryListMatches(std::string_view list, const MediaEnvironment& environment,
                           ConditionWork* work) {
    const Tokens tokens(list, work);
    bool empty = true;
    for (const CssToken& t : tokens)
        if (t.type != CssTokenType::Whitespace)
            empty = false;
    // Just a list without any content matches by default. A list holding a lone comma is not empty
    // in this sense: its two empty pieces each read as false.
    if (empty)
        return true;
    bool any = false;
    ForEachCommaPiece(tokens, 0, tokens.size(), [&](std::size_t b, std::size_t e) {
        // Once a query matched, the remaining pieces are walked but not read. The reader is made
        // anew for each piece, so a failure in one query does not carry over to the next.
        if (!any)
            any = MediaQueryReader(tokens, list, environment).Query(b, e);
    });
    return any;
}

bool SupportsConditionMatches(
    std::string_view condition,
    const std::function<bool(std::string_view property, std::string_view value)>&
        declarationSupported,
    ConditionWork* work) {
    const Tokens tokens(condition, work);
    SupportsReader reader(tokens, condition, declarationSupported);
    // The whole text has to form one condition. A syntax error at the top level gives false, even
    // when the condition begins with "not".
    return reader.Condition(0, tokens.size()).value_or(false);
}

} // namespace quelmo
