#include "core/web/csssheetscanner.h"

#include "core/asciitext.h"
#include "core/web/csstokenizer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quelmo {

namespace {

bool IsHex(char c) {
    return HexDigitValue(c) >= 0;
}
int HexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}
bool IsName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || static_cast<unsigned char>(c) >= 0x80;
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

// The bytes that can change the structure outside comments and strings.
constexpr bool IsStop(char c) {
    return c == '{' || c == '}' || c == ';' || c == '"' || c == '\'' || c == '/' || c == '\\' ||
           c == '(';
}

// Bit k set where p[k] is a stop, for the 64 bytes at p.
[[maybe_unused]] std::uint64_t StopMaskPortable(const char* p) {
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k)
        m |= std::uint64_t(IsStop(p[k])) << k;
    return m;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) std::uint64_t StopMaskAvx2(const char* p) {
    const __m256i c0 = _mm256_set1_epi8('{'), c1 = _mm256_set1_epi8('}'),
                  c2 = _mm256_set1_epi8(';'), c3 = _mm256_set1_epi8('"'),
                  c4 = _mm256_set1_epi8('\''), c5 = _mm256_set1_epi8('/'),
                  c6 = _mm256_set1_epi8('\\'), c7 = _mm256_set1_epi8('(');
    std::uint64_t m = 0;
    for (int half = 0; half < 2; ++half) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
        const __m256i hit = _mm256_or_si256(
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, c0), _mm256_cmpeq_epi8(v, c1)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(v, c2), _mm256_cmpeq_epi8(v, c3))),
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, c4), _mm256_cmpeq_epi8(v, c5)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(v, c6), _mm256_cmpeq_epi8(v, c7))));
        m |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(hit))) << (32 * half);
    }
    return m;
}
#endif

#if defined(__SSE2__)
std::uint64_t StopMaskSse2(const char* p) {
    const __m128i c0 = _mm_set1_epi8('{'), c1 = _mm_set1_epi8('}'), c2 = _mm_set1_epi8(';'),
                  c3 = _mm_set1_epi8('"'), c4 = _mm_set1_epi8('\''), c5 = _mm_set1_epi8('/'),
                  c6 = _mm_set1_epi8('\\'), c7 = _mm_set1_epi8('(');
    std::uint64_t m = 0;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * quarter));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c0), _mm_cmpeq_epi8(v, c1)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, c2), _mm_cmpeq_epi8(v, c3))),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c4), _mm_cmpeq_epi8(v, c5)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, c6), _mm_cmpeq_epi8(v, c7))));
        m |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(hit))) << (16 * quarter);
    }
    return m;
}
#endif

using StopMaskFn = std::uint64_t (*)(const char*);

StopMaskFn PickStopMask() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init(); // this runs before main, perhaps before the library's own set-up
    if (__builtin_cpu_supports("avx2"))
        return StopMaskAvx2;
#endif
#if defined(__SSE2__)
    return StopMaskSse2;
#else
    return StopMaskPortable;
#endif
}

const StopMaskFn kStopMask = PickStopMask();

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

// Weights of html (or :root) and body in a selector list; 0 where neither is named alone.
void MatchSelectors(const std::vector<CssToken>& tokens, int& root, int& body) {
    root = body = 0;
    std::vector<const CssToken*> part;
    auto close = [&] {
        while (!part.empty() && part.back()->type == CssTokenType::Whitespace)
            part.pop_back();
        if (part.size() == 1 && part[0]->type == CssTokenType::Ident) {
            if (CssEqualsIgnoringCase(part[0]->text, "html"))
                root = std::max(root, kWeightType);
            else if (CssEqualsIgnoringCase(part[0]->text, "body"))
                body = std::max(body, kWeightType);
        } else if (part.size() == 2 && part[0]->type == CssTokenType::Colon &&
                   part[1]->type == CssTokenType::Ident &&
                   CssEqualsIgnoringCase(part[1]->text, "root")) {
            root = std::max(root, kWeightClass);
        }
        part.clear();
    };
    for (const CssToken& t : tokens) {
        if (t.type == CssTokenType::Comma)
            close();
        else if (!part.empty() || t.type != CssTokenType::Whitespace)
            part.push_back(&t);
    }
    close();
}

