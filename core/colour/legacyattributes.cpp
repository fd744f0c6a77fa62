/*
 * Turns the SIZE and COLOR texts of a FONT element into a size from 1 to 7 and an 8-bit colour,
 * accepting malformed input as browsers do. The size reader makes one pass over blanks, sign and
 * digits, then clamps. The colour reader tries a name and then '#' with three digits; whatever is
 * left becomes a row of hex digits, which is split into three equal parts and cut down to a byte
 * each.
 */
#include "core/colour/legacyattributes.h"

#include "core/base/asciitext.h"
#include "core/colour/namedcolours.h"

#include <algorithm>
#include <array>
#include <string>

namespace quelmo {

namespace {

constexpr std::size_t kMaxColourCharacters = 128;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the UTF-8 sequence at `at`, 1 for a byte that starts none.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    // A sequence cut off by the end of the text counts byte by byte; this test also keeps the loop
    // below from reading past the end.
    if (at + length > text.size())
        return 1;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80)
            return 1;
    return length;
}

std::uint8_t HexByte(std::string_view digits) {
    int value = 0;
    for (char d : digits)
        value = value * 16 + HexDigitValue(d);
    return static_cast<std::uint8_t>(value);
}

} // namespace

std::optional<int> ReadLegacyFontSize(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsWebSpace(text[at]))
        ++at;
    if (at == text.size())
        return std::nullopt;
    const char sign = text[at];
    if (sign == '+' || sign == '-')
        ++at;
    if (at == text.size() || !IsDigit(text[at]))
        return std::nullopt;
    // Past 10 the clamp decides whatever follows, so the number stops growing there.
    int value = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at)
        value = std::min(value * 10 + (text[at] - '0'), 10);
    // Stopping at 10 loses nothing even with a sign: "+400" gives 13, then 7, and "-400" gives -7,
    // then 1.
    if (sign == '+')
        value = 3 + value;
    else if (sign == '-')
        value = 3 - value;
    return std::clamp(value, 1, 7);
}

std::string_view LegacyFontSizeKeyword(int size) {
    static constexpr std::array<std::string_view, 7> kKeywords = {
        "x-small", "small", "medium", "large", "x-large", "xx-large", "xxx-large"};
    return kKeywords[static_cast<std::size_t>(std::clamp(size, 1, 7) - 1)];
}

std::optional<Rgb8> ReadLegacyColour(std::string_view text) {
    // Only the empty text fails here: one of blanks alone reads as black below.
    if (text.empty())
        return std::nullopt;
    text = TrimWebSpace(text);
    if (EqualsNoCase(text, "transparent"))
        return std::nullopt;
    if (const auto rgb = NamedColour(text))
        return Rgb8{static_cast<std::uint8_t>(*rgb >> 16), static_cast<std::uint8_t>(*rgb >> 8),
                    static_cast<std::uint8_t>(*rgb)};
    // Times 17 doubles a hex digit: "#f80" gives 255, 136, 0. Without the '#', "f80" goes on to
    // the padding below and gives 15, 8, 0.
    if (text.size() == 4 && text[0] == '#' && HexDigitValue(text[1]) >= 0 &&
        HexDigitValue(text[2]) >= 0 && HexDigitValue(text[3]) >= 0)
        return Rgb8{static_cast<std::uint8_t>(HexDigitValue(text[1]) * 17),
                    static_cast<std::uint8_t>(HexDigitValue(text[2]) * 17),
                    static_cast<std::uint8_t>(HexDigitValue(text[3]) * 17)};

    // One character a digit: a character past U+FFFF counts as the two digits "00", a '#' in
    // front is dropped after the cut to 128, and any other non-hex character is "0".
    std::string digits;
    // The extra place serves two cases: "00" added at 127 digits makes 129 before the cut, and the
    // 127 digits left after dropping a '#' are padded to 129.
    digits.reserve(kMaxColourCharacters + 1);
    for (std::size_t at = 0; at < text.size() && digits.size() < kMaxColourCharacters;) {
        const std::size_t length = SequenceLength(text, at);
        if (length == 4)
            digits += "00";
        else if (at == 0 && text[0] == '#')
            digits += '#';
        else
            digits += HexDigitValue(text[at]) >= 0 && length == 1 ? text[at] : '0';
        at += length;
    }
    digits.resize(std::min(digits.size(), kMaxColourCharacters));
    if (!digits.empty() && digits.front() == '#')
        digits.erase(0, 1);
    // A lone '#' or blanks alone leave no digits here and end as "000", which is black.
    while (digits.empty() || digits.size() % 3 != 0)
        digits += '0';

    std::size_t length = digits.size() / 3;
    // The parts are views into digits, which must not change from here on.
    std::array<std::string_view, 3> parts;
    for (std::size_t k = 0; k < 3; ++k)
        parts[k] = std::string_view(digits).substr(k * length, length);
    if (length > 8) {
        for (auto& part : parts)
            part.remove_prefix(length - 8);
        length = 8;
    }
    // Leading zeros go only while all three parts have one, so the parts keep their proportions:
    // "00ff", "0080", "0000" become "ff", "80", "00".
    while (length > 2 && parts[0][0] == '0' && parts[1][0] == '0' && parts[2][0] == '0') {
        for (auto& part : parts)
            part.remove_prefix(1);
        --length;
    }
    // The highest two digits count: "123", "456", "789" give "12", "45", "78". A part of one digit
    // stays whole.
    for (auto& part : parts)
        part = part.substr(0, 2);
    return Rgb8{HexByte(parts[0]), HexByte(parts[1]), HexByte(parts[2])};
}

} // namespace quelmo
