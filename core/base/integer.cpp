/*
 * Parses an entire string as a signed 32-bit integer in one left-to-right pass: spaces, sign, hex
 * prefix, digits, then a range check that depends on the base.
 */
#include "core/base/integer.h"

#include "core/base/asciitext.h"

namespace quelmo {

std::optional<std::int32_t> ReadInteger(std::string_view text) {
    std::size_t i = 0;
    // Only leading spaces are skipped; a tab or a trailing space fails as a non-digit.
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == text.size())
        return std::nullopt; // no digits at all, or a prefix without digits

    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        const int d = hex ? HexDigitValue(ch) : (ch >= '0' && ch <= '9' ? ch - '0' : -1);
        if (d < 0)
            return std::nullopt;
        value = hex ? (value << 4) | static_cast<std::uint64_t>(d)
                    : value * 10 + static_cast<std::uint64_t>(d);
        // Checked after each digit, so the 64-bit value cannot wrap however long the text.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }

    if (hex) {
        // Hex digits are a bit pattern: "$FFFFFFFF" gives -1, "-$FFFFFFFF" gives 1.
        const auto bits = static_cast<std::uint32_t>(value);
        return static_cast<std::int32_t>(negative ? 0u - bits : bits);
    }
    if (negative) {
        if (value > 0x80000000ull)
            return std::nullopt;
        // Negating unsigned lets "-2147483648" through without signed overflow.
        return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
    }
    if (value > 0x7FFFFFFFull)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace quelmo
