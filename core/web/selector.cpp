/*
 * Reads a CSS selector list and tells whether html or body, the only two elements it can be asked
 * about, matches it and with what specificity. The text passes a cheap byte scan, then the
 * tokenizer, then a recursive parser that turns it into a tree of lists, complex selectors and
 * simple tests. That tree is not changed once parsed, so it is shared by pointer, and a nested
 * rule's tree holds its parent's. Matching walks the tree with three-valued answers, so the same
 * evaluation serves both the final match and the earlier question of whether a match is still
 * possible.
 */
#include "core/web/selector.h"

#include "core/base/asciitext.h"
#include "core/web/csstokenizer.h"

#include <algorithm>
#include <array>

namespace quelmo {

namespace {

// Three answers, for matching before every attribute is known: a test of an attribute of an
// element not yet read is Unknown, and the answers combine as logic with "maybe".
enum class Tri : std::uint8_t { False, Unknown, True };

// False settles the result even beside Unknown: "body.x" asked about html is False whatever its
// classes turn out to be, because the type test already failed.
Tri And(Tri a, Tri b) {
    if (a == Tri::False || b == Tri::False)
        return Tri::False;
    return (a == Tri::Unknown || b == Tri::Unknown) ? Tri::Unknown : Tri::True;
}
// The mirror of And: one True settles it, and Unknown outranks False because the undecided
// alternative may still match.
Tri Or(Tri a, Tri b) {
    if (a == Tri::True || b == Tri::True)
        return Tri::True;
    return (a == Tri::Unknown || b == Tri::Unknown) ? Tri::Unknown : Tri::False;
}
// Unknown stays Unknown when negated, so ":not(.x)" on an element not yet read is neither ruled
// out nor granted.
Tri NotTri(Tri a) {
    return a == Tri::True ? Tri::False : a == Tri::False ? Tri::True : Tri::Unknown;
}
Tri FromBool(bool b) {
    return b ? Tri::True : Tri::False;
}

// The kind decides which fields of Simple mean anything, and EvalSimple reads only those. Static
// with mask 0 is how the parser records a test that is valid but matches neither element; it keeps
// its place in the compound, so the compound fails and a :not() around it succeeds.
enum class Kind : std::uint8_t {
    Type,      // name: "html", "body" or another element's name
    Id,        // value
    Class,     // value
    Attribute, // name (lower case), op, value, caseInsensitive
    Static,    // decided at parse time: mask bit 1 for html, bit 2 for body
    Lang,      // value: the language ranges, NUL-separated
    Dir,       // value: "ltr" or "rtl" (any other never matches)
    ReadWrite, // :read-write; with negate, :read-only
    AnyOf,     // :is(), :where(), '&': any complex selector of list
    NoneOf,    // :not(): no complex selector of list
    NthOf,     // :nth-child(An+B of S) and the last form: html when mask allows and S matches
};

enum class AttrOp : std::uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };

// Separate bits, so that one mask can name neither element, either one or both.
constexpr std::uint8_t kHtmlBit = 1, kBodyBit = 2;

// One test within a compound selector. The list is set for AnyOf, NoneOf and NthOf and must not be
// null for them, since EvalSimple dereferences it unchecked.
struct Simple {
    explicit Simple(Kind k) : kind(k) {}
    Kind kind;
    AttrOp op = AttrOp::Exists;
    bool caseInsensitive = false;
    bool negate = false;
    std::uint8_t mask = 0;
    std::string name;
    std::string value;
    std::shared_ptr<const SelectorList::Data> list;
};

// HTML compares the values of these attributes without ASCII case for selectors, unless the
// selector says `s`.
constexpr std::array<std::string_view, 45> kCaseInsensitiveAttributes = {
    "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
    "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
    "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
    "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
    "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
    "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
    "type",       "valign",         "vlink"};

// The comparison is exact, so the caller must pass the name in lower case, as AttributeSelector
// does.
bool IsCaseInsensitiveAttribute(std::string_view lowerName) {
    return std::find(kCaseInsensitiveAttributes.begin(), kCaseInsensitiveAttributes.end(),
                     lowerName) != kCaseInsensitiveAttributes.end();
}

} // namespace

// One complex selector, kept as what html and body can meet of it: its subject compound and,
// when the subject is preceded by a descendant or child combinator, the compound before it
// (which only html can answer). Compounds further left are read, counted into the specificity
// and dropped: nothing stands above html.
struct SelectorList::Complex {
    // For "html.a > body#b" this holds html, .a, body, #b and subjectBegin is 2. With no ancestor
    // subjectBegin stays 0, and the whole vector is the subject.
    std::vector<Simple> simples; // [0, subjectBegin) the compound before, then the subject
    std::uint32_t subjectBegin = 0;
    bool hasAncestor = false; // a descendant or child combinator precedes the subject
    // Set, it makes EvalComplex answer False at once; simples is then empty, while specificity
    // still counts towards the list's maximum.
    bool never = false;       // a sibling combinator, or more compounds than html and body
    Specificity specificity;
};

// A parsed list. It may be empty, when a forgiving list dropped each of its selectors, and then it
// matches nothing.
struct SelectorList::Data {
    std::vector<Complex> complex;
    // The highest specificity in the list, whichever selector matches. This is what :is(), :not(),
    // :has() and '&' add to the compound holding them.
    Specificity maxSpecificity;
    // A list reached through '&' is counted again at each use, because it is also evaluated again.
    // With a parent "html" of cost 2, the nested "& &" costs 2 tests + 1 + 2 + 2 = 7, so repeated
    // nesting grows fast without a limit.
    std::uint64_t cost = 0; // steps a match takes at most
    int depth = 1;          // lists inside lists, '&' counting its parent's
};

namespace {

using Complex = SelectorList::Complex;
using Data = SelectorList::Data;

// The three counts are summed apart and do not carry into one another: eleven classes remain
// eleven classes and do not become an id.
Specificity Add(Specificity a, Specificity b) {
    return {a.ids + b.ids, a.classes + b.classes, a.types + b.types};
}

// ---- Matching ----------------------------------------------------------------------------

struct MatchContext {
    // Borrowed from the caller of Match or MayMatchBody, so a context must not outlive that call.
    const PageElements* elements;
    bool htmlUnknown;
    bool bodyUnknown;

    // A null result means the element is not yet read, not that it is absent. Callers must turn it
    // into Unknown; answering False instead would let MayMatchBody rule out a list that could
    // still match.
    const ElementData* Element(Subject s) const {
        if (s == Subject::Html)
            return htmlUnknown ? nullptr : &elements->html;
        return bodyUnknown ? nullptr : &elements->body;
    }
};

// Declared ahead because a simple selector such as :is() holds a list, so evaluation runs from
// list to complex to compound to simple and back to list. The depth limit kept by the parser
// bounds this recursion.
Tri EvalList(const Data& list, Subject s, const MatchContext& c);

// Tries each offset in turn. An empty needle does not reach it, because AttributeMatches answers
// false for an empty value first.
bool ContainsNoCase(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size())
        return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (EqualsNoCase(hay.substr(i, needle.size()), needle))
            return true;
    return false;
}

