#pragma once

#include <string>
#include <string_view>

namespace quelmo {

// The FONT element around `body`: a SIZE attribute only for a non-empty size, a COLOR attribute
// only for a non-empty colour. All three texts go in exactly as given (no trimming, no escaping:
// the user writes HTML by hand and may mean every character). An empty body gives the empty
// text, which callers take as "no tag".
std::string FontTagText(std::string_view body, std::string_view size, std::string_view colour);

} // namespace quelmo
