#include "core/web/csssheetscanner.h"

#include "core/base/asciitext.h"
#include "core/web/csstokenizer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace quelmo {

namespace {

bool IsHex(char c) {
    return HexDigitValue(c) >= 0;
}
int HexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}
constexpr std::array<bool, 256> kNameBytes = [] {
    std::array<bool, 256> name{};
    for (int c = 0; c < 256; ++c)
        name[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c >= 0x80;
    return name;
}();
bool IsName(char c) {
    return kNameBytes[static_cast<unsigned char>(c)];
}
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// What an escaped character counts as for telling url( apart: it is part of a name whatever
// it is, and only its letter matters when it may spell "url".
char Escaped(std::uint32_t c) {
    const char lower = c < 0x80 ? Lower(static_cast<char>(c)) : 'x';
    return lower == 'u' || lower == 'r' || lower == 'l' ? lower : 'x';
}

// The bytes a string's scan stops at: its quote, a backslash, a line break.
constexpr std::array<bool, 256> StringEnds(char quote) {
    std::array<bool, 256> ends{};
    for (char c : {quote, '\\', '\n', '\r', '\f'})
        ends[static_cast<unsigned char>(c)] = true;
    return ends;
}
constexpr std::array<bool, 256> kDoubleQuotedEnds = StringEnds('"');
constexpr std::array<bool, 256> kSingleQuotedEnds = StringEnds('\'');

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

std::vector<CssToken> Significant(std::string_view text, bool skipCdoCdc) {
    std::vector<CssToken> tokens = TokenizeCss(text);
    std::size_t lead = 0;
    while (lead < tokens.size() && (tokens[lead].type == CssTokenType::Whitespace ||
                                    (skipCdoCdc && (tokens[lead].type == CssTokenType::Cdo ||
                                                    tokens[lead].type == CssTokenType::Cdc))))
        ++lead;
    tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(lead));
    while (!tokens.empty() && tokens.back().type == CssTokenType::Whitespace)
        tokens.pop_back();
    return tokens;
}

bool MediaTokensApply(const std::vector<CssToken>& tokens, std::size_t from) {
    bool any = false, empty = true;
    std::vector<std::string> words;
    bool plain = true;
    auto close = [&] {
        if (plain && (words.size() == 1 || (words.size() == 2 && words[0] == "only")) &&
            (words.back() == "all" || words.back() == "screen"))
            any = true;
        words.clear();
        plain = true;
    };
    for (std::size_t i = from; i < tokens.size(); ++i) {
        const CssToken& t = tokens[i];
        if (t.type == CssTokenType::Whitespace)
            continue;
        empty = false;
        if (t.type == CssTokenType::Comma)
            close();
        else if (t.type == CssTokenType::Ident)
            words.push_back(CssLower(t.text));
        else
            plain = false;
    }
    close();
    return any || empty;
}

// An item past the whitespace and whole comments it begins with, and at the top of a sheet
// the HTML comment markers too: none of them is part of the rule that follows.
std::string_view SkipLead(std::string_view s, bool top) {
    s = TrimWebSpace(s);
    for (;;) {
        // Most items begin with none of them: the first byte tells.
        if (s.size() < 2 || (s[0] != '/' && (!top || (s[0] != '<' && s[0] != '-'))))
            return s;
        if (s[0] == '/' && s[1] == '*') {
            const std::size_t end = s.find("*/", 2);
            if (end == std::string_view::npos)
                return {};
            s.remove_prefix(end + 2);
        } else if (top && s.substr(0, 4) == "<!--") {
            s.remove_prefix(4);
        } else if (top && s.substr(0, 3) == "-->") {
            s.remove_prefix(3);
        } else {
            return s;
        }
        while (!s.empty() && IsWebSpace(s.front())) // its end is trimmed already
            s.remove_prefix(1);
    }
}

// A property's name in lowercase, as two words to compare at once: its first and its last
// K bytes (overlapping where the name is shorter than 2 K). `fold` has 0x20 in each byte that
// must be a letter, where only 'A'-'Z' and 'a'-'z' give that letter once 0x20 is set; every
// other byte ('-') is compared as it is.
struct FoldedName {
    std::uint64_t head = 0, tail = 0;
    std::uint64_t headFold = 0, tailFold = 0;
};
template <std::size_t K> constexpr FoldedName Fold(std::string_view lower) {
    FoldedName f;
    for (std::size_t i = 0; i < K; ++i) {
        const char h = lower[i];
        const char t = lower[lower.size() - K + i];
        f.head |= std::uint64_t(static_cast<unsigned char>(h)) << (8 * i);
        f.tail |= std::uint64_t(static_cast<unsigned char>(t)) << (8 * i);
        f.headFold |= std::uint64_t(h == '-' ? 0 : 0x20) << (8 * i);
        f.tailFold |= std::uint64_t(t == '-' ? 0 : 0x20) << (8 * i);
    }
    return f;
}
constexpr FoldedName kAll = Fold<2>("all");
constexpr FoldedName kColor = Fold<4>("color");
constexpr FoldedName kBackground = Fold<8>("background");
constexpr FoldedName kColorScheme = Fold<8>("color-scheme");
constexpr FoldedName kBackgroundColor = Fold<8>("background-color");

template <std::size_t K> std::uint64_t Load(const char* p) {
    if constexpr (K == 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    } else if constexpr (K == 4) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    } else {
        std::uint16_t w;
        std::memcpy(&w, p, 2);
        return w;
    }
}

// Whether `name` (K to 2 K bytes, as long as the folded name) is that name in any case.
template <std::size_t K> bool SameNameIgnoringCase(std::string_view name, const FoldedName& want) {
    const std::uint64_t head = Load<K>(name.data());
    const std::uint64_t tail = Load<K>(name.data() + name.size() - K);
    return ((head | want.headFold) == want.head) & ((tail | want.tailFold) == want.tail);
}

