#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelmo {

// A colour value: red in bits 0-7, green in 8-15, blue in 16-23. Values outside 0..0xFFFFFF
// are carried through the conversions like any other number; nothing here gives them a meaning.
using ColourValue = std::int32_t;

// Unsigned 32-bit hexadecimal, upper case, zero-padded on the left to at least `width` digits
// and never cut.
std::string WriteHex(ColourValue value, int width);

// One or more hex digits and nothing else, fitting 32 bits (leading zeros free); the bits are
// taken as signed. Anything else gives `fallback`.
ColourValue ReadHex(std::string_view text, ColourValue fallback);

// The characters at 1-based positions p and p+1, as many of them as exist.
std::string PairAt(std::string_view text, std::size_t p);

// The #RRGGBB code of c: the first six digits of WriteHex(c, 6), taken as blue, green and red
// pairs and written red, green, blue. A value over 0xFFFFFF thus keeps its leading digits, as
// stored files and users have always seen it.
std::string HtmlCode(ColourValue c);

// Reads a code; the first character is skipped whatever it is, the pairs at 1-based positions
// 2, 4 and 6 (as many characters of each as exist) are joined blue, green, red and read as one
// hex number, and an unreadable code gives 0.
ColourValue ReadHtmlCode(std::string_view text);

// An 8-bit sRGB colour, channel by channel: what the contrast rules and the colour dialog take.
struct Rgb8 {
    std::uint8_t red = 0, green = 0, blue = 0;
};

// The one packing rule: red in bits 0-7, green in 8-15, blue in 16-23. It is the byte order of
// the settings file's FColor and BGColor, written by every earlier version, so it cannot change.
constexpr ColourValue PackRgb(Rgb8 c) {
    return static_cast<ColourValue>((std::uint32_t{c.blue} << 16) | (std::uint32_t{c.green} << 8) |
                                    std::uint32_t{c.red});
}
// Bits 24-31 are ignored.
constexpr Rgb8 UnpackRgb(ColourValue value) {
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
            static_cast<std::uint8_t>((v >> 16) & 0xFF)};
}

// Decimal fields as the RGB button reads them. Channels of 0-255 pack by PackRgb. Any other
// number keeps the older rule that stored files and users may rely on: the zero-padded hex forms
// of blue, green and red are joined and read as one number; more than 32 bits gives -1.
ColourValue RgbToColour(std::int32_t r, std::int32_t g, std::int32_t b);

struct RgbDecimal {
    std::string red, green, blue;
};
// Bits 0-7, 8-15 and 16-23 of c as unsigned decimal texts; bits 24-31 are ignored.
RgbDecimal RgbDecimalOf(ColourValue c);

} // namespace quelmo
