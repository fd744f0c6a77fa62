#pragma once

#include "core/base/asciitext.h"
#include "core/web/scankernel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quelmo {

// The classes, as bits of kMarkupByteClasses, in the order of the masks of MarkupBlockMasks.
enum MarkupByteClass : unsigned {
    kStepClass,
    kLtClass,
    kGtClass,
    kDoubleClass,
    kSingleClass,
    kTClass,
    kBClass,
    kEqClass,
    kSlashClass,
    kSpaceClass,
    kLetterClass,
    kNameFirstClass,
    kNameSecondClass,
    kMarkupClassCount,
};

// The bytes the markup scan's block search looks for, one bit a byte of a 64-byte block.
//
//     const MarkupBlockMasks m = MarkupBlockMasks::Of(block, kernel);   // one block, any kernel
//     inside a search loop compiled for one instruction set:  MarkupMasksAvx512(block), ...
//
// One table, kMarkupByteClasses, says which classes each byte value is in. The portable kernel
// reads it a byte at a time; the vector kernels take every constant they compare with from it
// (the byte of each one-byte class, the white-space lookup, the letter classes' nibble
// lookups), and the compile-time checks below hold their shortcuts to it. The kernels are
// inline so that a search loop compiled for AVX2 or AVX-512 takes them in whole; each keeps
// its vector values inside itself. No kernel reads past the 64 bytes at `block`.
struct MarkupBlockMasks {
    std::uint64_t steps;   // bytes that can change how a tag's attributes are read: '/',
                           // '=', '>', quotes, and the bytes up to ' '
    std::uint64_t lt;      // '<'
    std::uint64_t gt;      // '>'
    std::uint64_t double_; // '"'
    std::uint64_t single;  // '\''
    std::uint64_t t;       // 't' or 'T', the first letter of "text="
    std::uint64_t b;       // 'b' or 'B', the first letter of "bgcolor="
    std::uint64_t eq;      // '='
    std::uint64_t slash;   // '/'
    std::uint64_t space;   // the five white-space bytes of HTML
    std::uint64_t letter;  // A-Z and a-z
    // The first and the second letter of the start tag names the scan reads, in either case:
    // s t b l h x i n p, and t c e i o a m f l. Two bytes that are not a first letter and a
    // second one begin no such name.
    std::uint64_t nameFirst;
    std::uint64_t nameSecond;
    bool operator==(const MarkupBlockMasks&) const = default;

    // The masks of the 64 bytes at `block` as `kernel` builds them (the portable kernel's when
    // it is unavailable); every kernel gives the same.
    static MarkupBlockMasks Of(const char* block, ScanKernel kernel);
    // The masks from one mask a class, in the order of MarkupByteClass.
    static MarkupBlockMasks FromClasses(const std::uint64_t (&masks)[kMarkupClassCount]) {
        return {masks[0], masks[1], masks[2], masks[3],  masks[4],  masks[5], masks[6],
                masks[7], masks[8], masks[9], masks[10], masks[11], masks[12]};
    }
};

static_assert(kMarkupClassCount * sizeof(std::uint64_t) == sizeof(MarkupBlockMasks));

namespace markupbytes {

constexpr std::string_view kNameFirsts = "stblhxinp";
constexpr std::string_view kNameSeconds = "tceioamfl";

constexpr bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool IsLetterIn(char c, std::string_view lower) {
    return IsLetter(c) && lower.find(LowerAscii(c)) != std::string_view::npos;
}

// The classes of one byte: the description every kernel follows.
constexpr std::uint16_t ClassesOf(char c) {
    bool in[kMarkupClassCount] = {};
    in[kStepClass] = static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '=' || c == '>' ||
                     c == '"' || c == '\'';
    in[kLtClass] = c == '<';
    in[kGtClass] = c == '>';
    in[kDoubleClass] = c == '"';
    in[kSingleClass] = c == '\'';
    in[kTClass] = IsLetterIn(c, "t");
    in[kBClass] = IsLetterIn(c, "b");
    in[kEqClass] = c == '=';
    in[kSlashClass] = c == '/';
    in[kSpaceClass] = IsWebSpace(c);
    in[kLetterClass] = IsLetter(c);
    in[kNameFirstClass] = IsLetterIn(c, kNameFirsts);
    in[kNameSecondClass] = IsLetterIn(c, kNameSeconds);
    std::uint16_t bits = 0;
    for (unsigned k = 0; k < kMarkupClassCount; ++k)
        bits |= in[k] ? std::uint16_t(1u << k) : 0;
    return bits;
}

} // namespace markupbytes

