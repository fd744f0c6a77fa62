#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quelmo {

// Tokens of CSS Syntax Level 3 (comments are dropped, as the syntax drops them). Texts are
// bytes: non-ASCII bytes count as name characters, escapes are decoded to UTF-8. CR, CR LF and
// FF count as one line break each, as the syntax's preprocessing makes them.
enum class CssTokenType {
    Ident,
    Function, // text holds the name, without "("
    AtKeyword,
    Hash,
    String,
    BadString,
    Url,
    BadUrl,
    Delim,
    Number,
    Percentage,
    Dimension, // number plus unit (the unit in text)
    Whitespace,
    Cdo,
    Cdc,
    Colon,
    Semicolon,
    Comma,
    OpenSquare,
    CloseSquare,
    OpenParen,
    CloseParen,
    OpenCurly,
    CloseCurly,
};

struct CssToken {
    CssTokenType type;
    std::string text;               // name, string value, url, unit, or the delim byte
    double number = 0.0;            // Number, Percentage, Dimension
    std::size_t begin = 0, end = 0; // bytes of the source this token spans
};

// Tokens of a whole text (a value, a prelude, a style attribute); the end of the text closes
// whatever is open. A U+FEFF in it is a character like any other.
std::vector<CssToken> TokenizeCss(std::string_view css);
// The same for a whole stylesheet's bytes: a UTF-8 byte-order mark at their very start is
// dropped (token offsets still count its bytes).
std::vector<CssToken> TokenizeCssSheet(std::string_view sheet);

// Lower-cases A-Z only, as CSS compares keywords.
std::string CssLower(std::string_view s);
bool CssEqualsIgnoringCase(std::string_view a, std::string_view lowerB);

} // namespace quelmo