// The properties the page colours depend on; custom properties are case-sensitive, the
// others are not.
bool IsOurProperty(std::string_view name) {
    if (name.size() >= 2 && name[0] == '-' && name[1] == '-')
        return true;
    switch (name.size()) {
    case 3:
        return SameNameIgnoringCase<2>(name, kAll);
    case 5:
        return SameNameIgnoringCase<4>(name, kColor);
    case 10:
        return SameNameIgnoringCase<8>(name, kBackground);
    case 12:
        return SameNameIgnoringCase<8>(name, kColorScheme);
    case 16:
        return SameNameIgnoringCase<8>(name, kBackgroundColor);
    default:
        return false;
    }
}

// The first letter of every property IsOurProperty names, and what may hide one (an escape or
// a comment before the name).
bool MayStartOurProperty(char c) {
    switch (c | 0x20) {
    case 'a':
    case 'b':
    case 'c':
        return true;
    default:
        return c == '-' || c == '\\' || c == '/';
    }
}

// The property's name of a declaration whose name holds no escape or comment; empty when the
// name needs tokens to be read, or the declaration has no ':'. `colon` is where its ':' is.
// One pass: white space, a run of name bytes, white space, ':'. Anything else before the first
// ':' leaves a name that is not plain, or none.
std::string_view PlainPropertyName(std::string_view declaration, std::size_t& colon) {
    const char* p = declaration.data();
    const std::size_t n = declaration.size();
    std::size_t i = 0;
    while (i < n && IsWebSpace(p[i]))
        ++i;
    const std::size_t begin = i;
    while (i < n && IsName(p[i]))
        ++i;
    const std::size_t end = i;
    while (i < n && IsWebSpace(p[i]))
        ++i;
    if (i == n || p[i] != ':')
        return {};
    colon = i;
    return declaration.substr(begin, end - begin);
}

// The first byte of a text past whitespace, or 0.
char FirstSignificant(std::string_view s) {
    for (char c : s)
        if (!IsWebSpace(c))
            return c;
    return 0;
}

// The index past the ')' that closes the function or parenthesis whose tokens start after
// `open`; tokens.size() when the text ends first.
std::size_t PastClose(const std::vector<CssToken>& tokens, std::size_t open) {
    int depth = 1;
    for (std::size_t i = open + 1; i < tokens.size(); ++i) {
        const CssTokenType t = tokens[i].type;
        if (t == CssTokenType::Function || t == CssTokenType::OpenParen)
            ++depth;
        else if (t == CssTokenType::CloseParen && --depth == 0)
            return i + 1;
    }
    return tokens.size();
}

std::size_t SkipSpace(const std::vector<CssToken>& tokens, std::size_t i, std::size_t end) {
    while (i < end && tokens[i].type == CssTokenType::Whitespace)
        ++i;
    return i;
}

// One layer name (ident, then '.' ident as often as written, no white space inside) in
// tokens [from, to), white space around it allowed; its components, or false.
bool LayerName(const std::vector<CssToken>& tokens, std::size_t from, std::size_t to,
               std::vector<std::string>& components) {
    components.clear();
    from = SkipSpace(tokens, from, to);
    while (to > from && tokens[to - 1].type == CssTokenType::Whitespace)
        --to;
    for (std::size_t i = from; i < to; ++i) {
        const bool wantIdent = (i - from) % 2 == 0;
        if (wantIdent && tokens[i].type == CssTokenType::Ident)
            components.push_back(tokens[i].text);
        else if (wantIdent || tokens[i].type != CssTokenType::Delim || tokens[i].text != ".")
            return false;
    }
    return !components.empty() && (to - from) % 2 == 1;
}

// The layer names of an @layer prelude (tokens [from, to)): a comma-separated list; false
// when one of them is not a name. An empty prelude gives an empty list.
bool LayerNames(const std::vector<CssToken>& tokens, std::size_t from, std::size_t to,
                std::vector<std::vector<std::string>>& names) {
    names.clear();
    if (SkipSpace(tokens, from, to) == to)
        return true;
    std::size_t start = from;
    for (std::size_t i = from; i <= to; ++i) {
        if (i < to && tokens[i].type != CssTokenType::Comma)
            continue;
        names.emplace_back();
        if (!LayerName(tokens, start, i, names.back()))
            return false;
        start = i + 1;
    }
    return true;
}

// The text of tokens [from, to) of `text`, as written.
std::string_view Span(std::string_view text, const std::vector<CssToken>& tokens, std::size_t from,
                      std::size_t to) {
    if (from >= to)
        return {};
    return text.substr(tokens[from].begin, tokens[to - 1].end - tokens[from].begin);
}

// An import's supports() holds a condition or a bare declaration; the latter is tested as
// the condition "(declaration)".
std::string SupportsCondition(std::string_view inside) {
    const std::vector<CssToken> tokens = TokenizeCss(inside);
    std::size_t i = SkipSpace(tokens, 0, tokens.size());
    if (i < tokens.size() && tokens[i].type == CssTokenType::Ident) {
        i = SkipSpace(tokens, i + 1, tokens.size());
        if (i < tokens.size() && tokens[i].type == CssTokenType::Colon)
            return "(" + std::string(inside) + ")";
    }
    return std::string(inside);
}

const CssConditions kBrowserConditions;

} // namespace

bool CssMediaApplies(std::string_view mediaList) {
    return MediaTokensApply(TokenizeCss(mediaList), 0);
}

CssSheetScanner::CssSheetScanner(CssSheetSink& sink, ScanKernel kernel,
                                 const CssConditions* conditions)
    : sink_(sink), remembered_(conditions ? conditions : &kBrowserConditions),
      classes_({"{}[]", ";", "\"", "'", "/", "\\", "()", "\n\r\f"}, kernel) {}

