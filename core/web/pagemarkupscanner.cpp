#include "core/web/pagemarkupscanner.h"

#include "core/web/markupblockmasks.h"

#include "core/base/asciitext.h"

#include <algorithm>
#include <cstring>

namespace quelmo {

namespace {

using BlockMasks = MarkupBlockMasks;

constexpr std::size_t kMaxName = 16;
// A colour value: the bytes after '=' taken, and at most the bytes of them kept.
constexpr std::size_t kTaken = 9;
constexpr std::size_t kKept = 7;
constexpr std::string_view kKeys[2] = {"text", "bgcolor"};
// The longest key with its '='.
constexpr std::size_t kLongestKey = 8;

constexpr bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr char Lower(char c) {
    return LowerAscii(c);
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

// The start tags whose attributes or contents we read; their reading is left to the
// byte-by-byte states.
constexpr std::string_view kNamesRead[] = {"style",   "script",   "textarea", "title", "body",
                                           "link",    "html",     "base",     "xmp",   "iframe",
                                           "noembed", "noframes", "plaintext"};
// The block masks' name letter classes hold the first and second letters of each.
constexpr bool NameLettersInClasses() {
    for (std::string_view name : kNamesRead)
        for (char c : {name[0], static_cast<char>(name[0] - 0x20)})
            if (!markupbytes::In(static_cast<unsigned char>(c), kNameFirstClass))
                return false;
    for (std::string_view name : kNamesRead)
        for (char c : {name[1], static_cast<char>(name[1] - 0x20)})
            if (!markupbytes::In(static_cast<unsigned char>(c), kNameSecondClass))
                return false;
    return true;
}
static_assert(NameLettersInClasses());
// Bit k set when one of those names has k bytes: most tags (a, p, td, div, span) are told
// apart by their length alone.
constexpr std::uint32_t kLengthsRead = [] {
    std::uint32_t bits = 0;
    for (std::string_view want : kNamesRead)
        bits |= std::uint32_t(1) << want.size();
    return bits;
}();

// Whether a start tag whose name begins with these two letters may be one of kNamesRead: for
// each first letter, the second letters that may follow it (a byte other than a letter may
// be taken for one: the answer is then a needless yes).
constexpr std::array<std::uint32_t, 32> kSecondLetters = [] {
    std::array<std::uint32_t, 32> second{};
    for (std::string_view name : kNamesRead)
        second[name[0] & 31] |= std::uint32_t(1) << (name[1] & 31);
    return second;
}();

bool MayBeNameRead(char first, char second) {
    return (kSecondLetters[static_cast<unsigned>(first) & 31] >>
            (static_cast<unsigned>(second) & 31)) &
           1;
}

bool NameMatters(const char* name, std::size_t size) {
    if (size >= 32 || ((kLengthsRead >> size) & 1) == 0)
        return false;
    for (std::string_view want : kNamesRead) {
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

// The elements whose text holds no tags, in the order of PageMarkupScanner::Raw.
constexpr std::string_view kRawNames[] = {"",    "style",  "script",  "textarea", "title",
                                          "xmp", "iframe", "noembed", "noframes", "plaintext"};

std::string_view RawName(int raw) {
    return kRawNames[raw];
}

constexpr std::string_view kScript = "script";

// A comment's end, as the HTML Standard's comment states read it: the steps after "<!--"
// (kStart, kStartDash), and in the comment after no '-', one, two or more, and "--!". A '>'
// ends the comment in every step but kPlain and kDash.
enum CommentStep : std::uint8_t { kPlain, kDash, kDashes, kDashesBang, kStart, kStartDash };

constexpr CommentStep NextCommentStep(CommentStep step, char c) {
    if (c == '-')
        return step == kPlain || step == kDashesBang ? kDash
               : step == kStart                      ? kStartDash
                                                     : kDashes;
    if (c == '!' && step == kDashes)
        return kDashesBang;
    return kPlain;
}

constexpr bool CommentEndsAt(CommentStep step) {
    return step != kPlain && step != kDash;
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

// A colour value once its bytes are in: double quotes removed, at most kKept bytes kept, A-Z
// lower-cased.
std::string FinishValue(std::string_view taken) {
    std::string out;
    for (char c : taken) {
        if (out.size() == kKept)
            break;
        if (c != '"')
            out += LowerAscii(c);
    }
    return out;
}

int Ctz(std::uint64_t m) {
    return __builtin_ctzll(m);
}

// Bits 0 to k-1, and 0 to k, for k < 64.
std::uint64_t Below(unsigned k) {
    return (std::uint64_t(1) << k) - 1;
}
std::uint64_t UpTo(unsigned k) {
    return (std::uint64_t(2) << k) - 1;
}
int Highest(std::uint64_t m) {
    return 63 - __builtin_clzll(m);
}

// Bit k set where a carry enters bit k of a + b + carryIn; `out` is the carry out of the top.
// Adding a start bit to a run of ones carries through the run and one past it: a run opened
// by a byte and closed by another, marked in a few instructions for a whole block.
std::uint64_t CarriesIn(std::uint64_t a, std::uint64_t b, bool carryIn, bool& out) {
    std::uint64_t sum = 0;
    std::uint64_t total = 0;
    const bool first = __builtin_add_overflow(a, b, &sum);
    const bool second = __builtin_add_overflow(sum, std::uint64_t(carryIn), &total);
    out = first || second;
    return total ^ a ^ b;
}

// Whether the quote at q opens an attribute value, for a tag read in the step kBeforeName at
// `from` with no quote or '>' from there to q. Yes when a name (no space, '/' or '=' in it)
// ends right before the quote with its '=', and the bytes before the name, past its spaces, do
// not end with '=' (the name would then be an unquoted value). No where the bytes leave it
// open; those are stepped one by one. `steps` are the step bytes of the block at `base`.
bool OpensValue(const char* p, std::size_t from, std::size_t base, std::uint64_t steps,
                std::size_t q) {
    if (q < from + 2 || p[q - 1] != '=')
        return false;
    const std::size_t eq = q - 1;
    const std::uint64_t below =
        steps & (~std::uint64_t(0) << (from - base)) & ((std::uint64_t(1) << (eq - base)) - 1);
    std::size_t name = from;
    if (below != 0) {
        name = base + static_cast<std::size_t>(63 - __builtin_clzll(below));
        if (!IsWebSpace(p[name]))
            return false;
        ++name;
    }
    if (name == eq)
        return false;
    std::size_t j = name;
    while (j > from && IsWebSpace(p[j - 1]))
        --j;
    return j == from || p[j - 1] != '=';
}

} // namespace

PageMarkupScanner::PageMarkupScanner(PageMarkupSink& sink, ScanKernel kernel)
    : sink_(sink), kernel_(ResolveScanKernel(kernel)) {
    if (!ScanKernelAvailable(kernel_))
        kernel_ = ScanKernel::Portable;
    // The wide kernels pair quotes with a carry-less multiply.
    if ((kernel_ == ScanKernel::Avx2 || kernel_ == ScanKernel::Avx512) &&
        !CarrylessMultiplyAvailable())
        kernel_ = ScanKernel::Sse2;
}

void PageMarkupScanner::BeginValue(int key, std::string_view rest) {
    found_[static_cast<std::size_t>(key)] = true;
    taken_[static_cast<std::size_t>(key)].clear();
    TakeValueBytes(key, rest);
}

void PageMarkupScanner::TakeValueBytes(int key, std::string_view from) {
    std::string& taken = taken_[static_cast<std::size_t>(key)];
    taken.append(from.substr(0, kTaken - taken.size()));
    if (taken.size() == kTaken)
        Report(key);
}

void PageMarkupScanner::Report(int key) {
    reported_[static_cast<std::size_t>(key)] = true;
    sink_.OnColourAttribute(key == 0 ? PageColourKey::Text : PageColourKey::Background,
                            FinishValue(taken_[static_cast<std::size_t>(key)]));
}

void PageMarkupScanner::StartTag(bool end) {
    endTag_ = end;
    colourTag_ = false;
    interesting_ = false;
    readNames_ = false;
    name_.clear();
    attrName_.clear();
    nameOverflow_ = false;
    value_.clear();
    valueOverflow_ = false;
    element_.attributes.clear();
    elementBytes_ = 0;
    state_ = State::TagName;
}

void PageMarkupScanner::AddNameByte(char c) {
    // The names of a tag the sink gets are kept whole, within the element's bound; elsewhere
    // only a name as long as a key can be one.
    const std::size_t limit = interesting_ ? ElementData::kMaxBytes : kLongestKey;
    if (attrName_.size() < limit)
        attrName_ += Lower(c);
    else
        nameOverflow_ = true;
}

void PageMarkupScanner::FinishAttr() {
    // The first of two attributes of one name counts, as in HTML; one that would pass the
    // element's bounds is left out.
    if (interesting_ && !nameOverflow_ && !valueOverflow_ && !attrName_.empty() &&
        element_.attributes.size() < ElementData::kMaxAttributes &&
        element_.Attribute(attrName_) == nullptr) {
        std::string value = DecodeReferences(value_);
        const std::size_t bytes = attrName_.size() + value.size();
        if (elementBytes_ + bytes <= ElementData::kMaxBytes) {
            elementBytes_ += bytes;
            element_.attributes.emplace_back(attrName_, std::move(value));
        }
    }
    attrName_.clear();
    nameOverflow_ = false;
    value_.clear();
    valueOverflow_ = false;
}

void PageMarkupScanner::EmitTag() {
    state_ = State::Data;
    if (endTag_)
        return;
    const std::string_view name = name_;
    for (std::size_t raw = 1; raw < std::size(kRawNames); ++raw) {
        if (name == kRawNames[raw]) {
            raw_ = static_cast<Raw>(raw);
            script_ = Script::Data;
            state_ = State::RawData;
            if (raw_ == Raw::Style) {
                element_.name = name_;
                sink_.OnStyleStart(element_);
            }
            return;
        }
    }
    if (name == "body") {
        if (!sawBody_) {
            sawBody_ = true;
            element_.name = name_;
            sink_.OnBodyElement(element_);
        }
    } else if (name == "html") {
        if (!sawHtml_) {
            sawHtml_ = true;
            element_.name = name_;
            sink_.OnRootElement(element_);
        }
    } else if (name == "link") {
        element_.name = name_;
        sink_.OnLink(element_);
    } else if (name == "base") {
        element_.name = name_;
        sink_.OnBase(element_);
    }
}

// The end tag of the raw text element at hand: read on as an end tag, from the byte after
// its name.
void PageMarkupScanner::EndRawElement() {
    if (raw_ == Raw::Style)
        sink_.OnStyleEnd();
    const std::string_view name = RawName(static_cast<int>(raw_));
    raw_ = Raw::None;
    StartTag(true);
    name_ = name;
    skip_ = kBeforeName * 8;
    state_ = State::SkipTag;
}

// Script data, as the HTML Standard's script data states read it: "</script" and a space, '/'
// or '>' end it, but not inside "<!--" where a "<script" has opened the double-escaped text
// (up to its "</script", or "-->"). Plain script data and the escaped text are crossed up to
// the next byte that can change the state; scriptName_ counts the letters of "script" matched
// so far, 0xFF once another letter has come.
void PageMarkupScanner::ScriptText(const char* p, std::size_t n, std::size_t& i) {
    const auto letter = [this](char c) {
        if (scriptName_ < kScript.size() && Lower(c) == kScript[scriptName_])
            ++scriptName_;
        else
            scriptName_ = 0xFF;
    };
    const auto delimiter = [](char c) { return IsWebSpace(c) || c == '/' || c == '>'; };
    while (i < n) {
        const char c = p[i];
        switch (script_) {
        case Script::Data: {
            const void* lt = std::memchr(p + i, '<', n - i);
            if (lt == nullptr) {
                i = n;
                return;
            }
            i = static_cast<std::size_t>(static_cast<const char*>(lt) - p) + 1;
            script_ = Script::Lt;
            continue;
        }
        case Script::Lt:
            if (c == '/') {
                ++i;
                scriptName_ = 0;
                script_ = Script::EndTag;
            } else if (c == '!') {
                ++i;
                script_ = Script::EscapeStart;
            } else {
                script_ = Script::Data;
            }
            continue;
        case Script::EndTag:
        case Script::EscapedEndTag: {
            const Script back = script_ == Script::EndTag ? Script::Data : Script::Escaped;
            if (IsAlpha(c)) {
                ++i;
                letter(c);
            } else if (scriptName_ == kScript.size() && delimiter(c)) {
                script_ = Script::Data;
                EndRawElement();
                return;
            } else {
                script_ = back;
            }
            continue;
        }
        case Script::EscapeStart:
        case Script::EscapeStartDash:
            if (c == '-') {
                ++i;
                script_ = script_ == Script::EscapeStart ? Script::EscapeStartDash
                                                         : Script::EscapedDashDash;
            } else {
                script_ = Script::Data;
            }
            continue;
        case Script::Escaped:
        case Script::Double: {
            std::size_t k = i;
            while (k < n && p[k] != '-' && p[k] != '<')
                ++k;
            i = k;
            if (k == n)
                return;
            ++i;
            const bool escaped = script_ == Script::Escaped;
            if (p[k] == '-')
                script_ = escaped ? Script::EscapedDash : Script::DoubleDash;
            else
                script_ = escaped ? Script::EscapedLt : Script::DoubleLt;
            continue;
        }
        case Script::EscapedDash:
        case Script::EscapedDashDash:
        case Script::DoubleDash:
        case Script::DoubleDashDash: {
            const bool escaped =
                script_ == Script::EscapedDash || script_ == Script::EscapedDashDash;
            const bool dashDash =
                script_ == Script::EscapedDashDash || script_ == Script::DoubleDashDash;
            ++i;
            if (c == '-')
                script_ = escaped ? Script::EscapedDashDash : Script::DoubleDashDash;
            else if (c == '<')
                script_ = escaped ? Script::EscapedLt : Script::DoubleLt;
            else if (c == '>' && dashDash)
                script_ = Script::Data;
            else
                script_ = escaped ? Script::Escaped : Script::Double;
            continue;
        }
        case Script::EscapedLt:
            if (c == '/') {
                ++i;
                scriptName_ = 0;
                script_ = Script::EscapedEndTag;
            } else if (IsAlpha(c)) {
                scriptName_ = 0;
                script_ = Script::DoubleStart;
            } else {
                script_ = Script::Escaped;
            }
            continue;
        case Script::DoubleLt:
            if (c == '/') {
                ++i;
                scriptName_ = 0;
                script_ = Script::DoubleEnd;
            } else {
                script_ = Script::Double;
            }
            continue;
        case Script::DoubleStart:
        case Script::DoubleEnd: {
            // "<script" opens the double-escaped text, "</script" closes it.
            const bool start = script_ == Script::DoubleStart;
            if (IsAlpha(c)) {
                ++i;
                letter(c);
            } else if (delimiter(c)) {
                ++i;
                const bool named = scriptName_ == kScript.size();
                script_ = start == named ? Script::Double : Script::Escaped;
            } else {
                script_ = start ? Script::Escaped : Script::Double;
            }
            continue;
        }
        }
    }
}

void PageMarkupScanner::RawText(std::string_view text) {
    if (raw_ == Raw::Style && !text.empty())
        sink_.OnStyleText(text);
}

// Text and the tags whose attributes do not matter, 64 bytes at a time: the text up to the
// next '<' is jumped over, the tag's name read, and its attributes crossed from quote to
// quote. Outside quotes, the first quote or '>' decides: a '>' ends the tag, whatever came
// between; a quote right after "name=" opens a value, which is jumped over to its closing
// quote. Where the bytes before a quote leave open whether it opens a value (no '=' right
// before it, spaces around the '=', an unquoted value that may still run on), they are stepped
// one by one as the states read them, up to the next place the masks can take over. The colour
// keys are read only in <body> tags, which are among the tags we read. Anything else (a tag we
// read, markup declarations, a name cut by the end of the piece) is handed to the
// byte-by-byte states at the tag's opening; so are the last bytes of a piece, fewer than a
// block.
void PageMarkupScanner::FastFeed(const char* p, std::size_t n, std::size_t& i) {
    switch (kernel_) {
#if defined(__x86_64__) || defined(__i386__)
    case ScanKernel::Avx2:
        return FastFeedAvx2(p, n, i);
    case ScanKernel::Avx512:
        return FastFeedAvx512(p, n, i);
#endif
#if defined(__SSE2__)
    case ScanKernel::Sse2:
        return FastFeedWith<MarkupMasksSse2, PrefixXor>(p, n, i);
#endif
    default:
        return FastFeedWith<MarkupMasksPortable, PrefixXor>(p, n, i);
    }
}

// The masks inline: the AVX2 search is the same loop compiled for AVX2 as a whole.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2,pclmul"), flatten)) void
PageMarkupScanner::FastFeedAvx2(const char* p, std::size_t n, std::size_t& i) {
    FastFeedWith<MarkupMasksAvx2, PrefixXorCarryless>(p, n, i);
}
__attribute__((target("avx512f,avx512bw,pclmul"), flatten)) void
PageMarkupScanner::FastFeedAvx512(const char* p, std::size_t n, std::size_t& i) {
    FastFeedWith<MarkupMasksAvx512, PrefixXorCarryless>(p, n, i);
}
#else
void PageMarkupScanner::FastFeedAvx2(const char* p, std::size_t n, std::size_t& i) {
    FastFeedWith<MarkupMasksPortable, PrefixXor>(p, n, i);
}
void PageMarkupScanner::FastFeedAvx512(const char* p, std::size_t n, std::size_t& i) {
    FastFeedWith<MarkupMasksPortable, PrefixXor>(p, n, i);
}
#endif

// Block after block at once, from the text, a quoted value or (`afterValue`) a place in a tag
// right after a value's closing quote: the quoted values (a quote right after '=' up to the
// next quote of its kind) and the tags (a '<' in the text up to the next '>' outside values)
// are marked by bit arithmetic, and every tag is one whose name we do not read and whose
// attributes hold nothing wanted. What a block's marks need of the bytes before it (in a tag,
// in a value, the kind of the last bytes) is carried over from the block before, so that a
// tag or a value may run across any number of blocks. Where the marks may be wrong or
// something must be read, the first such place is trouble: a quote that may open a value but
// lies in the text or after no plain attribute name, another quote in a tag, a '<' that opens
// something else than a tag (or a tag we read). The
// reading then goes on byte by byte or tag by tag from the last place before it where the
// state is plain (in the text at a '<' or after a '>', in a tag in a value or right after a
// closing quote); so it does from the last such place when fewer than 64 bytes are left.
// Returns the end of the bytes looked at; `i` and the state are left at that plain place.
template <MarkupBlockMasks (*Masks)(const char*), std::uint64_t (*PrefixXorOf)(std::uint64_t)>
std::size_t PageMarkupScanner::CrossBlocks(const char* p, std::size_t n, std::size_t& i,
                                           unsigned& at, bool afterValue) {
    constexpr std::uint64_t kAll = ~std::uint64_t(0);

    // The plain places found so far, as the bits of the last block that had any: in the text
    // (at a '<', after a '>', at the block's start out of tags), in a tag right after a
    // closing quote (or at the block's start there), or at the block's start in a value.
    std::size_t plainBase = i;
    std::uint64_t plainText = 0, plainAfter = 0;
    unsigned plainValue = 0;

    // What the block at `base` takes over from the bytes before it.
    const bool startInTag = state_ == State::SkipTag;
    unsigned value = startInTag && !afterValue ? at : 0; // in a quoted value, of this step
    bool inTag = startInTag;
    bool afterClose = afterValue;       // in a tag right after a closing quote
    std::uint64_t eqBefore = 0;         // bit 0: the byte before is '='
    std::uint64_t nameBadBefore = kAll; // bits 62, 63: the bytes before are no plain name
    std::uint64_t spaceAfterEqIn = afterValue ? 0 : 1; // spaces here follow a '=', or may
    std::uint64_t badStartIn = afterValue ? 0 : 1;     // a word here is no plain name
    bool badWordIn = false;                            // ... nor one going on here
    std::uint64_t pending = 0;   // a '<' in the last two bytes before, its name not yet seen
    std::uint64_t lastBytes = 0; // bit 0: letter, 1: first name letter, 2: '/', of the byte before

    std::size_t base = i;
    for (; n - base >= 64; base += 64) {
        const BlockMasks m = Masks(p + base);

        // The name of a tag opened in the last two bytes before: one we read is trouble there.
        if (pending != 0) {
            const bool at63 = (pending >> 63) & 1;
            const std::uint64_t letter0 = m.letter & 1, slash0 = m.slash & 1;
            const bool ok =
                at63 ? (letter0 && !((m.nameFirst & 1) && ((m.nameSecond >> 1) & 1))) ||
                           (slash0 && ((m.letter >> 1) & 1))
                     : ((lastBytes & 1) && !(((lastBytes >> 1) & 1) && (m.nameSecond & 1))) ||
                           (((lastBytes >> 2) & 1) && letter0);
            if (!ok) {
                i = base - 64 + static_cast<std::size_t>(at63 ? 63 : 62);
                state_ = State::Data;
                return base;
            }
        }

        const std::uint64_t quotes = m.double_ | m.single;
        const std::uint64_t eqs = (m.eq << 1) | eqBefore; // bytes right after a '='
        std::uint64_t quoted = 0, closers = 0, openers = 0;
        unsigned valueAtEnd = 0;
        // Most blocks quote with '"' only, every value right after its '=': the quotes then
        // pair up in order, and the quoted bytes are the prefix XOR of the double quotes.
        // Where a run so found does not open right after a '=', or a single quote after a
        // '=' lies outside the runs, the values are found one by one from the left.
        const bool inDouble = value == kDoubleQuoted * 8u;
        const std::uint64_t runs = PrefixXorOf(m.double_) ^ (inDouble ? kAll : 0);
        const std::uint64_t runStarts = runs & ~((runs << 1) | std::uint64_t(inDouble));
        if (value != kSingleQuoted * 8u && (runStarts & ~eqs) == 0 &&
            (m.single & eqs & ~runs) == 0) {
            openers = runStarts;
            closers = m.double_ & ~runs;
            quoted = runs | closers;
            valueAtEnd = (runs >> 63) != 0 ? kDoubleQuoted * 8u : 0;
        } else {
            std::uint64_t maybe = quotes & eqs;
            if (value != 0) {
                const std::uint64_t close = value == kDoubleQuoted * 8u ? m.double_ : m.single;
                if (close == 0) {
                    quoted = kAll;
                    valueAtEnd = value;
                    maybe = 0;
                } else {
                    const unsigned c = static_cast<unsigned>(Ctz(close));
                    quoted = UpTo(c);
                    closers = std::uint64_t(1) << c;
                    maybe &= ~quoted;
                }
            }
            while (maybe != 0) {
                const unsigned o = static_cast<unsigned>(Ctz(maybe));
                const bool isDouble = (m.double_ >> o) & 1;
                const std::uint64_t close = (isDouble ? m.double_ : m.single) & ~UpTo(o);
                openers |= std::uint64_t(1) << o;
                if (close == 0) {
                    quoted |= ~Below(o);
                    valueAtEnd = isDouble ? kDoubleQuoted * 8u : kSingleQuoted * 8u;
                    break;
                }
                const unsigned c = static_cast<unsigned>(Ctz(close));
                quoted |= UpTo(c) & ~Below(o);
                closers |= std::uint64_t(1) << c;
                maybe &= ~UpTo(c);
            }
        }
        const std::uint64_t lt = m.lt & ~quoted;
        const std::uint64_t gt = m.gt & ~quoted;
        bool tagAtEnd = false;
        const std::uint64_t tags = CarriesIn(~gt, lt, inTag, tagAtEnd);
        const std::uint64_t starts = lt & ~tags;
        const std::uint64_t ends = gt & tags;

        std::uint64_t trouble = (openers & ~tags) | (quotes & tags & ~quoted);
        // An opening quote needs a plain name before its '=': a run of bytes that are no
        // space, '/', '=', quote, '<' or '>', after a space or a closing quote, and not after
        // a '=' and spaces (the run would be an unquoted value). After a '/' the run may be a
        // tag's name or go on an unquoted value: those are left to the byte-by-byte reading.
        bool unused = false;
        const std::uint64_t bounds = m.space | m.slash | m.eq | quotes | m.gt | m.lt;
        const std::uint64_t words = ~bounds;
        const std::uint64_t spaceAfterEq0 = ((m.eq << 1) | spaceAfterEqIn) & m.space;
        const std::uint64_t spaceAfterEq =
            (spaceAfterEq0 | CarriesIn(m.space, spaceAfterEq0, false, unused)) & m.space;
        const std::uint64_t ending = m.eq | m.gt | m.lt | m.slash | spaceAfterEq;
        const std::uint64_t badStarts = ((ending << 1) | badStartIn) & words;
        const std::uint64_t badWords =
            (badStarts | CarriesIn(words, badStarts, badWordIn, unused)) & words;
        const std::uint64_t nameBad = bounds | badWords;
        trouble |= ((openers >> 2) & nameBad) << 2;
        trouble |= openers & 3 & (nameBadBefore >> 62);
        // A tag opens plainly with a letter (but for the first two letters of a name we read)
        // or with '/' and a letter; a tag opened in the last two bytes is looked at with the
        // next block's bytes.
        const std::uint64_t plainOpen = (((m.letter & ~(m.nameFirst & (m.nameSecond >> 1))) >> 1) |
                                         ((m.slash & (m.letter >> 1)) >> 1)) &
                                        Below(62);
        trouble |= starts & ~plainOpen & Below(62);
        // The plain places of the block, up to its first trouble.
        const unsigned first = trouble != 0 ? static_cast<unsigned>(Ctz(trouble)) : 64;
        const std::uint64_t limit = first == 64 ? kAll : UpTo(first);
        const std::uint64_t inText = (starts | (ends << 1) | (inTag ? 0 : 1)) & limit;
        const std::uint64_t afterValues =
            ((closers << 1) | (inTag && value == 0 && afterClose ? 1 : 0)) & limit;
        if ((inText | afterValues) != 0 || value != 0) {
            plainBase = base;
            plainText = inText;
            plainAfter = afterValues;
            plainValue = value;
        }
        if (trouble != 0)
            break;

        // What the next block takes over.
        value = valueAtEnd;
        inTag = tagAtEnd;
        afterClose = (closers >> 63) != 0;
        eqBefore = m.eq >> 63;
        nameBadBefore = nameBad;
        spaceAfterEqIn = (spaceAfterEq | m.eq) >> 63;
        badStartIn = ending >> 63;
        badWordIn = (badWords >> 63) != 0;
        pending = starts & ~Below(62);
        lastBytes = ((m.letter >> 63) & 1) | ((m.nameFirst >> 62) & 2) | ((m.slash >> 61) & 4);
    }
    // The last plain place, and in a tag, whether that tag is a start tag.
    const std::uint64_t places = plainText | plainAfter;
    const unsigned k = places != 0 ? static_cast<unsigned>(Highest(places)) : 0;
    i = plainBase + k;
    if ((plainText >> k) & 1) {
        state_ = State::Data;
    } else {
        // Nothing comes of the tag at its end, as of an end tag.
        endTag_ = true;
        state_ = State::SkipTag;
        at = places != 0 ? kBeforeName * 8u : plainValue;
    }
    return n - base >= 64 ? base + 64 : base;
}

template <MarkupBlockMasks (*Masks)(const char*), std::uint64_t (*PrefixXorOf)(std::uint64_t)>
void PageMarkupScanner::FastFeedWith(const char* p, std::size_t n, std::size_t& i) {
    std::size_t base = i;
    BlockMasks m{};
    unsigned at = skip_;
    bool again = true; // the masks start over at i, the block's bytes before it not wanted
    // The end of the last block tried whole: once the reading is back in the text past it (a
    // tag across its end has been read), the next block is tried whole from there.
    std::size_t triedTo = 0;
    // Where the block search left the reading in a tag right after a closing quote.
    std::size_t valueEnd = SIZE_MAX;
    for (;;) {
        if (i >= base + 64 || again || (state_ == State::Data && i >= triedTo)) {
            if (n - i < 64)
                break;
            // In a tag, only in one whose end starts nothing (the tag ends as an end tag).
            const bool afterValue =
                i == valueEnd && state_ == State::SkipTag && at == kBeforeName * 8u;
            if (i >= triedTo &&
                (state_ == State::Data ||
                 (state_ == State::SkipTag && endTag_ &&
                  (at == kDoubleQuoted * 8u || at == kSingleQuoted * 8u || afterValue)))) {
                triedTo = CrossBlocks<Masks, PrefixXorOf>(p, n, i, at, afterValue);
                // It leaves the reading in a tag before a name only right after a closing
                // quote.
                if (state_ == State::SkipTag && at == kBeforeName * 8u)
                    valueEnd = i;
                if (n - i < 64)
                    break;
            }
            base = i;
            m = Masks(p + base);
            again = false;
        }
        const unsigned start = static_cast<unsigned>(i - base);
        const std::uint64_t from = ~std::uint64_t(0) << start;
        if (state_ == State::SkipTag) {
            if (at == kDoubleQuoted * 8u || at == kSingleQuoted * 8u) {
                const std::uint64_t close =
                    (at == kDoubleQuoted * 8u ? m.double_ : m.single) & from;
                if (close == 0) {
                    i = base + 64;
                    continue;
                }
                i = base + static_cast<std::size_t>(Ctz(close)) + 1;
                at = kBeforeName * 8u;
                continue;
            }
            std::size_t walkTo = i + 1; // the byte steps go at least this far
            if (at == kBeforeName * 8u) {
                const std::uint64_t quotes = (m.double_ | m.single) & from;
                const std::uint64_t gt = m.gt & from;
                const std::uint64_t stops = quotes | gt;
                if (stops == 0) {
                    // The tag goes on past the block: the masks start over here, or when
                    // they did already, the bytes are stepped to the block's end.
                    if (start != 0) {
                        again = true;
                        continue;
                    }
                    walkTo = base + 64;
                } else {
                    const int s = Ctz(stops);
                    const std::size_t q = base + static_cast<std::size_t>(s);
                    if ((gt >> s) & 1) {
                        i = q + 1;
                        EmitTag();
                        if (state_ != State::Data)
                            break;
                        continue;
                    }
                    if (OpensValue(p, i, base, m.steps, q)) {
                        i = q + 1;
                        at = p[q] == '"' ? kDoubleQuoted * 8u : kSingleQuoted * 8u;
                        continue;
                    }
                    walkTo = q + 1;
                }
            }
            // Byte by byte, as the states read a tag, until the step is one the masks take
            // again: a quoted value, the tag's end, or before a name after walkTo.
            while (i < n) {
                at = (kSkipRows[static_cast<unsigned char>(p[i++])] >> at) & 0xFF;
                if (at >= kDoubleQuoted * 8u || (at == kBeforeName * 8u && i >= walkTo))
                    break;
            }
            if (at == kTagEnd * 8u) {
                EmitTag();
                if (state_ != State::Data)
                    break;
            }
            continue;
        }
        const std::uint64_t lt = m.lt & from;
        if (lt == 0) {
            i = base + 64;
            continue;
        }
        const unsigned open = static_cast<unsigned>(Ctz(lt));
        // A tag that ends at the next '>' with no quote between is crossed at once, unless a
        // start tag's name may be one we read.
        const std::uint64_t past = ~((std::uint64_t(2) << open) - 1);
        if (const std::uint64_t gt = m.gt & past; gt != 0) {
            const unsigned close = static_cast<unsigned>(Ctz(gt));
            const std::uint64_t inside = past & ((std::uint64_t(1) << close) - 1);
            const char* tag = p + base + open; // '<' up to '>', within the block
            bool crossed = false;
            if (((m.double_ | m.single) & inside) == 0) {
                if (tag[1] == '/')
                    crossed = close > open + 2 && IsAlpha(tag[2]);
                else
                    crossed = IsAlpha(tag[1]) && !MayBeNameRead(tag[1], tag[2]);
            }
            if (crossed) {
                i = base + close + 1;
                continue;
            }
        }
        i = base + open + 1;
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
                to = base + static_cast<std::size_t>(Ctz(next));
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

void PageMarkupScanner::Feed(std::string_view piece) {
    const char* p = piece.data();
    const std::size_t n = piece.size();
    // The bytes of a colour value cut by the end of the last piece.
    for (int key = 0; key < 2; ++key)
        if (found_[static_cast<std::size_t>(key)] && !reported_[static_cast<std::size_t>(key)])
            TakeValueBytes(key, piece);
    std::size_t i = 0;
    while (i < n) {
        const char c = p[i];
        switch (state_) {
        case State::Data: {
            if (n - i >= 64) {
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
                name_.assign(1, '-');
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
            // The attributes of the start tags the sink gets are kept; while a colour key is
            // wanted the names of every <body> tag's attributes are read (the HTML parser
            // merges a later body tag's new attributes into the body); the rest is crossed.
            const std::string_view name = name_;
            colourTag_ = !endTag_ && name == "body";
            interesting_ =
                !endTag_ && (name == "style" || name == "link" || name == "base" ||
                             (name == "body" && !sawBody_) || (name == "html" && !sawHtml_));
            readNames_ = interesting_ || (colourTag_ && KeysWanted());
            if (readNames_) {
                state_ = State::BeforeAttrName;
            } else {
                skip_ = kBeforeName * 8;
                state_ = State::SkipTag;
            }
            break;
        }
        case State::SkipTag: {
            if (n - i >= 64) {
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
                nameOverflow_ = false;
                AddNameByte(c);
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
                // A colour key counts as a whole name directly followed by '=', in a start tag.
                if (colourTag_ && !nameOverflow_) {
                    for (int key = 0; key < 2; ++key)
                        if (Wanted(key) && attrName_ == kKeys[key])
                            BeginValue(key, piece.substr(i));
                }
                state_ = State::BeforeAttrValue;
            } else if (c == '>') {
                FinishAttr();
                EmitTag();
            } else if (readNames_) {
                AddNameByte(c);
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
                if (value_.size() + (to - i) > ElementData::kMaxBytes)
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
                if (value_.size() < ElementData::kMaxBytes)
                    value_ += c;
                else
                    valueOverflow_ = true;
            }
            break;
        case State::MarkupDecl:
            if (c == '-' && matched_ < 2) {
                ++i;
                if (++matched_ == 2) {
                    dashes_ = kStart;
                    state_ = State::Comment;
                }
            } else {
                state_ = State::Bogus;
            }
            break;
        case State::Comment: {
            // Only the bytes just before a '>' tell whether it ends the comment: the step after
            // any three bytes is the same whatever the step before them.
            const void* gt = std::memchr(p + i, '>', n - i);
            const std::size_t to =
                gt ? static_cast<std::size_t>(static_cast<const char*>(gt) - p) : n;
            auto step = static_cast<CommentStep>(dashes_);
            std::size_t from = i;
            if (to - i >= 3) {
                step = kPlain;
                from = to - 3;
            }
            for (std::size_t k = from; k < to; ++k)
                step = NextCommentStep(step, p[k]);
            i = to;
            if (gt == nullptr) {
                dashes_ = step;
                break;
            }
            ++i;
            if (CommentEndsAt(step))
                state_ = State::Data;
            else
                dashes_ = kPlain;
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
            if (raw_ == Raw::Script) {
                ScriptText(p, n, i);
                break;
            }
            if (raw_ == Raw::Plaintext)
                return; // the rest of the page is text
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
                EndRawElement();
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
    for (int key = 0; key < 2; ++key)
        if (found_[static_cast<std::size_t>(key)] && !reported_[static_cast<std::size_t>(key)])
            Report(key);
    if (state_ == State::RawEnd)
        RawText(std::string_view(held_.data(), matched_));
    if (raw_ == Raw::Style)
        sink_.OnStyleEnd();
    raw_ = Raw::None;
    state_ = State::Data;
    if (!sawBody_) {
        sawBody_ = true;
        sink_.OnBodyElement(ElementData{"body", {}});
    }
}

} // namespace quelmo
