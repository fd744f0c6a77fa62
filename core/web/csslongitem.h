#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelmo {

// The rest of a stylesheet item that went past the stylesheet scan's item bound, kept in the
// few bytes the page colours can depend on, byte by byte from the item's start:
//
//     CssLongItem rest;
//     rest.Begin(CssLongItem::Kind::Declaration);
//     if (!rest.Append(item, bytes, limit)) pass the item over;   // for the bytes so far,
//     ...                                                            then each later run
//
// A declaration keeps every byte but the contents of strings and of url() (a colour never
// depends on them): a string is kept as its two quotes, an address not quoted as "url()", a
// comment as an empty one. A selector list keeps the complex selectors that may style html or
// body: one whose subject the bytes show to be another element (SelectorList::
// SubjectsNameOtherElements) is dropped, once it is known to be valid, when the comma after it
// is read; an invalid one makes the whole list invalid, as in CSS. Comments, strings, escapes
// and blocks ('(', '[', '{' up to their own closer) are followed as CSS Syntax reads them, so
// that only a comma outside all of them parts two selectors.
//
// Bounds: the item is kept in `item` up to `limit` bytes (Append answers false past that);
// the state is a few bytes and the depth of the blocks open (a count: a closer of any kind
// closes one). Judging a selector reads its bytes once more, so the cost stays linear.
class CssLongItem {
public:
    enum class Kind { Declaration, SelectorList };

    void Begin(Kind kind);
    // Adds the item's next bytes to `item` as the kind keeps them. False once the item cannot
    // be kept within `limit` bytes, or a selector list is known to be invalid; `item` is then
    // of no use.
    bool Append(std::string& item, std::string_view bytes, std::size_t limit);

private:
    enum class Mode : std::uint8_t {
        Normal,
        Slash,
        Comment,
        CommentStar,
        String,
        StringEscape,
        StringEscapeCr,
        Escape,
        UrlStart,
        Url,
        UrlEscape,
    };

    bool Comma(std::string& item);

    Kind kind_ = Kind::Declaration;
    Mode mode_ = Mode::Normal;
    char quote_ = '"';
    std::uint64_t depth_ = 0;    // blocks open
    std::uint32_t recent_ = 0;   // the last three bytes outside comments and strings, lower-cased
    std::uint8_t named_ = 0;     // bit k: the k-th last of them belongs to a name
    std::size_t selectorAt_ = 0; // where the selector at hand begins in the item
};

} // namespace quelmo
