/*
 * Converts lists of texts and CR LF text to and from a one-line comma form. Writing goes through
 * AppendItem and reading through ParseCommaText, so a change to the quoting rules in one needs its
 * counterpart in the other. The parser stores nothing itself: it passes each item in pieces to a
 * sink, and the sink decides whether to keep all items, the last few, or joined lines. The rest
 * works on CR LF text alone, where an empty text counts as no lines while a trailing CR LF opens
 * one more, empty line.
 */
#include "core/settings/commatext.h"

#include <algorithm>
#include <deque>
#include <iterator>

namespace quelmo {

namespace {

// Bytes 1 to 32: the control characters and the blank. Byte 0 is an ordinary character here.
bool IsBlank(char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b >= 1 && b <= 32;
}

// An empty item needs no quotes, since the reader finds it between commas; WriteCommaText handles
// the one case where no comma is there to show it.
bool NeedsQuotes(std::string_view item) {
    for (char ch : item)
        if (ch == '"' || ch == ',' || IsBlank(ch))
            return true;
    return false;
}

void AppendItem(std::string& out, std::string_view item) {
    if (!NeedsQuotes(item)) {
        out += item;
        return;
    }
    out += '"';
    // Each pass copies up to and including the next quote, then adds a second one: say"hi gives
    // say", then ", then hi, and ends up as "say""hi".
    for (;;) {
        const std::size_t quote = item.find('"');
        if (quote == std::string_view::npos)
            break;
        out.append(item.substr(0, quote + 1));
        out += '"';
        item.remove_prefix(quote + 1);
    }
    out += item;
    out += '"';
}

// The reading rules, handing each item to the sink in pieces: Begin, Append..., End.
template <class Sink> void ParseCommaText(std::string_view text, Sink& sink) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < n && IsBlank(text[i]))
            ++i;
    };

    skipBlanks();
    while (i < n) {
        sink.Begin();
        if (text[i] == '"') {
            ++i;
            // Without a closing quote the item runs to the end of the text.
            while (i < n) {
                if (text[i] == '"') {
                    // Two quotes in a row stand for one inside the item, so "a""b" reaches the
                    // sink as a, then a quote, then b.
                    if (i + 1 < n && text[i + 1] == '"') {
                        sink.Append(text.substr(i, 1));
                        i += 2;
                        continue;
                    }
                    ++i; // the closing quote
                    break;
                }
                std::size_t next = text.find('"', i);
                if (next == std::string_view::npos)
                    next = n;
                sink.Append(text.substr(i, next - i));
                i = next;
            }
        } else {
            // A quote past the first character is ordinary here, so a"b is read as it stands. The
            // item is empty when a comma comes first, and the step over that comma below keeps the
            // loop moving.
            const std::size_t start = i;
            while (i < n && text[i] != ',' && !IsBlank(text[i]))
                ++i;
            sink.Append(text.substr(start, i - start));
        }
        sink.End();
        skipBlanks();
        // The comma is optional: blanks alone, or a closing quote, also end an item, so "a b"
        // gives two.
        if (i < n && text[i] == ',') {
            // A comma as the very last byte is followed by one more empty item, which the outer
            // loop would never reach: "a," gives a and an empty item, while "a, " gives only a.
            if (i + 1 == n) {
                sink.Begin();
                sink.End();
            }
            ++i;
            skipBlanks();
        }
    }
}

struct ListSink {
    std::vector<std::string> list;
    void Begin() { list.emplace_back(); }
    void Append(std::string_view piece) { list.back().append(piece); }
    void End() {}
};

struct LastItemsSink {
    explicit LastItemsSink(std::size_t count) : count(count) {}
    std::size_t count;
    std::deque<std::string> items;
    // Dropping the front before adding keeps at most `count` strings alive. With a count of 0 the
    // deque stays empty, so Append must not touch back().
    void Begin() {
        if (count == 0)
            return;
        if (items.size() == count)
            items.pop_front();
        items.emplace_back();
    }
    void Append(std::string_view piece) {
        if (count != 0)
            items.back().append(piece);
    }
    void End() {}
};

