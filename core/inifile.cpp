/*
 * Splits an INI file into lines, changes single values in them and joins them again. Parse puts
 * every byte into either the text or the ending of a line, so writing both back in order restores
 * the input. It also notes each line's kind, its name and where its value starts; Find works from
 * these notes alone, and reading and changing a value both go through Find. SetValue edits a line
 * in place or inserts new ones, and must keep the notes in step with the text.
 */
#include "core/inifile.h"

namespace quelmo {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Only A to Z are folded; bytes outside ASCII must match exactly, so the result does not depend on
// the locale.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

constexpr std::string_view kNewLine = "\r\n";

} // namespace

IniDocument IniDocument::Parse(std::string_view bytes) {
    IniDocument doc;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t end = i;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        Line line;
        line.text.assign(bytes.substr(i, end - i));
        if (end < bytes.size()) {
            // CR LF is taken as one line end; split in two, it would add an empty line after each
            // line.
            const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
            line.ending.assign(bytes.substr(end, crlf ? 2 : 1));
        }
        i = end + line.ending.size();

        // Both views point into line.text, so they are used up before the line is moved into the
        // document, and the names are copied out.
        const std::string_view text = line.text;
        const std::string_view lead = Trim(text);
        if (!lead.empty() && lead.front() == '[') {
            line.kind = Kind::Section;
            std::string_view name = lead.substr(1);
            const std::size_t close = name.find(']');
            // Text after the ']' is ignored, and without a ']' the rest of the line is the name:
            // "[a" and "[a] x" are both section "a".
            if (close != std::string_view::npos)
                name = name.substr(0, close);
            line.name.assign(Trim(name));
        } else if (const std::size_t eq = text.find('='); eq != std::string_view::npos) {
            line.kind = Kind::Entry;
            line.name.assign(Trim(text.substr(0, eq)));
            // For "a=" this equals the length of the text, where substr still works and gives an
            // empty value.
            line.valueAt = eq + 1;
        }
        doc.lines_.push_back(std::move(line));
    }
    return doc;
}

std::optional<std::size_t> IniDocument::Find(std::string_view section, std::string_view key) const {
    const std::string_view wantSection = Trim(section);
    const std::string_view wantKey = Trim(key);
    // Entries above the first section head belong to no section and are never found. Each head
    // sets the flag anew, so when a section name occurs again, its later lines are searched too.
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Section)
            inSection = SameName(line.name, wantSection);
        else if (inSection && line.kind == Kind::Entry && SameName(line.name, wantKey))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string_view> IniDocument::ValueView(std::string_view section,
                                                       std::string_view key) const {
    const auto at = Find(section, key);
    if (!at)
        return std::nullopt;
    const Line& line = lines_[*at];
    return std::string_view(line.text).substr(line.valueAt);
}

std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const {
    if (const auto view = ValueView(section, key))
        return std::string(*view);
    return std::nullopt;
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string value) {
    std::string& safe = value;
    for (char& ch : safe)
        if (ch == '\r' || ch == '\n')
            ch = ' ';

    if (const auto at = Find(section, key)) {
        Line& line = lines_[*at];
        // Cutting at valueAt keeps the key as written, its blanks and the '=': " Size = 3" set to
        // "5" becomes " Size =5". The line end is not touched.
        line.text.resize(line.valueAt);
        line.text += safe;
        return;
    }

    Line entry;
    entry.kind = Kind::Entry;
    entry.name.assign(Trim(key));
    entry.text = entry.name + "=";
    entry.valueAt = entry.text.size();
    entry.text += safe;
    entry.ending = kNewLine;

    // Below the last entry (or the head) of the section's first occurrence, so that blank lines
    // and comments that separate it from the next section stay where they are.
    const std::string_view wantSection = Trim(section);
    std::optional<std::size_t> insertAfter;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Section) {
            if (insertAfter)
                break;
            if (SameName(line.name, wantSection))
                insertAfter = i;
        } else if (insertAfter && line.kind == Kind::Entry) {
            insertAfter = i;
        }
    }

    // Only the file's last line can lack a line end; whatever follows it needs one.
    auto endLine = [this](std::size_t i) {
        if (lines_[i].ending.empty())
            lines_[i].ending = kNewLine;
    };
    if (insertAfter) {
        // Without this, a new "y=2" after a last line "x=1" would be written as "x=1y=2". It has
        // to come before the insertion, while the index still names the last line of the file or
        // an earlier one.
        endLine(*insertAfter);
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*insertAfter + 1), std::move(entry));
        return;
    }
    // The section was not found, so head and entry go to the end, in this order, since an entry
    // belongs to the head above it. An empty document has no last line to close.
    if (!lines_.empty())
        endLine(lines_.size() - 1);
    Line head;
    head.kind = Kind::Section;
    head.name.assign(wantSection);
    head.text = "[" + head.name + "]";
    head.ending = kNewLine;
    lines_.push_back(std::move(head));
    lines_.push_back(std::move(entry));
}

// Adds up the sizes first so that the output is allocated once, however many lines there are.
std::string IniDocument::Serialize() const {
    std::size_t size = 0;
    for (const Line& line : lines_)
        size += line.text.size() + line.ending.size();
    std::string out;
    out.reserve(size);
    for (const Line& line : lines_) {
        out += line.text;
        out += line.ending;
    }
    return out;
}

} // namespace quelmo