// Bit k of entry b: the byte b is in class k.
inline constexpr std::array<std::uint16_t, 256> kMarkupByteClasses = [] {
    std::array<std::uint16_t, 256> bits{};
    for (int b = 0; b < 256; ++b)
        bits[static_cast<std::size_t>(b)] = markupbytes::ClassesOf(static_cast<char>(b));
    return bits;
}();

namespace markupbytes {

constexpr bool In(int b, MarkupByteClass c) {
    return (kMarkupByteClasses[static_cast<std::size_t>(b)] >> c) & 1;
}

// The byte of a class of one byte.
constexpr char OnlyByteOf(MarkupByteClass c) {
    int found = -1;
    for (int b = 0; b < 256; ++b)
        if (In(b, c))
            found = found < 0 ? b : 256;
    if (found < 0 || found > 255)
        throw "not a class of one byte";
    return static_cast<char>(found);
}
constexpr char kLt = OnlyByteOf(kLtClass);
constexpr char kGt = OnlyByteOf(kGtClass);
constexpr char kDouble = OnlyByteOf(kDoubleClass);
constexpr char kSingle = OnlyByteOf(kSingleClass);
constexpr char kEq = OnlyByteOf(kEqClass);
constexpr char kSlash = OnlyByteOf(kSlashClass);

// The step bytes are the bytes up to kStepTop and those of the one-byte classes but '<'.
constexpr char kStepTop = ' ';
constexpr bool StepsAreLowBytesAndMarks() {
    for (int b = 0; b < 256; ++b) {
        const bool mark = In(b, kGtClass) || In(b, kDoubleClass) || In(b, kSingleClass) ||
                          In(b, kEqClass) || In(b, kSlashClass);
        if (In(b, kStepClass) != (b <= kStepTop || mark))
            return false;
    }
    return true;
}
static_assert(StepsAreLowBytesAndMarks());

// The letters of a class that holds letters only, each in both cases; lower case, zero ended.
constexpr std::array<char, 27> FoldedLettersOf(MarkupByteClass c) {
    std::array<char, 27> out{};
    std::size_t n = 0;
    for (int b = 0; b < 256; ++b) {
        const char ch = static_cast<char>(b);
        if (In(b, c) != (IsLetter(ch) && In(LowerAscii(ch) & 0xFF, c)))
            throw "not a class of letters in both cases";
        if (In(b, c) && ch >= 'a' && ch <= 'z')
            out[n++] = ch;
    }
    return out;
}
constexpr std::string_view FoldedLetters(const std::array<char, 27>& letters) {
    std::size_t n = 0;
    while (letters[n] != '\0')
        ++n;
    return std::string_view(letters.data(), n);
}
inline constexpr std::array<char, 27> kTLetters = FoldedLettersOf(kTClass);
inline constexpr std::array<char, 27> kBLetters = FoldedLettersOf(kBClass);
inline constexpr std::array<char, 27> kNameFirstLetters = FoldedLettersOf(kNameFirstClass);
inline constexpr std::array<char, 27> kNameSecondLetters = FoldedLettersOf(kNameSecondClass);
static_assert(FoldedLetters(FoldedLettersOf(kLetterClass)) == "abcdefghijklmnopqrstuvwxyz");
static_assert(FoldedLetters(kTLetters).size() == 1 && FoldedLetters(kBLetters).size() == 1);

// A zero-ended list as an array of its own length, for a compare with each byte in turn.
template <const std::array<char, 27>& Letters> constexpr auto Listed() {
    std::array<char, FoldedLetters(Letters).size()> out{};
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = Letters[k];
    return out;
}

// For compares without a lookup: white space is ' ' and the bytes from kSpaceFrom on, up to
// kSpaceFrom + kSpaceSpan, but for kNotSpace.
constexpr char kSpaceFrom = '\t';
constexpr char kSpaceSpan = '\r' - '\t';
constexpr char kNotSpace = '\v';
constexpr bool SpacesAreARange() {
    for (int b = 0; b < 256; ++b) {
        const bool range = b >= kSpaceFrom && b <= kSpaceFrom + kSpaceSpan && b != kNotSpace;
        if (In(b, kSpaceClass) != (b == ' ' || range))
            return false;
    }
    return true;
}
static_assert(SpacesAreARange());

// White space by its low half: entry k is the white-space byte whose low half is k, or 0x80
// (a shuffle gives 0 for a byte from 0x80 up, and no byte below 0x80 equals 0x80). A byte x is
// white space when the entry of its low half equals x.
constexpr std::array<std::uint8_t, 16> SpaceByLowHalf() {
    std::array<std::uint8_t, 16> out{};
    out.fill(0x80);
    for (int b = 0; b < 256; ++b) {
        if (!In(b, kSpaceClass))
            continue;
        if (b >= 0x80 || out[static_cast<std::size_t>(b & 15)] != 0x80)
            throw "white space not told apart by its low half";
        out[static_cast<std::size_t>(b & 15)] = static_cast<std::uint8_t>(b);
    }
    return out;
}

// The letter classes by the low and the high half of a byte: a byte is in a class when the
// entries of its two halves share one of the class's bits. Each bit stands for the bytes of a
// class whose high halves have the same low halves in it; eight bits are enough.
struct NibbleClasses {
    std::array<std::uint8_t, 16> low{};
    std::array<std::uint8_t, 16> high{};
    std::array<std::uint8_t, kMarkupClassCount> bits{};
};
inline constexpr MarkupByteClass kNibbleLookedUp[] = {kTClass, kBClass, kLetterClass,
                                                      kNameFirstClass, kNameSecondClass};
constexpr NibbleClasses NibbleLookups() {
    NibbleClasses out{};
    unsigned used = 0;
    for (MarkupByteClass c : kNibbleLookedUp) {
        std::uint16_t lows[16] = {};
        for (int b = 0; b < 128; ++b)
            if (In(b, c))
                lows[b >> 4] = static_cast<std::uint16_t>(lows[b >> 4] | (1u << (b & 15)));
        for (int b = 128; b < 256; ++b)
            if (In(b, c))
                throw "a letter class with bytes from 0x80 up";
        std::uint16_t lowsOfBit[8] = {}; // the low halves each bit of this class stands for
        for (int h = 0; h < 16; ++h) {
            if (lows[h] == 0)
                continue;
            // The bit of this class for these low halves, shared by every high half that
            // has the same ones.
            std::uint8_t bit = 0;
            for (unsigned k = 0; k < 8; ++k)
                if (((out.bits[c] >> k) & 1) != 0 && lowsOfBit[k] == lows[h])
                    bit = static_cast<std::uint8_t>(1u << k);
            if (bit == 0) {
                if (used == 8)
                    throw "more than eight nibble classes";
                lowsOfBit[used] = lows[h];
                bit = static_cast<std::uint8_t>(1u << used++);
                for (int l = 0; l < 16; ++l)
                    if ((lows[h] >> l) & 1)
                        out.low[static_cast<std::size_t>(l)] |= bit;
            }
            out.high[static_cast<std::size_t>(h)] |= bit;
            out.bits[c] |= bit;
        }
    }
    return out;
}
inline constexpr NibbleClasses kNibbleClasses = NibbleLookups();
constexpr bool NibbleLookupsMatch() {
    for (MarkupByteClass c : kNibbleLookedUp)
        for (int b = 0; b < 256; ++b) {
            // As the shuffles look them up: the high half of the byte as the index.
            const std::uint8_t both = kNibbleClasses.low[static_cast<std::size_t>(b & 15)] &
                                      kNibbleClasses.high[static_cast<std::size_t>((b >> 4) & 15)];
            const bool hit = (both & kNibbleClasses.bits[c]) != 0;
            if (hit != In(b, c))
                return false;
        }
    return true;
}
static_assert(NibbleLookupsMatch());

// The same tables once for each 16 bytes of a block, as the shuffles look them up.
constexpr std::array<std::uint8_t, 64> Repeated(const std::array<std::uint8_t, 16>& entries) {
    std::array<std::uint8_t, 64> out{};
    for (std::size_t k = 0; k < 64; ++k)
        out[k] = entries[k % 16];
    return out;
}
alignas(64) inline constexpr std::array<std::uint8_t, 64> kSpaceLookup = Repeated(SpaceByLowHalf());
alignas(64) inline constexpr std::array<std::uint8_t, 64> kLowLookup = Repeated(kNibbleClasses.low);
alignas(64) inline constexpr std::array<std::uint8_t, 64> kHighLookup =
    Repeated(kNibbleClasses.high);

constexpr char Bits(MarkupByteClass c) {
    return static_cast<char>(kNibbleClasses.bits[c]);
}

} // namespace markupbytes