// Called only when the attribute is present, so Exists has nothing left to test. The case flag was
// settled by the parser from the attribute's name and any i or s given.
bool AttributeMatches(const Simple& a, const std::string& actual) {
    const std::string_view v = a.value;
    const std::string_view x = actual;
    const auto eq = [&](std::string_view p, std::string_view q) {
        return a.caseInsensitive ? EqualsNoCase(p, q) : p == q;
    };
    switch (a.op) {
    case AttrOp::Exists:
        return true;
    case AttrOp::Equals:
        return eq(x, v);
    case AttrOp::Includes: {
        // The loop below compares single words, and no word is empty or contains white space, so
        // such a value is refused at the start.
        if (v.empty() || std::any_of(v.begin(), v.end(), IsWebSpace))
            return false;
        std::size_t i = 0;
        while (i < x.size()) {
            while (i < x.size() && IsWebSpace(x[i]))
                ++i;
            std::size_t end = i;
            while (end < x.size() && !IsWebSpace(x[end]))
                ++end;
            // The end > i test skips the empty word found when the value ends in white space.
            if (end > i && eq(x.substr(i, end - i), v))
                return true;
            i = end;
        }
        return false;
    }
    // The value itself or the value followed by a hyphen: "en" matches "en" and "en-US" but not
    // "english". The size test comes first so that indexing at v.size() stays inside the string.
    case AttrOp::DashMatch:
        return eq(x, v) ||
               (x.size() > v.size() && x[v.size()] == '-' && eq(x.substr(0, v.size()), v));
    // An empty value would be a prefix, suffix and substring of anything, so these three operators
    // refuse it. The size test also keeps x.size() - v.size() in the suffix case from wrapping
    // round.
    case AttrOp::Prefix:
        return !v.empty() && x.size() >= v.size() && eq(x.substr(0, v.size()), v);
    case AttrOp::Suffix:
        return !v.empty() && x.size() >= v.size() && eq(x.substr(x.size() - v.size()), v);
    case AttrOp::Substring:
        if (v.empty())
            return false;
        return a.caseInsensitive ? ContainsNoCase(x, v) : x.find(v) != std::string_view::npos;
    }
    return false;
}

// The value of an attribute of s as it counts for s: its own, else (for body) html's when
// `inherited`. Unknown when the element that decides is not yet read.
struct Lookup {
    // True with a null value means the search was complete and found no attribute that counts;
    // only Unknown means the answer must wait.
    Tri known;
    const std::string* value;
};
// Body asks itself first and goes on to html only when its own value is missing or refused by
// counts. The call recurses once at most, since html has no element to hand on to.
Lookup InheritedAttribute(Subject s, const MatchContext& c, std::string_view name,
                          bool (*counts)(const std::string&)) {
    if (const ElementData* e = c.Element(s)) {
        if (const std::string* v = e->Attribute(name); v != nullptr && counts(*v))
            return {Tri::True, v};
    } else {
        // An unread body must stop here, even when html is known, because body's own value would
        // take precedence over html's.
        return {Tri::Unknown, nullptr};
    }
    if (s == Subject::Body)
        return InheritedAttribute(Subject::Html, c, name, counts);
    return {Tri::True, nullptr};
}

bool AnyLang(const std::string&) {
    return true;
}
// A value outside these three does not count, so body with dir="x" takes html's dir as though it
// had none.
bool ValidDir(const std::string& v) {
    return EqualsNoCase(v, "ltr") || EqualsNoCase(v, "rtl") || EqualsNoCase(v, "auto");
}
// An attribute present with no value counts as editable, the same as "true".
bool IsEditable(const std::string& v) {
    return v.empty() || EqualsNoCase(v, "true") || EqualsNoCase(v, "plaintext-only");
}
// Accepts any value, so contenteditable="false" on body decides for body and html's "true" is not
// consulted. Whether the value found means editable is left to IsEditable.
bool IsNotEditableFalse(const std::string&) {
    return true;
}

// A range matches the whole language or a leading part that ends at a hyphen: "en" matches "en-US"
// but not "eng". An empty language matches no range, not even "*".
bool LangMatches(std::string_view lang, std::string_view ranges) {
    if (lang.empty())
        return false;
    while (true) {
        // For "en\0fr" the first cut is 2, giving "en", and the rest is "fr". The last range has
        // no NUL, so cut is npos and substr takes all that is left.
        const std::size_t cut = ranges.find('\0');
        const std::string_view range = ranges.substr(0, cut);
        if (range == "*" ||
            (!range.empty() && (EqualsNoCase(lang, range) ||
                                (lang.size() > range.size() && lang[range.size()] == '-' &&
                                 EqualsNoCase(lang.substr(0, range.size()), range)))))
            return true;
        if (cut == std::string_view::npos)
            return false;
        ranges.remove_prefix(cut + 1);
    }
}

// Answers one test for one element. Tests of the element's name or place need no attributes and
// are settled even when the element is unread, which is what lets the early questions rule lists
// out.
Tri EvalSimple(const Simple& x, Subject s, const MatchContext& c) {
    switch (x.kind) {
    case Kind::Type:
        return FromBool(x.name == (s == Subject::Html ? "html" : "body"));
    case Kind::Static:
        return FromBool((x.mask & (s == Subject::Html ? kHtmlBit : kBodyBit)) != 0);
    case Kind::Id:
    case Kind::Class:
    case Kind::Attribute: {
        const ElementData* e = c.Element(s);
        if (e == nullptr)
            return Tri::Unknown;
        if (x.kind == Kind::Id)
            return FromBool(!x.value.empty() && e->Id() == x.value);
        if (x.kind == Kind::Class)
            return FromBool(e->HasClass(x.value));
        const std::string* v = e->Attribute(x.name);
        return FromBool(v != nullptr && AttributeMatches(x, *v));
    }
    case Kind::Lang: {
        const Lookup l = InheritedAttribute(s, c, "lang", AnyLang);
        if (l.known == Tri::Unknown)
            return Tri::Unknown;
        return FromBool(l.value != nullptr && LangMatches(*l.value, x.value));
    }
    case Kind::Dir: {
        const Lookup l = InheritedAttribute(s, c, "dir", ValidDir);
        if (l.known == Tri::Unknown)
            return Tri::Unknown;
        // No dir: left to right. "auto" takes the direction of the text, which is not read.
        const std::string_view dir = l.value ? std::string_view(*l.value) : "ltr";
        // With "auto" both :dir(ltr) and :dir(rtl) are False, so :not(:dir(ltr)) is then True.
        return FromBool(!EqualsNoCase(dir, "auto") && EqualsNoCase(dir, x.value));
    }
    case Kind::ReadWrite: {
        const Lookup l = InheritedAttribute(s, c, "contenteditable", IsNotEditableFalse);
        if (l.known == Tri::Unknown)
            return Tri::Unknown;
        const bool editable = l.value != nullptr && IsEditable(*l.value);
        // Without the attribute on either element editable is false, so :read-write answers False
        // and :read-only, with negate set, answers True.
        return FromBool(editable != x.negate);
    }
    case Kind::AnyOf:
        return EvalList(*x.list, s, c);
    case Kind::NoneOf:
        return NotTri(EvalList(*x.list, s, c));
    case Kind::NthOf:
        if (s != Subject::Html || (x.mask & kHtmlBit) == 0)
            return Tri::False;
        return EvalList(*x.list, s, c);
    }
    return Tri::False;
}

