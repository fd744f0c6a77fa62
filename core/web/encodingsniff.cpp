/*
 * Settles the text encoding of a page or stylesheet from its first bytes, trying one source after
 * another and stopping at the first that answers. Both entry points ask for a byte-order mark,
 * then the HTTP charset; a page then goes through a single-use scanner over its tags and last
 * through a byte-pattern choice between Shift_JIS and EUC-JP, while a stylesheet looks at its
 * @charset rule and then falls back on what the caller passes. No state is kept between calls, so
 * a caller that gets none calls again with the same bytes and more after them.
 */
#include "core/web/encodingsniff.h"

#include "core/base/asciitext.h"

#include <string>
#include <utility>

namespace quelmo {

namespace {

using E = TextEncoding;

// The prescan reads past this many bytes only while the tags are head elements.
constexpr std::size_t kUnconditionalBytes = 1024;
// Bytes the Japanese detection wants before it decides, unless the text ends first.
constexpr std::size_t kDetectionBytes = 16 * 1024;

std::optional<SniffedEncoding> ByteOrderMark(std::string_view start, bool complete,
                                             bool& needMore) {
    static constexpr std::string_view kMarks[] = {"\xEF\xBB\xBF", "\xFE\xFF", "\xFF\xFE"};
    static constexpr E kEncodings[] = {E::Utf8, E::Utf16Be, E::Utf16Le};
    needMore = false;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string_view mark = kMarks[i];
        if (start.substr(0, mark.size()) == mark)
            return SniffedEncoding{kEncodings[i], mark.size()};
        // The bytes held are a proper prefix of this mark, so it may still come: EF BB waits for
        // BF, and an empty start waits too. Once the text is complete, a partial mark counts as
        // ordinary bytes.
        if (!complete && start.size() < mark.size() && mark.substr(0, start.size()) == start)
            needMore = true;
    }
    return std::nullopt;
}

// The byte-order mark, else the HTTP charset; none when neither settles it, `needMore` when the
// start may still become a mark.
std::optional<SniffedEncoding> MarkOrHeader(std::string_view start, bool complete,
                                            std::optional<E> http, bool& needMore) {
    if (std::optional<SniffedEncoding> bom = ByteOrderMark(start, complete, needMore))
        return bom;
    // A mark outranks the header, so the header must wait while a mark is still possible;
    // answering early could contradict the result once the next byte arrives.
    if (!needMore && http)
        return SniffedEncoding{*http, 0};
    return std::nullopt;
}

// A label found in a page's meta or XML declaration: UTF-16 names mean UTF-8 there, since the
// page was read as ASCII to find them; x-user-defined means windows-1252.
std::optional<E> MetaEncoding(std::string_view label) {
    const std::optional<E> e = EncodingForLabel(label);
    if (e == E::Utf16Be || e == E::Utf16Le)
        return E::Utf8;
    if (e == E::XUserDefined)
        return E::Windows1252;
    return e;
}

bool IsAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The charset in a meta content attribute, as HTML's "extract a character encoding from a
// meta element" reads it.
std::optional<std::string> CharsetInContent(std::string_view s) {
    std::size_t i = 0;
    for (;;) {
        std::size_t found = std::string_view::npos;
        // Adding 7 to k rather than subtracting it from the size keeps the test right for strings
        // shorter than the word, where the unsigned subtraction would wrap.
        for (std::size_t k = i; k + 7 <= s.size(); ++k)
            if (EqualsNoCase(s.substr(k, 7), "charset")) {
                found = k;
                break;
            }
        if (found == std::string_view::npos)
            return std::nullopt;
        i = found + 7;
        while (i < s.size() && IsWebSpace(s[i]))
            ++i;
        // In "charset charset=euc-jp" the first word has no '=' after it, so the search resumes at
        // i, already past that word, and finds the second.
        if (i >= s.size() || s[i] != '=')
            continue; // look again from here
        ++i;
        while (i < s.size() && IsWebSpace(s[i]))
            ++i;
        if (i >= s.size())
            return std::nullopt;
        if (s[i] == '"' || s[i] == '\'') {
            const std::size_t end = s.find(s[i], i + 1);
            if (end == std::string_view::npos)
                return std::nullopt;
            return std::string(s.substr(i + 1, end - i - 1));
        }
        std::size_t end = i;
        // An unquoted label runs to white space, ';' or the end, so "charset=euc-jp; x" gives
        // "euc-jp". With nothing before the ';' the result is an empty string, not none.
        while (end < s.size() && !IsWebSpace(s[end]) && s[end] != ';')
            ++end;
        return std::string(s.substr(i, end - i));
    }
}

// HTML's prescan over held bytes; `pos` moves on, `more` is set where the bytes end inside a
// construct that is not yet whole.
class Prescan {
public:
    Prescan(std::string_view s, bool complete) : s_(s), complete_(complete) {}

