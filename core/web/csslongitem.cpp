#include "core/web/csslongitem.h"

#include "core/base/asciitext.h"
#include "core/web/selector.h"

namespace quelmo {

namespace {

bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

} // namespace

void CssLongItem::Begin(Kind kind) {
    kind_ = kind;
    mode_ = Mode::Normal;
    depth_ = 0;
    recent_ = 0;
    named_ = 0;
    selectorAt_ = 0;
}

// A comma outside every block ends the selector at hand: it is dropped when its subject is
// another element and it is valid, kept otherwise. False when the list is invalid.
bool CssLongItem::Comma(std::string& item) {
    const std::string_view selector = std::string_view(item).substr(selectorAt_);
    if (SelectorList::SubjectsNameOtherElements(selector)) {
        if (!SelectorList::IsValid(selector))
            return false;
        item.resize(selectorAt_);
        return true;
    }
    item += ',';
    selectorAt_ = item.size();
    return true;
}

bool CssLongItem::Append(std::string& item, std::string_view bytes, std::size_t limit) {
    const bool values = kind_ == Kind::Declaration;
    for (const char c : bytes) {
        // Whether c is kept, and whether it is a byte outside comments and strings that may
        // make "url(".
        bool keep = true;
        bool outside = false;
        switch (mode_) {
        case Mode::Normal:
            outside = true;
            if (c == '"' || c == '\'') {
                quote_ = c;
                mode_ = Mode::String;
            } else if (c == '/') {
                mode_ = Mode::Slash;
            } else if (c == '\\') {
                mode_ = Mode::Escape;
            } else if (c == '(') {
                const bool url = (recent_ & 0xFFFFFF) == ('u' << 16 | 'r' << 8 | 'l') &&
                                 (named_ & 7) == 7 && (named_ & 8) == 0 &&
                                 static_cast<char>(recent_ >> 24) != '#' &&
                                 static_cast<char>(recent_ >> 24) != '@';
                if (url)
                    mode_ = Mode::UrlStart;
                else
                    ++depth_;
            } else if (c == '[' || c == '{') {
                ++depth_;
            } else if ((c == ')' || c == ']' || c == '}') && depth_ != 0) {
                --depth_;
            } else if (c == ',' && depth_ == 0 && !values) {
                if (!Comma(item))
                    return false;
                keep = false;
            }
            break;
        case Mode::Slash:
            if (c == '*') {
                mode_ = Mode::Comment;
            } else {
                mode_ = Mode::Normal;
                // Not a comment: c is read again as any byte outside one.
                if (!Append(item, std::string_view(&c, 1), limit))
                    return false;
                continue;
            }
            break;
        case Mode::Comment:
            keep = !values;
            if (c == '*')
                mode_ = Mode::CommentStar;
            break;
        case Mode::CommentStar:
            keep = !values || c == '/';
            if (c == '/') {
                mode_ = Mode::Normal;
                if (values)
                    item += '*'; // "/*" and "*/" stay: the comment still parts its neighbours
            } else if (c != '*') {
                mode_ = Mode::Comment;
            }
            break;
        case Mode::String:
            if (c == quote_ || IsWebNewline(c))
                mode_ = Mode::Normal; // a line break ends a bad string, and stays
            else if (c == '\\')
                mode_ = Mode::StringEscape;
            keep = !values || mode_ == Mode::Normal;
            break;
        case Mode::StringEscape:
            mode_ = c == '\r' ? Mode::StringEscapeCr : Mode::String;
            keep = !values;
            break;
        case Mode::StringEscapeCr:
            // CR LF is one line break, escaped as one.
            mode_ = Mode::String;
            if (c != '\n') {
                if (!Append(item, std::string_view(&c, 1), limit))
                    return false;
                continue;
            }
            keep = !values;
            break;
        case Mode::Escape:
            // An escaped byte belongs to a name, but never spells "url" (the scan of the whole
            // item reads such a name for what it is).
            outside = true;
            mode_ = Mode::Normal;
            if (IsWebNewline(c)) {
                if (!Append(item, std::string_view(&c, 1), limit))
                    return false;
                continue;
            }
            recent_ = recent_ << 8 | 'x';
            named_ = static_cast<std::uint8_t>(named_ << 1 | 1);
            item += c;
            if (item.size() > limit)
                return false;
            continue;
        case Mode::UrlStart:
            if (c == '"' || c == '\'') {
                ++depth_; // url( with a quoted address is a function
                mode_ = Mode::Normal;
                if (!Append(item, std::string_view(&c, 1), limit))
                    return false;
                continue;
            }
            if (!IsWebSpace(c)) {
                mode_ = c == ')' ? Mode::Normal : c == '\\' ? Mode::UrlEscape : Mode::Url;
                keep = !values || c == ')';
            }
            break;
        case Mode::Url:
            if (c == ')')
                mode_ = Mode::Normal;
            else if (c == '\\')
                mode_ = Mode::UrlEscape;
            keep = !values || c == ')';
            break;
        case Mode::UrlEscape:
            mode_ = Mode::Url;
            keep = !values;
            break;
        }
        if (outside) {
            recent_ = recent_ << 8 | static_cast<unsigned char>(LowerAscii(c));
            named_ = static_cast<std::uint8_t>(named_ << 1 | (IsNameByte(c) ? 1 : 0));
        }
        if (keep) {
            item += c;
            if (item.size() > limit)
                return false;
        }
    }
    return true;
}

} // namespace quelmo