void CssSheetScanner::Begin(Start start, std::string_view layer) {
    mode_ = Mode::Normal;
    brackets_ = 0;
    bom_ = start == Start::Sheet ? 0 : 3;
    depth_ = 0;
    ignoring_ = 0;
    sawRule_ = false;
    item_.clear();
    overflow_ = false;
    long_ = false;
    itemAtRule_ = -1;
    recent_ = 0x2020202020202020; // spaces
    recentName_ = 0;
    texts_.clear();
    layer_.assign(layer.substr(0, kMaxItem));
    const auto layerLen = static_cast<std::uint32_t>(layer_.size());
    if (start == Start::Sheet) {
        Push({Kind::Rules, 0, 0, 0, layerLen});
    } else {
        Push({Kind::Style, 0, 0, 0, layerLen});
        rules_[0] = {{}, nullptr, {}, nextId_++};
        Repoint();
    }
}

bool CssSheetScanner::Push(const Level& level) {
    if (depth_ == kMaxLevels) {
        ignoring_ = 1;
        return false;
    }
    levels_[depth_++] = level;
    return true;
}

void CssSheetScanner::Pop() {
    --depth_;
    const Level& gone = levels_[depth_];
    if (gone.kind == Kind::Style && gone.owner == depth_)
        texts_.resize(gone.textAt);
    layer_.resize(levels_[depth_ - 1].layerLen);
}

// The rules hand on views of texts_ and layer_: after either grows, they are made again.
void CssSheetScanner::Repoint() {
    textsData_ = texts_.data();
    layerData_ = layer_.data();
    for (std::size_t d = 0; d < depth_; ++d) {
        if (levels_[d].kind != Kind::Style)
            continue;
        rules_[d].selectorText = {textsData_ + levels_[d].textAt, levels_[d].textLen};
        rules_[d].layer = {layerData_, levels_[d].layerLen};
    }
}

std::string CssSheetScanner::AnonymousName() {
    std::string name(1, ' ');
    name += std::to_string(++anonymous_);
    return name;
}

// Appends one component to the current layer's name, and tells the sink when asked.
bool CssSheetScanner::AddLayer(std::string_view name, bool announce) {
    if (!layer_.empty())
        layer_ += '.';
    layer_ += name;
    // An @layer statement inside a style rule grows the name under the open rules' views.
    if (layer_.data() != layerData_)
        Repoint();
    if (announce)
        sink_.OnLayer(layer_);
    return true;
}

std::string_view CssSheetScanner::Item() {
    const std::size_t len = at_ - from_;
    if (item_.empty() && !overflow_ && !long_ && len <= kMaxItem)
        return {piece_ + from_, len};
    Carry(at_);
    return item_;
}

void CssSheetScanner::Carry(std::size_t to) {
    if (!overflow_) {
        const std::size_t len = to - from_;
        if (!long_ && item_.size() + len <= kMaxItem)
            item_.append(piece_ + from_, len);
        else
            Lengthen({piece_ + from_, len});
    }
    from_ = to;
}

// The item goes past kMaxItem: from then on it keeps only what CssLongItem keeps of a
// declaration or of a style rule's selector list; any other item is passed over.
void CssSheetScanner::Lengthen(std::string_view bytes) {
    if (!long_) {
        const Kind kind = levels_[depth_ - 1].kind;
        if (kind == Kind::Rules && ItemIsAtRule(item_.empty() ? bytes : item_)) {
            overflow_ = true;
            return;
        }
        long_ = true;
        longItem_.Begin(kind == Kind::Style ? CssLongItem::Kind::Declaration
                                            : CssLongItem::Kind::SelectorList);
        std::string head;
        head.swap(item_);
        if (!longItem_.Append(item_, head, kMaxItem)) {
            overflow_ = true;
            return;
        }
    }
    if (!longItem_.Append(item_, bytes, kMaxItem))
        overflow_ = true;
}

void CssSheetScanner::Remember(char c, bool name) {
    recent_ = recent_ << 8 | static_cast<unsigned char>(Lower(c));
    recentName_ = static_cast<std::uint8_t>(recentName_ << 1 | (name ? 1 : 0));
}

void CssSheetScanner::RememberRun(const char* p, std::size_t n) {
    // In locals: stores through `this` would be reloaded after every byte read through `p`.
    std::uint64_t recent = recent_;
    unsigned names = recentName_;
    for (std::size_t i = n > 8 ? n - 8 : 0; i < n; ++i) {
        recent = recent << 8 | static_cast<unsigned char>(Lower(p[i]));
        names = names << 1 | (IsName(p[i]) ? 1u : 0u);
    }
    recent_ = recent;
    recentName_ = static_cast<std::uint8_t>(names);
}

// "url" alone as a name just before '(': the start of a url() whose address is not quoted.
// A longer name, a number's unit, a hash or an at-keyword ending in "url" is not one; "<!--"
// just before is a token of its own, whose dashes begin no name.
bool CssSheetScanner::UrlBefore(const char* run, std::size_t n) const {
    if (n > 0 && (run[n - 1] | 0x20) != 'l')
        return false;
    std::uint64_t recent = recent_;
    unsigned names = recentName_;
    for (std::size_t i = n > 8 ? n - 8 : 0; i < n; ++i) {
        recent = recent << 8 | static_cast<unsigned char>(Lower(run[i]));
        names = names << 1 | (IsName(run[i]) ? 1u : 0u);
    }
    const auto back = [&](int k) { return static_cast<char>(recent >> (8 * k)); };
    if ((names & 7) != 7 || back(0) != 'l' || back(1) != 'r' || back(2) != 'u')
        return false;
    if ((names & 8) == 0)
        return back(3) != '#' && back(3) != '@';
    return (names & 0x78) == 0x18 && back(3) == '-' && back(4) == '-' && back(5) == '!' &&
           back(6) == '<';
}

