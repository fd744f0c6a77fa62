#include "core/fonttag.h"

namespace quelmo {

std::string FontTagText(std::string_view body, std::string_view size, std::string_view color) {
    if (body.empty())
        return {};
    constexpr std::string_view open = "<FONT";
    constexpr std::string_view sizeAttr = " SIZE=\"";
    constexpr std::string_view colorAttr = " COLOR=\"";
    constexpr std::string_view close = "</FONT>";

    std::string tag;
    // One allocation: the body may be megabytes, and this runs on every keystroke in the size box.
    tag.reserve(open.size() + sizeAttr.size() + size.size() + 1 + colorAttr.size() + color.size() +
                1 + 1 + body.size() + close.size());
    tag += open;
    if (!size.empty()) {
        tag += sizeAttr;
        tag += size;
        tag += '"';
    }
    if (!color.empty()) {
        tag += colorAttr;
        tag += color;
        tag += '"';
    }
    tag += '>';
    tag += body;
    tag += close;
    return tag;
}

} // namespace quelmo
