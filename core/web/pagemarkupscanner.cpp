#include "core/web/pagemarkupscanner.h"

#include "core/asciitext.h"
#include "core/web/csssheetscanner.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quelmo {

namespace {

constexpr std::size_t kMaxName = 16;
#if defined(__SSE2__)
constexpr bool kFastFeed = true;
#else
constexpr bool kFastFeed = false;
#endif

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Crossing the attributes of a tag whose attributes do not matter: the same steps as reading
// them (before a name, in a name, after a name, before a value, in an unquoted value, in a
// quoted one), with nothing kept. Each byte's row holds the next step for every step, 8 bits
// a step, so that one step costs a shift and a mask and no branch.
enum Skip : std::uint8_t {
    kBeforeName,
    kName,
    kAfterName,
    kBeforeValue,
    kUnquoted,
    kDoubleQuoted,
    kSingleQuoted,
    kTagEnd,
};

constexpr std::uint64_t SkipRow(char c) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    Skip next[8] = {};
    next[kBeforeName] = space || c == '/' ? kBeforeName : c == '>' ? kTagEnd : kName;
    next[kName] = space      ? kAfterName
                  : c == '/' ? kBeforeName
                  : c == '=' ? kBeforeValue
                  : c == '>' ? kTagEnd
                             : kName;
    next[kAfterName] = space      ? kAfterName
                       : c == '=' ? kBeforeValue
                       : c == '/' ? kBeforeName
                       : c == '>' ? kTagEnd
                                  : kName;
    next[kBeforeValue] = space       ? kBeforeValue
                         : c == '"'  ? kDoubleQuoted
                         : c == '\'' ? kSingleQuoted
                         : c == '>'  ? kTagEnd
                                     : kUnquoted;
    next[kUnquoted] = space ? kBeforeName : c == '>' ? kTagEnd : kUnquoted;
    next[kDoubleQuoted] = c == '"' ? kBeforeName : kDoubleQuoted;
    next[kSingleQuoted] = c == '\'' ? kBeforeName : kSingleQuoted;
    next[kTagEnd] = kTagEnd;
    std::uint64_t row = 0;
    for (int from = 0; from < 8; ++from)
        row |= std::uint64_t(next[from] * 8u) << (from * 8);
    return row;
}

constexpr std::array<std::uint64_t, 256> kSkipRows = [] {
    std::array<std::uint64_t, 256> rows{};
    for (int b = 0; b < 256; ++b)
        rows[b] = SkipRow(static_cast<char>(b));
    return rows;
}();

// The same rows for a byte that follows a run of other bytes: the run's step, then the
// byte's.
constexpr std::array<std::uint64_t, 256> kSkipRowsAfterOther = [] {
    std::array<std::uint64_t, 256> rows{};
    const std::uint64_t other = SkipRow('a');
    for (int b = 0; b < 256; ++b) {
        const std::uint64_t row = SkipRow(static_cast<char>(b));
        for (int from = 0; from < 8; ++from) {
            const unsigned mid = (other >> (from * 8)) & 0xFF;
            rows[b] |= ((row >> mid) & 0xFF) << (from * 8);
        }
    }
    return rows;
}();

#if defined(__SSE2__)
// One bit a byte of a 64-byte block.
struct BlockMasks {
    std::uint64_t steps;   // bytes that can change the step: '/', '=', '>', quotes, and the
                           // spaces among the bytes up to ' '
    std::uint64_t lt;      // '<'
    std::uint64_t gt;      // '>'
    std::uint64_t double_; // '"'
    std::uint64_t single;  // '\''
};

inline __attribute__((always_inline)) BlockMasks MasksOf(const char* q) {
    BlockMasks m{0, 0, 0, 0, 0};
    const __m128i spaceTop = _mm_set1_epi8(' ');
    for (int part = 0; part < 4; ++part) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * part));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(x, spaceTop), x);
        const __m128i gt = _mm_cmpeq_epi8(x, _mm_set1_epi8('>'));
        const __m128i dq = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
        const __m128i sq = _mm_cmpeq_epi8(x, _mm_set1_epi8('\''));
        const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('/')),
                                           _mm_cmpeq_epi8(x, _mm_set1_epi8('=')));
        const __m128i steps =
            _mm_or_si128(_mm_or_si128(low, other), _mm_or_si128(gt, _mm_or_si128(dq, sq)));
        const __m128i lt = _mm_cmpeq_epi8(x, _mm_set1_epi8('<'));
        const int shift = 16 * part;
        m.lt |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(lt))) << shift;
        m.steps |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(steps))) << shift;
        m.gt |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(gt))) << shift;
        m.double_ |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(dq))) << shift;
        m.single |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(sq))) << shift;
    }
    return m;
}