// An empty range is True, which is how "*" works: it adds no simple selector. Unknown does not end
// the loop, because a later False can still settle the compound.
Tri EvalCompound(const Simple* begin, const Simple* end, Subject s, const MatchContext& c) {
    Tri r = Tri::True;
    for (const Simple* x = begin; x != end && r != Tri::False; ++x)
        r = And(r, EvalSimple(*x, s, c));
    return r;
}

// When body is the subject, the compound before it can only be html, its sole ancestor, so child
// and descendant combinators need no telling apart. When html is the subject such a selector fails
// at once.
Tri EvalComplex(const Complex& x, Subject s, const MatchContext& c) {
    if (x.never || (x.hasAncestor && s == Subject::Html))
        return Tri::False;
    const Simple* base = x.simples.data();
    Tri r = EvalCompound(base + x.subjectBegin, base + x.simples.size(), s, c);
    if (x.hasAncestor && r != Tri::False)
        r = And(r, EvalCompound(base, base + x.subjectBegin, Subject::Html, c));
    return r;
}

// An empty list stays False, so :is() with nothing valid in it matches nothing. Stopping at the
// first True is enough here because specificity is not asked for; Match needs it and walks the
// selectors itself.
Tri EvalList(const Data& list, Subject s, const MatchContext& c) {
    Tri r = Tri::False;
    for (const Complex& x : list.complex) {
        r = Or(r, EvalComplex(x, s, c));
        if (r == Tri::True)
            break;
    }
    return r;
}

// ---- An+B -------------------------------------------------------------------------------

struct Nth {
    long long a = 0, b = 0;
    // Whether position equals a*n + b for some n of 0 or more. For -n+3 and position 1, d is -2,
    // and -2 / -1 = 2, so it matches; for position 4, d is 1 and the quotient -1 fails. The case a
    // == 0 is taken first because % by zero is undefined.
    bool Matches(long long position) const {
        if (a == 0)
            return position == b;
        const long long d = position - b;
        return d % a == 0 && d / a >= 0;
    }
};

// An+B as written (odd, even, 2n+1, -n + 3, +5, n- 1...); no escapes.
std::optional<Nth> ParseNth(std::string_view text) {
    text = TrimWebSpace(text);
    if (EqualsNoCase(text, "odd"))
        return Nth{2, 1};
    if (EqualsNoCase(text, "even"))
        return Nth{2, 0};
    std::size_t i = 0;
    // Reads digits from i, moves i past them and tells whether there were any, so that a missing
    // number can be told from zero.
    const auto digits = [&](long long& out) {
        const std::size_t from = i;
        out = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Held at 1,000,000,000 on each step, so the next multiplication by ten cannot
            // overflow however many digits follow.
            out = std::min<long long>(out * 10 + (text[i] - '0'), 1'000'000'000);
            ++i;
        }
        return i > from;
    };
    long long sign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        sign = text[i++] == '-' ? -1 : 1;
    long long n = 0;
    const bool hasDigits = digits(n);
    Nth r;
    if (i < text.size() && (text[i] == 'n' || text[i] == 'N')) {
        ++i;
        // "n" without digits means 1n, so "-n+3" gives a = -1, while "0n+3" keeps a = 0.
        r.a = sign * (hasDigits ? n : 1);
        while (i < text.size() && IsWebSpace(text[i]))
            ++i;
        // "2n" ends here with b left at 0. White space before the sign is allowed, so "2n + 1"
        // goes on.
        if (i == text.size())
            return r;
        if (text[i] != '+' && text[i] != '-')
            return std::nullopt;
        const long long bsign = text[i++] == '-' ? -1 : 1;
        while (i < text.size() && IsWebSpace(text[i]))
            ++i;
        // A sign after n needs digits and nothing behind them: "n+" and "n+1x" are both refused.
        if (!digits(n) || i != text.size())
            return std::nullopt;
        r.b = bsign * n;
        return r;
    }
    if (!hasDigits || i != text.size())
        return std::nullopt;
    // No n was read, so the number is b itself with a left at 0, and "+5" matches position 5
    // alone.
    r.b = sign * n;
    return r;
}

// ---- Pseudo-classes and pseudo-elements ---------------------------------------------------

// Pseudo-classes that a static page never gives html or body: user action, links, forms,
// media, full screen, shadow trees, view transitions.
constexpr std::string_view kNeverPseudoClasses[] = {
    "active",
    "any-link",
    "autofill",
    "blank",
    "buffering",
    "checked",
    "closed",
    "current",
    "default",
    "disabled",
    "enabled",
    "focus",
    "focus-visible",
    "focus-within",
    "fullscreen",
    "future",
    "host",
    "hover",
    "in-range",
    "indeterminate",
    "invalid",
    "link",
    "local-link",
    "modal",
    "muted",
    "open",
    "optional",
    "out-of-range",
    "past",
    "paused",
    "picture-in-picture",
    "placeholder-shown",
    "playing",
    "popover-open",
    "required",
    "seeking",
    "stalled",
    "target",
    "target-within",
    "user-invalid",
    "user-valid",
    "valid",
    "visited",
    "volume-locked",
    "active-view-transition",
    "xr-overlay",
    "-webkit-any-link",
    "-webkit-autofill",
    "-webkit-full-screen",
    "-webkit-full-screen-ancestor",
    "-webkit-full-screen-document",
    "-webkit-drag",
};

// Names accepted without arguments. Pseudo looks them up only to tell valid from invalid, as a
// known pseudo-element still matches neither html nor body.
constexpr std::string_view kPseudoElements[] = {
    "before",          "after",         "first-line",     "first-letter",         "selection",
    "placeholder",     "marker",        "backdrop",       "file-selector-button", "cue",
    "cue-region",      "grammar-error", "spelling-error", "target-text",          "view-transition",
    "details-content", "search-text",   "scroll-marker",  "scroll-marker-group",  "checkmark",
    "picker-icon",     "column",
};