// An item's kind is read once its first token is there: bytes added later cannot change it,
// so an item cut by many ';' is not read again at each.
bool CssSheetScanner::ItemIsAtRule(std::string_view item) {
    if (itemAtRule_ < 0) {
        // Only '@' starts an at-rule; comments and HTML comment markers before it need a look.
        const char first = FirstSignificant(item);
        if (first != 0 && first != '@' && first != '/' && first != '<' && first != '-') {
            itemAtRule_ = 0;
            return false;
        }
        const bool top = depth_ == 1 && levels_[0].kind == Kind::Rules;
        const std::string_view rest = SkipLead(item, top);
        if (rest.empty())
            return false; // the first token may still come
        itemAtRule_ = StartsWithAtKeyword(rest);
    }
    return itemAtRule_ == 1;
}

// Whether an item past its lead (SkipLead) begins with an at-keyword. "@" and a letter begin
// one; other forms (escapes, '-') need tokens. The item is whole up to the byte that ends it,
// and so is its first token.
bool CssSheetScanner::StartsWithAtKeyword(std::string_view rest) {
    if (rest.empty() || rest[0] != '@')
        return false;
    if (rest.size() > 1 && ((rest[1] | 0x20) >= 'a' && (rest[1] | 0x20) <= 'z'))
        return true;
    const std::vector<CssToken> tokens = TokenizeCss(rest);
    return !tokens.empty() && tokens[0].type == CssTokenType::AtKeyword;
}

void CssSheetScanner::Declaration(std::string_view text, bool byTokens) {
    // Most declarations are of other properties: those are known by their first bytes alone.
    if (!MayStartOurProperty(FirstSignificant(text)))
        return;
    std::size_t colon = 0;
    const std::string_view plain = PlainPropertyName(text, colon);
    if (!plain.empty() && !IsOurProperty(plain))
        return;
    const CssRule& rule = rules_[depth_ - 1];
    if (!plain.empty() && !byTokens) {
        // A value without escape, comment or string: its "!important" is read from its bytes.
        std::string_view value = text.substr(colon + 1);
        // Without '!' it is not important, whatever strings or comments it holds.
        if (value.find('!') == std::string_view::npos)
            return sink_.OnDeclaration(rule, plain, TrimWebSpace(value), false);
        if (value.find_first_of("\\/\"'") == std::string_view::npos) {
            bool important = false;
            const std::size_t bang = value.rfind('!');
            if (value.find('(') != std::string_view::npos)
                return Declaration(text, true); // the '!' may stand inside a url()
            if (CssEqualsIgnoringCase(TrimWebSpace(value.substr(bang + 1)), "important")) {
                important = true;
                value = value.substr(0, bang);
            }
            sink_.OnDeclaration(rule, plain, TrimWebSpace(value), important);
            return;
        }
    }
    const std::vector<CssToken> tokens = TokenizeCss(text);
    std::size_t i = SkipSpace(tokens, 0, tokens.size());
    if (i >= tokens.size() || tokens[i].type != CssTokenType::Ident ||
        !IsOurProperty(tokens[i].text))
        return;
    const std::string& name = tokens[i].text;
    i = SkipSpace(tokens, i + 1, tokens.size());
    if (i >= tokens.size() || tokens[i].type != CssTokenType::Colon)
        return;
    const std::size_t from = tokens[i].end;
    std::size_t to = text.size();
    bool important = false;
    std::size_t k = tokens.size();
    while (k > i + 1 && tokens[k - 1].type == CssTokenType::Whitespace)
        --k;
    if (k > i + 1 && tokens[k - 1].type == CssTokenType::Ident &&
        CssEqualsIgnoringCase(tokens[k - 1].text, "important")) {
        std::size_t b = k - 1;
        while (b > i + 1 && tokens[b - 1].type == CssTokenType::Whitespace)
            --b;
        if (b > i + 1 && tokens[b - 1].type == CssTokenType::Delim && tokens[b - 1].text == "!") {
            important = true;
            to = tokens[b - 1].begin;
        }
    }
    sink_.OnDeclaration(rule, name, TrimWebSpace(text.substr(from, to - from)), important);
}

// An at-rule without a block: @layer names layers wherever it stands; @import counts before
// every other rule but @charset and @layer statements, at the top only.
void CssSheetScanner::Statement(std::string_view text) {
    const bool top = depth_ == 1 && levels_[0].kind == Kind::Rules;
    const std::vector<CssToken> tokens = Significant(text, top);
    if (tokens.empty() || tokens[0].type != CssTokenType::AtKeyword)
        return;
    const std::string name = CssLower(tokens[0].text);
    if (name == "charset")
        return;
    if (name == "layer") {
        std::vector<std::vector<std::string>> names;
        if (!LayerNames(tokens, 1, tokens.size(), names) || names.empty())
            return; // not a valid statement: dropped, as browsers drop it
        const std::size_t base = layer_.size();
        for (const auto& components : names) {
            for (const std::string& component : components)
                AddLayer(component, true);
            layer_.resize(base);
        }
        return;
    }
    if (name == "import" && top && !sawRule_)
        return Import(text, tokens);
    if (top)
        sawRule_ = true;
}