MarkupBlockMasks MarkupMasksPortable(const char* block);

#if defined(__SSE2__)
namespace markupbytes {
// The bytes of x equal to one of the list's (SSE2 has no byte shuffle to look them up).
template <auto List> inline __attribute__((always_inline)) __m128i EqualsAnySse2(__m128i x) {
    __m128i hit = _mm_setzero_si128();
    for (char c : List)
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8(c)));
    return hit;
}
} // namespace markupbytes

inline __attribute__((always_inline)) MarkupBlockMasks MarkupMasksSse2(const char* block) {
    namespace mb = markupbytes;
    std::uint64_t masks[kMarkupClassCount] = {};
    for (int part = 0; part < 4; ++part) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        __m128i v[kMarkupClassCount];
        v[kLtClass] = _mm_cmpeq_epi8(x, _mm_set1_epi8(mb::kLt));
        v[kGtClass] = _mm_cmpeq_epi8(x, _mm_set1_epi8(mb::kGt));
        v[kDoubleClass] = _mm_cmpeq_epi8(x, _mm_set1_epi8(mb::kDouble));
        v[kSingleClass] = _mm_cmpeq_epi8(x, _mm_set1_epi8(mb::kSingle));
        v[kEqClass] = _mm_cmpeq_epi8(x, _mm_set1_epi8(mb::kEq));
        v[kSlashClass] = _mm_cmpeq_epi8(x, _mm_set1_epi8(mb::kSlash));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(mb::kStepTop)), x);
        v[kStepClass] =
            _mm_or_si128(_mm_or_si128(low, _mm_or_si128(v[kSlashClass], v[kEqClass])),
                         _mm_or_si128(v[kGtClass], _mm_or_si128(v[kDoubleClass], v[kSingleClass])));
        const __m128i fromTab = _mm_sub_epi8(x, _mm_set1_epi8(mb::kSpaceFrom));
        v[kSpaceClass] = _mm_or_si128(
            _mm_cmpeq_epi8(x, _mm_set1_epi8(' ')),
            _mm_andnot_si128(
                _mm_cmpeq_epi8(x, _mm_set1_epi8(mb::kNotSpace)),
                _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8(mb::kSpaceSpan)), fromTab)));
        // The letter classes on the byte with A-Z folded into a-z (and other bytes moved,
        // which then equal no lower-case letter).
        const __m128i folded = _mm_or_si128(x, _mm_set1_epi8(0x20));
        const __m128i fromA = _mm_sub_epi8(folded, _mm_set1_epi8('a'));
        v[kLetterClass] = _mm_cmpeq_epi8(_mm_min_epu8(fromA, _mm_set1_epi8(25)), fromA);
        v[kTClass] = mb::EqualsAnySse2<mb::Listed<mb::kTLetters>()>(folded);
        v[kBClass] = mb::EqualsAnySse2<mb::Listed<mb::kBLetters>()>(folded);
        v[kNameFirstClass] = mb::EqualsAnySse2<mb::Listed<mb::kNameFirstLetters>()>(folded);
        v[kNameSecondClass] = mb::EqualsAnySse2<mb::Listed<mb::kNameSecondLetters>()>(folded);
        for (unsigned c = 0; c < kMarkupClassCount; ++c)
            masks[c] |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(v[c]))) << (16 * part);
    }
    return MarkupBlockMasks::FromClasses(masks);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) inline MarkupBlockMasks MarkupMasksAvx2(const char* block) {
    namespace mb = markupbytes;
    std::uint64_t masks[kMarkupClassCount] = {};
    const __m256i spaces =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(mb::kSpaceLookup.data()));
    const __m256i lows = _mm256_load_si256(reinterpret_cast<const __m256i*>(mb::kLowLookup.data()));
    const __m256i highs =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(mb::kHighLookup.data()));
    const __m256i nibble = _mm256_set1_epi8(15);
    for (int half = 0; half < 2; ++half) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * half));
        __m256i v[kMarkupClassCount];
        v[kLtClass] = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(mb::kLt));
        v[kGtClass] = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(mb::kGt));
        v[kDoubleClass] = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(mb::kDouble));
        v[kSingleClass] = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(mb::kSingle));
        v[kEqClass] = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(mb::kEq));
        v[kSlashClass] = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(mb::kSlash));
        const __m256i low =
            _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(mb::kStepTop)), x);
        v[kStepClass] = _mm256_or_si256(
            _mm256_or_si256(low, _mm256_or_si256(v[kSlashClass], v[kEqClass])),
            _mm256_or_si256(v[kGtClass], _mm256_or_si256(v[kDoubleClass], v[kSingleClass])));
        v[kSpaceClass] = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(spaces, x), x);
        const __m256i classes = _mm256_and_si256(
            _mm256_shuffle_epi8(lows, _mm256_and_si256(x, nibble)),
            _mm256_shuffle_epi8(highs, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
        // A looked-up class: the bytes whose entries share none of its bits, inverted below.
        for (MarkupByteClass c : mb::kNibbleLookedUp)
            v[c] = _mm256_cmpeq_epi8(_mm256_and_si256(classes, _mm256_set1_epi8(mb::Bits(c))),
                                     _mm256_setzero_si256());
        for (unsigned c = 0; c < kMarkupClassCount; ++c) {
            std::uint32_t bits = std::uint32_t(_mm256_movemask_epi8(v[c]));
            if (mb::kNibbleClasses.bits[c] != 0)
                bits = ~bits;
            masks[c] |= std::uint64_t(bits) << (32 * half);
        }
    }
    return MarkupBlockMasks::FromClasses(masks);
}

