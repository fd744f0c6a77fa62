// The legacy SIZE and COLOR readings against a plain reading of the HTML Standard's steps (one
// character a step, over a list of code points), and what must hold of the SPAN form: the input
// is split at its first line break into a size text and a colour text.
#include "core/colour/fonttag.h"
#include "core/colour/legacyattributes.h"
#include "core/colour/namedcolours.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace quelmo;

namespace {

// Aborts instead of using assert(), so a mismatch still stops the fuzzer in a build with NDEBUG.
void Check(bool ok) {
    if (!ok)
        std::abort();
}

bool Space(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Gives -1 for anything but an ASCII hex digit, so callers test for < 0; a full-width digit is a
// code point outside all three ranges.
int Hex(char32_t c) {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

// UTF-8 to code points; a byte that starts no valid sequence is U+FFFD.
std::u32string Decode(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Bytes 0x80 to 0xC1 and those above 0xF4 give length 0, which marks them as no lead byte.
        std::size_t n = b < 0x80                 ? 1
                        : b >= 0xC2 && b <= 0xDF ? 2
                        : b >= 0xE0 && b <= 0xEF ? 3
                        : b >= 0xF0 && b <= 0xF4 ? 4
                                                 : 0;
        // The length test comes first: a sequence cut off by the end of the text fails here,
        // before the loop could read past it.
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k)
            ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        // Only one byte is consumed, so the bytes after it are looked at afresh: E3 81 41 becomes
        // U+FFFD, U+FFFD, 'A'.
        if (!ok) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes.
        // E3 81 82 starts as 3 and ends as 0x3042.
        char32_t cp = n == 1 ? b : b & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += n == 4 ? U'\U00010000' : cp; // only "past U+FFFF" matters below
        i += n;
    }
    return out;
}

std::optional<int> ReferenceSize(std::string_view text) {
    const std::u32string in = Decode(text);
    std::size_t at = 0;
    while (at < in.size() && Space(in[at]))
        ++at;
    if (at == in.size())
        return std::nullopt;
    int mode = 0;
    // One sign at most is taken; in "++1" the second '+' stands where a digit is due, so there is
    // no size.
    if (in[at] == '+' || in[at] == '-')
        mode = in[at++] == '+' ? 1 : -1;
    std::string digits;
    while (at < in.size() && in[at] >= '0' && in[at] <= '9')
        digits += static_cast<char>(in[at++]);
    if (digits.empty())
        return std::nullopt;
    // Drops leading zeros but keeps the last digit, so "007" becomes "7" and "000" becomes "0".
    // The size() - 1 relies on digits not being empty.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // Four or more significant digits all clamp alike, so 1000 stands for them and std::stoll
    // cannot overflow.
    const long long value = digits.size() > 3 ? 1000 : std::stoll(digits);
    // A sign makes the number relative to 3: "-1" gives 2, "-0" gives 3, and "+9" gives 12, which
    // clamps to 7.
    const long long size = mode == 1 ? 3 + value : mode == -1 ? 3 - value : value;
    return static_cast<int>(std::clamp(size, 1LL, 7LL));
}

std::optional<Rgb8> ReferenceColour(std::string_view text) {
    // Tested before the blanks are stripped: "" is no colour, while " " goes on as an empty list
    // and ends as black.
    if (text.empty())
        return std::nullopt;
    std::u32string in = Decode(text);
    while (!in.empty() && Space(in.front()))
        in.erase(0, 1);
    while (!in.empty() && Space(in.back()))
        in.pop_back();
    std::string ascii;
    for (char32_t c : in)
        ascii += c < 0x80 ? static_cast<char>(c) : '?';
    if (ascii.size() == in.size()) {
        std::string lower = ascii;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "transparent")
            return std::nullopt;
        if (const auto rgb = NamedColour(lower))
            return Rgb8{static_cast<std::uint8_t>(*rgb >> 16), static_cast<std::uint8_t>(*rgb >> 8),
                        static_cast<std::uint8_t>(*rgb)};
    }
    // Multiplying by 17 doubles a digit: 0xd * 17 is 0xdd, so "#d4e" reads as dd44ee.
    if (in.size() == 4 && in[0] == '#' && Hex(in[1]) >= 0 && Hex(in[2]) >= 0 && Hex(in[3]) >= 0)
        return Rgb8{static_cast<std::uint8_t>(Hex(in[1]) * 17),
                    static_cast<std::uint8_t>(Hex(in[2]) * 17),
                    static_cast<std::uint8_t>(Hex(in[3]) * 17)};
    std::u32string s;
    for (char32_t c : in)
        s += c > 0xFFFF ? std::u32string(U"00") : std::u32string(1, c);
    // The cut comes after the widening above and before '#' is removed, so both zeros of a wide
    // character and the '#' itself count towards the 128.
    if (s.size() > 128)
        s.resize(128);
    if (!s.empty() && s[0] == '#')
        s.erase(0, 1);
    for (char32_t& c : s)
        if (Hex(c) < 0)
            c = '0';
    // Runs at least until there are three characters, so each part below has a first digit to look
    // at.
    while (s.empty() || s.size() % 3 != 0)
        s += '0';
    std::size_t n = s.size() / 3;
    std::u32string part[3] = {s.substr(0, n), s.substr(n, n), s.substr(2 * n, n)};
    // Long parts keep their last eight digits, not their first.
    if (n > 8) {
        for (auto& p : part)
            p.erase(0, n - 8);
        n = 8;
    }
    // A zero goes only when all three parts lead with one, which keeps them equally long: 0a0,
    // 0b0, 0c0 become a0, b0, c0.
    while (n > 2 && part[0][0] == '0' && part[1][0] == '0' && part[2][0] == '0') {
        for (auto& p : part)
            p.erase(0, 1);
        --n;
    }
    std::uint8_t v[3];
    for (int k = 0; k < 3; ++k) {
        int value = 0;
        // A one-digit part is read as it is, so "fff" gives 0f0f0f; two digits reach 255 at most,
        // which fits the byte.
        for (char32_t c : part[k].substr(0, 2))
            value = value * 16 + Hex(c);
        v[k] = static_cast<std::uint8_t>(value);
    }
    return Rgb8{v[0], v[1], v[2]};
}