void CssSheetScanner::Import(std::string_view text, const std::vector<CssToken>& tokens) {
    const std::size_t end = tokens.size();
    std::size_t i = SkipSpace(tokens, 1, end);
    if (i >= end)
        return;
    std::string href;
    if (tokens[i].type == CssTokenType::String || tokens[i].type == CssTokenType::Url) {
        href = tokens[i++].text;
    } else if (tokens[i].type == CssTokenType::Function &&
               CssEqualsIgnoringCase(tokens[i].text, "url")) {
        i = SkipSpace(tokens, i + 1, end);
        if (i >= end || tokens[i].type != CssTokenType::String)
            return;
        href = tokens[i++].text;
        i = SkipSpace(tokens, i, end);
        if (i >= end || tokens[i].type != CssTokenType::CloseParen)
            return;
        ++i;
    } else {
        return;
    }
    i = SkipSpace(tokens, i, end);
    bool layered = false, anonymous = false;
    std::vector<std::string> components;
    if (i < end && tokens[i].type == CssTokenType::Ident &&
        CssEqualsIgnoringCase(tokens[i].text, "layer")) {
        layered = anonymous = true;
        ++i;
    } else if (i < end && tokens[i].type == CssTokenType::Function &&
               CssEqualsIgnoringCase(tokens[i].text, "layer")) {
        const std::size_t close = PastClose(tokens, i);
        if (close > end || tokens[close - 1].type != CssTokenType::CloseParen ||
            !LayerName(tokens, i + 1, close - 1, components))
            return; // an import with a malformed layer() is not valid
        layered = true;
        i = close;
    }
    i = SkipSpace(tokens, i, end);
    bool applies = true;
    if (i < end && tokens[i].type == CssTokenType::Function &&
        CssEqualsIgnoringCase(tokens[i].text, "supports")) {
        const std::size_t close = PastClose(tokens, i);
        const std::size_t inner =
            close > i + 1 && tokens[close - 1].type == CssTokenType::CloseParen ? close - 1 : close;
        applies = conditions_->SupportsMatches(
            SupportsCondition(TrimWebSpace(Span(text, tokens, i + 1, inner))));
        i = SkipSpace(tokens, close, end);
    }
    const std::string_view media = Span(text, tokens, i, end);
    if (applies && !media.empty())
        applies = conditions_->MediaMatches(media);
    if (!applies || href.empty())
        return;
    if (!layered)
        return sink_.OnImport(href, std::nullopt);
    const std::size_t base = layer_.size();
    if (anonymous)
        AddLayer(AnonymousName(), true);
    for (const std::string& component : components)
        AddLayer(component, true);
    const std::string full = layer_;
    layer_.resize(base);
    sink_.OnImport(href, std::string_view(full));
}

// A block inside the current level that keeps its kind: @media, @supports or @layer.
void CssSheetScanner::OpenGroup(std::uint32_t layerLen) {
    const Level& at = levels_[depth_ - 1];
    if (!Push({at.kind, at.owner, at.textAt, at.textLen, layerLen}))
        return;
    if (at.kind == Kind::Style) {
        // Its declarations are the rule's own, in a rule of their own place and layer.
        rules_[depth_ - 1] = {{}, rules_[at.owner].parent, {}, nextId_++};
    }
    Repoint();
}

void CssSheetScanner::OpenBlock(std::string_view item) {
    const Level& level = levels_[depth_ - 1];
    const bool top = depth_ == 1 && level.kind == Kind::Rules;
    if (top)
        sawRule_ = true;
    if (overflow_ || (long_ && level.kind == Kind::Style) || depth_ == kMaxLevels ||
        levels_[0].kind == Kind::Style) {
        // A prelude too long to be read (a nested rule's long one was kept as a declaration),
        // a block too deep, or a rule in a style attribute (which holds declarations only):
        // passed over.
        ignoring_ = 1;
        return;
    }
    // The item is whole: past its lead, it is an at-rule or a style rule's prelude.
    const std::string_view rest = SkipLead(item, top);
    if (itemAtRule_ >= 0 ? itemAtRule_ == 1 : StartsWithAtKeyword(rest)) {
        // The name and the rest as written; tokens only where an escape or comment may hide
        // the name's end, and for @layer.
        std::string name;
        std::string_view condition;
        std::vector<CssToken> tokens;
        std::size_t end = 1;
        while (end < rest.size() && IsName(rest[end]))
            ++end;
        if (end < rest.size() && (rest[end] == '\\' || rest[end] == '/')) {
            tokens = Significant(item, top);
            name = CssLower(tokens[0].text);
            condition = TrimWebSpace(Span(item, tokens, 1, tokens.size()));
        } else {
            name = CssLower(rest.substr(1, end - 1));
            condition = TrimWebSpace(rest.substr(end));
        }
        if (name == "layer" && tokens.empty())
            tokens = Significant(item, top);
        const std::size_t base = layer_.size();
        if (name == "media") {
            if (condition.empty() || conditions_->MediaMatches(condition))
                return OpenGroup(level.layerLen);
        } else if (name == "supports") {
            if (conditions_->SupportsMatches(condition))
                return OpenGroup(level.layerLen);
        } else if (name == "layer") {
            std::vector<std::vector<std::string>> names;
            if (LayerNames(tokens, 1, tokens.size(), names) && names.size() <= 1) {
                if (names.empty())
                    AddLayer(AnonymousName(), true);
                else
                    for (const std::string& component : names[0])
                        AddLayer(component, true);
                return OpenGroup(static_cast<std::uint32_t>(layer_.size()));
            }
            layer_.resize(base);
        }
        ignoring_ = 1;
        return;
    }
    // A style rule, nested in the rule around it or not; its prelude is trimmed (SkipLead).
    const std::string_view prelude = rest;
    const auto textAt = static_cast<std::uint32_t>(texts_.size());
    texts_ += prelude;
    const CssRule* parent = level.kind == Kind::Style ? &rules_[level.owner] : nullptr;
    const std::uint32_t layerLen = level.layerLen;
    Push({Kind::Style, static_cast<std::uint8_t>(depth_), textAt,
          static_cast<std::uint32_t>(prelude.size()), layerLen});
    if (texts_.data() != textsData_ || layer_.data() != layerData_) {
        rules_[depth_ - 1] = {{}, parent, {}, nextId_++};
        Repoint(); // the open rules' preludes or layer names have moved
        return;
    }
    rules_[depth_ - 1] = {
        {textsData_ + textAt, prelude.size()}, parent, {layerData_, layerLen}, nextId_++};
}

void CssSheetScanner::EndItem() {
    item_.clear();
    overflow_ = false;
    long_ = false;
    itemAtRule_ = -1;
    from_ = at_ + 1;
}

