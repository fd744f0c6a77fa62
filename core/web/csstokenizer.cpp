/*
 * Cuts CSS text into tokens in one forward pass. Both entry points build a Tokenizer over the text
 * and run it: comments are skipped, the first byte after them picks a token reader, and that
 * reader moves the shared position i_ past what it took. The Has, Starts and ValidEscape checks
 * only look ahead, while the Consume methods move i_, so a check comes before its consumer.
 * Malformed input raises no error: broken strings and urls get token types of their own, and a
 * byte that starts nothing else becomes a Delim.
 */
#include "core/web/csstokenizer.h"

#include "core/base/asciitext.h"

#include <algorithm>
#include <charconv>

namespace quelmo {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return HexDigitValue(c) >= 0;
}
// Expects a hex digit, so IsHex has to be asked first. Setting bit 0x20 folds 'F' to 'f', which
// gives 5 + 10 = 15.
int HexValue(char c) {
    if (IsDigit(c))
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}
bool IsNameStart(char c) {
    // Plain char may be signed; without the cast a non-ASCII byte could be negative and fail the
    // comparison with 0x80.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool IsName(char c) {
    return IsNameStart(c) || IsDigit(c) || c == '-';
}

// Keeps only a view, so the text must outlive Run; the tokens own their strings and may outlive
// both.
class Tokenizer {
public:
    // At the very start of a stylesheet's bytes, a UTF-8 byte-order mark marks the encoding and
    // is no character; anywhere else U+FEFF is a character like any other.
    Tokenizer(std::string_view s, bool wholeSheet) : s_(s) {
        if (wholeSheet && s_.substr(0, 3) == "\xEF\xBB\xBF")
            i_ = 3;
    }

    std::vector<CssToken> Run() {
        std::vector<CssToken> out;
        out.reserve(std::min<std::size_t>(s_.size() / 4 + 4, 32));
        for (;;) {
            SkipComments();
            if (i_ >= s_.size())
                return out;
            const std::size_t begin = i_;
            CssToken t = Next();
            t.begin = begin;
            t.end = i_;
            out.push_back(std::move(t));
        }
    }

private:
    // Gives '\0' past the end, as a real NUL byte in the text does too; Has tells the two apart.
    char At(std::size_t k) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
    bool Has(std::size_t k) const { return i_ + k < s_.size(); }

    // A backslash as the last byte or before a line break is no escape.
    bool ValidEscape(std::size_t k) const {
        return Has(k) && s_[i_ + k] == '\\' && Has(k + 1) && !IsWebNewline(s_[i_ + k + 1]);
    }
    // A lone '-' is not enough: "-a", "--" and "-\41" start a name, "-5" does not.
    bool StartsIdent(std::size_t k) const {
        if (!Has(k))
            return false;
        const char c = s_[i_ + k];
        if (c == '-')
            return (Has(k + 1) && (IsNameStart(s_[i_ + k + 1]) || s_[i_ + k + 1] == '-')) ||
                   ValidEscape(k + 1);
        if (IsNameStart(c))
            return true;
        return ValidEscape(k);
    }
    // One sign may lead, then a digit or a point with a digit behind it: "+.5" starts a number,
    // "+." does not.
    bool StartsNumber(std::size_t k) const {
        char c = At(k);
        if (!Has(k))
            return false;
        if (c == '+' || c == '-') {
            ++k;
            c = At(k);
            if (!Has(k))
                return false;
        }
        if (IsDigit(c))
            return true;
        return c == '.' && Has(k + 1) && IsDigit(s_[i_ + k + 1]);
    }

    void SkipComments() {
        while (At(0) == '/' && At(1) == '*' && Has(1)) {
            const std::size_t end = s_.find("*/", i_ + 2);
            i_ = end == std::string_view::npos ? s_.size() : end + 2;
        }
    }

    void ConsumeNewline() {
        if (At(0) == '\r' && At(1) == '\n' && Has(1))
            i_ += 2;
        else
            ++i_;
    }

    // After the backslash of a valid escape.
    void ConsumeEscape(std::string& out) {
        if (!Has(0)) {
            AppendUtf8(out, 0xFFFD);
            return;
        }
        if (IsHex(s_[i_])) {
            unsigned long cp = 0;
            // At most six digits belong to the escape: "\0000411" is 'A' (0x41) followed by a
            // plain "1".
            for (int n = 0; n < 6 && Has(0) && IsHex(s_[i_]); ++n, ++i_)
                cp = cp * 16 + static_cast<unsigned long>(HexValue(s_[i_]));
            // One white space ends the digits and is swallowed with them, so "\41 b" reads as
            // "Ab"; a second one would stay in the text.
            if (Has(0) && IsWebSpace(s_[i_])) {
                if (IsWebNewline(s_[i_]))
                    ConsumeNewline();
                else
                    ++i_;
            }
            AppendUtf8(out, cp);
            return;
        }
        // Copies a single byte. The remaining bytes of a non-ASCII character are picked up by the
        // caller's loop as ordinary text.
        out += s_[i_++];
    }

