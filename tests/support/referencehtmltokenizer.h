/*
 * Read makes a tokenizer for one page and Run hands its characters to Step, which changes the
 * state and says whether the character was used up or must be read again in the new state.
 * StartTag, NewAttribute and FinishAttribute build up the tag at hand, and EmitTag records it and
 * picks the state for the text after it. For elements with raw text, rawName_ holds the name that
 * can close them until EndRawText turns the match into an end tag. Findings are added in page
 * order, so the event list can be compared line by line.
 */
#pragma once

// A plain HTML tokenizer for tests, written state for state after the HTML Standard's
// tokenization section (data, tags and attributes, markup declarations, comments, RCDATA,
// RAWTEXT, script data with its escaped and double-escaped states, PLAINTEXT), reading a whole
// page a character at a time with no search and no bound. The tree builder's part is only what
// switches the tokenizer: title and textarea to RCDATA; style, xmp, iframe, noembed and
// noframes to RAWTEXT; script to script data; plaintext to PLAINTEXT (noscript stays markup,
// as with scripts off). It reports what the page colours depend on, in the words of the markup
// scan's tests: "html a=1", "body ...", "style ...", "css:<text>", "/style", "link ...",
// "base ...", and the first text= and bgcolor= of body start tags by the product's rule (the
// 9 bytes after '=', double quotes removed, 7 kept, A-Z lower-cased).
//
// Pages given to it hold no '&' and no NUL: character references and NUL handling are not
// modelled.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelmo::test {

// colours has an entry for "text" or "bgcolor" only if the page gave one; a missing key means none
// was found, while an empty string is a value that was read.
struct ReferenceFindings {
    std::vector<std::string> events;
    std::map<std::string, std::string> colours;
};

class ReferenceHtmlTokenizer {
public:
    static ReferenceFindings Read(std::string_view page) {
        // The findings own their strings, so they stay valid after the page is gone.
        ReferenceHtmlTokenizer t(page);
        t.Run();
        return std::move(t.out_);
    }

private:
    // RCDATA and RAWTEXT share the four Text states: they differ in character references, which
    // are not modelled here.
    enum class S {
        Data,
        TagOpen,
        EndTagOpen,
        TagName,
        BeforeAttrName,
        AttrName,
        AfterAttrName,
        BeforeAttrValue,
        AttrValueDouble,
        AttrValueSingle,
        AttrValueUnquoted,
        AfterAttrValueQuoted,
        SelfClosing,
        MarkupDeclarationOpen,
        SecondDash, // the second '-' of "<!--"
        BogusComment,
        CommentStart,
        CommentStartDash,
        Comment,
        CommentLt,
        CommentLtBang,
        CommentLtBangDash,
        CommentLtBangDashDash,
        CommentEndDash,
        CommentEnd,
        CommentEndBang,
        Text,        // RCDATA or RAWTEXT
        TextLt,      // ... less-than sign
        TextEndOpen, // ... end tag open
        TextEndName, // ... end tag name
        Plaintext,
        Script,
        ScriptLt,
        ScriptEndOpen,
        ScriptEndName,
        ScriptEscapeStart,
        ScriptEscapeStartDash,
        ScriptEscaped,
        ScriptEscapedDash,
        ScriptEscapedDashDash,
        ScriptEscapedLt,
        ScriptEscapedEndOpen,
        ScriptEscapedEndName,
        ScriptDoubleEscapeStart,
        ScriptDoubleEscaped,
        ScriptDoubleEscapedDash,
        ScriptDoubleEscapedDashDash,
        ScriptDoubleEscapedLt,
        ScriptDoubleEscapeEnd,
    };

    explicit ReferenceHtmlTokenizer(std::string_view page) : page_(page) {}