// Names accepted with arguments; "cue" and "cue-region" stand in both tables because either form
// is valid. The arguments themselves are not checked beyond their closing parenthesis.
constexpr std::string_view kFunctionalPseudoElements[] = {
    "highlight",
    "part",
    "slotted",
    "cue",
    "cue-region",
    "view-transition-group",
    "view-transition-image-pair",
    "view-transition-old",
    "view-transition-new",
    "picker",
    "scroll-button",
};

// Exact comparison against lower-case names, so the caller passes the name through CssLower first.
template <std::size_t N> bool In(const std::string_view (&names)[N], std::string_view lower) {
    return std::find(std::begin(names), std::end(names), lower) != std::end(names);
}

// Masks of the structural pseudo-classes: html is the only child of the document, body the
// second and last child of html (head comes first) and the only body.
std::optional<std::uint8_t> StructuralMask(std::string_view n) {
    if (n == "root" || n == "scope" || n == "first-child" || n == "only-child")
        return kHtmlBit;
    if (n == "last-child" || n == "first-of-type" || n == "last-of-type" || n == "only-of-type" ||
        n == "defined")
        return kHtmlBit | kBodyBit;
    // Zero is a known pseudo-class that matches neither element. It must stay apart from nullopt,
    // on which Pseudo looks further and may reject the selector.
    if (n == "empty")
        return 0;
    return std::nullopt;
}

// ---- Parsing -----------------------------------------------------------------------------

using Tokens = std::vector<CssToken>;

enum class ListMode : std::uint8_t {
    Plain,     // a complex selector list
    Forgiving, // :is(), :where(): an invalid complex selector is dropped
    Nested,    // a nested rule's prelude: relative to '&'
    Relative,  // :has(): may start with a combinator
};

// A recursive descent over index ranges [b, e) of one token vector: List splits at commas,
// ComplexSelector at combinators, Compound reads the simple selectors, and Pseudo calls List again
// one level deeper for arguments. On failure the output arguments may be half filled and are
// dropped by the callers.
class Parser {
public:
    Parser(const Tokens& t, std::string_view src, std::shared_ptr<const Data> parent)
        : t_(t), src_(src), parent_(std::move(parent)) {}

    // The list in tokens [b, e), or nullptr when it is invalid.
    std::shared_ptr<Data> List(std::size_t b, std::size_t e, ListMode mode, int depth) {
        // Bounds the parser's own recursion through arguments. The separate data->depth below also
        // counts the parent's levels, which this argument does not see.
        if (depth > SelectorList::kMaxDepth)
            return nullptr;
        auto data = std::make_shared<Data>();
        std::size_t from = b;
        for (std::size_t i = b;; ++i) {
            // The loop runs one step past the last token, so the end closes the final selector as
            // a comma would. Blocks are jumped over whole, which keeps the commas inside ":is(a,
            // b)" from splitting the outer list.
            if (i < e && t_[i].type != CssTokenType::Comma) {
                if (IsOpen(t_[i].type)) {
                    i = Close(i, e);
                    // An unclosed block fails the list even in Forgiving mode, because where the
                    // selector ends is then unknown.
                    if (i == e)
                        return nullptr;
                }
                continue;
            }
            std::optional<Complex> c = ComplexSelector(from, i, mode, depth);
            if (c) {
                // Taken over valid selectors only, so one dropped from :is() adds nothing to the
                // specificity.
                data->maxSpecificity = std::max(data->maxSpecificity, c->specificity);
                data->cost += c->simples.size() + 1;
                for (const Simple& x : c->simples)
                    if (x.list) {
                        data->cost += x.list->cost;
                        data->depth = std::max(data->depth, x.list->depth + 1);
                    }
                // Checked after each selector, so a list that grows too large stops early. It
                // fails as a whole, whatever the mode.
                if (data->cost > SelectorList::kMaxCost || data->depth > SelectorList::kMaxDepth)
                    return nullptr;
                data->complex.push_back(std::move(*c));
            } else if (mode != ListMode::Forgiving) {
                return nullptr;
            }
            if (i >= e)
                break;
            from = i + 1;
        }
        return data;
    }

private:
    // A Function token already includes its opening parenthesis, so it opens a block by itself and
    // is closed by CloseParen.
    static bool IsOpen(CssTokenType t) {
        return t == CssTokenType::Function || t == CssTokenType::OpenParen ||
               t == CssTokenType::OpenSquare || t == CssTokenType::OpenCurly;
    }

    static CssTokenType Closer(CssTokenType open) {
        return open == CssTokenType::OpenSquare  ? CssTokenType::CloseSquare
               : open == CssTokenType::OpenCurly ? CssTokenType::CloseCurly
                                                 : CssTokenType::CloseParen;
    }

    // The index of the token that closes the block opened at i, or e when it is not closed.
    // A closing token of another kind inside is an ordinary token of the block, as in CSS.
    std::size_t Close(std::size_t i, std::size_t e) const {
        // The closers still awaited, innermost last. Only the last one is compared, so in "([)])"
        // the first ")" is passed over and the block closes at the final one.
        std::vector<CssTokenType> expected;
        for (; i < e; ++i) {
            if (IsOpen(t_[i].type)) {
                expected.push_back(Closer(t_[i].type));
            } else if (!expected.empty() && t_[i].type == expected.back()) {
                expected.pop_back();
                if (expected.empty())
                    return i;
            }
        }
        return e;
    }

    // The bound is tested here, so callers may look one or two tokens ahead without checking the
    // range themselves.
    bool IsDelim(std::size_t i, std::size_t e, char c) const {
        return i < e && t_[i].type == CssTokenType::Delim && t_[i].text.size() == 1 &&
               t_[i].text[0] == c;
    }
    bool IsWs(std::size_t i, std::size_t e) const {
        return i < e && t_[i].type == CssTokenType::Whitespace;
    }
    // The combinator at i: ' ' none found, or '>', '+', '~'.
    char CombinatorAt(std::size_t i, std::size_t e) const {
        // Zero stands for no combinator, so callers can use the result as a condition. White space
        // is not reported here; ComplexSelector records it as ' ' itself.
        for (char c : {'>', '+', '~'})
            if (IsDelim(i, e, c))
                return c;
        return 0;
    }
    // Looks through blocks as well, so "body:not(&)" counts as naming its parent and gets no
    // implied '&' in front.
    bool ContainsNesting(std::size_t b, std::size_t e) const {
        for (std::size_t i = b; i < e; ++i)
            if (IsDelim(i, e, '&'))
                return true;
        return false;
    }

