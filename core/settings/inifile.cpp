#include "core/settings/inifile.h"

#include "core/base/asciitext.h"

namespace quelmo {

namespace {

bool IsSpace(char ch) {
    return ch == ' ' || ch == '\t';
}

bool IsLineEnd(char ch) {
    return ch == '\r' || ch == '\n';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Whether the name that starts at `at` in `text` is `want` (already trimmed): blanks before it,
// then `want` without regard to ASCII case, then only blanks up to a character of `stops` or
// the end of the line. Stops at the first difference, so a long line costs only when it matches.
bool NameAt(std::string_view text, std::size_t at, std::string_view want, std::string_view stops) {
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    if (text.size() - at < want.size())
        return false;
    for (char w : want) {
        if (IsLineEnd(text[at]) || LowerAscii(text[at]) != LowerAscii(w))
            return false;
        ++at;
    }
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    return at == text.size() || IsLineEnd(text[at]) ||
           stops.find(text[at]) != std::string_view::npos;
}

constexpr std::string_view kNewLine = "\r\n";

} // namespace

IniDocument IniDocument::Parse(std::string bytes) {
    IniDocument doc;
    doc.bytes_ = std::move(bytes);
    const std::string_view text = doc.bytes_;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && IsSpace(text[i]))
            ++i;
        bool marked = i < text.size() && text[i] == '[';
        while (i < text.size() && !IsLineEnd(text[i])) {
            marked = marked || text[i] == '=';
            ++i;
        }
        if (marked)
            doc.marks_.push_back(start);
        i += doc.EndingSize(i);
    }
    return doc;
}

std::size_t IniDocument::LineEnd(std::size_t from) const {
    const std::size_t end = bytes_.find_first_of("\r\n", from);
    return end == std::string::npos ? bytes_.size() : end;
}

std::size_t IniDocument::EndingSize(std::size_t lineEnd) const {
    if (lineEnd >= bytes_.size())
        return 0;
    if (bytes_[lineEnd] == '\r' && lineEnd + 1 < bytes_.size() && bytes_[lineEnd + 1] == '\n')
        return 2;
    return 1;
}

bool IniDocument::IsSection(std::size_t mark) const {
    std::size_t at = marks_[mark];
    while (at < bytes_.size() && IsSpace(bytes_[at]))
        ++at;
    return at < bytes_.size() && bytes_[at] == '[';
}

std::optional<std::size_t> IniDocument::Find(std::string_view section, std::string_view key) const {
    const std::string_view wantSection = Trim(section);
    const std::string_view wantKey = Trim(key);
    const std::string_view text = bytes_;
    bool inSection = false;
    for (std::size_t m = 0; m < marks_.size(); ++m) {
        if (IsSection(m)) {
            const std::size_t open = text.find('[', marks_[m]);
            inSection = NameAt(text, open + 1, wantSection, "]");
        } else if (inSection && NameAt(text, marks_[m], wantKey, "=")) {
            return m;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> IniDocument::ValueView(std::string_view section,
                                                       std::string_view key) const {
    const auto m = Find(section, key);
    if (!m)
        return std::nullopt;
    const std::size_t valueAt = bytes_.find('=', marks_[*m]) + 1;
    return std::string_view(bytes_).substr(valueAt, LineEnd(valueAt) - valueAt);
}

std::optional<std::string> IniDocument::Value(std::string_view section,
                                              std::string_view key) const {
    if (const auto view = ValueView(section, key))
        return std::string(*view);
    return std::nullopt;
}

// Puts `text` at byte `at`; when `marked`, it is a line of its own that gets the mark at
// `markIndex`. Marks behind it move with their lines.
void IniDocument::Insert(std::size_t markIndex, std::size_t at, std::string_view text,
                         bool marked) {
    bytes_.insert(at, text);
    for (std::size_t m = markIndex; m < marks_.size(); ++m)
        marks_[m] += text.size();
    if (marked)
        marks_.insert(marks_.begin() + static_cast<std::ptrdiff_t>(markIndex), at);
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string value) {
    for (char& ch : value)
        if (IsLineEnd(ch))
            ch = ' ';

    if (const auto m = Find(section, key)) {
        const std::size_t valueAt = bytes_.find('=', marks_[*m]) + 1;
        const std::size_t oldSize = LineEnd(valueAt) - valueAt;
        bytes_.replace(valueAt, oldSize, value);
        for (std::size_t later = *m + 1; later < marks_.size(); ++later)
            marks_[later] = marks_[later] - oldSize + value.size();
        return;
    }

    const std::string_view wantKey = Trim(key);
    std::string entry;
    entry.reserve(wantKey.size() + 1 + value.size() + kNewLine.size());
    entry.append(wantKey).append("=").append(value).append(kNewLine);

    // Below the last entry (or the head) of the section's first occurrence, so that blank lines
    // and comments that separate it from the next section stay where they are.
    const std::string_view wantSection = Trim(section);
    std::optional<std::size_t> insertAfter;
    for (std::size_t m = 0; m < marks_.size(); ++m) {
        if (IsSection(m)) {
            if (insertAfter)
                break;
            const std::size_t open = bytes_.find('[', marks_[m]);
            if (NameAt(bytes_, open + 1, wantSection, "]"))
                insertAfter = m;
        } else if (insertAfter) {
            insertAfter = m;
        }
    }

    // Only the file's last line can lack a line end; whatever follows it needs one.
    if (insertAfter) {
        const std::size_t end = LineEnd(marks_[*insertAfter]);
        std::size_t at = end + EndingSize(end);
        if (at == end) {
            Insert(*insertAfter + 1, end, kNewLine, false);
            at += kNewLine.size();
        }
        Insert(*insertAfter + 1, at, entry, true);
        return;
    }
    if (!bytes_.empty() && !IsLineEnd(bytes_.back()))
        bytes_ += kNewLine;
    std::string head;
    head.reserve(wantSection.size() + 2 + kNewLine.size());
    head.append("[").append(wantSection).append("]").append(kNewLine);
    marks_.push_back(bytes_.size());
    bytes_ += head;
    marks_.push_back(bytes_.size());
    bytes_ += entry;
}

void IniDocument::EraseMarkedLine(std::size_t markIndex) {
    const std::size_t start = marks_[markIndex];
    const std::size_t end = LineEnd(start);
    const std::size_t size = end + EndingSize(end) - start;
    bytes_.erase(start, size);
    marks_.erase(marks_.begin() + static_cast<std::ptrdiff_t>(markIndex));
    for (std::size_t m = markIndex; m < marks_.size(); ++m)
        marks_[m] -= size;
}

void IniDocument::RemoveValue(std::string_view section, std::string_view key) {
    const auto m = Find(section, key);
    if (!m)
        return;
    EraseMarkedLine(*m);
    // Find only answers inside a section, so a head stands before the line.
    std::size_t head = *m - 1;
    while (!IsSection(head))
        --head;
    const std::size_t from = LineEnd(marks_[head]);
    const std::size_t to = head + 1 < marks_.size() ? marks_[head + 1] : bytes_.size();
    if (head + 1 < marks_.size() && !IsSection(head + 1))
        return;
    for (std::size_t at = from; at < to; ++at)
        if (!IsSpace(bytes_[at]) && !IsLineEnd(bytes_[at]))
            return;
    EraseMarkedLine(head);
}

} // namespace quelmo