    // Tries the XML declaration first, then walks from '<' to '<' until a meta gives an encoding,
    // the head limit is hit or the bytes run out. `found` is written only with Found.
    PrescanOutcome Run(E& found) {
        if (std::optional<E> xml = XmlDeclaration(); xml) {
            found = *xml;
            return PrescanOutcome::Found;
        }
        if (more_)
            return PrescanOutcome::NeedMore;
        while (pos_ < s_.size()) {
            // Past the first 1024 bytes the scan goes on only while every tag so far could be
            // in the head.
            if (!inHead_ && pos_ >= kUnconditionalBytes)
                return PrescanOutcome::NotFound;
            const std::size_t at = pos_;
            if (s_[pos_] != '<') {
                const std::size_t next = s_.find('<', pos_);
                pos_ = next == std::string_view::npos ? s_.size() : next;
                continue;
            }
            std::optional<E> meta;
            if (s_.substr(pos_, 4) == "<!--") {
                // Searching from the first dash, two bytes in, lets "<!-->" count as a whole
                // comment, its dashes serving both ends.
                const std::size_t end = s_.find("-->", pos_ + 2);
                if (end == std::string_view::npos)
                    return Ends();
                pos_ = end + 3;
            } else if (pos_ + 1 < s_.size() && (IsAsciiAlpha(s_[pos_ + 1]) ||
                                                (s_[pos_ + 1] == '/' && pos_ + 2 < s_.size() &&
                                                 IsAsciiAlpha(s_[pos_ + 2])))) {
                if (!Tag(at, meta))
                    return Ends();
            } else if (pos_ + 1 < s_.size() &&
                       (s_[pos_ + 1] == '!' || s_[pos_ + 1] == '/' || s_[pos_ + 1] == '?')) {
                const std::size_t end = s_.find('>', pos_);
                if (end == std::string_view::npos)
                    return Ends();
                pos_ = end + 1;
            } else if (pos_ + 1 >= s_.size()) {
                return Ends();
            } else {
                // A '<' before anything else, as in "a < b", is text; stepping over it keeps the
                // loop moving.
                ++pos_;
            }
            if (meta) {
                found = *meta;
                return PrescanOutcome::Found;
            }
        }
        if (!inHead_ && pos_ >= kUnconditionalBytes)
            return PrescanOutcome::NotFound;
        return Ends();
    }

private:
    PrescanOutcome Ends() const {
        return complete_ ? PrescanOutcome::NotFound : PrescanOutcome::NeedMore;
    }

