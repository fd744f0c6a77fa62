/*
 * Builds the HTML text that puts a size and a colour around a body, either as a FONT element or as
 * a SPAN element with a style attribute. TagText picks the form and hands the same three texts to
 * the matching builder. The FONT builder copies the attribute texts as they come, while the SPAN
 * builder reads them through the legacy attribute readers first and writes only what those
 * understood.
 */
#include "core/colour/fonttag.h"

#include "core/colour/legacyattributes.h"

#include <cstdio>

namespace quelmo {

std::string FontTagText(std::string_view body, std::string_view size, std::string_view colour) {
    if (body.empty())
        return {};
    constexpr std::string_view open = "<FONT";
    constexpr std::string_view sizeAttr = " SIZE=\"";
    constexpr std::string_view colourAttribute = " COLOR=\"";
    constexpr std::string_view close = "</FONT>";

    std::string tag;
    // One allocation: the body may be megabytes, and this runs on every keystroke in the size box.
    tag.reserve(open.size() + sizeAttr.size() + size.size() + 1 + colourAttribute.size() +
                colour.size() + 1 + 1 + body.size() + close.size());
    tag += open;
    if (!size.empty()) {
        tag += sizeAttr;
        tag += size;
        tag += '"';
    }
    if (!colour.empty()) {
        tag += colourAttribute;
        tag += colour;
        tag += '"';
    }
    tag += '>';
    tag += body;
    tag += close;
    return tag;
}

std::string SpanTagText(std::string_view body, std::string_view size, std::string_view colour) {
    if (body.empty())
        return {};
    std::string style;
    if (const auto fontSize = ReadLegacyFontSize(size)) {
        style += "font-size: ";
        style += LegacyFontSizeKeyword(*fontSize);
    }
    if (const auto rgb = ReadLegacyColour(colour)) {
        // '#', six digits and the closing NUL fill the eight bytes exactly: 255, 128, 0 gives
        // "#ff8000".
        char code[8];
        std::snprintf(code, sizeof code, "#%02x%02x%02x", rgb->red, rgb->green, rgb->blue);
        // The separator depends on whether a size went in first: size "5" with colour "#f80" gives
        // "font-size: x-large; color: #ff8800".
        style += style.empty() ? "color: " : "; color: ";
        style += code;
    }
    constexpr std::string_view close = "</span>";
    std::string tag;
    // 5 counts the opening bracket and name, 9 the style attribute's fixed characters with both
    // quotes, 1 the closing bracket.
    tag.reserve(5 + style.size() + 9 + 1 + body.size() + close.size());
    tag += "<span";
    if (!style.empty()) {
        tag += " style=\"";
        tag += style;
        tag += '"';
    }
    tag += '>';
    tag += body;
    tag += close;
    return tag;
}

std::string TagText(TagForm form, std::string_view body, std::string_view size,
                    std::string_view colour) {
    return form == TagForm::Span ? SpanTagText(body, size, colour)
                                 : FontTagText(body, size, colour);
}

} // namespace quelmo