// A prelude past the whitespace and whole comments it begins with (a section's heading, as
// sheets often have): they stand before its first token and change none of its tokens.
std::string_view SkipLeadingComments(std::string_view s) {
    for (;;) {
        s = TrimWebSpace(s);
        if (s.size() < 2 || s[0] != '/' || s[1] != '*')
            return s;
        const std::size_t end = s.find("*/", 2);
        if (end == std::string_view::npos)
            return s;
        s.remove_prefix(end + 2);
    }
}

// The same match without tokens, for the common prelude that holds no escape, comment,
// string, at-keyword or HTML comment marker: there each token is its bytes. False when the
// prelude is not such a one.
bool MatchPlainSelectors(std::string_view prelude, int& root, int& body) {
    prelude = SkipLeadingComments(prelude);
    root = body = 0;
    // One pass: each part's first and last non-space byte, and the bytes that need tokens.
    std::size_t first = std::string_view::npos, last = 0;
    const auto part = [&] {
        if (first == std::string_view::npos)
            return;
        const std::string_view p = prelude.substr(first, last + 1 - first);
        if (p.size() == 4 && CssEqualsIgnoringCase(p, "html"))
            root = std::max(root, kWeightType);
        else if (p.size() == 4 && CssEqualsIgnoringCase(p, "body"))
            body = std::max(body, kWeightType);
        else if (p.size() == 5 && CssEqualsIgnoringCase(p, ":root"))
            root = std::max(root, kWeightClass);
        first = std::string_view::npos;
    };
    for (std::size_t i = 0; i < prelude.size(); ++i) {
        const char c = prelude[i];
        switch (c) {
        case '\\':
        case '/':
        case '"':
        case '\'':
        case '<':
        case '@':
            return false;
        case '>':
            if (i >= 2 && prelude[i - 1] == '-' && prelude[i - 2] == '-')
                return false; // "-->"
            break;
        case ',':
            part();
            continue;
        default:
            break;
        }
        if (!IsWebSpace(c)) {
            if (first == std::string_view::npos)
                first = i;
            last = i;
        }
    }
    part();
    return true;
}

// The media query list after "@media", read without tokens when the prelude holds no escape,
// comment, string or HTML comment marker. False when it is not such a one.
bool MatchPlainMedia(std::string_view prelude, bool& applies) {
    for (char c : prelude)
        if (c == '\\' || c == '/' || c == '"' || c == '\'' || c == '<')
            return false;
    prelude = TrimWebSpace(prelude);
    if (prelude.size() < 6 || !CssEqualsIgnoringCase(prelude.substr(0, 6), "@media") ||
        (prelude.size() > 6 && IsName(prelude[6])) || prelude.find("-->") != std::string_view::npos)
        return false;
    const std::string_view list = prelude.substr(6);
    applies = TrimWebSpace(list).empty();
    for (std::size_t from = 0; from <= list.size() && !applies;) {
        std::size_t to = list.find(',', from);
        if (to == std::string_view::npos)
            to = list.size();
        std::string_view query = TrimWebSpace(list.substr(from, to - from));
        if (query.size() > 4 && CssEqualsIgnoringCase(query.substr(0, 4), "only") &&
            IsWebSpace(query[4]))
            query = TrimWebSpace(query.substr(4));
        applies = CssEqualsIgnoringCase(query, "screen") || CssEqualsIgnoringCase(query, "all");
        from = to + 1;
    }
    return true;
}

// The property's name of a declaration whose name holds no escape or comment; empty when the
// name needs tokens to be read, or the declaration has no ':'.
std::string_view PlainPropertyName(std::string_view declaration) {
    const std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos)
        return {};
    const std::string_view name = TrimWebSpace(declaration.substr(0, colon));
    for (char c : name)
        if (!IsName(c))
            return {};
    return name;
}

// The first byte of a text past whitespace, or 0.
char FirstSignificant(std::string_view s) {
    for (char c : s)
        if (!IsWebSpace(c))
            return c;
    return 0;
}

} // namespace

