#pragma once

#include <string>
#include <string_view>

namespace quelmo {

// Small text rules shared by the settings file, the page and stylesheet scans and the HTTP side.
// They look at ASCII only: protocol words, keys and hex digits are ASCII, and every other byte
// (UTF-8 sequences included) must pass through unchanged, whatever the locale says.

// A-Z to a-z; every other byte as it is.
constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

// Equal but for the case of A-Z.
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The value of one hex digit (0-9, A-F, a-f); -1 for any other byte.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// White space as HTML and CSS both read it: space, tab, LF, CR, FF.
constexpr bool IsWebNewline(char c) {
    return c == '\n' || c == '\r' || c == '\f';
}
constexpr bool IsWebSpace(char c) {
    return c == ' ' || c == '\t' || IsWebNewline(c);
}
constexpr std::string_view TrimWebSpace(std::string_view s) {
    while (!s.empty() && IsWebSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsWebSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Appends code point `cp` in UTF-8. NUL, surrogates and values past U+10FFFF become U+FFFD, as
// HTML character references and CSS escapes both demand.
inline void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace quelmo
