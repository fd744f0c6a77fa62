#include "core/web/pagecolor.h"

#include "core/asciitext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quelmo {

namespace {

constexpr std::string_view kTextKey = "text=";
constexpr std::string_view kBgKey = "bgcolor=";
constexpr std::size_t kNone = std::string_view::npos;

// The keys are lower-case letters and '='. A byte lower-cases to a given lower-case letter
// exactly when it equals the letter with bit 5 set, so no lower-cased copy of the page is made.
bool KeyAt(const char* p, std::string_view key) {
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char want = key[i];
        const char got = want == '=' ? p[i] : static_cast<char>(p[i] | 0x20);
        if (got != want)
            return false;
    }
    return true;
}

// Checks one candidate start against each wanted key; true when nothing is wanted any more.
bool Check(const char* p, std::size_t n, std::size_t at, bool& wantText, bool& wantBg,
           std::size_t& atText, std::size_t& atBg) {
    if (wantText && n - at >= kTextKey.size() && KeyAt(p + at, kTextKey)) {
        atText = at;
        wantText = false;
    }
    if (wantBg && n - at >= kBgKey.size() && KeyAt(p + at, kBgKey)) {
        atBg = at;
        wantBg = false;
    }
    return !wantText && !wantBg;
}

// The block search: 64 candidate starts at a time, a candidate having the key's first letter
// at its start and the key's '=' where the key ends; only candidates are checked byte by byte.
// The loads reach 7 bytes past the last start. A key found midway leaves its mask on: its later
// candidates are merely checked in vain. True when every wanted key is found.
constexpr std::size_t kSpan = 64 + 7;

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) bool BlocksAvx2(const char* p, std::size_t n, std::size_t& i,
                                                bool& wantText, bool& wantBg, std::size_t& atText,
                                                std::size_t& atBg) {
    const __m256i bit5 = _mm256_set1_epi8(0x20);
    const __m256i eq = _mm256_set1_epi8('=');
    const __m256i t = _mm256_set1_epi8('t');
    const __m256i b = _mm256_set1_epi8('b');
    const __m256i wt = _mm256_set1_epi8(wantText ? char(-1) : 0);
    const __m256i wb = _mm256_set1_epi8(wantBg ? char(-1) : 0);
    for (; i + kSpan <= n; i += 64) {
        std::uint64_t m = 0;
        for (int half = 0; half < 2; ++half) {
            const char* q = p + i + 32 * half;
            const __m256i first =
                _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), bit5);
            const __m256i end4 =
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 4)), eq);
            const __m256i end7 =
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 7)), eq);
            const __m256i hit = _mm256_or_si256(
                _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(first, t), end4), wt),
                _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(first, b), end7), wb));
            m |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(hit))) << (32 * half);
        }
        for (; m != 0; m &= m - 1)
            if (Check(p, n, i + std::size_t(__builtin_ctzll(m)), wantText, wantBg, atText, atBg))
                return true;
    }
    return false;
}
#endif

#if defined(__SSE2__)
bool BlocksSse2(const char* p, std::size_t n, std::size_t& i, bool& wantText, bool& wantBg,
                std::size_t& atText, std::size_t& atBg) {
    const __m128i bit5 = _mm_set1_epi8(0x20);
    const __m128i eq = _mm_set1_epi8('=');
    const __m128i t = _mm_set1_epi8('t');
    const __m128i b = _mm_set1_epi8('b');
    const __m128i wt = _mm_set1_epi8(wantText ? char(-1) : 0);
    const __m128i wb = _mm_set1_epi8(wantBg ? char(-1) : 0);
    for (; i + kSpan <= n; i += 64) {
        std::uint64_t m = 0;
        for (int quarter = 0; quarter < 4; ++quarter) {
            const char* q = p + i + 16 * quarter;
            const __m128i first =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), bit5);
            const __m128i end4 =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4)), eq);
            const __m128i end7 =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 7)), eq);
            const __m128i hit =
                _mm_or_si128(_mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(first, t), end4), wt),
                             _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(first, b), end7), wb));
            m |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(hit))) << (16 * quarter);
        }
        for (; m != 0; m &= m - 1)
            if (Check(p, n, i + std::size_t(__builtin_ctzll(m)), wantText, wantBg, atText, atBg))
                return true;
    }
    return false;
}
#endif

