// Expected values follow the HTML Standard's rules for parsing a legacy font size and a legacy
// colour value, worked through by hand (the long colour texts with a separate reading of the
// rules); tools/legacy-font-compare checks the same rules against Chromium.
#include "core/colour/legacyattributes.h"
#include "core/colour/namedcolours.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace quelmo;

namespace {

std::string Described(const std::optional<Rgb8>& c) {
    if (!c)
        return "none";
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", c->red, c->green, c->blue);
    return text;
}

} // namespace

TEST(LegacyFontSize, ReadsEveryTextAsTheStandardDoes) {
    struct Case {
        std::string text;
        std::optional<int> size;
    };
    const Case cases[] = {
        // Every item of the size box.
        {"+1", 4},
        {"+2", 5},
        {"+3", 6},
        {"+4", 7},
        {"1", 1},
        {"2", 2},
        {"3", 3},
        {"4", 4},
        {"5", 5},
        {"6", 6},
        {"-1", 2},
        {"-2", 1},
        {"-3", 1},
        {"-4", 1},
        // Clamped to 1..7, zero and signs.
        {"7", 7},
        {"8", 7},
        {"0", 1},
        {"-0", 3},
        {"+0", 3},
        {"+9", 7},
        {"-9", 1},
        // Numbers of any length saturate instead of wrapping.
        {"99999999999", 7},
        {"+99999999999", 7},
        {"-99999999999", 1},
        {"0000000000003", 3},
        // White space first (ASCII only), the digits as far as they go.
        {" 3", 3},
        {"\t\n\f\r 5", 5},
        {"3abc", 3},
        {"1.5", 1},
        {"2 ", 2},
        {"+4px", 7},
        // No size at all.
        {"", std::nullopt},
        {" ", std::nullopt},
        {"abc", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+ 1", std::nullopt},
        {"++1", std::nullopt},
        {"+-1", std::nullopt},
        {"\v3", std::nullopt},
        {"\xC2\xA0"
         "5",
         std::nullopt},
        {"\xEF\xBC\x92", std::nullopt}, // a full-width 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadLegacyFontSize(c.text), c.size) << '"' << c.text << '"';
    // A megabyte of digits is one number like any other.
    EXPECT_EQ(ReadLegacyFontSize("-" + std::string(1 << 20, '9')), 1);
}

TEST(LegacyFontSize, KeywordsFollowTheSevenSizes) {
    const char* keywords[] = {"x-small", "small",    "medium",   "large",
                              "x-large", "xx-large", "xxx-large"};
    for (int size = 1; size <= 7; ++size)
        EXPECT_EQ(LegacyFontSizeKeyword(size), keywords[size - 1]);
}

TEST(LegacyColour, ReadsEveryTextAsTheStandardDoes) {
    struct Case {
        std::string text;
        const char* rgb; // "none" for no colour
    };
    const Case cases[] = {
        // No colour: the empty text and transparent, in any case and between blanks.
        {"", "none"},
        {"transparent", "none"},
        {" TransParent\t", "none"},
        // Blanks alone are not empty: they read as black.
        {" ", "000000"},
        {"\t\r\n\f", "000000"},
        // Named colours, in any case, blanks around them stripped.
        {"red", "ff0000"},
        {"  RED ", "ff0000"},
        {"rebeccapurple", "663399"},
        {"LightGoldenrodYellow", "fafad2"},
        {"navy", "000080"},
        // Hex codes, with or without '#'.
        {"#ff8000", "ff8000"},
        {"#FF8000", "ff8000"},
        {"ff8000", "ff8000"},
        {"#d4e", "dd44ee"},
        {"#D4E", "dd44ee"},
        // Three digits without '#' are three one-digit channels, not the short form.
        {"d4e", "0d040e"},
        {"fff", "0f0f0f"},
        // Odd lengths: padded with 0 to a multiple of three, split in three.
        {"#abcd", "abcd00"},
        {"#12345", "123450"},
        {"#ff8000ff", "ff00ff"},
        {"#", "000000"},
        {"1", "010000"},
        {"#1234567", "124570"},
        // Non-hex characters are 0; system colours and keywords are no names here.
        {"zz", "000000"},
        {"window", "000d00"},
        {"currentcolor", "c0e000"},
        {"#gg8000", "008000"},
        {"#12 456", "120456"},
        // Leading zeros common to all three go; then two digits a channel.
        {"#0a00b00c0", "a0b0c0"},
        {"#000000001111111122222222", "001122"},
        {"#123456789abcdef012345678", "129a12"},
        // Characters, not bytes: one non-ASCII character is one 0, past U+FFFF two.
        {"\xE3\x81\x82"
         "12",
         "000102"},
        {"\xC2\xA0red", "00ed00"},
        {"\xF0\x9F\x98\x80"
         "1",
         "000001"},
        {"\xF0\x9F\x98\x80"
         "abc",
         "00abc0"},
        // A byte that starts no character is one character.
        {"\xFF"
         "12",
         "000102"},
        // Only the first 128 characters count.
        {std::string(64, 'a'), "aaaaaa"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Described(ReadLegacyColour(c.text)), c.rgb) << '"' << c.text << '"';
}

TEST(LegacyColour, OnlyTheFirst128CharactersCount) {
    std::string digits;
    for (int i = 0; i < 8; ++i)
        digits += "123456789abcdef0";
    // Cut to 128 and padded to 129, the last channel's digits end in "00ab" instead of "dcba".
    EXPECT_EQ(Described(ReadLegacyColour(digits + "fedcba")), "45f0ab");
    // A character past U+FFFF takes two of the 128: 64 of them leave no room for "abc".
    std::string faces;
    for (int i = 0; i < 64; ++i)
        faces += "\xF0\x9F\x98\x80";
    EXPECT_EQ(Described(ReadLegacyColour(faces + "abc")), "000000");
    // A megabyte of text reads like its first 128 characters.
    const std::string big = digits + std::string(1 << 20, 'f');
    EXPECT_EQ(ReadLegacyColour(big)->red, ReadLegacyColour(digits + "fff")->red);
}

TEST(NamedColours, EveryCaseAndNothingElse) {
    EXPECT_EQ(NamedColour("aliceblue"), 0xf0f8ffu);
    EXPECT_EQ(NamedColour("YellowGreen"), 0x9acd32u);
    EXPECT_EQ(NamedColour("grey"), NamedColour("gray"));
    for (const char* no :
         {"", "transparent", "currentcolor", "window", "red ", "lightgoldenrodyellowx"})
        EXPECT_EQ(NamedColour(no), std::nullopt) << no;
}
