#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quelmo {

// The character encodings a browser reads pages and stylesheets in, one for each name of the
// web's encoding list; every label of that list names one of them (EncodingForLabel).
enum class TextEncoding : std::uint8_t {
    Utf8,
    Ibm866,
    Iso8859_2,
    Iso8859_3,
    Iso8859_4,
    Iso8859_5,
    Iso8859_6,
    Iso8859_7,
    Iso8859_8,
    Iso8859_8I,
    Iso8859_10,
    Iso8859_13,
    Iso8859_14,
    Iso8859_15,
    Iso8859_16,
    Koi8R,
    Koi8U,
    Macintosh,
    Windows874,
    Windows1250,
    Windows1251,
    Windows1252,
    Windows1253,
    Windows1254,
    Windows1255,
    Windows1256,
    Windows1257,
    Windows1258,
    XMacCyrillic,
    Gbk,
    Gb18030,
    Big5,
    EucJp,
    Iso2022Jp,
    ShiftJis,
    EucKr,
    Replacement,
    Utf16Be,
    Utf16Le,
    XUserDefined,
};

// The encoding a label names (ASCII white space around it and the case of A-Z ignored), or
// none for a label the list does not have.
std::optional<TextEncoding> EncodingForLabel(std::string_view label);

// The encoding's name as the list spells it ("Shift_JIS", "UTF-8").
std::string_view EncodingName(TextEncoding encoding);

// The charset parameter of a Content-Type value (`text/html; charset="Shift_JIS"`) as an
// encoding; none when there is no such parameter or its label is unknown.
std::optional<TextEncoding> EncodingOfContentType(std::string_view contentType);

} // namespace quelmo