// The common end of an item in a block of declarations, as Structural ends it, without its
// general steps: a ';' or '}' after a declaration of this piece that begins with a letter or
// '-', or after white space alone. False, and nothing done, for any other. Made part of the
// scan's loop, where most items end.
__attribute__((always_inline)) inline bool CssSheetScanner::EndDeclaration(char c) {
    if (c == '{' || levels_[depth_ - 1].kind != Kind::Style || (c == '}' && depth_ == 1) ||
        !item_.empty() || overflow_ || long_ || at_ - from_ > kMaxItem)
        return false;
    const char* text = piece_ + from_;
    const char* end = piece_ + at_;
    while (text != end && IsWebSpace(*text))
        ++text;
    if (text != end) {
        const char first = *text;
        const bool letter = (first | 0x20) >= 'a' && (first | 0x20) <= 'z';
        if (!letter && first != '-')
            return false;
        // Most declarations begin with a letter no property of ours begins with.
        if (MayStartOurProperty(first))
            Declaration({text, static_cast<std::size_t>(end - text)});
    }
    itemAtRule_ = -1;
    from_ = at_ + 1;
    if (c == '}')
        Pop();
    return true;
}

void CssSheetScanner::OpenBracket(char closer) {
    if (brackets_ < kMaxBrackets)
        closers_[brackets_] = closer;
    ++brackets_;
}

// A closing bracket closes the innermost block only if it is that block's own; any other is
// part of the block's text.
void CssSheetScanner::CloseBracket(char c) {
    if (brackets_ != 0 && (brackets_ > kMaxBrackets || closers_[brackets_ - 1] == c))
        --brackets_;
}

// A '[' or ']' anywhere, or a '{', '}' or ';' inside a block of the item: it opens or closes a
// block, or is text.
void CssSheetScanner::InBrackets(char c) {
    if (c == '{' || c == '[')
        OpenBracket(c == '{' ? '}' : ']');
    else if (c == '}' || c == ']')
        CloseBracket(c);
}

// Whether the item is a custom property's declaration, up to its colon at least: a '{' in its
// value opens a block of the value, not a nested rule.
bool CssSheetScanner::CustomPropertyItem(std::string_view item) {
    // Its name begins with '-' or an escape, and it has a colon: only then are tokens needed.
    const std::string_view rest = SkipLead(item, false);
    if (rest.empty() || (rest[0] != '-' && rest[0] != '\\') ||
        rest.find(':') == std::string_view::npos)
        return false;
    const std::vector<CssToken> tokens = Significant(rest, false);
    std::size_t k = 1;
    while (k < tokens.size() && tokens[k].type == CssTokenType::Whitespace)
        ++k;
    return tokens.size() > k && tokens[0].type == CssTokenType::Ident &&
           tokens[0].text.starts_with("--") && tokens[k].type == CssTokenType::Colon;
}

void CssSheetScanner::Structural(char c) {
    if (brackets_ != 0)
        return InBrackets(c);
    if (ignoring_ != 0) {
        if (c == '{')
            ++ignoring_;
        else if (c == '}' && --ignoring_ == 0)
            EndItem();
        return;
    }
    const std::string_view item = Item();
    const Level& level = levels_[depth_ - 1];
    if (level.kind == Kind::Style) {
        if (c == '{' && CustomPropertyItem(item)) {
            OpenBracket('}');
        } else if (c == '{') {
            OpenBlock(item);
            EndItem();
        } else if (c == '}' && depth_ == 1) {
            // A declaration list has no block of its own to close: the '}' is part of the item.
        } else {
            // Most declarations begin with a letter no property of ours begins with: such an
            // item is no at-rule either, and nothing of it is handed on.
            const char first = overflow_ ? 0 : FirstSignificant(item);
            const bool letter = ((first | 0x20) >= 'a' && (first | 0x20) <= 'z');
            // An item of white space alone is neither.
            if (first != 0 && !(letter && !MayStartOurProperty(first))) {
                // An at-rule begins with '@', or with a comment or marker before it.
                if (!letter && ItemIsAtRule(item))
                    Statement(item);
                else
                    Declaration(item);
            }
            EndItem();
            if (c == '}')
                Pop();
        }
        return;
    }
    if (c == '{') {
        OpenBlock(item);
        EndItem();
    } else if (c == '}') {
        if (depth_ > 1) {
            Pop();
            EndItem();
        }
        // else a stray '}' at the top is part of the next rule's prelude
    } else if (ItemIsAtRule(item)) {
        if (!overflow_)
            Statement(item);
        else if (depth_ == 1)
            sawRule_ = true;
        EndItem();
    }
    // else ';' inside a style rule's prelude
}

void CssSheetScanner::Feed(std::string_view piece) {
    if (depth_ == 0)
        return; // not begun, or ended
    // A byte-order mark may itself be cut between pieces.
    while (bom_ < 3 && !piece.empty()) {
        if (piece[0] == kByteOrderMark[bom_]) {
            ++bom_;
            piece.remove_prefix(1);
            continue;
        }
        const std::uint8_t matched = bom_;
        bom_ = 3;
        if (matched > 0)
            FeedBytes(std::string_view(kByteOrderMark, matched)); // not a mark: the sheet's own
    }
    if (!piece.empty())
        FeedBytes(piece);
}

void CssSheetScanner::FeedBytes(std::string_view piece) {
    piece_ = piece.data();
    from_ = 0;
    Scan(piece.data(), piece.size());
    if (ignoring_ == 0)
        Carry(piece.size());
    piece_ = nullptr;
}

namespace {

// The classes of bytes ScanOutside tells apart, in the order of ByteClasses' masks.
enum Class : std::size_t {
    kBrace,
    kSemicolon,
    kDoubleQuote,
    kQuote,
    kSlash,
    kBackslash,
    kParen,
    kNewline
};

// Masks of the bits from k on, and of those below k (k <= 64).
std::uint64_t From(std::size_t k) {
    return k >= 64 ? 0 : ~std::uint64_t(0) << k;
}
std::uint64_t Below(std::size_t k) {
    return k >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << k) - 1;
}