    struct CompoundResult {
        std::vector<Simple> simples;
        Specificity specificity;
        bool pseudoElement = false;
    };

    // Reads compounds from left to right but keeps only the last two in previous and current. In a
    // rule nested in "html", "> body" starts with an implied '&' as the first compound and '>'
    // pending, so it ends with simples of &, body and subjectBegin 1.
    std::optional<Complex> ComplexSelector(std::size_t b, std::size_t e, ListMode mode, int depth) {
        while (b < e && IsWs(b, e))
            ++b;
        while (e > b && IsWs(e - 1, e))
            --e;
        if (b >= e)
            return std::nullopt;
        Complex out;
        // Compounds seen, and the combinator before the last one.
        int compounds = 0;
        std::vector<Simple> previous, current;
        const char leading = CombinatorAt(b, e);
        if (leading != 0) {
            if (mode != ListMode::Nested && mode != ListMode::Relative)
                return std::nullopt;
            ++b;
            while (b < e && IsWs(b, e))
                ++b;
        }
        // A nested selector is relative to its parent unless it says where '&' goes; a leading
        // combinator needs the implied one even if '&' appears later. The parent's specificity is
        // added here because Compound does not see this '&'.
        if (mode == ListMode::Nested && (leading != 0 || !ContainsNesting(b, e))) {
            current.push_back(NestingSimple());
            out.specificity =
                current.back().list ? current.back().list->maxSpecificity : Specificity{};
            compounds = 1;
        }
        if (mode == ListMode::Relative) {
            // :has() never matches: its anchor is modelled as a compound that matches nothing.
            Simple anchor{Kind::Static};
            current.push_back(std::move(anchor));
            compounds = 1;
        }
        // The implied compound is followed by the leading combinator or, without one, by a
        // descendant combinator. It is set beforehand so that the first pass of the loop does not
        // look for one.
        char pending = compounds > 0 ? (leading ? leading : ' ') : 0;
        bool lastHadPseudoElement = false;
        std::size_t i = b;
        while (i < e) {
            if (compounds > 0) {
                // A pseudo-element may stand only in the last compound, so "::before p" is
                // invalid.
                if (lastHadPseudoElement)
                    return std::nullopt;
                if (pending == 0) {
                    // Between compounds: white space and at most one combinator.
                    bool sawSpace = false;
                    while (IsWs(i, e)) {
                        sawSpace = true;
                        ++i;
                    }
                    if (const char c = CombinatorAt(i, e)) {
                        pending = c;
                        ++i;
                        while (IsWs(i, e))
                            ++i;
                    } else if (sawSpace) {
                        pending = ' ';
                    } else {
                        return std::nullopt;
                    }
                }
                // A combinator with nothing after it, as in "html >", makes the selector invalid.
                if (i >= e)
                    return std::nullopt;
            }
            CompoundResult r;
            if (!Compound(i, e, depth, r))
                return std::nullopt;
            out.specificity = Add(out.specificity, r.specificity);
            lastHadPseudoElement = r.pseudoElement;
            if (compounds > 0) {
                // Siblings are not modelled, so the selector is marked as matching neither
                // element. Reading goes on all the same, because the rest must still be valid and
                // its specificity counted.
                if (pending == '+' || pending == '~')
                    out.never = true;
            }
            // The older compound is dropped by this move; its specificity has already been added
            // to out.
            previous = std::move(current);
            current = std::move(r.simples);
            ++compounds;
            pending = 0;
        }
        // The longest chain that can match is html then body, so "html html body" cannot.
        if (compounds > 2)
            out.never = true;
        if (out.never) {
            // The tests are no longer needed, but the selector itself stays in the list for its
            // specificity: in ":is(#a + body, html)" html matches with the id of the first
            // selector counted.
            out.simples.clear();
            return out;
        }
        // The ancestor's tests go first and subjectBegin marks where the subject's start;
        // EvalComplex relies on this order.
        if (compounds == 2) {
            out.hasAncestor = true;
            out.subjectBegin = static_cast<std::uint32_t>(previous.size());
            out.simples = std::move(previous);
            out.simples.reserve(out.simples.size() + current.size());
            for (Simple& x : current)
                out.simples.push_back(std::move(x));
        } else {
            out.simples = std::move(current);
        }
        return out;
    }

    Simple NestingSimple() const {
        if (!parent_) {
            // Outside a nested rule '&' is the scoping root: html, and no specificity.
            Simple x{Kind::Static};
            x.mask = kHtmlBit;
            return x;
        }
        Simple x{Kind::AnyOf};
        // Shares the parent's tree and does not copy it, which also keeps it alive if the parent
        // list is destroyed first.
        x.list = parent_;
        return x;
    }

    // One compound selector from i; i ends after it (at white space, a combinator or e).
    bool Compound(std::size_t& i, std::size_t e, int depth, CompoundResult& r) {
        const std::size_t start = i;
        // Type or universal selector, with an optional namespace prefix.
        {
            std::size_t k = i;
            enum { None, Any, NoNamespace } ns = None;
            bool prefixed = false;
            const bool name = k < e && t_[k].type == CssTokenType::Ident;
            // The test for '=' keeps the operator "|=" from being taken for a namespace separator.
            if ((name || IsDelim(k, e, '*')) && IsDelim(k + 1, e, '|') && !IsDelim(k + 2, e, '=')) {
                if (t_[k].type == CssTokenType::Ident)
                    return false; // a prefix no @namespace rule declared
                ns = Any;
                prefixed = true;
                k += 2;
            } else if (IsDelim(k, e, '|') && !IsDelim(k + 1, e, '=')) {
                ns = NoNamespace;
                prefixed = true;
                k += 1;
            }
            if (k < e && t_[k].type == CssTokenType::Ident) {
                Simple x{Kind::Type};
                x.name = CssLower(t_[k].text);
                if (ns == NoNamespace) {
                    // An element with no namespace is neither html nor body, so the test becomes
                    // one that fails for both, though it still counts as a type in the
                    // specificity.
                    x = Simple{Kind::Static};
                }
                r.simples.push_back(std::move(x));
                r.specificity.types++;
                i = k + 1;
            } else if (IsDelim(k, e, '*')) {
                if (ns == NoNamespace)
                    r.simples.push_back(Simple{Kind::Static});
                // The universal selector adds neither a test nor specificity; moving i is what
                // tells the check at the end that something was read.
                i = k + 1;
            } else if (prefixed) {
                return false;
            }
        }
        while (i < e) {
            const CssToken& t = t_[i];
            if (t.type == CssTokenType::Whitespace || CombinatorAt(i, e) != 0)
                break;
            // After a pseudo-element only further pseudo selectors may follow, as in
            // "::before:hover"; a class, id or attribute makes it invalid.
            if (r.pseudoElement && t.type != CssTokenType::Colon)
                return false;
            if (t.type == CssTokenType::Hash) {
                // An id must be an identifier: "#1a" is not one.
                const char c1 = t.begin + 1 < src_.size() ? src_[t.begin + 1] : '\0';
                const char c2 = t.begin + 2 < src_.size() ? src_[t.begin + 2] : '\0';
                // A digit first, or a hyphen and then a digit as in "#-1", rejects the selector.
                // Past the end of the source c1 and c2 are '\0' and pass.
                if ((c1 >= '0' && c1 <= '9') || (c1 == '-' && c2 >= '0' && c2 <= '9'))
                    return false;
                Simple x{Kind::Id};
                x.value = t.text;
                r.simples.push_back(std::move(x));
                r.specificity.ids++;
                ++i;
            } else if (IsDelim(i, e, '.')) {
                if (i + 1 >= e || t_[i + 1].type != CssTokenType::Ident)
                    return false;
                Simple x{Kind::Class};
                x.value = t_[i + 1].text;
                r.simples.push_back(std::move(x));
                r.specificity.classes++;
                i += 2;
            } else if (IsDelim(i, e, '&')) {
                Simple x = NestingSimple();
                // Outside a nested rule '&' has no list and adds no specificity.
                if (x.list)
                    r.specificity = Add(r.specificity, x.list->maxSpecificity);
                r.simples.push_back(std::move(x));
                ++i;
            } else if (t.type == CssTokenType::OpenSquare) {
                const std::size_t close = Close(i, e);
                if (close >= e || !AttributeSelector(i + 1, close, r))
                    return false;
                r.specificity.classes++;
                i = close + 1;
            } else if (t.type == CssTokenType::Colon) {
                if (!Pseudo(i, e, depth, r))
                    return false;
            } else {
                return false;
            }
        }
        // An empty compound is invalid, which rejects "html > > body", and a true result
        // guarantees that ComplexSelector's loop has moved on.
        return i > start;
    }

