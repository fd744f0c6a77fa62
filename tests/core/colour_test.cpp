/*
 * Pins the colour conversions with tables of exact values: HTML codes, channels joined and split,
 * and hex text. A ColourValue keeps red in the lowest byte, then green, then blue, so #FF8000 is
 * 0x0080FF. The tables also fix the results for channels out of range and malformed text, and the
 * last test holds PackRgb, RgbToColour and UnpackRgb to one byte order.
 */
#include "core/colour/colour.h"

#include <gtest/gtest.h>

using namespace quelmo;

namespace {

struct CodeCase {
    ColourValue value;
    const char* code;
};

// The code comes from the first six hex digits, with the pairs reversed. 0x1000000 has seven
// digits, 10 00 00 0, and gives #000010.
TEST(HtmlCode, WritesCodes) {
    const CodeCase cases[] = {
        {0, "#000000"},
        {0x0000FF, "#FF0000"},
        {0x0080FF, "#FF8000"},
        {0xFFFFFF, "#FFFFFF"},
        {-1, "#FFFFFF"},
        {-5, "#FFFFFF"},
        {0x7FFFFFFF, "#FFFF7F"},
        {0x1000000, "#000010"},
        {static_cast<ColourValue>(0x80000008u), "#000080"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlCode(c.value), c.code) << std::hex << c.value;
}

// The first character is dropped whatever it is: "FF8000" leaves F8, 00 and 0, hence 0x0000F8.
// Digits past the sixth are ignored, and a bad digit among the six gives 0.
TEST(ReadHtmlCode, ReadsCodesWithTheTextRules) {
    const std::pair<const char*, ColourValue> cases[] = {
        {"#FF8000", 0x0080FF},
        {"#ff8000", 0x0080FF},
        {"$FF8000", 0x0080FF},
        {"FF8000", 0x0000F8},
        {"#FFF", 0x000FFF},
        {"#FFFFF", 0x0FFFFF},
        {"#ff80", 0x0080FF},
        {"#f", 0x00000F},
        {"", 0},
        {"#", 0},
        {"#GG0000", 0},
        {"#FF 800", 0},
        {" #FF8000", 0},
        {"white", 0},
        {"#zz", 0},
        {"#FF800012", 0x0080FF},
        {"#000080", 0x800000},
        {"#FFFFFF", 0xFFFFFF},
    };
    for (const auto& [code, value] : cases)
        EXPECT_EQ(ReadHtmlCode(code), value) << '"' << code << '"';
}

// Values follow from joining hex texts of at least two digits: green 300 is 12C, giving 00 12C 00.
// Red -1 reads as FFFFFFFF, but green -1 and blue 65536 need over 32 bits and fall back to -1.
TEST(RgbToColour, JoinsHexFormsBlueGreenRed) {
    struct Case {
        int r, g, b;
        ColourValue value;
    };
    const Case cases[] = {
        {255, 128, 0, 0x0080FF},
        {0, 0, 0, 0},
        {255, 255, 255, 0xFFFFFF},
        {256, 0, 0, 0x000100},
        {0, 300, 0, 0x012C00},
        {0, 0, 256, 0x1000000},
        {4095, 0, 0, 0x000FFF},
        {0, 0, 65535, static_cast<ColourValue>(0xFFFF0000u)},
        {-1, 0, 0, -1},
        {-5, 0, 0, -5},
        {0, -1, 0, -1},
        {0, 0, 65536, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RgbToColour(c.r, c.g, c.b), c.value) << c.r << ',' << c.g << ',' << c.b;
}

TEST(RgbDecimalOf, TakesTheThreeLowBytes) {
    const std::tuple<ColourValue, const char*, const char*, const char*> cases[] = {
        {0xFFFFFF, "255", "255", "255"},
        {0x0080FF, "255", "128", "0"},
        {static_cast<ColourValue>(0x80000008u), "8", "0", "0"},
        {0, "0", "0", "0"},
    };
    for (const auto& [value, r, g, b] : cases) {
        const RgbDecimal d = RgbDecimalOf(value);
        EXPECT_EQ(d.red, r);
        EXPECT_EQ(d.green, g);
        EXPECT_EQ(d.blue, b);
    }
}

TEST(HexText, WidthPadsButNeverCuts) {
    EXPECT_EQ(WriteHex(0, 2), "00");
    EXPECT_EQ(WriteHex(0xABC, 2), "ABC");
    EXPECT_EQ(WriteHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(ReadHex("000000000FF", 7), 255); // leading zeros do not count towards 32 bits
    // Nine digits do not fit in 32 bits, so the fallback 7 comes back.
    EXPECT_EQ(ReadHex("100000000", 7), 7);
    EXPECT_EQ(ReadHex("80000000", 7), static_cast<ColourValue>(0x80000000u));
}

} // namespace

// The RGB button, the colour dialog and the stored colours agree on one byte order for every
// channel value a user can pick or type in range.
TEST(PackRgb, OneRuleForEveryChannelValue) {
    for (int v = 0; v <= 0xFF; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        const auto other = static_cast<std::uint8_t>(0xFF - v);
        // v and 0xFF - v always differ, so swapping those two channels would show.
        for (const Rgb8 c : {Rgb8{b, other, 0}, Rgb8{0, b, other}, Rgb8{other, 0, b}}) {
            const ColourValue packed = PackRgb(c);
            EXPECT_EQ(RgbToColour(c.red, c.green, c.blue), packed) << v;
            const Rgb8 back = UnpackRgb(packed);
            EXPECT_EQ(back.red, c.red);
            EXPECT_EQ(back.green, c.green);
            EXPECT_EQ(back.blue, c.blue);
        }
    }
    EXPECT_EQ(UnpackRgb(static_cast<ColourValue>(0x80000008u)).red, 8); // top byte ignored
}