    std::string ConsumeName() {
        std::string out;
        for (;;) {
            if (Has(0) && IsName(s_[i_])) {
                out += s_[i_++];
            } else if (ValidEscape(0)) {
                ++i_;
                ConsumeEscape(out);
            } else {
                return out;
            }
        }
    }

    // Call only where StartsNumber(0) holds. A point without a digit behind it is left for the
    // next token.
    double ConsumeNumber() {
        const std::size_t from = i_;
        if (At(0) == '+' || At(0) == '-')
            ++i_;
        while (Has(0) && IsDigit(s_[i_]))
            ++i_;
        if (At(0) == '.' && Has(1) && IsDigit(s_[i_ + 1])) {
            i_ += 2;
            while (Has(0) && IsDigit(s_[i_]))
                ++i_;
        }
        if ((At(0) == 'e' || At(0) == 'E') && Has(1)) {
            std::size_t k = 1;
            if ((At(1) == '+' || At(1) == '-') && Has(2))
                k = 2;
            // The 'e' is taken only once a digit is seen behind it and its optional sign: "1e3" is
            // 1000, while "1em" stops after the 1 and leaves "em" as the unit.
            if (Has(k) && IsDigit(s_[i_ + k])) {
                i_ += k;
                while (Has(0) && IsDigit(s_[i_]))
                    ++i_;
            }
        }
        // from_chars reads no sign '+' and ignores the locale, unlike strtod.
        const char* first = s_.data() + from;
        if (*first == '+')
            ++first;
        double value = 0.0;
        std::from_chars(first, s_.data() + i_, value);
        return value;
    }

    CssToken Numeric() {
        CssToken t{CssTokenType::Number, {}};
        t.number = ConsumeNumber();
        // Tested after the number is consumed, so "12px" becomes a Dimension with number 12 and
        // text "px".
        if (StartsIdent(0)) {
            t.type = CssTokenType::Dimension;
            t.text = ConsumeName();
        } else if (At(0) == '%' && Has(0)) {
            ++i_;
            t.type = CssTokenType::Percentage;
        }
        return t;
    }

    // The end of the text closes an open string, which still counts as a String.
    CssToken String(char quote) {
        CssToken t{CssTokenType::String, {}};
        ++i_;
        while (Has(0)) {
            const char c = s_[i_];
            if (c == quote) {
                ++i_;
                return t;
            }
            // The line break is not consumed, so tokenizing resumes at it; the text read so far
            // stays in the BadString.
            if (IsWebNewline(c)) {
                t.type = CssTokenType::BadString;
                return t;
            }
            if (c == '\\') {
                if (!Has(1)) {
                    ++i_;
                    return t;
                }
                ++i_;
                // An escaped line break continues the string and adds nothing to its value.
                if (IsWebNewline(s_[i_]))
                    ConsumeNewline();
                else
                    ConsumeEscape(t.text);
                continue;
            }
            t.text += c;
            ++i_;
        }
        return t;
    }

    // Skips to the closing bracket of a broken url. Escapes are consumed whole, so the bracket in
    // "\)" does not end it.
    void BadUrlRemnants() {
        while (Has(0)) {
            if (s_[i_] == ')') {
                ++i_;
                return;
            }
            if (ValidEscape(0)) {
                ++i_;
                std::string ignored;
                ConsumeEscape(ignored);
            } else {
                ++i_;
            }
        }
    }

