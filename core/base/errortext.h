#pragma once

#include <string>

namespace quelmo {

// The standard error box closes an error's text with a full stop unless its last character
// already sorts at or below '.' (a full stop, a comma, an exclamation mark, a blank...).
inline std::string WithFullStop(std::string text) {
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

} // namespace quelmo