bool Same(const std::optional<Rgb8>& a, const std::optional<Rgb8>& b) {
    if (!a || !b)
        return !a && !b;
    return a->red == b->red && a->green == b->green && a->blue == b->blue;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Without a line break the whole input is the size text. The colour text then needs its own
    // case, since npos + 1 wraps to 0 and would select everything.
    const std::size_t cut = input.find('\n');
    const std::string_view sizeText = input.substr(0, cut);
    const std::string_view colourText =
        cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

    Check(ReadLegacyFontSize(sizeText) == ReferenceSize(sizeText));
    Check(Same(ReadLegacyColour(colourText), ReferenceColour(colourText)));
    // The whole input is read as a colour too, so inputs without a line break also exercise that
    // reading.
    Check(Same(ReadLegacyColour(input), ReferenceColour(input)));

    // The SPAN form: one start tag whose attribute no input can close early, the body as given.
    const std::string span = SpanTagText("body", sizeText, colourText);
    const std::size_t end = span.find('>');
    // Has to hold before the next two checks, which use end as a position.
    Check(span.rfind("<span", 0) == 0 && end != std::string::npos);
    // An even number of quotes before the first '>' means it stands outside any quoted value and
    // really closes the tag.
    Check(std::count(span.begin(), span.begin() + static_cast<std::ptrdiff_t>(end), '"') % 2 == 0);
    Check(span.compare(end + 1, std::string::npos, "body</span>") == 0);
    // The bound holds for input of any length, so long texts must not be copied into the tag.
    Check(span.size() < 80);
    return 0;
}
