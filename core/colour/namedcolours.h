#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quelmo {

// The CSS named colours (CSS Color 4: the 148 keywords from aliceblue to yellowgreen), as
// 0xRRGGBB. `name` is matched without regard to ASCII case; transparent, currentcolor and the
// system colours are no named colours here.
std::optional<std::uint32_t> NamedColour(std::string_view name);

} // namespace quelmo
