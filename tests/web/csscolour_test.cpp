#include "core/web/csscolour.h"
#include "core/web/csstokenizer.h"

#include <gtest/gtest.h>

using namespace quelmo;

namespace {

const CssColour kNone{CssColourKind::NoColour, ""};
const CssColour kInvalid{CssColourKind::Invalid, ""};
CssColour Hex(const char* hex) {
    return {CssColourKind::Colour, hex};
}

} // namespace

TEST(ReadCssColour, ReadsEveryFormToSixLowerCaseDigits) {
    const std::pair<const char*, CssColour> cases[] = {
        {"#abc", Hex("#aabbcc")},
        {"#ABCD", Hex("#aabbcc")},
        {"#A1b2C3", Hex("#a1b2c3")},
        {"#a1b2c3d4", Hex("#a1b2c3")},
        {"  #fff  ", Hex("#ffffff")},
        {"#ab", kInvalid},
        {"#abcde", kInvalid},
        {"#ggg", kInvalid},
        {"rgb(255, 0, 128)", Hex("#ff0080")},
        {"RGB(255,0,128)", Hex("#ff0080")},
        {"rgba(255, 0, 128, 0.5)", Hex("#ff0080")},
        {"rgb(255 0 128)", Hex("#ff0080")},
        {"rgb(255 0 128 / 50%)", Hex("#ff0080")},
        {"rgba(100%, 0%, 50%, 1)", Hex("#ff0080")},
        {"rgb(300, -5, 127.5)", Hex("#ff0080")},
        {"rgb(1e2, 0, 0)", Hex("#640000")},
        {"rgb(none 0 0)", Hex("#000000")},
        {"rgb(/*x*/10,20,30)", Hex("#0a141e")},
        {"rgb(1, 2)", kInvalid},
        {"rgb(1 2, 3)", kInvalid},
        {"rgb(1, 2, 3 / 1)", kInvalid},
        {"rgb(1 2 3 4)", kInvalid},
        {"rgb(1,,2,3)", kInvalid},
        {"rgb(none, 0, 0)", kInvalid},
        {"rgb(1 2 3) red", kInvalid},
        {"hsl(0, 100%, 50%)", Hex("#ff0000")},
        {"hsl(120deg 100% 25%)", Hex("#008000")},
        {"hsla(240, 100%, 50%, .3)", Hex("#0000ff")},
        {"hsl(0.5turn 100% 50%)", Hex("#00ffff")},
        {"hsl(-120 100% 50%)", Hex("#0000ff")},
        {"hsl(0 0% 100%)", Hex("#ffffff")},
        {"hsl(30 50 50)", Hex("#bf8040")},
        {"hsl(30px, 50%, 50%)", kInvalid},
        {"red", Hex("#ff0000")},
        {"RebeccaPurple", Hex("#663399")},
        {"aliceblue", Hex("#f0f8ff")},
        {"yellowgreen", Hex("#9acd32")},
        {"transparent", kNone},
        {"currentColor", kNone},
        {"inherit", kNone},
        {"initial", kNone},
        {"unset", kNone},
        {"Canvas", kNone},
        {"WindowText", kNone},
        {"redd", kInvalid},
        {"", kInvalid},
        {"\"red\"", kInvalid},
        {"var(--x)", kInvalid}, // substituted before it comes here
    };
    for (const auto& [value, want] : cases)
        EXPECT_EQ(ReadCssColour(value), want) << value;
}

TEST(ReadBackgroundColour, FindsTheColourOfTheLastLayer) {
    const std::pair<const char*, CssColour> cases[] = {
        {"#fff url(a.png) no-repeat", Hex("#ffffff")},
        {"url(\"a,b.png\") left top / cover rgb(1, 2, 3)", Hex("#010203")},
        {"linear-gradient(red, blue), white", Hex("#ffffff")},
        {"linear-gradient(red, blue)", kNone},
        {"url(a.png), url(b.png) navy", Hex("#000080")},
        {"none", kNone},
        {"transparent", kNone},
        {"inherit", kNone},
        {"", kInvalid},
    };
    for (const auto& [value, want] : cases)
        EXPECT_EQ(ReadBackgroundColour(value), want) << value;
}

TEST(TokenizeCss, CommentsStringsEscapesAndUrlsHideWhatTheyHold) {
    struct Case {
        const char* css;
        std::vector<CssTokenType> types;
        std::vector<std::string> texts; // of the non-whitespace tokens, in order
    };
    using T = CssTokenType;
    const Case cases[] = {
        {"a/* } { */b", {T::Ident, T::Ident}, {"a", "b"}},
        {"\"a}b\" 'c\\'d'", {T::String, T::Whitespace, T::String}, {"a}b", "c'd"}},
        {"\"ab\ncd", {T::BadString, T::Whitespace, T::Ident}, {"ab", "cd"}},
        {"\"a\\\r\nb\"", {T::String}, {"ab"}},
        {"\\7B x\\{", {T::Ident}, {"{x{"}},
        {"url( a{b}.png )", {T::Url}, {"a{b}.png"}},
        {"url(a b)c", {T::BadUrl, T::Ident}, {"", "c"}},
        {"url( \"a\" )",
         {T::Function, T::Whitespace, T::String, T::Whitespace, T::CloseParen},
         {"url", "a", ""}},
        {"xurl(a)", {T::Function, T::Ident, T::CloseParen}, {"xurl", "a", ""}},
        {"u\\72l(a{)", {T::Url}, {"a{"}},
        {"#fff 1.5em 50% -2",
         {T::Hash, T::Whitespace, T::Dimension, T::Whitespace, T::Percentage, T::Whitespace,
          T::Number},
         {"fff", "em", "", ""}},
        {"<!-- @media -->",
         {T::Cdo, T::Whitespace, T::AtKeyword, T::Whitespace, T::Cdc},
         {"", "media", ""}},
        {"\\\n", {T::Delim, T::Whitespace}, {"\\"}},
    };
    for (const Case& c : cases) {
        const std::vector<CssToken> tokens = TokenizeCss(c.css);
        std::vector<CssTokenType> types;
        std::vector<std::string> texts;
        for (const CssToken& t : tokens) {
            types.push_back(t.type);
            if (t.type != T::Whitespace)
                texts.push_back(t.text);
        }
        EXPECT_EQ(types, c.types) << c.css;
        EXPECT_EQ(texts, c.texts) << c.css;
    }
}