__attribute__((target("avx512f,avx512bw"))) inline MarkupBlockMasks
MarkupMasksAvx512(const char* block) {
    namespace mb = markupbytes;
    const __m512i x = _mm512_loadu_si512(block);
    std::uint64_t m[kMarkupClassCount] = {};
    m[kLtClass] = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(mb::kLt));
    m[kGtClass] = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(mb::kGt));
    m[kDoubleClass] = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(mb::kDouble));
    m[kSingleClass] = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(mb::kSingle));
    m[kEqClass] = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(mb::kEq));
    m[kSlashClass] = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(mb::kSlash));
    m[kStepClass] = _mm512_cmple_epu8_mask(x, _mm512_set1_epi8(mb::kStepTop)) | m[kSlashClass] |
                    m[kEqClass] | m[kGtClass] | m[kDoubleClass] | m[kSingleClass];
    m[kSpaceClass] = _mm512_cmpeq_epi8_mask(
        _mm512_shuffle_epi8(_mm512_load_si512(mb::kSpaceLookup.data()), x), x);
    const __m512i nibble = _mm512_set1_epi8(15);
    const __m512i classes = _mm512_and_si512(
        _mm512_shuffle_epi8(_mm512_load_si512(mb::kLowLookup.data()), _mm512_and_si512(x, nibble)),
        _mm512_shuffle_epi8(_mm512_load_si512(mb::kHighLookup.data()),
                            _mm512_and_si512(_mm512_srli_epi16(x, 4), nibble)));
    for (MarkupByteClass c : mb::kNibbleLookedUp)
        m[c] = _mm512_test_epi8_mask(classes, _mm512_set1_epi8(mb::Bits(c)));
    return MarkupBlockMasks::FromClasses(m);
}
#endif

// Bit k set where bits 0 to k of m hold an odd number of ones: with m the double quotes of a
// block, the bytes from each opening quote up to its closing one (without it) where the quotes
// pair up in order.
constexpr std::uint64_t PrefixXor(std::uint64_t m) {
    m ^= m << 1;
    m ^= m << 2;
    m ^= m << 4;
    m ^= m << 8;
    m ^= m << 16;
    m ^= m << 32;
    return m;
}

#if defined(__x86_64__) || defined(__i386__)
// PrefixXor in one carry-less multiply by all ones (where CarrylessMultiplyAvailable()): each bit
// of the product is the sum of the bits of m at and below it.
__attribute__((target("pclmul"))) inline std::uint64_t PrefixXorCarryless(std::uint64_t m) {
#if defined(__x86_64__)
    const __m128i product =
        _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(m)), _mm_set1_epi8(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
#else
    return PrefixXor(m);
#endif
}
#endif

} // namespace quelmo