    // `<?xml ... encoding="label" ... ?>` at the very start.
    std::optional<E> XmlDeclaration() {
        constexpr std::string_view kStart = "<?xml";
        if (s_.size() < kStart.size()) {
            // Held bytes such as "<?x" may yet grow into a declaration, so Run must not start on
            // the tags.
            more_ = !complete_ && kStart.substr(0, s_.size()) == s_;
            return std::nullopt;
        }
        if (s_.substr(0, kStart.size()) != kStart)
            return std::nullopt;
        const std::size_t end = s_.find("?>");
        if (end == std::string_view::npos) {
            // An unclosed declaration is waited for only below 1024 held bytes; from there on it
            // is given up and Run scans the same bytes for tags.
            more_ = !complete_ && s_.size() < kUnconditionalBytes;
            return std::nullopt;
        }
        const std::string_view decl = s_.substr(0, end);
        std::size_t k = decl.find("encoding");
        if (k == std::string_view::npos)
            return std::nullopt;
        k += 8;
        while (k < decl.size() && IsWebSpace(decl[k]))
            ++k;
        if (k >= decl.size() || decl[k] != '=')
            return std::nullopt;
        ++k;
        while (k < decl.size() && IsWebSpace(decl[k]))
            ++k;
        if (k >= decl.size() || (decl[k] != '"' && decl[k] != '\''))
            return std::nullopt;
        const std::size_t close = decl.find(decl[k], k + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        return MetaEncoding(decl.substr(k + 1, close - k - 1));
    }

    // HTML's "get an attribute"; false at the tag's end; `whole` false where the bytes end.
    bool Attribute(std::string& name, std::string& value, bool& whole) {
        name.clear();
        value.clear();
        whole = true;
        while (pos_ < s_.size() && (IsWebSpace(s_[pos_]) || s_[pos_] == '/'))
            ++pos_;
        // Assigns and returns at once: false with `whole` false means cut off, false with `whole`
        // true means the '>' was reached, so Tag must test `whole` after its loop.
        if (pos_ >= s_.size())
            return whole = false;
        if (s_[pos_] == '>')
            return false;
        for (;; ++pos_) {
            if (pos_ >= s_.size())
                return whole = false;
            const char c = s_[pos_];
            // An '=' before any name character becomes part of the name, so a name is never empty
            // when its value is read.
            if (c == '=' && !name.empty()) {
                ++pos_;
                break;
            }
            if (IsWebSpace(c)) {
                while (pos_ < s_.size() && IsWebSpace(s_[pos_]))
                    ++pos_;
                if (pos_ >= s_.size())
                    return whole = false;
                // In "async src=x" the first name ends without a value, and pos_ already stands on
                // the next attribute for the next call.
                if (s_[pos_] != '=')
                    return true;
                ++pos_;
                break;
            }
            if (c == '/' || c == '>')
                return true;
            name += LowerAscii(c);
        }
        while (pos_ < s_.size() && IsWebSpace(s_[pos_]))
            ++pos_;
        if (pos_ >= s_.size())
            return whole = false;
        if (s_[pos_] == '"' || s_[pos_] == '\'') {
            const char quote = s_[pos_];
            const std::size_t end = s_.find(quote, pos_ + 1);
            if (end == std::string_view::npos)
                return whole = false;
            // Lower case here lets Tag compare with "content-type" exactly.
            value = LowerAscii(s_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
            return true;
        }
        if (s_[pos_] == '>')
            return true;
        while (pos_ < s_.size() && !IsWebSpace(s_[pos_]) && s_[pos_] != '>')
            value += LowerAscii(s_[pos_++]);
        // An unquoted value that touches the end may be cut short, "euc" of "euc-jp", so it is not
        // accepted.
        if (pos_ >= s_.size())
            return whole = false;
        return true;
    }

    // A start or end tag at `at`; false where the bytes end inside it.
    bool Tag(std::size_t at, std::optional<E>& meta) {
        const bool end = s_[at + 1] == '/';
        std::size_t i = at + (end ? 2 : 1);
        std::string name;
        while (i < s_.size() && !IsWebSpace(s_[i]) && s_[i] != '>' && s_[i] != '/')
            name += LowerAscii(s_[i++]);
        if (i >= s_.size())
            return false;
        // The tags that may stand in the head, as Chromium's prescan counts them; an end tag of
        // html or head leaves it too.
        static constexpr std::string_view kHead[] = {"script", "noscript", "style", "link",
                                                     "meta",   "object",   "title", "base"};
        bool head = !end && (name == "html" || name == "head");
        for (std::string_view h : kHead)
            head = head || name == h;
        pos_ = i;
        // Only the first of each of the three names that count is read.
        bool seenHttpEquiv = false, seenContent = false, seenCharset = false;
        std::optional<std::string> charset;
        bool gotPragma = false;
        std::optional<bool> needPragma;
        std::string attrName, attrValue;
        bool whole = true;
        while (Attribute(attrName, attrValue, whole)) {
            // Attributes of other tags are still read, because a '>' inside a quoted value must
            // not end the tag.
            if (end || name != "meta")
                continue;
            if (attrName == "http-equiv" && !std::exchange(seenHttpEquiv, true)) {
                gotPragma = attrValue == "content-type";
            } else if (attrName == "content" && !std::exchange(seenContent, true)) {
                // A content charset yields to a charset attribute on either side of it: an earlier
                // one blocks it here, a later one overwrites both variables below.
                if (std::optional<std::string> c = CharsetInContent(attrValue); c && !charset) {
                    charset = *c;
                    needPragma = true;
                }
            } else if (attrName == "charset" && !std::exchange(seenCharset, true)) {
                charset = attrValue;
                needPragma = false;
            }
        }
        if (!whole)
            return false;
        if (!head)
            inHead_ = false;
        if (pos_ < s_.size() && s_[pos_] == '>')
            ++pos_;
        if (!end && name == "meta" && charset && needPragma && (!*needPragma || gotPragma))
            meta = MetaEncoding(*charset);
        // The text of these is not markup.
        if (!end &&
            (name == "script" || name == "style" || name == "title" || name == "textarea")) {
            const std::string close = "</" + name;
            for (std::size_t k = pos_;; ++k) {
                k = s_.find("</", k);
                if (k == std::string_view::npos || k + close.size() > s_.size())
                    return false;
                if (EqualsNoCase(s_.substr(k, close.size()), close)) {
                    // Stopping on the end tag rather than past it lets Run read it as a tag of its
                    // own, with its effect on inHead_.
                    pos_ = k;
                    break;
                }
            }
        }
        return true;
    }

    std::string_view s_;
    bool complete_;
    std::size_t pos_ = 0;
    // Only XmlDeclaration sets this; cut-off tags and comments are reported through Ends.
    bool more_ = false;
    // Goes false at the first tag that cannot stand in the head, and never back.
    bool inHead_ = true;
};

// Shift_JIS or EUC-JP, from the bytes that are not ASCII: EUC-JP when they all read as EUC-JP
// and do not read as ordinary Shift_JIS text (whose double-byte characters outnumber its
// half-width katakana).
E DetectJapanese(std::string_view s, bool complete) {
    std::size_t eucErrors = 0, eucChars = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t need = b == 0x8F ? 3 : 2;
        // A character cut by the end of the held bytes is an error only when no more bytes will
        // come.
        if (i + need > s.size()) {
            if (complete)
                ++eucErrors;
            break;
        }
        const auto t = static_cast<unsigned char>(s[i + 1]);
        bool ok = false;
        if (b == 0x8E)
            ok = t >= 0xA1 && t <= 0xDF;
        else if (b == 0x8F)
            ok = t >= 0xA1 && t <= 0xFE && static_cast<unsigned char>(s[i + 2]) >= 0xA1 &&
                 static_cast<unsigned char>(s[i + 2]) <= 0xFE;
        else
            ok = b >= 0xA1 && b <= 0xFE && t >= 0xA1 && t <= 0xFE;
        if (ok) {
            ++eucChars;
            i += need;
        } else {
            ++eucErrors;
            ++i;
        }
    }
    // One byte that does not fit EUC-JP is enough: the Shift_JIS pair 82 A0 fails since 82 is
    // below A1. Pure ASCII text also ends here, as Shift_JIS.
    if (eucErrors > 0 || eucChars == 0)
        return E::ShiftJis;
    std::size_t sjisErrors = 0, sjisDouble = 0, sjisKana = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
        } else if (b >= 0xA1 && b <= 0xDF) {
            ++sjisKana;
            ++i;
        } else if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < s.size()) {
            const auto t = static_cast<unsigned char>(s[i + 1]);
            if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) {
                ++sjisDouble;
                i += 2;
            } else {
                ++sjisErrors;
                ++i;
            }
        } else {
            ++sjisErrors;
            ++i;
        }
    }
    // The EUC-JP pair A4 A2 reads as two katakana and no double-byte character, 2 > 0, giving
    // EUC-JP. The pair E0 A1 reads as one double-byte character, 0 > 1 fails, giving Shift_JIS, as
    // does a tie.
    return sjisErrors > 0 || sjisKana > sjisDouble ? E::EucJp : E::ShiftJis;
}

} // namespace