bool CssMediaApplies(std::string_view mediaList) {
    return MediaTokensApply(TokenizeCss(mediaList), 0);
}

void CssSheetScanner::Begin(Start start) {
    mode_ = Mode::Normal;
    depth_ = 0;
    ignoring_ = 0;
    sawRule_ = false;
    item_.clear();
    overflow_ = false;
    itemAtRule_ = -1;
    recent_ = 0x2020202020202020; // spaces
    recentName_ = 0;
    if (start == Start::Sheet)
        Push({Kind::Rules, 0, 0});
    else
        Push({Kind::Style, 0, kWeightStyleAttribute});
}

void CssSheetScanner::Push(Level level) {
    if (depth_ == kMaxLevels) {
        ignoring_ = 1;
        return;
    }
    levels_[depth_++] = level;
}

// The item is the bytes from its start to the byte at hand: the part in this piece is read
// where it stands, and copied only when it continues from an earlier piece or must be capped.
std::string_view CssSheetScanner::Item() {
    const std::size_t len = at_ - from_;
    if (item_.empty() && !overflow_ && len <= kMaxItem)
        return {piece_ + from_, len};
    Carry(at_);
    return item_;
}

void CssSheetScanner::Carry(std::size_t to) {
    if (!overflow_) {
        const std::size_t len = to - from_;
        if (item_.size() + len > kMaxItem) {
            overflow_ = true;
            item_.append(piece_ + from_, kMaxItem - item_.size());
        } else {
            item_.append(piece_ + from_, len);
        }
    }
    from_ = to;
}

void CssSheetScanner::Remember(char c, bool name) {
    recent_ = recent_ << 8 | static_cast<unsigned char>(Lower(c));
    recentName_ = static_cast<std::uint8_t>(recentName_ << 1 | (name ? 1 : 0));
}

void CssSheetScanner::RememberRun(const char* p, std::size_t n) {
    for (std::size_t i = n > 8 ? n - 8 : 0; i < n; ++i)
        Remember(p[i], IsName(p[i]));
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
        // Only '@' starts an at-rule; comments, escapes and HTML comment markers need tokens.
        const char first = FirstSignificant(item);
        if (first != 0 && first != '@' && first != '/' && first != '<' && first != '-' &&
            first != '\\') {
            itemAtRule_ = 0;
            return false;
        }
        const auto tokens = Significant(item, depth_ == 1);
        if (tokens.empty())
            return false;
        itemAtRule_ = tokens[0].type == CssTokenType::AtKeyword;
    }
    return itemAtRule_ == 1;
}

void CssSheetScanner::Declaration(std::string_view text, bool byTokens) {
    // Most declarations are of other properties: those are known by their bytes alone.
    const std::string_view plain = PlainPropertyName(text);
    if (!plain.empty() && plain.substr(0, 2) != "--" && !CssEqualsIgnoringCase(plain, "color") &&
        !CssEqualsIgnoringCase(plain, "background") &&
        !CssEqualsIgnoringCase(plain, "background-color"))
        return;
    const Level& at = levels_[depth_ - 1];
    const auto hand = [&](std::string_view name, std::string_view value, bool important) {
        if (at.rootWeight > 0)
            sink_.OnDeclaration(StyleTarget::Root, at.rootWeight, name, value, important);
        if (at.bodyWeight > 0)
            sink_.OnDeclaration(StyleTarget::Body, at.bodyWeight, name, value, important);
    };
    if (!plain.empty() && !byTokens) {
        // A value without escape, comment or string: its "!important" is read from its bytes.
        std::string_view value = text.substr(text.find(':') + 1);
        if (value.find_first_of("\\/\"'") == std::string_view::npos) {
            bool important = false;
            const std::size_t bang = value.rfind('!');
            if (bang != std::string_view::npos && value.find('(') != std::string_view::npos)
                return Declaration(text, true); // the '!' may stand inside a url()
            if (bang != std::string_view::npos &&
                CssEqualsIgnoringCase(TrimWebSpace(value.substr(bang + 1)), "important")) {
                important = true;
                value = value.substr(0, bang);
            }
            hand(plain, value, important);
            return;
        }
    }
    const std::vector<CssToken> tokens = TokenizeCss(text);
    std::size_t i = 0;
    while (i < tokens.size() && tokens[i].type == CssTokenType::Whitespace)
        ++i;
    if (i >= tokens.size() || tokens[i].type != CssTokenType::Ident)
        return;
    const std::string& name = tokens[i].text;
    if (name.substr(0, 2) != "--" && !CssEqualsIgnoringCase(name, "color") &&
        !CssEqualsIgnoringCase(name, "background") &&
        !CssEqualsIgnoringCase(name, "background-color"))
        return;
    ++i;
    while (i < tokens.size() && tokens[i].type == CssTokenType::Whitespace)
        ++i;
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
    hand(name, text.substr(from, to - from), important);
}

