#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmo {

// An INI file held in memory so that changing some keys rewrites nothing else: every line we do
// not touch, comments, unknown sections and keys, blank lines and their line ends included, is
// written back byte for byte.
//
// Section and key names compare without regard to ASCII case and without the blanks and tabs
// around them. A value is everything after the first '=' of its line, exactly as stored: no
// trimming, no quote stripping, any length. Lines may end in CR LF, LF or a lone CR. Where a
// name occurs twice, the first occurrence is the one read and changed.
class IniDocument {
public:
    IniDocument() = default;
    static IniDocument Parse(std::string_view bytes);

    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // The same, without a copy; valid until the document changes.
    std::optional<std::string_view> ValueView(std::string_view section, std::string_view key) const;

    // Replaces the value of the key that Value() finds. A new key goes below the last entry of
    // the section's first occurrence; a new section goes to the end of the file. A value holding
    // a line break would split into lines of its own on the next read, so each CR or LF in it
    // is written as a blank.
    void SetValue(std::string_view section, std::string_view key, std::string value);

    std::string Serialize() const;
    // Hands the file's bytes to `sink` piece by piece, as Serialize() would return them.
    template <class Sink> void WriteTo(Sink&& sink) const {
        for (const Line& line : lines_) {
            sink(std::string_view(line.text));
            sink(std::string_view(line.ending));
        }
    }

private:
    enum class Kind { Other, Section, Entry };
    struct Line {
        Kind kind = Kind::Other;
        std::string text;   // without its line end
        std::string ending; // "\r\n", "\n", "\r" or "" for a last line without one
        std::string name;   // section or key name, as written, without surrounding blanks
        std::size_t valueAt = 0; // entries: where the value starts in text
    };

    // Index of the first line of the first section named `section`'s key `key`, if any.
    std::optional<std::size_t> Find(std::string_view section, std::string_view key) const;

    std::vector<Line> lines_;
};

} // namespace quelmo