    static bool Space(char c) {
        // The standard turns '\r' into '\n' before tokenizing. Here the page is read as it is, so
        // '\r' has to count as white space itself.
        return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '\r';
    }
    static bool Alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    // Moves A-Z alone, 'A' (65) to 'a' (97); other bytes, those above 127 included, pass
    // unchanged.
    static char Low(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

    void Text(char c) {
        // Text of title, textarea and the other raw elements is read but not reported.
        if (rawName_ != "style")
            return;
        // Characters are gathered into one event as long as the last event is CSS text. The
        // "style" line before it makes each element start a new one, and an empty element gets
        // none.
        if (out_.events.empty() || out_.events.back().rfind("css:", 0) != 0)
            out_.events.push_back("css:");
        out_.events.back() += c;
    }
    void Text(const std::string& s) {
        for (char c : s)
            Text(c);
    }

    void NewAttribute(char first) {
        // The attribute before has no end of its own in the state machine; it is stored when the
        // next one starts or when the tag ends.
        FinishAttribute();
        attrName_.assign(1, Low(first));
        attrValue_.clear();
        inAttribute_ = true;
    }
    void FinishAttribute() {
        if (!inAttribute_)
            return;
        inAttribute_ = false;
        // The first attribute of a name wins: "x=1 x=2" keeps 1. Clearing inAttribute_ beforehand
        // makes a second call do nothing.
        for (const auto& a : attributes_)
            if (a.first == attrName_)
                return;
        attributes_.emplace_back(attrName_, attrValue_);
    }
    // The '=' of an attribute name at page_[at]: the colour rule's value.
    void Equals(std::size_t at) {
        // Reads the page directly and not the parsed value, and does so at the '=', so the colour
        // is noted even if the tag never ends.
        if (endTag_ || tagName_ != "body")
            return;
        for (const char* key : {"text", "bgcolor"}) {
            if (attrName_ != key || out_.colours.count(key) != 0)
                continue;
            std::string value;
            // For text="#FF0000" the 9 bytes are the quoted value, which gives "#ff0000". Single
            // quotes are kept, so '#FF0000' in them gives a quote and "#ff000"; an unquoted short
            // value takes in what follows it: "red><p>ab" gives "red><p>".
            for (char c : page_.substr(at + 1, 9)) {
                if (value.size() == 7)
                    break;
                if (c != '"')
                    value += Low(c);
            }
            out_.colours[key] = value;
        }
    }

    void EmitTag() {
        FinishAttribute();
        // Set first, so that end tags and ordinary elements go on as data; the elements below
        // replace it.
        state_ = S::Data;
        if (endTag_)
            return;
        std::string line = tagName_;
        for (const auto& [name, value] : attributes_)
            line += " " + name + "=" + value;
        const std::string& n = tagName_;
        // Later html and body tags are not reported, while link, base and style are reported each
        // time.
        if (n == "html" && !sawHtml_) {
            sawHtml_ = true;
            out_.events.push_back(line);
        } else if (n == "body" && !sawBody_) {
            sawBody_ = true;
            out_.events.push_back(line);
        } else if (n == "link" || n == "base" || n == "style") {
            out_.events.push_back(line);
        }
        // This does not ask whether the tag had a trailing '/', so "<style/>" opens raw text like
        // "<style>" does.
        if (n == "title" || n == "textarea" || n == "style" || n == "xmp" || n == "iframe" ||
            n == "noembed" || n == "noframes") {
            rawName_ = n;
            state_ = S::Text;
        } else if (n == "script") {
            rawName_ = n;
            state_ = S::Script;
        } else if (n == "plaintext") {
            state_ = S::Plaintext;
        }
    }
    void StartTag(bool end) {
        // Callers coming from TagOpen or EndTagOpen have the first letter read again, so that
        // TagName adds it to the emptied name.
        endTag_ = end;
        tagName_.clear();
        attributes_.clear();
        inAttribute_ = false;
        state_ = S::TagName;
    }
    void EndRawText() {
        // The end is reported once the name has matched, before any attributes of the end tag and
        // its '>'.
        if (rawName_ == "style")
            out_.events.push_back("/style");
        // Marks the tag as an end tag, so the EmitTag that follows reports nothing. StartTag also
        // sets the state to TagName, so callers must set their own state after this call.
        StartTag(true);
        tagName_ = rawName_;
        rawName_.clear();
    }

    void Run() {
        // Runs one past the last character to handle the end of the page.
        for (std::size_t i = 0; i <= page_.size(); ++i) {
            if (i == page_.size()) {
                // The end of the page: text still held back belongs to the element.
                if (state_ == S::TextLt)
                    Text('<');
                else if (state_ == S::TextEndOpen)
                    Text("</");
                else if (state_ == S::TextEndName)
                    Text("</" + buffer_);
                if (rawName_ == "style")
                    out_.events.push_back("/style");
                // A page without a body tag still gets a bare "body", as the last event. A tag cut
                // off by the end of the page is dropped.
                if (!sawBody_)
                    out_.events.push_back("body");
                return;
            }
            if (!Step(page_[i], i))
                --i; // reconsume
        }
    }

    // One character; false to reconsume it in the new state.
    bool Step(char c, std::size_t at) {
        switch (state_) {
        case S::Data:
            if (c == '<')
                state_ = S::TagOpen;
            return true;
        case S::TagOpen:
            if (c == '!') {
                state_ = S::MarkupDeclarationOpen;
                // Remembers the first character after "<!", where the check for "--" will look.
                declaration_ = at + 1;
                return true;
            }
            if (c == '/') {
                state_ = S::EndTagOpen;
                return true;
            }
            if (Alpha(c)) {
                StartTag(false);
                return false;
            }
            if (c == '?') {
                state_ = S::BogusComment;
                return false;
            }
            // The '<' was plain text. Reading the character again matters for "<<p>", where the
            // second '<' opens the tag.
            state_ = S::Data;
            return false;
        case S::EndTagOpen:
            if (Alpha(c)) {
                StartTag(true);
                return false;
            }
            // "</>" disappears, while "</" before any other non-letter is a comment up to the next
            // '>'.
            state_ = c == '>' ? S::Data : S::BogusComment;
            return c == '>';
        case S::TagName:
            if (Space(c))
                state_ = S::BeforeAttrName;
            else if (c == '/')
                state_ = S::SelfClosing;
            else if (c == '>')
                EmitTag();
            else
                tagName_ += Low(c);
            return true;
        case S::BeforeAttrName:
            if (Space(c))
                return true;
            if (c == '/' || c == '>') {
                state_ = S::AfterAttrName;
                return false;
            }
            // An '=' here starts a name: "<a =x>" has an attribute called "=x".
            NewAttribute(c);
            state_ = S::AttrName;
            return true;
        case S::AttrName:
            if (Space(c) || c == '/' || c == '>') {
                state_ = S::AfterAttrName;
                return false;
            }
            if (c == '=') {
                // attrName_ is complete at this point. An '=' that comes after white space is
                // handled in AfterAttrName and gives no colour.
                Equals(at);
                state_ = S::BeforeAttrValue;
                return true;
            }
            attrName_ += Low(c);
            return true;
        case S::AfterAttrName:
            if (Space(c))
                return true;
            if (c == '/') {
                state_ = S::SelfClosing;
            } else if (c == '=') {
                // "rel = x" is still one attribute: the white space before '=' does not end it.
                state_ = S::BeforeAttrValue;
            } else if (c == '>') {
                EmitTag();
            } else {
                NewAttribute(c);
                state_ = S::AttrName;
            }
            return true;
        case S::BeforeAttrValue:
            if (Space(c))
                return true;
            if (c == '"') {
                state_ = S::AttrValueDouble;
            } else if (c == '\'') {
                state_ = S::AttrValueSingle;
            } else if (c == '>') {
                // As in "href=>": the attribute keeps an empty value.
                EmitTag();
            } else {
                state_ = S::AttrValueUnquoted;
                return false;
            }
            return true;
        case S::AttrValueDouble:
        case S::AttrValueSingle:
            // Nothing but the same quote ends the value; '>' and the other kind of quote are part
            // of it.
            if (c == (state_ == S::AttrValueDouble ? '"' : '\''))
                state_ = S::AfterAttrValueQuoted;
            else
                attrValue_ += c;
            return true;
        case S::AttrValueUnquoted:
            // A '/' does not end an unquoted value, so "href=a/>" gives "a/".
            if (Space(c))
                state_ = S::BeforeAttrName;
            else if (c == '>')
                EmitTag();
            else
                attrValue_ += c;
            return true;
        case S::AfterAttrValueQuoted:
            if (Space(c)) {
                state_ = S::BeforeAttrName;
                return true;
            }
            if (c == '/') {
                state_ = S::SelfClosing;
                return true;
            }
            if (c == '>') {
                EmitTag();
                return true;
            }
            // In a="1"b="2" the missing space is forgiven and b starts a new attribute.
            state_ = S::BeforeAttrName;
            return false;
        case S::SelfClosing:
            if (c == '>') {
                EmitTag();
                return true;
            }
            // A '/' that is not followed by '>' acts as a separator between attributes.
            state_ = S::BeforeAttrName;
            return false;
        case S::MarkupDeclarationOpen:
            // "--" opens a comment; DOCTYPE and everything else end at the next '>' here.
            if (page_.substr(declaration_, 2) == "--") {
                // Both dashes have been seen by now, so SecondDash can use up the second one
                // without looking at it.
                state_ = S::SecondDash;
                return true;
            }
            state_ = S::BogusComment;
            return false;
        case S::SecondDash:
            state_ = S::CommentStart;
            return true;
        case S::BogusComment:
            if (c == '>')
                state_ = S::Data;
            return true;
        case S::CommentStart:
            if (c == '-')
                state_ = S::CommentStartDash;
            else if (c == '>')
                state_ = S::Data;
            else {
                state_ = S::Comment;
                return false;
            }
            return true;
        case S::CommentStartDash:
            if (c == '-')
                state_ = S::CommentEnd;
            else if (c == '>')
                state_ = S::Data;
            else {
                state_ = S::Comment;
                return false;
            }
            return true;
        case S::Comment:
            if (c == '<')
                state_ = S::CommentLt;
            else if (c == '-')
                state_ = S::CommentEndDash;
            return true;
        // The states for '<' inside a comment let the dashes of an inner "<!--" count towards the
        // end, so "<!--a<!-->" is closed by its last three characters.
        case S::CommentLt:
            if (c == '!') {
                state_ = S::CommentLtBang;
                return true;
            }
            if (c == '<')
                return true;
            state_ = S::Comment;
            return false;
        case S::CommentLtBang:
            state_ = c == '-' ? S::CommentLtBangDash : S::Comment;
            return c == '-';
        case S::CommentLtBangDash:
            state_ = c == '-' ? S::CommentLtBangDashDash : S::CommentEndDash;
            return c == '-';
        case S::CommentLtBangDashDash:
            state_ = S::CommentEnd;
            return false;
        case S::CommentEndDash:
            state_ = c == '-' ? S::CommentEnd : S::Comment;
            return c == '-';
        case S::CommentEnd:
            if (c == '>')
                state_ = S::Data;
            else if (c == '!')
                state_ = S::CommentEndBang;
            else if (c != '-') {
                state_ = S::Comment;
                return false;
            }
            return true;
        // "--!>" ends a comment as "-->" does; anything else after "--!" goes on with it.
        case S::CommentEndBang:
            if (c == '-')
                state_ = S::CommentEndDash;
            else if (c == '>')
                state_ = S::Data;
            else {
                state_ = S::Comment;
                return false;
            }
            return true;
        case S::Text:
            if (c == '<')
                state_ = S::TextLt;
            else
                Text(c);
            return true;
        case S::TextLt:
            if (c == '/') {
                buffer_.clear();
                state_ = S::TextEndOpen;
                return true;
            }
            // The '<' was held back until it was clear that no end tag starts here.
            Text('<');
            state_ = S::Text;
            return false;
        case S::TextEndOpen:
            if (Alpha(c)) {
                state_ = S::TextEndName;
                return false;
            }
            Text("</");
            state_ = S::Text;
            return false;
        case S::TextEndName:
            if (Alpha(c)) {
                // The letters are kept as the page wrote them, because they return to the text if
                // the name does not match.
                buffer_ += c;
                return true;
            }
            // The whole name must match: "</styles>" stays text, "</STYLE >" ends the element.
            if ((Space(c) || c == '/' || c == '>') && Lowered(buffer_) == rawName_) {
                EndRawText();
                state_ = Space(c) ? S::BeforeAttrName : c == '/' ? S::SelfClosing : S::Data;
                if (c == '>')
                    EmitTag();
                return true;
            }
            Text("</" + buffer_);
            state_ = S::Text;
            // The character may be a '<' that starts the real end tag, as in "</sty</style>".
            return false;
        case S::Plaintext:
            // Nothing closes plaintext; it takes the rest of the page.
            return true;
        case S::Script:
            if (c == '<')
                state_ = S::ScriptLt;
            return true;
        case S::ScriptLt:
            if (c == '/') {
                buffer_.clear();
                state_ = S::ScriptEndOpen;
            } else if (c == '!') {
                state_ = S::ScriptEscapeStart;
            } else {
                state_ = S::Script;
                return false;
            }
            return true;
        case S::ScriptEndOpen:
        case S::ScriptEscapedEndOpen: {
            // The plain and the escaped state look for "</script" in the same way and differ only
            // in where a failed match returns.
            const S back = state_ == S::ScriptEndOpen ? S::Script : S::ScriptEscaped;
            if (Alpha(c)) {
                state_ = state_ == S::ScriptEndOpen ? S::ScriptEndName : S::ScriptEscapedEndName;
                return false;
            }
            state_ = back;
            return false;
        }
        case S::ScriptEndName:
        case S::ScriptEscapedEndName: {
            const S back = state_ == S::ScriptEndName ? S::Script : S::ScriptEscaped;
            if (Alpha(c)) {
                buffer_ += c;
                return true;
            }
            if ((Space(c) || c == '/' || c == '>') && Lowered(buffer_) == "script") {
                EndRawText();
                state_ = Space(c) ? S::BeforeAttrName : c == '/' ? S::SelfClosing : S::Data;
                if (c == '>')
                    EmitTag();
                return true;
            }
            state_ = back;
            return false;
        }
        case S::ScriptEscapeStart:
            state_ = c == '-' ? S::ScriptEscapeStartDash : S::Script;
            return c == '-';
        case S::ScriptEscapeStartDash:
            // Goes to the state after two dashes, not to ScriptEscaped, so that the '>' of "<!-->"
            // ends the escaped part at once.
            state_ = c == '-' ? S::ScriptEscapedDashDash : S::Script;
            return c == '-';
        case S::ScriptEscaped:
            if (c == '-')
                state_ = S::ScriptEscapedDash;
            else if (c == '<')
                state_ = S::ScriptEscapedLt;
            return true;
        case S::ScriptEscapedDash:
            state_ = c == '-'   ? S::ScriptEscapedDashDash
                     : c == '<' ? S::ScriptEscapedLt
                                : S::ScriptEscaped;
            return true;
        case S::ScriptEscapedDashDash:
            if (c == '-')
                return true;
            // "-->" leads back to plain script data.
            state_ = c == '<' ? S::ScriptEscapedLt : c == '>' ? S::Script : S::ScriptEscaped;
            return true;
        case S::ScriptEscapedLt:
            if (c == '/') {
                buffer_.clear();
                state_ = S::ScriptEscapedEndOpen;
                return true;
            }
            // Could be "<script" inside the escaped part; the letters are gathered to find out.
            if (Alpha(c)) {
                buffer_.clear();
                state_ = S::ScriptDoubleEscapeStart;
                return false;
            }
            state_ = S::ScriptEscaped;
            return false;
        case S::ScriptDoubleEscapeStart:
        case S::ScriptDoubleEscapeEnd: {
            const bool start = state_ == S::ScriptDoubleEscapeStart;
            if (Space(c) || c == '/' || c == '>') {
                const bool named = Lowered(buffer_) == "script";
                // Covers both directions. At the start, "script" leads into the double-escaped
                // state and any other name back to the escaped one; at the end, "script" leads out
                // to the escaped state and any other name stays in the double-escaped one.
                state_ = start == named ? S::ScriptDoubleEscaped : S::ScriptEscaped;
                return true;
            }
            if (Alpha(c)) {
                buffer_ += c;
                return true;
            }
            state_ = start ? S::ScriptEscaped : S::ScriptDoubleEscaped;
            return false;
        }
        // Here "</script>" does not end the element, it only leads back to the escaped state. In
        // "<script><!--<script></script>--></script>" the last end tag is the one that closes.
        case S::ScriptDoubleEscaped:
            if (c == '-')
                state_ = S::ScriptDoubleEscapedDash;
            else if (c == '<')
                state_ = S::ScriptDoubleEscapedLt;
            return true;
        case S::ScriptDoubleEscapedDash:
            state_ = c == '-'   ? S::ScriptDoubleEscapedDashDash
                     : c == '<' ? S::ScriptDoubleEscapedLt
                                : S::ScriptDoubleEscaped;
            return true;
        case S::ScriptDoubleEscapedDashDash:
            if (c == '-')
                return true;
            // "-->" leaves both escaped levels in one step.
            state_ = c == '<'   ? S::ScriptDoubleEscapedLt
                     : c == '>' ? S::Script
                                : S::ScriptDoubleEscaped;
            return true;
        case S::ScriptDoubleEscapedLt:
            if (c == '/') {
                buffer_.clear();
                state_ = S::ScriptDoubleEscapeEnd;
                return true;
            }
            state_ = S::ScriptDoubleEscaped;
            return false;
        }
        return true;
    }

    static std::string Lowered(const std::string& s) {
        std::string out;
        for (char c : s)
            out += Low(c);
        return out;
    }

    std::string_view page_;
    ReferenceFindings out_;
    S state_ = S::Data;
    std::size_t declaration_ = 0;
    // Also set for the end tag of a raw element, which keeps EmitTag and Equals from reporting it.
    bool endTag_ = false;
    std::string tagName_;
    std::vector<std::pair<std::string, std::string>> attributes_;
    std::string attrName_, attrValue_;
    // True while attrName_ and attrValue_ hold an attribute not yet stored in attributes_.
    bool inAttribute_ = false;
    bool sawHtml_ = false, sawBody_ = false;
    std::string rawName_; // the RCDATA, RAWTEXT or script element open
    // Letters of a possible end tag, or of the name after '<' in escaped script; emptied each time
    // such a name may begin.
    std::string buffer_;
};

} // namespace quelmo::test