// An at-rule without a block: @import counts before every other rule, at the top only.
void CssSheetScanner::Statement(std::string_view text) {
    const std::vector<CssToken> tokens = Significant(text, depth_ == 1);
    if (tokens.empty() || tokens[0].type != CssTokenType::AtKeyword)
        return;
    const std::string name = CssLower(tokens[0].text);
    if (name == "charset" || name == "layer")
        return;
    if (name != "import" || depth_ != 1 || sawRule_) {
        sawRule_ = true;
        return;
    }
    std::size_t i = 1;
    while (i < tokens.size() && tokens[i].type == CssTokenType::Whitespace)
        ++i;
    if (i >= tokens.size())
        return;
    std::string href;
    if (tokens[i].type == CssTokenType::String || tokens[i].type == CssTokenType::Url) {
        href = tokens[i].text;
        ++i;
    } else if (tokens[i].type == CssTokenType::Function &&
               CssEqualsIgnoringCase(tokens[i].text, "url")) {
        ++i;
        while (i < tokens.size() && tokens[i].type == CssTokenType::Whitespace)
            ++i;
        if (i >= tokens.size() || tokens[i].type != CssTokenType::String)
            return;
        href = tokens[i++].text;
        while (i < tokens.size() && tokens[i].type == CssTokenType::Whitespace)
            ++i;
        if (i >= tokens.size() || tokens[i].type != CssTokenType::CloseParen)
            return;
        ++i;
    } else {
        return;
    }
    while (i < tokens.size() && tokens[i].type == CssTokenType::Whitespace)
        ++i;
    if (i < tokens.size() &&
        (tokens[i].type == CssTokenType::Function ||
         (tokens[i].type == CssTokenType::Ident && CssEqualsIgnoringCase(tokens[i].text, "layer"))))
        return; // layer() and supports() imports: not read
    if (!MediaTokensApply(tokens, i) || href.empty())
        return;
    sink_.OnImport(href);
}

void CssSheetScanner::OpenBlock(std::string_view item) {
    const Level& level = levels_[depth_ - 1];
    if (level.kind == Kind::Style || overflow_) {
        // A nested rule, or a prelude too long to be one of ours.
        if (level.kind == Kind::Rules)
            sawRule_ = true;
        ignoring_ = 1;
        return;
    }
    sawRule_ = true;
    bool media = false;
    if (FirstSignificant(item) == '@' && MatchPlainMedia(item, media)) {
        if (media)
            Push({Kind::Rules, 0, 0});
        else
            ignoring_ = 1;
        return;
    }
    int root = 0, body = 0;
    if (MatchPlainSelectors(item, root, body)) {
        if (root == 0 && body == 0)
            ignoring_ = 1;
        else
            Push({Kind::Style, root, body});
        return;
    }
    const std::vector<CssToken> tokens = Significant(item, depth_ == 1);
    if (!tokens.empty() && tokens[0].type == CssTokenType::AtKeyword) {
        if (CssEqualsIgnoringCase(tokens[0].text, "media") && MediaTokensApply(tokens, 1))
            Push({Kind::Rules, 0, 0});
        else
            ignoring_ = 1;
        return;
    }
    MatchSelectors(tokens, root, body);
    if (root == 0 && body == 0)
        ignoring_ = 1;
    else
        Push({Kind::Style, root, body});
}

void CssSheetScanner::EndItem() {
    item_.clear();
    overflow_ = false;
    itemAtRule_ = -1;
    from_ = at_ + 1;
}

