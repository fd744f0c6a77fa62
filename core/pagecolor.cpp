#include "core/pagecolor.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quelmo {

namespace {

constexpr std::string_view kTextKey = "text=";
constexpr std::string_view kBgKey = "bgcolor=";
constexpr std::size_t kNone = std::string_view::npos;

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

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

// First start of each wanted key in p[0, n); kNone where it does not occur.
void FindKeys(const char* p, std::size_t n, bool wantText, bool wantBg, std::size_t& atText,
              std::size_t& atBg) {
    atText = kNone;
    atBg = kNone;
    std::size_t i = 0;
#if defined(__SSE2__)
    // A candidate has the key's first letter at i and its '=' where the key ends; both tests
    // run on 16 starts at once and only candidates are checked byte by byte.
    constexpr std::size_t kSpan = 16 + 7;
    if (n >= kSpan) {
        const __m128i bit5 = _mm_set1_epi8(0x20);
        const __m128i eq = _mm_set1_epi8('=');
        const __m128i t = _mm_set1_epi8('t');
        const __m128i b = _mm_set1_epi8('b');
        for (; i + kSpan <= n && (wantText || wantBg); i += 16) {
            const __m128i first =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), bit5);
            if (wantText) {
                const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 4));
                unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_and_si128(_mm_cmpeq_epi8(first, t), _mm_cmpeq_epi8(end, eq))));
                for (; m != 0; m &= m - 1) {
                    const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(m));
                    if (KeyAt(p + at, kTextKey)) {
                        atText = at;
                        wantText = false;
                        break;
                    }
                }
            }
            if (wantBg) {
                const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 7));
                unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_and_si128(_mm_cmpeq_epi8(first, b), _mm_cmpeq_epi8(end, eq))));
                for (; m != 0; m &= m - 1) {
                    const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(m));
                    if (KeyAt(p + at, kBgKey)) {
                        atBg = at;
                        wantBg = false;
                        break;
                    }
                }
            }
        }
    }
#endif
    for (; i < n && (wantText || wantBg); ++i) {
        if (wantText && n - i >= kTextKey.size() && KeyAt(p + i, kTextKey)) {
            atText = i;
            wantText = false;
        }
        if (wantBg && n - i >= kBgKey.size() && KeyAt(p + i, kBgKey)) {
            atBg = i;
            wantBg = false;
        }
    }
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
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
    const std::size_t at = lower.find(key);
    if (at == std::string::npos)
        return {};
    std::string taken = lower.substr(at + key.size(), 9);
    std::erase(taken, '"');
    if (taken.size() > 7)
        taken.resize(7);
    return taken;
}

PageColorScanner::PageColorScanner() {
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
        FindKeys(seam.data(), carryLen_ + head, !text.found, !bg.found, at[0], at[1]);
        for (int k = 0; k < 2; ++k) {
            if (at[k] != kNone && at[k] < carryLen_) {
                keys_[k].found = true;
                Take(keys_[k], piece.substr(at[k] + keys_[k].word.size() - carryLen_));
            }
        }
        if (!text.found || !bg.found) {
            FindKeys(piece.data(), piece.size(), !text.found, !bg.found, at[0], at[1]);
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

std::string PageColorScanner::Value(char mode) const {
    const Key* key = mode == 'F' ? &keys_[0] : mode == 'B' ? &keys_[1] : nullptr;
    if (key == nullptr || !key->found)
        return {};
    return Finish(key->raw);
}

} // namespace quelmo