#endif

// The start tags whose attributes or contents we read; their reading is left to the
// byte-by-byte states.
bool NameMatters(const char* name, std::size_t size) {
    static constexpr std::string_view kNames[] = {"style", "script", "textarea",
                                                  "title", "body",   "link"};
    for (std::string_view want : kNames) {
        if (want.size() != size)
            continue;
        std::size_t k = 0;
        while (k < size && Lower(name[k]) == want[k])
            ++k;
        if (k == size)
            return true;
    }
    return false;
}

std::string_view RawName(int raw) {
    static constexpr std::string_view kNames[] = {"", "style", "script", "textarea", "title"};
    return kNames[raw];
}

// Character references an address or a style attribute may hold: the numeric ones and the
// five of XML. Any other '&' stays as it is.
std::string DecodeReferences(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        const std::size_t semi = s.find(';', i);
        if (semi != std::string_view::npos && semi - i <= 10) {
            const std::string_view ref = s.substr(i + 1, semi - i - 1);
            static constexpr std::pair<std::string_view, char> kNamed[] = {
                {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
            bool done = false;
            for (const auto& [name, c] : kNamed) {
                if (ref == name) {
                    out += c;
                    done = true;
                }
            }
            if (!done && ref.size() >= 2 && ref[0] == '#') {
                const bool hex = ref[1] == 'x' || ref[1] == 'X';
                const std::string_view digits = ref.substr(hex ? 2 : 1);
                unsigned long cp = 0;
                bool ok = !digits.empty() && digits.size() <= 7;
                for (char d : digits) {
                    int v = -1;
                    if (d >= '0' && d <= '9')
                        v = d - '0';
                    else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f')
                        v = (d | 0x20) - 'a' + 10;
                    if (v < 0) {
                        ok = false;
                        break;
                    }
                    cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
                }
                if (ok) {
                    AppendUtf8(out, cp);
                    done = true;
                }
            }
            if (done) {
                i = semi + 1;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

std::vector<std::string> Words(std::string_view s) {
    std::vector<std::string> words;
    std::string word;
    for (char c : s) {
        if (IsWebSpace(c)) {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += Lower(c);
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

} // namespace

void PageMarkupScanner::StartTag(bool end) {
    endTag_ = end;
    interesting_ = false;
    name_.clear();
    attrName_.clear();
    hasAttr_.fill(false);
    state_ = State::TagName;
}

void PageMarkupScanner::FinishAttr() {
    int which = kOther;
    if (attrName_ == "rel")
        which = kRel;
    else if (attrName_ == "href")
        which = kHref;
    else if (attrName_ == "media")
        which = kMedia;
    else if (attrName_ == "style")
        which = kStyle;
    // The first of two attributes of one name counts, as in HTML.
    if (which != kOther && !hasAttr_[which] && !valueOverflow_) {
        hasAttr_[which] = true;
        attrs_[which] = value_;
    }
    attrName_.clear();
    value_.clear();
    valueOverflow_ = false;
}

void PageMarkupScanner::EmitTag() {
    state_ = State::Data;
    if (endTag_)
        return;
    if (std::string_view(name_) == "style") {
        styleApplies_ = !hasAttr_[kMedia] || CssMediaApplies(DecodeReferences(attrs_[kMedia]));
        sink_.OnStyleStart(styleApplies_);
        raw_ = Raw::Style;
        state_ = State::RawData;
    } else if (std::string_view(name_) == "script") {
        raw_ = Raw::Script;
        state_ = State::RawData;
    } else if (std::string_view(name_) == "textarea") {
        raw_ = Raw::Textarea;
        state_ = State::RawData;
    } else if (std::string_view(name_) == "title") {
        raw_ = Raw::Title;
        state_ = State::RawData;
    } else if (std::string_view(name_) == "body") {
        if (!sawBody_ && hasAttr_[kStyle])
            sink_.OnBodyStyle(DecodeReferences(attrs_[kStyle]));
        sawBody_ = true;
    } else if (std::string_view(name_) == "link" && hasAttr_[kRel] && hasAttr_[kHref]) {
        bool sheet = false, alternate = false;
        for (const std::string& w : Words(DecodeReferences(attrs_[kRel]))) {
            sheet |= w == "stylesheet";
            alternate |= w == "alternate";
        }
        const std::string href = DecodeReferences(attrs_[kHref]);
        const std::string_view trimmed = TrimWebSpace(href);
        if (sheet && !alternate && !trimmed.empty() &&
            (!hasAttr_[kMedia] || CssMediaApplies(DecodeReferences(attrs_[kMedia]))))
            sink_.OnStylesheetLink(trimmed);
    }
}

void PageMarkupScanner::RawText(std::string_view text) {
    if (raw_ == Raw::Style && styleApplies_ && !text.empty())
        sink_.OnStyleText(text);
}

#if defined(__SSE2__)
// Text and the tags whose attributes do not matter, 64 bytes at a time: the text up to the
// next '<' is jumped over, the tag's name read, and its attributes crossed stepping only on
// the bytes that can change the step. A run of other bytes moves the step as one of them
// does (a name or an unquoted value begins or goes on), and a second time changes nothing,
// so it is stepped together with the byte after it (or at the block's end); quoted text is jumped
// over to its closing quote, and outside quotes a '>' with no quote before it ends the tag whatever
// comes between. Anything else (a tag we read, markup declarations, a name cut by the end of the
// piece) is handed to the byte-by-byte states at the tag's opening; so are the last bytes of a
// piece, fewer than a block.
void PageMarkupScanner::FastFeed(const char* p, std::size_t n, std::size_t& i) {
    std::size_t base = i;
    BlockMasks m = MasksOf(p + base);
    unsigned at = skip_;
    for (;;) {
        if (i >= base + 64) {
            if (n - i < 64)
                break;
            base = i;
            m = MasksOf(p + base);
        }
        const std::uint64_t from = ~std::uint64_t(0) << (i - base);
        if (state_ == State::SkipTag) {
            const std::uint64_t others = ~m.steps;
            const std::uint64_t quotes = m.double_ | m.single;
            const std::uint64_t afterOther = others << 1;
            std::uint64_t left = m.steps & from;
            std::size_t end = 0;
            // Outside quotes a '>' with no quote before it ends the tag, whatever comes
            // between; worth asking where the tag begins and after a quoted value.
            const auto endsAtGt = [&] {
                const std::uint64_t gt = m.gt & left;
                if (gt != 0 && (quotes & left & ((gt & -gt) - 1)) == 0)
                    end = base + static_cast<std::size_t>(__builtin_ctzll(gt)) + 1;
                return end != 0;
            };
            if (at >= kDoubleQuoted * 8u || !endsAtGt()) {
                for (;;) {
                    if (at >= kDoubleQuoted * 8u) {
                        const std::uint64_t close =
                            (at == kDoubleQuoted * 8u ? m.double_ : m.single) & left;
                        if (close == 0)
                            break;
                        left &= ~(close ^ (close - 1));
                        at = kBeforeName * 8u;
                        if (endsAtGt())
                            break;
                    }
                    if (left == 0)
                        break;
                    const int k = __builtin_ctzll(left);
                    left &= left - 1;
                    const auto& rows = (afterOther >> k) & 1 ? kSkipRowsAfterOther : kSkipRows;
                    at = (rows[static_cast<unsigned char>(p[base + k])] >> at) & 0xFF;
                    if (at == kTagEnd * 8u) {
                        end = base + static_cast<std::size_t>(k) + 1;
                        break;
                    }
                }
            }
            if (end == 0) {
                // A run of other bytes at the block's end takes its step here.
                if (others >> 63)
                    at = (kSkipRows['a'] >> at) & 0xFF;
                i = base + 64;
                continue;
            }
            i = end;
            EmitTag();
            if (state_ != State::Data)
                break;
            continue;
        }
        const std::uint64_t lt = m.lt & from;
        if (lt == 0) {
            i = base + 64;
            continue;
        }
        i = base + static_cast<std::size_t>(__builtin_ctzll(lt)) + 1;
        state_ = State::TagOpen;
        std::size_t to = i;
        const bool endTag = to < n && p[to] == '/';
        to += endTag ? 1 : 0;
        if (to >= n || !IsAlpha(p[to]))
            break;
        const std::size_t nameAt = to;
        // The name ends at a space, '/' or '>', all among the block's step bytes.
        if (to < base + 64) {
            const std::uint64_t next = m.steps & (~std::uint64_t(0) << (to - base));
            if (next != 0)
                to = base + static_cast<std::size_t>(__builtin_ctzll(next));
        }
        while (to < n && !IsWebSpace(p[to]) && p[to] != '/' && p[to] != '>')
            ++to;
        if (to >= n || (!endTag && NameMatters(p + nameAt, to - nameAt)))
            break;
        i = to + 1;
        if (p[to] == '>') {
            state_ = State::Data;
            continue;
        }
        // Nothing comes of this tag at its end, as of an end tag.
        endTag_ = true;
        at = kBeforeName * 8u;
        state_ = State::SkipTag;
    }
    skip_ = static_cast<std::uint8_t>(at);
}
#else
void PageMarkupScanner::FastFeed(const char*, std::size_t, std::size_t&) {}
#endif

void PageMarkupScanner::Feed(std::string_view piece) {
    const char* p = piece.data();
    const std::size_t n = piece.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = p[i];
        switch (state_) {
        case State::Data: {
            if (kFastFeed && n - i >= 64) {
                FastFeed(p, n, i);
                break;
            }
            const void* lt = std::memchr(p + i, '<', n - i);
            if (lt == nullptr)
                return;
            i = static_cast<std::size_t>(static_cast<const char*>(lt) - p) + 1;
            state_ = State::TagOpen;
            break;
        }
        case State::TagOpen:
            if (IsAlpha(c)) {
                StartTag(false);
            } else if (c == '/') {
                ++i;
                state_ = State::EndTagOpen;
            } else if (c == '!') {
                ++i;
                matched_ = 0;
                state_ = State::MarkupDecl;
            } else if (c == '?') {
                ++i;
                state_ = State::Bogus;
            } else {
                state_ = State::Data;
            }
            break;
        case State::EndTagOpen:
            if (IsAlpha(c)) {
                StartTag(true);
            } else {
                state_ = c == '>' ? State::Data : State::Bogus;
                ++i;
            }
            break;
        case State::TagName: {
            std::size_t to = i;
            while (to < n && !IsWebSpace(p[to]) && p[to] != '/' && p[to] != '>')
                ++to;
            // A name longer than kMaxName is none we read; it is kept as "-".
            if (name_.size() + (to - i) > kMaxName || (!name_.empty() && name_[0] == '-')) {
                name_ = "-";
            } else {
                for (std::size_t k = i; k < to; ++k)
                    name_ += Lower(p[k]);
            }
            i = to;
            if (i == n)
                break;
            const char end = p[i++];
            if (end == '>') {
                EmitTag();
                break;
            }
            // Only the attributes of the few start tags we read are kept; the others are
            // crossed.
            interesting_ = !endTag_ && (std::string_view(name_) == "body" ||
                                        std::string_view(name_) == "link" ||
                                        std::string_view(name_) == "style");
            if (interesting_) {
                state_ = State::BeforeAttrName;
            } else {
                skip_ = kBeforeName * 8;
                state_ = State::SkipTag;
            }
            break;
        }
        case State::SkipTag: {
            if (kFastFeed && n - i >= 64) {
                FastFeed(p, n, i);
                break;
            }
            unsigned at = skip_;
            while (i < n && at != kTagEnd * 8)
                at = (kSkipRows[static_cast<unsigned char>(p[i++])] >> at) & 0xFF;
            if (at == kTagEnd * 8)
                EmitTag();
            else
                skip_ = static_cast<std::uint8_t>(at);
            break;
        }
        case State::BeforeAttrName:
            if (IsWebSpace(c) || c == '/') {
                ++i;
            } else if (c == '>') {
                ++i;
                EmitTag();
            } else {
                attrName_.clear();
                if (interesting_)
                    attrName_ += Lower(c);
                ++i;
                state_ = State::AttrName;
            }
            break;
        case State::AttrName:
            ++i;
            if (IsWebSpace(c)) {
                state_ = State::AfterAttrName;
            } else if (c == '/') {
                FinishAttr();
                state_ = State::BeforeAttrName;
            } else if (c == '=') {
                state_ = State::BeforeAttrValue;
            } else if (c == '>') {
                FinishAttr();
                EmitTag();
            } else if (interesting_) {
                if (attrName_.size() < kMaxName)
                    attrName_ += Lower(c);
                else
                    attrName_ = "-";
            }
            break;
        case State::AfterAttrName:
            if (IsWebSpace(c)) {
                ++i;
            } else if (c == '=') {
                ++i;
                state_ = State::BeforeAttrValue;
            } else {
                FinishAttr();
                state_ = State::BeforeAttrName;
            }
            break;
        case State::BeforeAttrValue:
            if (IsWebSpace(c)) {
                ++i;
            } else if (c == '"' || c == '\'') {
                ++i;
                quote_ = c;
                state_ = State::AttrValueQuoted;
            } else if (c == '>') {
                ++i;
                FinishAttr();
                EmitTag();
            } else {
                state_ = State::AttrValueUnquoted;
            }
            break;
        case State::AttrValueQuoted: {
            const void* q = std::memchr(p + i, quote_, n - i);
            const std::size_t to =
                q ? static_cast<std::size_t>(static_cast<const char*>(q) - p) : n;
            if (interesting_ && !valueOverflow_) {
                if (value_.size() + (to - i) > kMaxValue)
                    valueOverflow_ = true;
                else
                    value_.append(p + i, to - i);
            }
            i = to;
            if (q != nullptr) {
                ++i;
                FinishAttr();
                state_ = State::BeforeAttrName;
            }
            break;
        }
        case State::AttrValueUnquoted:
            ++i;
            if (IsWebSpace(c)) {
                FinishAttr();
                state_ = State::BeforeAttrName;
            } else if (c == '>') {
                FinishAttr();
                EmitTag();
            } else if (interesting_) {
                if (value_.size() < kMaxValue)
                    value_ += c;
                else
                    valueOverflow_ = true;
            }
            break;
        case State::MarkupDecl:
            if (c == '-' && matched_ < 2) {
                ++i;
                if (++matched_ == 2) {
                    dashes_ = 2; // "<!-->" and "<!--->" end at once, as browsers end them
                    state_ = State::Comment;
                }
            } else {
                state_ = State::Bogus;
            }
            break;
        case State::Comment: {
            // A comment ends at the first '>' with two '-' just before it.
            const void* gt = std::memchr(p + i, '>', n - i);
            const std::size_t to =
                gt ? static_cast<std::size_t>(static_cast<const char*>(gt) - p) : n;
            std::size_t from = to;
            while (from > i && to - from < 2 && p[from - 1] == '-')
                --from;
            std::size_t dashes = to - from;
            if (from == i)
                dashes = std::min<std::size_t>(2, dashes + dashes_);
            i = to;
            if (gt == nullptr) {
                dashes_ = static_cast<std::uint8_t>(dashes);
                break;
            }
            ++i;
            if (dashes >= 2)
                state_ = State::Data;
            else
                dashes_ = 0;
            break;
        }
        case State::Bogus: {
            const void* gt = std::memchr(p + i, '>', n - i);
            if (gt == nullptr)
                return;
            i = static_cast<std::size_t>(static_cast<const char*>(gt) - p) + 1;
            state_ = State::Data;
            break;
        }
        case State::RawData: {
            const void* lt = std::memchr(p + i, '<', n - i);
            const std::size_t to =
                lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - p) : n;
            RawText(std::string_view(p + i, to - i));
            i = to;
            if (lt != nullptr) {
                ++i;
                held_[0] = '<';
                matched_ = 1;
                state_ = State::RawEnd;
            }
            break;
        }
        case State::RawEnd: {
            // "</" and the element's name, then a space, '/' or '>'.
            const std::string_view name = RawName(static_cast<int>(raw_));
            const bool next = matched_ == 1
                                  ? c == '/'
                                  : matched_ - 2u < name.size() && Lower(c) == name[matched_ - 2u];
            if (next) {
                held_[matched_++] = c;
                ++i;
                break;
            }
            if (matched_ == name.size() + 2 && (IsWebSpace(c) || c == '/' || c == '>')) {
                if (raw_ == Raw::Style && styleApplies_)
                    sink_.OnStyleEnd();
                raw_ = Raw::None;
                StartTag(true);
                name_ = name;
                skip_ = kBeforeName * 8;
                state_ = State::SkipTag;
                break;
            }
            // Not the end tag: what was held back is text of the element.
            RawText(std::string_view(held_.data(), matched_));
            state_ = State::RawData;
            break;
        }
        }
    }
}

void PageMarkupScanner::End() {
    if (state_ == State::RawEnd)
        RawText(std::string_view(held_.data(), matched_));
    if (raw_ == Raw::Style && styleApplies_)
        sink_.OnStyleEnd();
    raw_ = Raw::None;
    state_ = State::Data;
}

} // namespace quelmo
