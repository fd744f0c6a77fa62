#include "core/colour/fonttag.h"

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

} // namespace quelmo
