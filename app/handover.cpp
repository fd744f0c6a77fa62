/*
 * Turns the launcher's activation tokens into lines of text and back. LaunchTokens reads them from
 * the environment, EncodeHandOver writes them out and DecodeHandOver parses them, giving up at the
 * first bad line. PlainValue is applied in each direction, so no value can contain the line break
 * that ends a line.
 */
#include "app/handover.h"

#include <cstdlib>

namespace quelmo {
namespace {

constexpr std::string_view kTokenName = "XDG_ACTIVATION_TOKEN";
constexpr std::string_view kStartupName = "DESKTOP_STARTUP_ID";

// An empty value passes, so EncodeHandOver tests for that separately.
bool PlainValue(std::string_view v) {
    if (v.size() > kMaxHandOverValue)
        return false;
    for (char c : v)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

std::string Variable(const char* name) {
    const char* v = std::getenv(name);
    std::string value = v != nullptr ? v : "";
    return PlainValue(value) ? value : std::string();
}

} // namespace

std::string EncodeHandOver(const HandOverMessage& m) {
    std::string out;
    if (!m.activationToken.empty() && PlainValue(m.activationToken))
        out.append(kTokenName).append("=").append(m.activationToken).append("\n");
    if (!m.startupId.empty() && PlainValue(m.startupId))
        out.append(kStartupName).append("=").append(m.startupId).append("\n");
    return out;
}

std::optional<HandOverMessage> DecodeHandOver(std::string_view bytes) {
    if (bytes.size() > kMaxHandOverMessage)
        return std::nullopt;
    HandOverMessage m;
    bool haveToken = false, haveStartup = false;
    // Empty input skips the loop and gives an empty message, not nullopt.
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        // Only the first "=" splits, so "DESKTOP_STARTUP_ID=a=b" gives the value "a=b".
        const std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
        if (!PlainValue(value))
            return std::nullopt;
        bool* seen = nullptr;
        std::string* slot = nullptr;
        if (name == kTokenName) {
            seen = &haveToken;
            slot = &m.activationToken;
        } else if (name == kStartupName) {
            seen = &haveStartup;
            slot = &m.startupId;
        } else {
            return std::nullopt;
        }
        // The flag is needed because a first "NAME=" leaves the slot empty, yet a repeat must be
        // refused.
        if (*seen)
            return std::nullopt;
        *seen = true;
        slot->assign(value);
    }
    return m;
}

HandOverMessage LaunchTokens() {
    HandOverMessage m;
    // getenv needs a terminating NUL; data() has one because the view covers a whole literal.
    m.activationToken = Variable(kTokenName.data());
    m.startupId = Variable(kStartupName.data());
    return m;
}

} // namespace quelmo
