/*
 * Scans HTML fed in pieces of any size and tells a sink about the text of style elements,
 * stylesheet links and the first body tag's style attribute. Feed() is a state machine whose
 * state, names, values and half-matched end tags live in members, so a tag may be split anywhere
 * between two calls. StartTag() resets the tag data, FinishAttr() files one attribute, and
 * EmitTag() acts on the finished tag and may switch to raw text, which runs until the matching end
 * tag. End() must follow the last piece, since it releases text still held back and closes an open
 * style element.
 */
#include "tests/support/reference_markup_scanner.h"

#include "core/asciitext.h"
#include "core/web/csssheetscanner.h"

#include <cstring>
#include <vector>

namespace quelmo {

namespace {

// Limits what is stored of a tag or attribute name. At the 17th character the name is replaced by
// a dash, and whatever is added after that can no longer equal a name compared here.
constexpr std::size_t kMaxName = 16;

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Indexed by the numeric value of Raw, so the order of the names must follow that enum.
std::string_view RawName(int raw) {
    static constexpr std::string_view kNames[] = {"", "style", "script", "textarea", "title"};
    return kNames[raw];
}

// Character references an address or a style attribute may hold: the numeric ones and the
// five of XML. Any other '&' stays as it is.
std::string DecodeReferences(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        // The semicolon may stand at most 10 characters after the ampersand, leaving room for 9
        // between them: exactly #x and seven digits. The limit also keeps a stray ampersand from
        // swallowing text up to some distant semicolon.
        const std::size_t semi = s.find(';', i);
        if (semi != std::string_view::npos && semi - i <= 10) {
            const std::string_view ref = s.substr(i + 1, semi - i - 1);
            static constexpr std::pair<std::string_view, char> kNamed[] = {
                {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
            bool done = false;
            for (const auto& [name, c] : kNamed) {
                if (ref == name) {
                    out += c;
                    done = true;
                }
            }
            if (!done && ref.size() >= 2 && ref[0] == '#') {
                const bool hex = ref[1] == 'x' || ref[1] == 'X';
                const std::string_view digits = ref.substr(hex ? 2 : 1);
                unsigned long cp = 0;
                // Seven digits at most, so even in hex the number stays below 2 to the power of 28
                // and cannot overflow. A reference with no digits is rejected here too. For #x41
                // the loop computes 4 * 16 + 1 = 65.
                bool ok = !digits.empty() && digits.size() <= 7;
                for (char d : digits) {
                    int v = -1;
                    if (d >= '0' && d <= '9')
                        v = d - '0';
                    else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f')
                        v = (d | 0x20) - 'a' + 10;
                    if (v < 0) {
                        ok = false;
                        break;
                    }
                    cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
                }
                if (ok) {
                    AppendUtf8(out, cp);
                    done = true;
                }
            }
            // Continues behind the semicolon, so decoded text is not decoded again: &amp;lt;
            // becomes &lt; and stays that way.
            if (done) {
                i = semi + 1;
                continue;
            }
        }
        // Copies just the ampersand and goes on with the next character, so a real reference right
        // after a stray ampersand is still found: &&amp; gives two ampersands.
        out += s[i++];
    }
    return out;
}

// Splits at web space and lowers ASCII letters, so callers can compare the words directly. Runs of
// spaces yield no empty words.
std::vector<std::string> Words(std::string_view s) {
    std::vector<std::string> words;
    std::string word;
    for (char c : s) {
        if (IsWebSpace(c)) {
            if (!word.empty())
                words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word
            // is collected.
            word.clear();
        } else {
            word += Lower(c);
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

} // namespace

// Does not consume the first letter of the name; the TagName state reads it again. The old values
// in attrs_ stay behind, so they may be used only where hasAttr_ is set.
void ReferenceMarkupScanner::StartTag(bool end) {
    endTag_ = end;
    interesting_ = false;
    name_.clear();
    attrName_.clear();
    hasAttr_.fill(false);
    state_ = State::TagName;
}

// Also runs for attributes without a value, which are recorded as empty. A value that grew past
// kMaxValue is dropped whole, as if the attribute were not there, since a cut address or style
// would mean something else.
void ReferenceMarkupScanner::FinishAttr() {
    int which = kOther;
    if (attrName_ == "rel")
        which = kRel;
    else if (attrName_ == "href")
        which = kHref;
    else if (attrName_ == "media")
        which = kMedia;
    else if (attrName_ == "style")
        which = kStyle;
    // The first of two attributes of one name counts, as in HTML.
    if (which != kOther && !hasAttr_[which] && !valueOverflow_) {
        hasAttr_[which] = true;
        attrs_[which] = value_;
    }
    // Cleared even for names that are ignored, or the next attribute would start with leftovers.
    attrName_.clear();
    value_.clear();
    valueOverflow_ = false;
}

// Goes back to Data first; the four raw elements then override that. End tags need no action, as
// the RawEnd state has already reported the end of a style element.
void ReferenceMarkupScanner::EmitTag() {
    state_ = State::Data;
    if (endTag_)
        return;
    if (name_ == "style") {
        styleApplies_ = !hasAttr_[kMedia] || CssMediaApplies(DecodeReferences(attrs_[kMedia]));
        // Reported even when the media do not apply, with false as the argument. Text and the end
        // call are then held back, so the sink must not wait for an end in that case.
        sink_.OnStyleStart(styleApplies_);
        raw_ = Raw::Style;
        state_ = State::RawData;
    } else if (name_ == "script") {
        raw_ = Raw::Script;
        state_ = State::RawData;
    } else if (name_ == "textarea") {
        raw_ = Raw::Textarea;
        state_ = State::RawData;
    } else if (name_ == "title") {
        raw_ = Raw::Title;
        state_ = State::RawData;
    } else if (name_ == "body") {
        if (!sawBody_ && hasAttr_[kStyle])
            sink_.OnBodyStyle(DecodeReferences(attrs_[kStyle]));
        // Set by the first body tag with or without a style attribute, so a later body tag is
        // ignored either way.
        sawBody_ = true;
    } else if (name_ == "link" && hasAttr_[kRel] && hasAttr_[kHref]) {
        bool sheet = false, alternate = false;
        // The order of the words does not matter, but alternate anywhere in the list rules the
        // sheet out.
        for (const std::string& w : Words(DecodeReferences(attrs_[kRel]))) {
            sheet |= w == "stylesheet";
            alternate |= w == "alternate";
        }
        const std::string href = DecodeReferences(attrs_[kHref]);
        const std::string_view trimmed = TrimWebSpace(href);
        if (sheet && !alternate && !trimmed.empty() &&
            (!hasAttr_[kMedia] || CssMediaApplies(DecodeReferences(attrs_[kMedia]))))
            sink_.OnStylesheetLink(trimmed);
    }
}

// Script, textarea and title are followed just to find their end, so their text stops here. One
// style element may reach the sink in several parts.
void ReferenceMarkupScanner::RawText(std::string_view text) {
    if (raw_ == Raw::Style && styleApplies_ && !text.empty())
        sink_.OnStyleText(text);
}

void ReferenceMarkupScanner::Feed(std::string_view piece) {
    const char* p = piece.data();
    const std::size_t n = piece.size();
    std::size_t i = 0;
    // Some states change state_ without advancing i, so the same character is read again in the
    // new state. The state switched to must then consume it or move on, or the loop would not end.
    while (i < n) {
        const char c = p[i];
        switch (state_) {
        case State::Data: {
            const void* lt = std::memchr(p + i, '<', n - i);
            if (lt == nullptr)
                return;
            i = static_cast<std::size_t>(static_cast<const char*>(lt) - p) + 1;
            state_ = State::TagOpen;
            break;
        }
        case State::TagOpen:
            if (IsAlpha(c)) {
                StartTag(false);
            } else if (c == '/') {
                ++i;
                state_ = State::EndTagOpen;
            } else if (c == '!') {
                ++i;
                matched_ = 0;
                state_ = State::MarkupDecl;
            } else if (c == '?') {
                ++i;
                state_ = State::Bogus;
            } else {
                state_ = State::Data;
            }
            break;
        case State::EndTagOpen:
            if (IsAlpha(c)) {
                StartTag(true);
            } else {
                state_ = c == '>' ? State::Data : State::Bogus;
                ++i;
            }
            break;
        // A slash ends the name like a space and has no further meaning, so a self-closed script
        // tag still opens raw text.
        case State::TagName:
            ++i;
            if (IsWebSpace(c) || c == '/') {
                // Only the attributes of the few start tags we read are kept.
                interesting_ = !endTag_ && (name_ == "body" || name_ == "link" || name_ == "style");
                state_ = State::BeforeAttrName;
            } else if (c == '>')
                EmitTag();
            else if (name_.size() < kMaxName)
                name_ += Lower(c);
            else
                name_ = "-"; // longer than any name we read
            break;
        case State::BeforeAttrName:
            if (IsWebSpace(c) || c == '/') {
                ++i;
            } else if (c == '>') {
                ++i;
                EmitTag();
            } else {
                attrName_.clear();
                if (interesting_)
                    attrName_ += Lower(c);
                ++i;
                state_ = State::AttrName;
            }
            break;
        case State::AttrName:
            ++i;
            if (IsWebSpace(c)) {
                state_ = State::AfterAttrName;
            } else if (c == '/') {
                FinishAttr();
                state_ = State::BeforeAttrName;
            } else if (c == '=') {
                state_ = State::BeforeAttrValue;
            } else if (c == '>') {
                FinishAttr();
                EmitTag();
            } else if (interesting_) {
                if (attrName_.size() < kMaxName)
                    attrName_ += Lower(c);
                else
                    attrName_ = "-";
            }
            break;
        // The equals sign may follow after spaces, so the attribute cannot be filed at the first
        // space. Any other character belongs to what comes next and is read again.
        case State::AfterAttrName:
            if (IsWebSpace(c)) {
                ++i;
            } else if (c == '=') {
                ++i;
                state_ = State::BeforeAttrValue;
            } else {
                FinishAttr();
                state_ = State::BeforeAttrName;
            }
            break;
        // A closing bracket straight after the equals sign files an empty value and ends the tag.
        // Other characters are left for the unquoted state, which stores them as the first of the
        // value.
        case State::BeforeAttrValue:
            if (IsWebSpace(c)) {
                ++i;
            } else if (c == '"' || c == '\'') {
                ++i;
                quote_ = c;
                state_ = State::AttrValueQuoted;
            } else if (c == '>') {
                ++i;
                FinishAttr();
                EmitTag();
            } else {
                state_ = State::AttrValueUnquoted;
            }
            break;
        case State::AttrValueQuoted: {
            const void* q = std::memchr(p + i, quote_, n - i);
            // Without a closing quote in this piece the rest of it belongs to the value, and the
            // next call goes on appending.
            const std::size_t to =
                q ? static_cast<std::size_t>(static_cast<const char*>(q) - p) : n;
            if (interesting_ && !valueOverflow_) {
                if (value_.size() + (to - i) > kMaxValue)
                    valueOverflow_ = true;
                else
                    value_.append(p + i, to - i);
            }
            i = to;
            if (q != nullptr) {
                ++i;
                FinishAttr();
                state_ = State::BeforeAttrName;
            }
            break;
        }
        // A slash is part of the value here, so an unquoted /a/b.css keeps its slashes, and so
        // does one standing right before the closing bracket.
        case State::AttrValueUnquoted:
            ++i;
            if (IsWebSpace(c)) {
                FinishAttr();
                state_ = State::BeforeAttrName;
            } else if (c == '>') {
                FinishAttr();
                EmitTag();
            } else if (interesting_) {
                if (value_.size() < kMaxValue)
                    value_ += c;
                else
                    valueOverflow_ = true;
            }
            break;
        case State::MarkupDecl:
            // matched_ counts the dashes. Anything but two in a row is no comment, so a doctype is
            // skipped as Bogus up to its closing bracket.
            if (c == '-' && matched_ < 2) {
                ++i;
                if (++matched_ == 2) {
                    dashes_ = 2; // "<!-->" and "<!--->" end at once, as browsers end them
                    state_ = State::Comment;
                }
            } else {
                state_ = State::Bogus;
            }
            break;
        case State::Comment:
            ++i;
            // The count of dashes stops at 2, so a longer run before the bracket still closes the
            // comment, while any other character sets it back to 0.
            if (c == '>' && dashes_ >= 2)
                state_ = State::Data;
            else
                dashes_ = c == '-' ? static_cast<std::uint8_t>(dashes_ < 2 ? dashes_ + 1 : 2) : 0;
            break;
        case State::Bogus: {
            const void* gt = std::memchr(p + i, '>', n - i);
            if (gt == nullptr)
                return;
            i = static_cast<std::size_t>(static_cast<const char*>(gt) - p) + 1;
            state_ = State::Data;
            break;
        }
        case State::RawData: {
            const void* lt = std::memchr(p + i, '<', n - i);
            const std::size_t to =
                lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - p) : n;
            RawText(std::string_view(p + i, to - i));
            i = to;
            if (lt != nullptr) {
                ++i;
                // The bracket may begin the end tag, and the rest may arrive with the next piece,
                // so it is held back and not yet passed on as text.
                held_[0] = '<';
                matched_ = 1;
                state_ = State::RawEnd;
            }
            break;
        }
        case State::RawEnd: {
            // "</" and the element's name, then a space, '/' or '>'.
            const std::string_view name = RawName(static_cast<int>(raw_));
            // After the bracket comes the slash, then the character at matched_ - 2 of the name.
            // For style the match is complete at 7 characters, and held_ needs room for the 10 of
            // the longest name, textarea.
            const bool next = matched_ == 1
                                  ? c == '/'
                                  : matched_ - 2u < name.size() && Lower(c) == name[matched_ - 2u];
            if (next) {
                held_[matched_++] = c;
                ++i;
                break;
            }
            if (matched_ == name.size() + 2 && (IsWebSpace(c) || c == '/' || c == '>')) {
                if (raw_ == Raw::Style && styleApplies_)
                    sink_.OnStyleEnd();
                raw_ = Raw::None;
                // Marks it as an end tag, so EmitTag() will do nothing more for it. The current
                // character is not consumed and BeforeAttrName handles it, skipping any attributes
                // up to the bracket.
                StartTag(true);
                name_ = name;
                state_ = State::BeforeAttrName;
                break;
            }
            // Not the end tag: what was held back is text of the element.
            RawText(std::string_view(held_.data(), matched_));
            state_ = State::RawData;
            break;
        }
        }
    }
}

void ReferenceMarkupScanner::End() {
    // The order matters: RawText() still needs raw_ to pass on the held characters, and the sink
    // must get them before the end of the style. A tag cut off by the end of the input is dropped
    // without being acted on.
    if (state_ == State::RawEnd)
        RawText(std::string_view(held_.data(), matched_));
    if (raw_ == Raw::Style && styleApplies_)
        sink_.OnStyleEnd();
    raw_ = Raw::None;
    state_ = State::Data;
}

} // namespace quelmo
