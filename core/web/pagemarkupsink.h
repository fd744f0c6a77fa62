#pragma once

#include "core/web/element.h"

#include <string_view>

namespace quelmo {

// The two colour attributes of a page: "text=" and "bgcolor=".
enum class PageColourKey { Text, Background };

// What the markup scan finds, in the page's order.
class PageMarkupSink {
public:
    virtual ~PageMarkupSink() = default;
    // The first text= or bgcolor= attribute (a whole attribute name, in any case, directly
    // followed by '=', inside a <body> start tag: the first body tag's, else a later one's, as the
    // HTML parser merges a later body tag's new attributes into the body; not in comments, the
    // text of <script>, <style>, <textarea>, <title>, <xmp>, <iframe>, <noembed>, <noframes> or
    // <plaintext>, or the page's text), with its value read as the page colour rule reads it: the
    // 9 bytes after '=' as the page has them, even past the tag's end (or as many as the page
    // still has), double quotes removed, at most 7 kept, A-Z lower-cased. Once for each key at
    // most, as soon as its 9 bytes are in (or at the page's end): where it falls among the other
    // calls depends on where the page was cut.
    virtual void OnColourAttribute(PageColourKey key, std::string_view value) = 0;
    // The element arguments live only for the call; copy what must be kept.
    // The page's first <html> start tag. Not called when the page has none.
    virtual void OnRootElement(const ElementData& html) = 0;
    // The page's first <body> start tag; at the end of the page, with no attributes, when the
    // page has none.
    virtual void OnBodyElement(const ElementData& body) = 0;
    // A <style> element: its start tag's attributes (media, title, ...), its text in pieces,
    // its end (also at the end of the page when it is still open).
    virtual void OnStyleStart(const ElementData& style) = 0;
    virtual void OnStyleText(std::string_view css) = 0;
    virtual void OnStyleEnd() = 0;
    // Every <link> and <base> start tag, with its attributes; the sink reads rel, href, media,
    // title and disabled itself.
    virtual void OnLink(const ElementData& link) = 0;
    virtual void OnBase(const ElementData& base) = 0;
};

} // namespace quelmo
