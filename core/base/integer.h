#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quelmo {

// Reads a whole text as one signed 32-bit integer: leading blanks, an optional sign, then
// decimal digits or hex digits after "$", "x", "X", "0x" or "0X". Decimal must fit the signed
// range; hex may use all 32 bits and is taken as signed. Anything else is no number.
std::optional<std::int32_t> ReadInteger(std::string_view text);

inline std::int32_t ReadInteger(std::string_view text, std::int32_t fallback) {
    return ReadInteger(text).value_or(fallback);
}

} // namespace quelmo