// The bytes an escape inside a string takes after its backslash, from the 8 readable bytes at
// x: a line break (CR LF as one), up to six hex digits and one white space after them (CR LF
// as one), or any other one character.
std::size_t StringEscapeLength(const char* x) {
    if (x[0] == '\r')
        return x[1] == '\n' ? 2 : 1;
    if (!IsHex(x[0]))
        return 1;
    std::size_t k = 1;
    while (k < 6 && IsHex(x[k]))
        ++k;
    if (!IsWebSpace(x[k]))
        return k;
    return x[k] == '\r' && x[k + 1] == '\n' ? k + 2 : k + 1;
}

} // namespace

// The masks of the piece's block p[64 block, ...), read a few blocks at a time and kept while
// the byte-by-byte modes run, so that no block is read twice.
const ByteClasses::Masks& CssSheetScanner::BlockMasks(const char* p, std::size_t n,
                                                      std::size_t block) {
    if (block - maskedFrom_ < maskedCount_)
        return masks_[block - maskedFrom_];
    maskedFrom_ = block;
    const std::size_t at = 64 * block;
    if (n - at >= 64) {
        maskedCount_ = std::min(masks_.size(), (n - at) / 64);
        classes_.MaskBlocks(p + at, maskedCount_, masks_.data());
    } else if (n >= 64) {
        // The piece's last 64 bytes, of which those of its last, partial block.
        maskedCount_ = 1;
        classes_.Mask64(p + n - 64, masks_[0]);
        for (std::uint64_t& mask : masks_[0])
            mask >>= 64 - (n - at);
    } else {
        maskedCount_ = 1;
        classes_.MaskTail(p + at, n - at, masks_[0]);
    }
    return masks_[0];
}

// Outside comments, strings, escapes and url(), from p[i] on: by the piece's blocks of 64
// bytes, whose masks of all classes are read once (BlockMasks); comments and strings that end
// inside the block are passed over by their masks, and only the structural bytes outside them are
// visited. Whatever the masks alone cannot settle (an escape outside a string, url(, a comment or
// string that goes on past the block, an escape near its end) is left to the byte-by-byte modes,
// from the byte where it starts. Returns where the scan left Normal, or n.
std::size_t CssSheetScanner::ScanOutside(const char* p, std::size_t n, std::size_t i) {
    // Bytes outside comments, strings, escapes and url() are remembered for telling url( apart
    // only when the scan leaves them: p[raw, ...) is such a run.
    std::size_t raw = i;
    while (i < n) {
        const std::size_t block = i / 64;
        const std::size_t base = block * 64;
        const std::size_t len = std::min<std::size_t>(64, n - base);
        const ByteClasses::Masks& m = BlockMasks(p, n, block);
        const std::uint64_t structural = m[kBrace] | m[kSemicolon];
        const std::uint64_t events =
            m[kDoubleQuote] | m[kQuote] | m[kSlash] | m[kBackslash] | m[kParen];
        std::size_t pos = i - base; // in the block, outside comments and strings
        for (;;) {
            const std::uint64_t ahead = events & From(pos);
            const std::size_t stop =
                ahead != 0 ? static_cast<std::size_t>(__builtin_ctzll(ahead)) : len;
            for (std::uint64_t s = structural & From(pos) & Below(stop); s != 0; s &= s - 1) {
                const std::size_t at = base + static_cast<std::size_t>(__builtin_ctzll(s));
                const char c = p[at];
                at_ = at;
                // '[' and ']' share the braces' class, whose bytes halves tell apart.
                if (brackets_ != 0 || c == '[' || c == ']') {
                    InBrackets(c);
                } else if (ignoring_ == 0) {
                    if (!EndDeclaration(c))
                        Structural(c);
                } else if (c == '{') {
                    ++ignoring_; // inside a block passed over, as Structural would
                } else if (c == '}' && --ignoring_ == 0) {
                    EndItem();
                }
            }
            if (ahead == 0)
                break;
            const std::size_t at = base + stop;
            const char c = p[at];
            if (c == ')') {
                CloseBracket(c);
                pos = stop + 1;
                continue;
            }
            if (c == '(') {
                // Most '(' follow a function's name that does not end in 'l'.
                if ((at > raw && (p[at - 1] | 0x20) != 'l') || !UrlBefore(p + raw, at - raw)) {
                    OpenBracket(')');
                    pos = stop + 1;
                    continue;
                }
                // The character that left the run is remembered by the mode it starts, or
                // here where it stands for itself. Only an escape carries the run on (u\72l);
                // a quote, '/' or '(' is no name's and no part of "<!--", so the bytes before
                // it cannot make a url( after it.
                Remember(c, false);
                mode_ = Mode::UrlStart;
                return at + 1;
            }
            if (c == '\\') {
                RememberRun(p + raw, at - raw);
                mode_ = Mode::Escape;
                return at + 1;
            }
            if (c == '/') {
                if (at + 1 == n) {
                    mode_ = Mode::Slash;
                    return n;
                }
                if (p[at + 1] != '*') {
                    Remember('/', false);
                    pos = stop + 1;
                    raw = at + 1;
                    continue;
                }
                // A comment: it ends at the first '/' after a '*' of its own.
                std::uint64_t ends = m[kSlash] & From(stop + 3);
                while (ends != 0 &&
                       p[base + static_cast<std::size_t>(__builtin_ctzll(ends)) - 1] != '*')
                    ends &= ends - 1;
                if (ends == 0) {
                    mode_ = Mode::Comment;
                    return at + 2;
                }
                Remember(' ', false); // a comment parts what stands on either side
                pos = static_cast<std::size_t>(__builtin_ctzll(ends)) + 1;
                raw = base + pos;
                continue;
            }
            // A string ends at its quote or a line break; a backslash escapes what follows.
            const std::uint64_t ends =
                (c == '"' ? m[kDoubleQuote] : m[kQuote]) | m[kBackslash] | m[kNewline];
            std::size_t k = stop + 1;
            for (;;) {
                const std::uint64_t end = ends & From(k);
                if (end == 0) {
                    quote_ = c;
                    mode_ = Mode::String;
                    return base + k;
                }
                k = static_cast<std::size_t>(__builtin_ctzll(end));
                const char e = p[base + k];
                if (e == c) {
                    pos = k + 1;
                    break;
                }
                if (e != '\\') {
                    pos = k; // an unescaped line break ends it; the break itself is whitespace
                    break;
                }
                if (k + 9 > len) {
                    quote_ = c;
                    mode_ = Mode::String;
                    return base + k;
                }
                k += 1 + StringEscapeLength(p + base + k + 1);
            }
            Remember(c, false);
            raw = base + pos;
        }
        i = base + len;
    }
    RememberRun(p + raw, n - raw);
    return n;
}