    // Starts behind "url(" and takes the closing ')' into the token, so no CloseParen follows. The
    // end of the text closes it as well.
    CssToken Url() {
        CssToken t{CssTokenType::Url, {}};
        while (Has(0) && IsWebSpace(s_[i_]))
            ++i_;
        while (Has(0)) {
            const char c = s_[i_];
            const auto u = static_cast<unsigned char>(c);
            if (c == ')') {
                ++i_;
                return t;
            }
            if (IsWebSpace(c)) {
                while (Has(0) && IsWebSpace(s_[i_]))
                    ++i_;
                // White space is allowed only before the closing bracket: "url( a )" has the text
                // "a", "url(a b)" is a BadUrl with no text.
                if (!Has(0) || s_[i_] == ')') {
                    if (Has(0))
                        ++i_;
                    return t;
                }
                BadUrlRemnants();
                t.type = CssTokenType::BadUrl;
                t.text.clear();
                return t;
            }
            if (c == '"' || c == '\'' || c == '(' || u <= 0x08 || u == 0x0B ||
                (u >= 0x0E && u <= 0x1F) || u == 0x7F) {
                BadUrlRemnants();
                t.type = CssTokenType::BadUrl;
                t.text.clear();
                return t;
            }
            if (c == '\\') {
                if (ValidEscape(0)) {
                    ++i_;
                    ConsumeEscape(t.text);
                    continue;
                }
                BadUrlRemnants();
                t.type = CssTokenType::BadUrl;
                t.text.clear();
                return t;
            }
            t.text += c;
            ++i_;
        }
        return t;
    }

    CssToken IdentLike() {
        std::string name = ConsumeName();
        if (At(0) == '(' && Has(0)) {
            ++i_;
            // The name is compared after decoding, so "u\72l(" is a url too. With a quote next it
            // stays a Function, and the white space, string and bracket come as tokens of their
            // own.
            if (CssEqualsIgnoringCase(name, "url")) {
                std::size_t k = 0;
                while (Has(k) && IsWebSpace(s_[i_ + k]))
                    ++k;
                if (!(Has(k) && (s_[i_ + k] == '"' || s_[i_ + k] == '\'')))
                    return Url();
            }
            return {CssTokenType::Function, std::move(name)};
        }
        return {CssTokenType::Ident, std::move(name)};
    }

    CssToken Delim() { return {CssTokenType::Delim, std::string(1, s_[i_++])}; }
    CssToken Simple(CssTokenType type) {
        ++i_;
        return {type, {}};
    }

    // Needs i_ inside the text and not at a comment, as Run leaves it.
    CssToken Next() {
        const char c = s_[i_];
        if (IsWebSpace(c)) {
            while (Has(0) && IsWebSpace(s_[i_]))
                ++i_;
            return {CssTokenType::Whitespace, {}};
        }
        switch (c) {
        case '"':
        case '\'':
            return String(c);
        case '#':
            // Any name character will do here, even a digit, so "#123" is a Hash although "123"
            // could not start a name.
            if ((Has(1) && IsName(s_[i_ + 1])) || ValidEscape(1)) {
                ++i_;
                return {CssTokenType::Hash, ConsumeName()};
            }
            return Delim();
        case '(':
            return Simple(CssTokenType::OpenParen);
        case ')':
            return Simple(CssTokenType::CloseParen);
        case '[':
            return Simple(CssTokenType::OpenSquare);
        case ']':
            return Simple(CssTokenType::CloseSquare);
        case '{':
            return Simple(CssTokenType::OpenCurly);
        case '}':
            return Simple(CssTokenType::CloseCurly);
        case ',':
            return Simple(CssTokenType::Comma);
        case ':':
            return Simple(CssTokenType::Colon);
        case ';':
            return Simple(CssTokenType::Semicolon);
        case '+':
        case '.':
            return StartsNumber(0) ? Numeric() : Delim();
        case '-':
            if (StartsNumber(0))
                return Numeric();
            // Has to come before the name check, since "--" also starts a name and "-->" would be
            // read as one.
            if (At(1) == '-' && At(2) == '>' && Has(2)) {
                i_ += 3;
                return {CssTokenType::Cdc, {}};
            }
            return StartsIdent(0) ? IdentLike() : Delim();
        case '<':
            if (s_.substr(i_, 4) == "<!--") {
                i_ += 4;
                return {CssTokenType::Cdo, {}};
            }
            return Delim();
        case '@':
            if (StartsIdent(1)) {
                ++i_;
                return {CssTokenType::AtKeyword, ConsumeName()};
            }
            return Delim();
        case '\\':
            return ValidEscape(0) ? IdentLike() : Delim();
        default:
            break;
        }
        if (IsDigit(c))
            return Numeric();
        if (IsNameStart(c))
            return IdentLike();
        return Delim();
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

} // namespace

std::vector<CssToken> TokenizeCss(std::string_view css) {
    return Tokenizer(css, false).Run();
}

std::vector<CssToken> TokenizeCssSheet(std::string_view sheet) {
    return Tokenizer(sheet, true).Run();
}

std::string CssLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Folds only the first argument; a capital letter in lowerB would match nothing.
bool CssEqualsIgnoringCase(std::string_view a, std::string_view lowerB) {
    if (a.size() != lowerB.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerB[i])
            return false;
    }
    return true;
}

} // namespace quelmo
