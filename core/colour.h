#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelmo {

// A colour value: red in bits 0-7, green in 8-15, blue in 16-23. Values outside 0..0xFFFFFF
// are carried through the conversions like any other number; nothing here gives them a meaning.
using TColor = std::int32_t;

// The colour work area of the main window: the two remembered colours and the scratch texts
// that the conversions leave behind.
struct TVandrels {
    enum Pair { Red = 0, Green = 1, Blue = 2 };

    TColor FColor = 0;
    TColor BGColor = 0;
    std::string HtmlCode;
    std::array<std::string, 3> Hex; // RedHex, GreenHex, BlueHex, in this order

    const std::string& RedHex() const { return Hex[Red]; }
    const std::string& GreenHex() const { return Hex[Green]; }
    const std::string& BlueHex() const { return Hex[Blue]; }
};

// Unsigned 32-bit hexadecimal, upper case, zero-padded on the left to at least `width` digits
// and never cut.
std::string WriteHex(TColor value, int width);

// One or more hex digits and nothing else, fitting 32 bits (leading zeros free); the bits are
// taken as signed. Anything else gives `fallback`.
TColor ReadHex(std::string_view text, TColor fallback);

// The characters at 1-based positions p and p+1, as many of them as exist.
std::string PairAt(std::string_view text, std::size_t p);

// Leaves the #RRGGBB code in work.HtmlCode and the digit pairs in work.Hex.
void ColorToHtmlCode(TVandrels& work, TColor c);

// Reads a code; the first character is skipped whatever it is, pairs are joined blue, green,
// red, and an unreadable code gives 0.
TColor HtmlCodeToColor(TVandrels& work, std::string_view text);

// The one packing rule: red in bits 0-7, green in 8-15, blue in 16-23. It is the byte order of
// the settings file's FColor and BGColor, written by every earlier version, so it cannot change.
struct Rgb8 {
    std::uint8_t red, green, blue;
};
constexpr TColor PackRgb(Rgb8 c) {
    return static_cast<TColor>((std::uint32_t{c.blue} << 16) | (std::uint32_t{c.green} << 8) |
                               std::uint32_t{c.red});
}
// Bits 24-31 are ignored.
constexpr Rgb8 UnpackRgb(TColor value) {
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
            static_cast<std::uint8_t>((v >> 16) & 0xFF)};
}

// Decimal fields as the RGB button reads them. Channels of 0-255 pack by PackRgb. Any other
// number keeps the older rule that stored files and users may rely on: the zero-padded hex forms
// of blue, green and red are joined and read as one number; more than 32 bits gives -1.
TColor RgbToColor(std::int32_t r, std::int32_t g, std::int32_t b);

struct RgbDecimal {
    std::string red, green, blue;
};
// Bits 0-7, 8-15 and 16-23 of c as unsigned decimal texts; bits 24-31 are ignored.
RgbDecimal RgbDecimalOf(TColor c);

} // namespace quelmo
