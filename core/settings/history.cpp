/*
 * Keeps a list of addresses with the oldest at the front: one function appends a missing address,
 * the other trims from the front.
 */
#include "core/settings/history.h"

namespace quelmo {

void SeedHistory(std::vector<std::string>& history, std::string_view address) {
    std::string joined;
    for (const auto& entry : history) {
        joined += entry;
        joined += "\r\n";
    }
    if (joined.find(address) == std::string::npos)
        history.emplace_back(address);
}

void TrimHistory(std::vector<std::string>& history, int keep) {
    // Converted to size_t, a negative value would become a huge limit and nothing would be
    // trimmed.
    if (keep < 0)
        keep = 0;
    const auto limit = static_cast<std::size_t>(keep);
    if (history.size() > limit)
        history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(limit));
}

} // namespace quelmo