void CssSheetScanner::Scan(const char* p, std::size_t n) {
    maskedCount_ = 0; // the masks kept are of another piece
    std::size_t i = 0;
    while (i < n) {
        const char c = p[i];
        switch (mode_) {
        case Mode::Normal:
            i = ScanOutside(p, n, i);
            break;
        case Mode::Slash:
            if (c == '*') {
                ++i;
                mode_ = Mode::Comment;
            } else {
                Remember('/', false);
                mode_ = Mode::Normal;
            }
            break;
        case Mode::Comment: {
            const void* star = std::memchr(p + i, '*', n - i);
            const std::size_t to =
                star ? static_cast<std::size_t>(static_cast<const char*>(star) - p) + 1 : n;
            i = to;
            if (star)
                mode_ = Mode::CommentStar;
            break;
        }
        case Mode::CommentStar:
            ++i;
            if (c == '/') {
                Remember(' ', false); // a comment parts what stands on either side
                mode_ = Mode::Normal;
            } else if (c != '*') {
                mode_ = Mode::Comment;
            }
            break;
        case Mode::String: {
            // A string ends at its quote or a line break; a backslash escapes what follows.
            const std::array<bool, 256>& ends =
                quote_ == '"' ? kDoubleQuotedEnds : kSingleQuotedEnds;
            std::size_t k = i;
            while (k < n && !ends[static_cast<unsigned char>(p[k])])
                ++k;
            i = k;
            if (k == n)
                break;
            if (p[k] == '\\') {
                ++i;
                mode_ = Mode::StringEscape;
            } else if (p[k] == quote_) {
                ++i;
                Remember(quote_, false);
                mode_ = Mode::Normal;
            } else {
                // An unescaped line break ends the string; the break itself is whitespace.
                Remember(quote_, false);
                mode_ = Mode::Normal;
            }
            break;
        }
        case Mode::StringEscape:
            ++i;
            hexDigits_ = 1;
            mode_ = c == '\r' ? Mode::StringEscapeCr : IsHex(c) ? Mode::StringHex : Mode::String;
            break;
        case Mode::StringHex:
            // A hex escape takes one whitespace after it, a line break too.
            if (IsHex(c) && hexDigits_ < 6) {
                ++i;
                ++hexDigits_;
            } else if (IsWebSpace(c)) {
                ++i;
                mode_ = c == '\r' ? Mode::StringEscapeCr : Mode::String;
            } else {
                mode_ = Mode::String;
            }
            break;
        case Mode::StringEscapeCr:
            if (c == '\n') {
                ++i;
            }
            mode_ = Mode::String;
            break;
        case Mode::Escape:
            if (IsWebNewline(c)) {
                Remember('\\', false); // not an escape: a lone backslash
                mode_ = Mode::Normal;
            } else if (IsHex(c)) {
                ++i;
                hexDigits_ = 1;
                hexValue_ = static_cast<std::uint32_t>(HexValue(c));
                mode_ = Mode::EscapeHex;
            } else {
                ++i;
                Remember(Escaped(static_cast<unsigned char>(c)), true);
                mode_ = Mode::Normal;
            }
            break;
        case Mode::EscapeHex:
            if (IsHex(c) && hexDigits_ < 6) {
                ++i;
                ++hexDigits_;
                hexValue_ = hexValue_ * 16 + static_cast<std::uint32_t>(HexValue(c));
                break;
            }
            Remember(Escaped(hexValue_), true);
            mode_ = Mode::Normal;
            if (IsWebSpace(c)) {
                ++i;
                if (c == '\r')
                    mode_ = Mode::EscapeCr;
            }
            break;
        case Mode::EscapeCr:
            if (c == '\n') {
                ++i;
            }
            mode_ = Mode::Normal;
            break;
        case Mode::UrlStart:
            if (IsWebSpace(c)) {
                ++i;
            } else if (c == '"' || c == '\'') {
                // url( with a quoted address is a function, whose block ends at its ')'.
                OpenBracket(')');
                mode_ = Mode::Normal;
            } else {
                mode_ = Mode::Url;
            }
            break;
        case Mode::Url: {
            std::size_t k = i;
            while (k < n && p[k] != ')' && p[k] != '\\')
                ++k;
            i = k;
            if (k == n)
                break;
            ++i;
            if (p[k] == ')') {
                Remember(')', false);
                mode_ = Mode::Normal;
            } else {
                mode_ = Mode::UrlEscape;
            }
            break;
        }
        case Mode::UrlEscape:
            ++i;
            mode_ = Mode::Url;
            break;
        }
    }
}

void CssSheetScanner::End() {
    if (depth_ == 0)
        return;
    if (bom_ > 0 && bom_ < 3) {
        const std::uint8_t matched = bom_;
        bom_ = 3;
        FeedBytes(std::string_view(kByteOrderMark, matched));
    }
    if (ignoring_ == 0 && !overflow_) {
        const Level& level = levels_[depth_ - 1];
        if (ItemIsAtRule(item_))
            Statement(item_);
        else if (level.kind == Kind::Style)
            Declaration(item_);
    }
    item_.clear();
    overflow_ = false;
    long_ = false;
    depth_ = 0;
    ignoring_ = 0;
    brackets_ = 0;
    mode_ = Mode::Normal;
}

} // namespace quelmo
