#pragma once

#include <string>
#include <string_view>

namespace quelmo {

// The FONT element around `body`: a SIZE attribute only for a non-empty size, a COLOR attribute
// only for a non-empty colour. All three texts go in exactly as given (no trimming, no escaping:
// the user writes HTML by hand and may mean every character). An empty body gives the empty
// text, which callers take as "no tag".
std::string FontTagText(std::string_view body, std::string_view size, std::string_view colour);

// The same look in today's HTML: a SPAN element whose style attribute holds
// "font-size: <keyword>" for a size a browser reads from the SIZE text and "color: #rrggbb" for
// a colour it reads from the COLOR text (legacyattributes.h), joined by "; ". Without either the
// element has no style attribute. The body goes in as FontTagText takes it; an empty body gives
// the empty text.
std::string SpanTagText(std::string_view body, std::string_view size, std::string_view colour);

// Which of the two forms the tag takes: the FONT element unless the user chose the SPAN one.
enum class TagForm { Font, Span };

std::string TagText(TagForm form, std::string_view body, std::string_view size,
                    std::string_view colour);

} // namespace quelmo
