#pragma once

#include <cstddef>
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
//
// The document is the file's own bytes plus the offset of each section head and entry line:
// memory stays within a small multiple of the file's size whatever the file holds (millions of
// blank lines cost nothing beyond their bytes), and parsing is one pass.
class IniDocument {
public:
    IniDocument() = default;
    static IniDocument Parse(std::string bytes);

    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // The same, without a copy; valid until the document changes.
    std::optional<std::string_view> ValueView(std::string_view section, std::string_view key) const;

    // Replaces the value of the key that Value() finds. A new key goes below the last entry of
    // the section's first occurrence; a new section goes to the end of the file. A value holding
    // a line break would split into lines of its own on the next read, so each CR or LF in it
    // is written as a blank.
    void SetValue(std::string_view section, std::string_view key, std::string value);

    // Takes out the line of the key that Value() finds, with its line end; a section left
    // with nothing but blank lines loses its head line as well. Nothing else moves.
    void RemoveValue(std::string_view section, std::string_view key);

    const std::string& Serialize() const { return bytes_; }
    // Hands the file's bytes to `sink`, as Serialize() returns them.
    template <class Sink> void WriteTo(Sink&& sink) const { sink(std::string_view(bytes_)); }

private:
    // Index into marks_ of the entry line of the first section named `section`'s key `key`.
    std::optional<std::size_t> Find(std::string_view section, std::string_view key) const;
    bool IsSection(std::size_t mark) const;
    std::size_t LineEnd(std::size_t from) const;
    std::size_t EndingSize(std::size_t lineEnd) const;
    void Insert(std::size_t markIndex, std::size_t at, std::string_view text, bool marked);
    // Takes out the whole line of mark `markIndex`, its line end included.
    void EraseMarkedLine(std::size_t markIndex);

    std::string bytes_;
    // Where each section head and each entry line starts, in file order. Other lines (blank,
    // comments, text without '=') have no mark.
    std::vector<std::size_t> marks_;
};

} // namespace quelmo