    // [name], [name op value], [name op value i|s], in tokens [b, e).
    bool AttributeSelector(std::size_t b, std::size_t e, CompoundResult& r) {
        std::size_t i = b;
        while (IsWs(i, e))
            ++i;
        // Namespaces: "*|name" and "|name" read as the name (the page's attributes have none);
        // a named prefix is one no @namespace rule declared.
        if (IsDelim(i, e, '*') && IsDelim(i + 1, e, '|'))
            i += 2;
        else if (IsDelim(i, e, '|') && !IsDelim(i + 1, e, '='))
            i += 1;
        if (i >= e || t_[i].type != CssTokenType::Ident)
            return false;
        // Refuses a named prefix as in "[a|b]", while "[lang|=en]" passes because '=' follows the
        // bar.
        if (IsDelim(i + 1, e, '|') && !IsDelim(i + 2, e, '='))
            return false;
        Simple x{Kind::Attribute};
        x.name = CssLower(t_[i].text);
        ++i;
        while (IsWs(i, e))
            ++i;
        if (i < e) {
            if (IsDelim(i, e, '=')) {
                x.op = AttrOp::Equals;
                // Two-character operators arrive as two delimiters that must be adjacent; a white
                // space token between them fails the test.
                ++i;
            } else if (i + 1 < e && t_[i].type == CssTokenType::Delim && IsDelim(i + 1, e, '=')) {
                switch (t_[i].text.empty() ? '\0' : t_[i].text[0]) {
                case '~':
                    x.op = AttrOp::Includes;
                    break;
                case '|':
                    x.op = AttrOp::DashMatch;
                    break;
                case '^':
                    x.op = AttrOp::Prefix;
                    break;
                case '$':
                    x.op = AttrOp::Suffix;
                    break;
                case '*':
                    x.op = AttrOp::Substring;
                    break;
                default:
                    return false;
                }
                i += 2;
            } else {
                return false;
            }
            while (IsWs(i, e))
                ++i;
            if (i >= e || (t_[i].type != CssTokenType::Ident && t_[i].type != CssTokenType::String))
                return false;
            x.value = t_[i].text;
            ++i;
            while (IsWs(i, e))
                ++i;
            // The default comes from the attribute's name, and the flag read below can turn it
            // either way, so it must be set first.
            x.caseInsensitive = IsCaseInsensitiveAttribute(x.name);
            if (i < e) {
                if (t_[i].type != CssTokenType::Ident)
                    return false;
                if (CssEqualsIgnoringCase(t_[i].text, "i"))
                    x.caseInsensitive = true;
                else if (CssEqualsIgnoringCase(t_[i].text, "s"))
                    x.caseInsensitive = false;
                else
                    return false;
                ++i;
                while (IsWs(i, e))
                    ++i;
            }
            if (i != e)
                return false;
        }
        // Reached for a bare "[name]" too, with op left at Exists and no value.
        r.simples.push_back(std::move(x));
        return true;
    }