// First start of each wanted key in p[0, n); kNone where it does not occur.
void FindKeys(ScanKernel kernel, const char* p, std::size_t n, bool wantText, bool wantBg,
              std::size_t& atText, std::size_t& atBg) {
    atText = kNone;
    atBg = kNone;
    if (!wantText && !wantBg)
        return;
    std::size_t i = 0;
    bool done = false;
    kernel = ResolveScanKernel(kernel);
#if defined(__x86_64__) || defined(__i386__)
    if (kernel == ScanKernel::Avx2)
        done = BlocksAvx2(p, n, i, wantText, wantBg, atText, atBg);
#endif
#if defined(__SSE2__)
    if (kernel == ScanKernel::Sse2)
        done = BlocksSse2(p, n, i, wantText, wantBg, atText, atBg);
#endif
    for (; !done && i < n; ++i)
        done = Check(p, n, i, wantText, wantBg, atText, atBg);
}

std::string Finish(std::string_view raw) {
    std::string out;
    for (char c : raw) {
        if (out.size() == 7)
            break;
        if (c != '"')
            out += LowerAscii(c);
    }
    return out;
}

} // namespace

std::string ExtractPageColor(std::string_view page, char mode) {
    std::string_view key;
    if (mode == 'F')
        key = kTextKey;
    else if (mode == 'B')
        key = kBgKey;
    else
        return {};
    std::string lower(page);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return LowerAscii(c); });
    const std::size_t at = lower.find(key);
    if (at == std::string::npos)
        return {};
    std::string taken = lower.substr(at + key.size(), 9);
    std::erase(taken, '"');
    if (taken.size() > 7)
        taken.resize(7);
    return taken;
}

PageColorScanner::PageColorScanner(ScanKernel kernel) : kernel_(kernel) {
    keys_[0].word = kTextKey;
    keys_[1].word = kBgKey;
}

void PageColorScanner::Take(Key& key, std::string_view from) {
    key.raw.append(from.substr(0, kTaken - key.raw.size()));
}

void PageColorScanner::Feed(std::string_view piece) {
    if (piece.empty())
        return;
    // Keys found in earlier pieces may still be waiting for the bytes of their value.
    for (Key& key : keys_)
        if (key.found && key.raw.size() < kTaken)
            Take(key, piece);

    Key& text = keys_[0];
    Key& bg = keys_[1];
    if (!text.found || !bg.found) {
        // A key that starts in the bytes kept from before and ends in this piece.
        std::array<char, 2 * kCarry> seam{};
        std::memcpy(seam.data(), carry_.data(), carryLen_);
        const std::size_t head = std::min(piece.size(), kCarry);
        std::memcpy(seam.data() + carryLen_, piece.data(), head);
        std::size_t at[2];
        FindKeys(kernel_, seam.data(), carryLen_ + head, !text.found, !bg.found, at[0], at[1]);
        for (int k = 0; k < 2; ++k) {
            if (at[k] != kNone && at[k] < carryLen_) {
                keys_[k].found = true;
                Take(keys_[k], piece.substr(at[k] + keys_[k].word.size() - carryLen_));
            }
        }
        if (!text.found || !bg.found) {
            FindKeys(kernel_, piece.data(), piece.size(), !text.found, !bg.found, at[0], at[1]);
            for (int k = 0; k < 2; ++k) {
                if (at[k] != kNone) {
                    keys_[k].found = true;
                    Take(keys_[k], piece.substr(at[k] + keys_[k].word.size()));
                }
            }
        }
    }

    // Keep the last bytes of everything fed so far: the start of a key cut by the next piece.
    if (piece.size() >= kCarry) {
        std::memcpy(carry_.data(), piece.data() + piece.size() - kCarry, kCarry);
        carryLen_ = kCarry;
    } else {
        const std::size_t keep = std::min(carryLen_, kCarry - piece.size());
        std::memmove(carry_.data(), carry_.data() + carryLen_ - keep, keep);
        std::memcpy(carry_.data() + keep, piece.data(), piece.size());
        carryLen_ = keep + piece.size();
    }
}

bool PageColorScanner::Done() const {
    return std::all_of(keys_.begin(), keys_.end(),
                       [](const Key& k) { return k.found && k.raw.size() == kTaken; });
}

bool PageColorScanner::Found(char mode) const {
    const Key* key = mode == 'F' ? &keys_[0] : mode == 'B' ? &keys_[1] : nullptr;
    return key != nullptr && key->found;
}

std::string PageColorScanner::Value(char mode) const {
    const Key* key = mode == 'F' ? &keys_[0] : mode == 'B' ? &keys_[1] : nullptr;
    if (key == nullptr || !key->found)
        return {};
    return Finish(key->raw);
}

} // namespace quelmo