void CssSheetScanner::Structural(char c) {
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
        if (c == '{') {
            OpenBlock(item);
            EndItem();
        } else if (c == '}' && depth_ == 1) {
            // A declaration list has no block of its own to close: the '}' is part of the item.
        } else {
            if (!overflow_)
                Declaration(item);
            EndItem();
            if (c == '}')
                --depth_;
        }
        return;
    }
    if (c == '{') {
        OpenBlock(item);
        EndItem();
    } else if (c == '}') {
        if (depth_ > 1) {
            --depth_;
            EndItem();
        }
        // else a stray '}' at the top is part of the next rule's prelude
    } else if (ItemIsAtRule(item)) {
        if (!overflow_)
            Statement(item);
        else
            sawRule_ = true;
        EndItem();
    }
    // else ';' inside a style rule's prelude
}

void CssSheetScanner::Feed(std::string_view piece) {
    if (depth_ == 0)
        return; // not begun, or ended
    piece_ = piece.data();
    from_ = 0;
    Scan(piece.data(), piece.size());
    if (ignoring_ == 0)
        Carry(piece.size());
    piece_ = nullptr;
}

void CssSheetScanner::Scan(const char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const char c = p[i];
        switch (mode_) {
        case Mode::Normal: {
            // Bytes outside comments, strings, escapes and url() are remembered for telling
            // url( apart only when the scan leaves them: p[raw, i) is such a run. The stops are
            // found 64 bytes at a time and visited bit by bit.
            const std::size_t raw = i;
            bool left = false;
            while (!left) {
                std::uint64_t mask;
                std::size_t block = i;
                if (n - i >= 64) {
                    mask = kStopMask(p + i);
                } else if (n > i) {
                    mask = 0;
                    for (std::size_t k = i; k < n; ++k)
                        mask |= std::uint64_t(IsStop(p[k])) << (k - i);
                } else {
                    RememberRun(p + raw, n - raw);
                    return;
                }
                const std::size_t blockEnd = std::min(n, block + 64);
                for (; mask != 0; mask &= mask - 1) {
                    const std::size_t at = block + static_cast<std::size_t>(__builtin_ctzll(mask));
                    if (at < i)
                        continue;
                    i = at + 1;
                    const char s = p[at];
                    if (s == '{' || s == '}' || s == ';') {
                        at_ = at;
                        if (ignoring_ == 0)
                            Structural(s);
                        else if (s == '{')
                            ++ignoring_; // inside a block passed over, as Structural would
                        else if (s == '}' && --ignoring_ == 0)
                            EndItem();
                        continue;
                    }
                    if (s == '(') {
                        // Most '(' follow a function's name that does not end in 'l'.
                        if ((at > raw && (p[at - 1] | 0x20) != 'l') ||
                            !UrlBefore(p + raw, at - raw))
                            continue;
                        mode_ = Mode::UrlStart;
                    } else if (s == '/') {
                        mode_ = Mode::Slash;
                    } else if (s == '\\') {
                        mode_ = Mode::Escape;
                    } else {
                        quote_ = s;
                        mode_ = Mode::String;
                    }
                    // The character that left the run is remembered by the mode it starts,
                    // or here where it stands for itself.
                    RememberRun(p + raw, at - raw);
                    if (s == '(')
                        Remember(s, false);
                    left = true;
                    break;
                }
                if (!left)
                    i = blockEnd;
            }
            break;
        }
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
            std::size_t k = i;
            while (k < n && p[k] != quote_ && p[k] != '\\' && !IsWebNewline(p[k]))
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
            } else {
                mode_ = (c == '"' || c == '\'') ? Mode::Normal : Mode::Url;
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
    if (ignoring_ == 0 && !overflow_) {
        const Level& level = levels_[depth_ - 1];
        if (level.kind == Kind::Style)
            Declaration(item_);
        else if (ItemIsAtRule(item_))
            Statement(item_);
    }
    item_.clear();
    overflow_ = false;
    depth_ = 0;
    ignoring_ = 0;
    mode_ = Mode::Normal;
}

} // namespace quelmo