// Joins the items with CR LF; items beyond `limit` are counted but not kept.
struct LinesSink {
    std::string out;
    std::size_t limit = static_cast<std::size_t>(-1);
    std::size_t items = 0;
    void Begin() {
        if (++items > limit)
            return;
        // Tests the item count, not whether `out` is empty: after an empty first item the break is
        // still due.
        if (items > 1)
            out += "\r\n";
    }
    void Append(std::string_view piece) {
        if (items <= limit)
            out.append(piece);
    }
    void End() {}
};

} // namespace

std::string WriteCommaText(const std::vector<std::string>& items) {
    // Written plainly, one empty item would give an empty string, which reads back as no items.
    if (items.size() == 1 && items.front().empty())
        return "\"\"";
    std::size_t size = 0;
    // Room for two quotes and a comma per item; doubled quotes inside an item may still make the
    // string grow.
    for (const auto& item : items)
        size += item.size() + 3;
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        AppendItem(out, items[i]);
    }
    return out;
}

std::vector<std::string> ReadCommaText(std::string_view text) {
    ListSink sink;
    ParseCommaText(text, sink);
    return std::move(sink.list);
}

std::vector<std::string> ReadCommaTextLast(std::string_view text, std::size_t count) {
    LastItemsSink sink(count);
    ParseCommaText(text, sink);
    return {std::make_move_iterator(sink.items.begin()), std::make_move_iterator(sink.items.end())};
}

// The item limit bounds what is built, and KeepFirstLines then trims by real lines. It has to stay
// left of the ||, or the trim would be skipped whenever items were left out. With a count of 2,
// a,b,c is cut by the item count alone, while a quoted first item holding two lines, followed by
// c, is cut by the trim.
std::string CommaTextToFirstLines(std::string_view text, std::size_t count, bool& cut) {
    LinesSink sink;
    // One item at least: a single empty item is no line at all, a longer one is.
    sink.limit = std::max<std::size_t>(count, 1);
    ParseCommaText(text, sink);
    // An item may hold line breaks of its own, so a line count can still exceed the item count.
    cut = KeepFirstLines(sink.out, count) || sink.items > sink.limit;
    return std::move(sink.out);
}

bool KeepFirstLines(std::string& text, std::size_t count) {
    if (text.empty())
        return false;
    if (count == 0) {
        text.clear();
        return true;
    }
    std::size_t at = 0;
    // At each find, `at` is where line number `line` starts. For a count of 2, "a\r\nb\r\nc" has
    // breaks at 1 and 4, and the resize to 4 leaves "a\r\nb".
    for (std::size_t line = 1;; ++line) {
        at = text.find("\r\n", at);
        if (at == std::string::npos)
            return false;
        if (line == count)
            break;
        at += 2;
    }
    text.resize(at);
    return true;
}

std::string CommaTextToLines(std::string_view text) {
    LinesSink sink;
    sink.out.reserve(text.size());
    ParseCommaText(text, sink);
    return std::move(sink.out);
}

std::string LinesToCommaText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 16);
    std::size_t from = 0;
    bool first = true;
    // The second condition lets a text that ends in CR LF give its last, empty line: "a\r\n"
    // becomes "a,".
    while (from < text.size() || (!first && from == text.size())) {
        std::size_t at = text.find("\r\n", from);
        const bool last = at == std::string_view::npos;
        if (last)
            at = text.size();
        if (!first)
            out += ',';
        first = false;
        AppendItem(out, text.substr(from, at - from));
        if (last)
            break;
        from = at + 2;
    }
    return out;
}

std::string ChangeEndMarker(std::string_view text, MarkerChange change) {
    if (change == MarkerChange::Add) {
        std::string out;
        out.reserve(text.size() + 2 + kEndMarker.size());
        out += text;
        out += "\r\n";
        out += kEndMarker;
        return out;
    }
    std::string pattern = "\r\n";
    pattern += kEndMarker;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        // Searches the original text, so a match formed only by joining the two sides of a removal
        // stays.
        const std::size_t at = text.find(pattern, from);
        if (at == std::string_view::npos)
            break;
        out.append(text.substr(from, at - from));
        from = at + pattern.size();
    }
    out.append(text.substr(from));
    return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty())
        return lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find("\r\n", from);
        if (at == std::string_view::npos) {
            lines.emplace_back(text.substr(from));
            break;
        }
        lines.emplace_back(text.substr(from, at - from));
        from = at + 2;
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const auto& line : lines)
        size += line.size() + 2;
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += "\r\n";
        out += lines[i];
    }
    return out;
}

} // namespace quelmo
