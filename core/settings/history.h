#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelmo {

// The address used to seed the history and opened by the home-page command.
inline constexpr std::string_view kHomePageAddress = "http://quelmo.example/";

// Seeding: the entries are joined, each followed by CR LF, and searched for `address` byte for
// byte with case; only when it stands nowhere, not even inside a longer entry, is it appended.
void SeedHistory(std::vector<std::string>& history, std::string_view address);

// Drops the oldest entries until at most `keep` remain.
void TrimHistory(std::vector<std::string>& history, int keep);

} // namespace quelmo