    // A pseudo-class or pseudo-element at i (a colon); i ends after it.
    bool Pseudo(std::size_t& i, std::size_t e, int depth, CompoundResult& r) {
        bool element = false;
        ++i;
        if (i < e && t_[i].type == CssTokenType::Colon) {
            element = true;
            ++i;
        }
        if (i >= e)
            return false;
        const CssToken& t = t_[i];
        if (t.type != CssTokenType::Ident && t.type != CssTokenType::Function)
            return false;
        const std::string name = CssLower(t.text);
        std::size_t argsBegin = i + 1, argsEnd = i + 1;
        if (t.type == CssTokenType::Function) {
            argsEnd = Close(i, e);
            if (argsEnd >= e)
                return false;
            i = argsEnd + 1;
        } else {
            ++i;
        }
        const bool function = t.type == CssTokenType::Function;
        // These four names are pseudo-elements even after a single colon, so ":before" and
        // "::before" are read alike.
        if (element || (!function && (name == "before" || name == "after" || name == "first-line" ||
                                      name == "first-letter"))) {
            // Any name with the -webkit- prefix passes as a pseudo-element, with or without
            // arguments. Other unknown names make the selector invalid.
            const bool known =
                name.starts_with("-webkit-") ||
                (function ? In(kFunctionalPseudoElements, name) : In(kPseudoElements, name));
            if (!known)
                return false;
            r.pseudoElement = true;
            r.specificity.types++;
            // Matches neither element: a pseudo-element's styles are not those of html or body
            // themselves.
            r.simples.push_back(Simple{Kind::Static});
            return true;
        }
        Simple x{Kind::Static};
        if (!function) {
            if (const auto mask = StructuralMask(name)) {
                x.mask = *mask;
            } else if (name == "read-write" || name == "read-only") {
                x.kind = Kind::ReadWrite;
                x.negate = name == "read-only";
            } else if (!In(kNeverPseudoClasses, name)) {
                return false;
            }
            r.specificity.classes++;
            r.simples.push_back(std::move(x));
            return true;
        }
        // In :is() and :where() invalid selectors are dropped, but one invalid selector in :not()
        // fails it whole. ":is(#a, html)" adds an id even when html is what matched; the same list
        // in :where() adds nothing.
        if (name == "is" || name == "where" || name == "not") {
            const bool isNot = name == "not";
            auto list =
                List(argsBegin, argsEnd, isNot ? ListMode::Plain : ListMode::Forgiving, depth + 1);
            if (!list)
                return false;
            if (name != "where")
                r.specificity = Add(r.specificity, list->maxSpecificity);
            x.kind = isNot ? Kind::NoneOf : Kind::AnyOf;
            x.list = std::move(list);
            r.simples.push_back(std::move(x));
            return true;
        }
        // The list is read to check that it is valid and to take its specificity, then let go; x
        // keeps mask 0 and holds no list.
        if (name == "has") {
            auto list = List(argsBegin, argsEnd, ListMode::Relative, depth + 1);
            if (!list)
                return false;
            r.specificity = Add(r.specificity, list->maxSpecificity);
            r.simples.push_back(std::move(x)); // never matches
            return true;
        }
        if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" ||
            name == "nth-last-of-type")
            return NthPseudo(name, argsBegin, argsEnd, depth, r);
        if (name == "lang") {
            x.kind = Kind::Lang;
            // Alternates between a range and a comma, so an empty argument, two ranges without a
            // comma and a trailing comma are all refused.
            bool expectRange = true;
            int ranges = 0;
            for (std::size_t k = argsBegin; k < argsEnd; ++k) {
                if (IsWs(k, argsEnd))
                    continue;
                const CssTokenType type = t_[k].type;
                if (expectRange && (type == CssTokenType::Ident || type == CssTokenType::String)) {
                    // ':lang(en, "fr")' is stored as "en\0fr". Appending the character keeps a
                    // real NUL inside the string, where LangMatches cuts.
                    if (ranges++ > 0)
                        x.value += '\0';
                    x.value += t_[k].text;
                    expectRange = false;
                } else if (!expectRange && type == CssTokenType::Comma) {
                    expectRange = true;
                } else {
                    return false;
                }
            }
            if (expectRange)
                return false;
            r.specificity.classes++;
            r.simples.push_back(std::move(x));
            return true;
        }
        if (name == "dir") {
            std::size_t k = argsBegin;
            while (IsWs(k, argsEnd))
                ++k;
            if (k >= argsEnd || t_[k].type != CssTokenType::Ident)
                return false;
            x.kind = Kind::Dir;
            x.value = CssLower(t_[k].text);
            ++k;
            while (IsWs(k, argsEnd))
                ++k;
            if (k != argsEnd)
                return false;
            r.specificity.classes++;
            r.simples.push_back(std::move(x));
            return true;
        }
        if (name == "host" || name == "host-context" || name == "state" ||
            name == "active-view-transition-type") {
            r.specificity.classes++;
            r.simples.push_back(std::move(x)); // never in a page's own stylesheets
            return true;
        }
        return false;
    }

    bool NthPseudo(const std::string& name, std::size_t b, std::size_t e, int depth,
                   CompoundResult& r) {
        // "of S" after An+B, for the child forms.
        std::size_t nthEnd = e;
        // Stops at the first "of" preceded by white space, so "2n+1 of .a" splits into "2n+1 " and
        // the list after "of".
        for (std::size_t k = b; k < e; ++k)
            if (t_[k].type == CssTokenType::Ident && CssEqualsIgnoringCase(t_[k].text, "of") &&
                k > b && IsWs(k - 1, e)) {
                nthEnd = k;
                break;
            }
        if (b >= nthEnd)
            return false;
        const std::size_t textBegin = t_[b].begin;
        const std::size_t textEnd = t_[nthEnd - 1].end;
        // Read from the source text and not from the tokens, so that one small parser handles each
        // spelling of An+B. ParseNth trims the white space left before "of".
        const std::optional<Nth> nth = ParseNth(src_.substr(textBegin, textEnd - textBegin));
        if (!nth)
            return false;
        const bool ofType = name.ends_with("of-type");
        const bool last = name.starts_with("nth-last");
        // Positions: html 1 of 1; body 2 of 2 among children (head first), 1 of 1 of its type.
        const long long bodyPosition = (ofType || last) ? 1 : 2;
        Simple x{Kind::Static};
        // For :nth-child(even) a is 2 and b is 0: position 1 fails and position 2 matches, so only
        // body's bit is set. For :nth-last-child(1) both elements are at position 1 and both bits
        // are set.
        x.mask = static_cast<std::uint8_t>((nth->Matches(1) ? kHtmlBit : 0) |
                                           (nth->Matches(bodyPosition) ? kBodyBit : 0));
        r.specificity.classes++;
        if (nthEnd != e) {
            if (ofType)
                return false;
            // Plain mode, so one invalid selector after "of" rejects the whole pseudo-class.
            auto list = List(nthEnd + 1, e, ListMode::Plain, depth + 1);
            if (!list)
                return false;
            r.specificity = Add(r.specificity, list->maxSpecificity);
            // Body's place among the siblings S matches depends on head, which is not read.
            x.kind = Kind::NthOf;
            x.list = std::move(list);
        }
        r.simples.push_back(std::move(x));
        return true;
    }

    // Held by reference, so the tokens must outlive the parser. Their begin and end index src_,
    // which must therefore be the very text they were made from.
    const Tokens& t_;
    std::string_view src_;
    std::shared_ptr<const Data> parent_;
};