PrescanOutcome PrescanMetaCharset(std::string_view start, bool complete, TextEncoding& found) {
    return Prescan(start, complete).Run(found);
}

std::optional<SniffedEncoding> SniffPageEncoding(std::string_view start, bool complete,
                                                 std::optional<TextEncoding> http) {
    bool needMore = false;
    if (std::optional<SniffedEncoding> labelled = MarkOrHeader(start, complete, http, needMore))
        return labelled;
    // A possible mark would change how all the following bytes read, so the prescan does not start
    // yet.
    if (needMore)
        return std::nullopt;
    E meta = E::Utf8;
    switch (PrescanMetaCharset(start, complete, meta)) {
    case PrescanOutcome::Found:
        return SniffedEncoding{meta, 0};
    case PrescanOutcome::NeedMore:
        return std::nullopt;
    case PrescanOutcome::NotFound:
        break;
    }
    // The prescan can end with NotFound soon after 1024 bytes while the guess still waits for
    // 16384, so a short first read gives none here.
    if (!complete && start.size() < kDetectionBytes)
        return std::nullopt;
    return SniffedEncoding{DetectJapanese(start, complete), 0};
}

std::optional<SniffedEncoding> SniffSheetEncoding(std::string_view start, bool complete,
                                                  std::optional<TextEncoding> http,
                                                  std::optional<TextEncoding> link,
                                                  TextEncoding environment) {
    bool needMore = false;
    if (std::optional<SniffedEncoding> labelled = MarkOrHeader(start, complete, http, needMore))
        return labelled;
    if (needMore)
        return std::nullopt;
    // `@charset "` exactly, then the label up to `";`, within the first 1024 bytes.
    constexpr std::string_view kRule = "@charset \"";
    const std::string_view head = start.substr(0, std::min(start.size(), kRule.size()));
    // Comparing only as much as is held lets "@cha" pass as a possible rule; it waits, or with
    // `complete` set falls through to the link.
    if (head == kRule.substr(0, head.size())) {
        if (head.size() < kRule.size()) {
            if (!complete)
                return std::nullopt;
        } else {
            const std::size_t end = start.find("\";", kRule.size());
            if (end == std::string_view::npos && !complete && start.size() < kUnconditionalBytes)
                return std::nullopt;
            // The closing quote must lie at byte 1023 or earlier, even when more bytes are held.
            if (end != std::string_view::npos && end < kUnconditionalBytes) {
                std::optional<E> e =
                    EncodingForLabel(start.substr(kRule.size(), end - kRule.size()));
                // The rule was read as ASCII, so the sheet cannot be UTF-16; x-user-defined,
                // unlike in a meta, is kept.
                if (e == E::Utf16Be || e == E::Utf16Le)
                    e = E::Utf8;
                if (e)
                    return SniffedEncoding{*e, 0};
            }
        }
    }
    return SniffedEncoding{link.value_or(environment), 0};
}

} // namespace quelmo
