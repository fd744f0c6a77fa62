#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelmo {

// What a copy that hands over passes to the running copy: the activation tokens its launcher
// gave it, so that the desktop's focus-stealing prevention lets the running window come to the
// front. Either may be empty.
struct HandOverMessage {
    std::string activationToken; // XDG_ACTIVATION_TOKEN (Wayland)
    std::string startupId;       // DESKTOP_STARTUP_ID (X11)

    bool operator==(const HandOverMessage&) const = default;
};

// The message as it travels: one "NAME=value\n" line per token that is set. Tokens are handed
// out by the desktop as printable ASCII; a value with anything else, or longer than
// kMaxHandOverValue, is left out on the way in and refused on the way out.
constexpr std::size_t kMaxHandOverValue = 512;
constexpr std::size_t kMaxHandOverMessage = 2 * (kMaxHandOverValue + 32);

std::string EncodeHandOver(const HandOverMessage& message);
// nullopt for anything that is not such a message: an unknown name, a line without "=", a
// value that is not printable ASCII or is too long, a name given twice, a missing final line
// break, more than kMaxHandOverMessage bytes.
std::optional<HandOverMessage> DecodeHandOver(std::string_view bytes);

// The tokens of this process's own environment. They are left in place: a copy that runs hands
// its own to Qt, which spends them on the first window it shows.
HandOverMessage LaunchTokens();

} // namespace quelmo
