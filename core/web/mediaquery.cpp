// Stand-in until the media query reading lands: every list applies, no condition holds.
#include "core/web/mediaquery.h"

namespace quelmo {

bool MediaQueryListMatches(std::string_view, const MediaEnvironment&) {
    return true;
}

bool SupportsConditionMatches(std::string_view,
                              const std::function<bool(std::string_view, std::string_view)>&) {
    return false;
}

} // namespace quelmo
