/*
 * Turns colour numbers into hex, #RRGGBB and decimal texts and back. WriteHex and ReadHex do the
 * digit work, and PairAt cuts two-digit pieces so that the pairs can swap between the number's
 * blue-first order and the code's red-first order. The functions share no state, and unreadable
 * text ends in a fallback value instead of an error.
 */
#include "core/colour/colour.h"

#include "core/base/asciitext.h"

namespace quelmo {

std::string WriteHex(ColourValue value, int width) {
    static constexpr char digits[] = "0123456789ABCDEF";
    auto v = static_cast<std::uint32_t>(value);
    std::string out;
    // Runs at least once, so 0 gives "0" before padding.
    do {
        out.insert(out.begin(), digits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    if (static_cast<int>(out.size()) < width)
        out.insert(0, static_cast<std::size_t>(width) - out.size(), '0');
    return out;
}

ColourValue ReadHex(std::string_view text, ColourValue fallback) {
    if (text.empty())
        return fallback;
    std::uint64_t value = 0;
    for (char ch : text) {
        const int d = HexDigitValue(ch);
        if (d < 0)
            return fallback;
        value = (value << 4) | static_cast<std::uint64_t>(d);
        // Checked after each digit, so value never outgrows its 64 bits however long the text is.
        if (value > 0xFFFFFFFFull)
            return fallback;
    }
    return static_cast<ColourValue>(static_cast<std::uint32_t>(value));
}

std::string PairAt(std::string_view text, std::size_t p) {
    // Position 0 must stop here: p - 1 would wrap round and substr would throw.
    if (p == 0 || p > text.size())
        return {};
    return std::string(text.substr(p - 1, 2));
}

std::string HtmlCode(ColourValue c) {
    const std::string h = WriteHex(c, 6);
    return "#" + PairAt(h, 5) + PairAt(h, 3) + PairAt(h, 1);
}

ColourValue ReadHtmlCode(std::string_view text) {
    return ReadHex(PairAt(text, 6) + PairAt(text, 4) + PairAt(text, 2), 0);
}

ColourValue RgbToColour(std::int32_t r, std::int32_t g, std::int32_t b) {
    const auto inByte = [](std::int32_t v) { return v >= 0 && v <= 0xFF; };
    if (inByte(r) && inByte(g) && inByte(b))
        return PackRgb({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                        static_cast<std::uint8_t>(b)});
    // For r = 256, g = 0, b = 1 the parts are "01", "00" and "100", read as 0x100100.
    return ReadHex(WriteHex(b, 2) + WriteHex(g, 2) + WriteHex(r, 2), -1);
}

RgbDecimal RgbDecimalOf(ColourValue c) {
    const Rgb8 v = UnpackRgb(c);
    return {std::to_string(v.red), std::to_string(v.green), std::to_string(v.blue)};
}

} // namespace quelmo