// Bytes from 0x80 up belong to non-ASCII characters, which names may contain. The cast is needed
// because a plain char may be signed and would then compare as negative.
bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Whether one scan of the bytes shows that every complex selector's subject compound starts
// with the name of an element other than html and body. Anything it is unsure of (escapes,
// comments, namespaces, unbalanced brackets) answers false, for the full reading to decide.
bool SubjectsNameOtherElementsIn(std::string_view s) {
    int depth = 0;
    std::size_t compound = 0;
    // Set by white space, a combinator or a comma; the next other character starts a new compound.
    // Waiting for that character keeps the trailing space in "p ," from hiding the subject "p".
    bool boundary = false;
    char quote = 0;
    const auto subjectIsOther = [&](std::size_t from, std::size_t to) {
        std::size_t k = from;
        while (k < to && IsNameByte(s[k]))
            ++k;
        // A subject that begins with anything but a name, such as '.', '*' or '&', could be html
        // or body. A leading digit or hyphen is left to the tokenizer.
        if (k == from || (s[from] >= '0' && s[from] <= '9') || s[from] == '-')
            return false;
        if (k < to && s[k] == '|')
            return false;
        const std::string_view name = s.substr(from, k - from);
        return !EqualsNoCase(name, "html") && !EqualsNoCase(name, "body");
    };
    for (std::size_t i = 0; i <= s.size(); ++i) {
        // An added comma after the last byte closes the final selector, so it takes the same path
        // as the others.
        const char c = i < s.size() ? s[i] : ',';
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' || IsWebNewline(c))
                return false;
            continue;
        }
        switch (c) {
        case '\\':
        case '/':
        case '{':
        case '}':
            return false;
        case '"':
        case '\'':
            quote = c;
            continue;
        case '(':
        case '[':
            // A compound may start with a bracket: in "p [lang]" the subject is "[lang]", which
            // could be html, so its start must be recorded before the depth rises.
            if (depth == 0 && boundary) {
                compound = i;
                boundary = false;
            }
            ++depth;
            continue;
        case ')':
        case ']':
            if (--depth < 0)
                return false;
            continue;
        default:
            break;
        }
        // Commas and combinators inside brackets belong to arguments and say nothing of the outer
        // subject.
        if (depth > 0)
            continue;
        if (c == ',') {
            if (i == s.size() && quote != 0)
                return false;
            if (!subjectIsOther(compound, i))
                return false;
            compound = i + 1;
            boundary = true;
        } else if (IsWebSpace(c) || c == '>' || c == '+' || c == '~') {
            boundary = true;
        } else if (boundary) {
            compound = i;
            boundary = false;
        }
    }
    return depth == 0 && quote == 0;
}

// The text as written, for the user: white space collapsed to one space, comments dropped
// (one that separated two tokens stays as an empty comment, so the text reads back the same).
std::string CollapsedText(const Tokens& t, std::string_view src) {
    std::string out;
    out.reserve(src.size());
    bool space = false;
    std::size_t lastEnd = 0;
    bool any = false;
    for (const CssToken& x : t) {
        if (x.type == CssTokenType::Whitespace) {
            // White space counts only once a token has been written, and it is put out only before
            // the next one, so none is left at either end of the text.
            space = any;
            continue;
        }
        if (space)
            out += ' ';
        else if (any && x.begin != lastEnd)
            out += "/**/";
        out.append(src.substr(x.begin, x.end - x.begin));
        space = false;
        any = true;
        lastEnd = x.end;
    }
    return out;
}

} // namespace

// Copies share the parsed tree through the pointer, which is sound because nothing alters it once
// it is stored in a list.
SelectorList::SelectorList() = default;
SelectorList::SelectorList(const SelectorList&) = default;
SelectorList& SelectorList::operator=(const SelectorList&) = default;
SelectorList::SelectorList(SelectorList&&) noexcept = default;
SelectorList& SelectorList::operator=(SelectorList&&) noexcept = default;
SelectorList::~SelectorList() = default;

namespace {

std::shared_ptr<Data> ParseData(std::string_view prelude, const Tokens& tokens,
                                std::shared_ptr<const Data> parent) {
    // A broken string or URL anywhere rejects the whole text, even inside :is(), where an invalid
    // selector would otherwise only be dropped.
    for (const CssToken& t : tokens)
        if (t.type == CssTokenType::BadString || t.type == CssTokenType::BadUrl)
            return nullptr;
    // Must be read before parent is moved into the parser. A parent list that holds no parsed data
    // counts as no parent, and '&' then means html.
    const bool nested = parent != nullptr;
    Parser parser(tokens, prelude, std::move(parent));
    return parser.List(0, tokens.size(), nested ? ListMode::Nested : ListMode::Plain, 0);
}

} // namespace

bool SelectorList::SubjectsNameOtherElements(std::string_view text) {
    return SubjectsNameOtherElementsIn(text);
}

// Asks about syntax alone, so "p" is valid here though Parse returns nothing for it. The text is
// read as an outermost rule, so a leading combinator as in "> p" is invalid.
bool SelectorList::IsValid(std::string_view text) {
    return text.size() <= kMaxText && ParseData(text, TokenizeCss(text), nullptr) != nullptr;
}

// An empty result does not mean the text is invalid: it is also given for a valid list whose
// subjects cannot be html or body. IsValid tells the two apart.
std::optional<SelectorList> SelectorList::Parse(std::string_view prelude,
                                                const SelectorList* parent) {
    if (prelude.size() > kMaxText)
        return std::nullopt;
    // Placed before the tokenizer because it needs one pass and no tokens. It may use a parent
    // rule's selector unseen, since a subject named "p" is not html or body under any parent.
    if (SubjectsNameOtherElementsIn(prelude))
        return std::nullopt;
    const Tokens tokens = TokenizeCss(prelude);
    std::shared_ptr<Data> data = ParseData(prelude, tokens, parent ? parent->data_ : nullptr);
    if (!data)
        return std::nullopt;
    SelectorList list;
    list.data_ = std::move(data);
    list.text_ = CollapsedText(tokens, prelude);
    // The byte pass gives up on comments; read without them, the list gets the same answer as
    // its own text would, so a list and its read-back never differ.
    if (SubjectsNameOtherElementsIn(list.text_))
        return std::nullopt;
    return list;
}

std::optional<Specificity> SelectorList::Match(Subject subject,
                                               const PageElements& elements) const {
    // An unread body gives no match, the same answer as a failed one; MayMatchBody is the question
    // to ask before body is known.
    if (!data_ || (subject == Subject::Body && !elements.bodyKnown))
        return std::nullopt;
    // Both elements count as known, so no Unknown arises and each selector ends as True or False.
    const MatchContext c{&elements, false, false};
    std::optional<Specificity> best;
    // Goes through the whole list because a later selector may match with a higher specificity:
    // for "body, #a" and a body with id "a" the result is the one id, not the one type.
    for (const Complex& x : data_->complex)
        if (EvalComplex(x, subject, c) == Tri::True && (!best || x.specificity > *best))
            best = x.specificity;
    return best;
}

// Html's attributes are taken as read and body's as not. "body.x" gives Unknown and so true, while
// "html.x body" gives false when html lacks the class.
bool SelectorList::MayMatchBody(const PageElements& elements) const {
    if (!data_)
        return false;
    const MatchContext c{&elements, false, true};
    return EvalList(*data_, Subject::Body, c) != Tri::False;
}

bool SelectorList::MayMatchHtml() const {
    if (!data_)
        return false;
    // Only fills the pointer: with both flags set Element returns null before it looks at the
    // elements, so the answer depends on the list alone.
    static const PageElements kNone;
    const MatchContext c{&kNone, true, true};
    // Unknown counts as yes: ".x" gives true because html may have that class, and "body" gives
    // false from its name.
    return EvalList(*data_, Subject::Html, c) != Tri::False;
}

} // namespace quelmo
