#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelmo {

// The one-line form of a list of texts used by three settings keys.
//
// Texts are UTF-8. Every byte of a multi-byte character is 0x80 or above, so no part of such a
// character can be mistaken for a double quote, a comma or a byte from 1 to 32: scanning byte by
// byte examines every character whole.
std::string WriteCommaText(const std::vector<std::string>& items);
std::vector<std::string> ReadCommaText(std::string_view text);
// The last `count` items of ReadCommaText(text), without keeping the others on the way: a
// hand-edited value may hold millions of items.
std::vector<std::string> ReadCommaTextLast(std::string_view text, std::size_t count);

// The line that saving puts below a box's text, so that empty lines at its end survive the trip
// through the file. It always travels with the CR LF in front of it.
inline constexpr std::string_view kEndMarker = "<!Quelmo>";

// Add appends CR LF and the marker (saving); Remove takes out every CR LF + marker, scanning
// from the start, case-sensitively, without overlaps (loading).
enum class MarkerChange { Add, Remove };
std::string ChangeEndMarker(std::string_view text, MarkerChange change);

// The lines of a box are the pieces of its text between CR LF breaks; joining puts CR LF between
// them and none after the last. An empty text has no lines.
std::vector<std::string> SplitLines(std::string_view text);
std::string JoinLines(const std::vector<std::string>& lines);

// WriteCommaText(SplitLines(text)) and JoinLines(ReadCommaText(text)) in one pass each, without
// a string per line: a box may hold megabytes.
std::string LinesToCommaText(std::string_view text);
std::string CommaTextToLines(std::string_view text);

// Keeps the first `count` lines of a CR LF text and drops the rest with the break before it;
// true when something was dropped.
bool KeepFirstLines(std::string& text, std::size_t count);
// The first `count` lines of CommaTextToLines(text), built without the others: a hand-edited
// value may hold millions of empty items. `cut` tells whether lines were left out.
std::string CommaTextToFirstLines(std::string_view text, std::size_t count, bool& cut);

} // namespace quelmo
