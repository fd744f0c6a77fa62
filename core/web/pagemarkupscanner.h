#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelmo {

// What the markup scan finds that carries CSS, in the page's order.
class PageMarkupSink {
public:
    virtual ~PageMarkupSink() = default;
    // A <style> element opens; applies is false when its media attribute rules the screen out.
    virtual void OnStyleStart(bool applies) = 0;
    virtual void OnStyleText(std::string_view css) = 0;
    virtual void OnStyleEnd() = 0;
    // <link rel="stylesheet" href="..."> whose media applies (not an alternate stylesheet);
    // the address as written, character references decoded, surrounding spaces removed.
    virtual void OnStylesheetLink(std::string_view href) = 0;
    // The style attribute of the page's first <body> tag.
    virtual void OnBodyStyle(std::string_view style) = 0;
};

// Reads HTML piece by piece with a bounded state: the tag at hand (its name and the few
// attribute values we read, each up to kMaxValue bytes) and a few bytes of a possible end
// tag. Comments, <script>, <textarea> and <title> are passed over, so that markup in them is
// not taken for tags; <style> text ends at "</style", whatever the CSS holds.
// Most of a page is text and tags whose attributes do not matter: text, comments and such
// tags are crossed by searching for the few bytes that can change what follows, not byte by
// byte, and end where the byte-by-byte reading would end them.
class PageMarkupScanner {
public:
    static constexpr std::size_t kMaxValue = 8192;

    explicit PageMarkupScanner(PageMarkupSink& sink) : sink_(sink) {}
    void Feed(std::string_view piece);
    // The end of the page ends a <style> element still open.
    void End();

private:
    enum class State : std::uint8_t {
        Data,
        TagOpen,
        EndTagOpen,
        TagName,
        BeforeAttrName,
        AttrName,
        AfterAttrName,
        BeforeAttrValue,
        AttrValueQuoted,
        AttrValueUnquoted,
        MarkupDecl,
        Comment,
        Bogus,
        RawData,
        RawEnd,
        SkipTag, // the attributes of a tag we do not read, up to its end
    };
    enum class Raw : std::uint8_t { None, Style, Script, Textarea, Title };
    enum Attr { kRel, kHref, kMedia, kStyle, kAttrCount, kOther = kAttrCount };

    void StartTag(bool end);
    void FinishAttr();
    void EmitTag();
    void RawText(std::string_view text);
    void FastFeed(const char* p, std::size_t n, std::size_t& i);

    PageMarkupSink& sink_;
    State state_ = State::Data;
    Raw raw_ = Raw::None;
    bool styleApplies_ = false;
    bool sawBody_ = false;

    bool endTag_ = false;
    bool interesting_ = false; // a start tag whose attributes we read
    std::string name_;         // lower-cased, up to 16 bytes
    std::string attrName_;
    std::string value_;
    bool valueOverflow_ = false;
    char quote_ = '"';
    std::array<std::string, kAttrCount> attrs_;
    std::array<bool, kAttrCount> hasAttr_{};

    std::uint8_t matched_ = 0;    // bytes of "<!--" or of "</name" matched so far
    std::array<char, 12> held_{}; // the bytes of "</name" matched, as the page wrote them
    std::uint8_t dashes_ = 0;     // '-' just before, in a comment
    std::uint8_t skip_ = 0;       // where SkipTag stands within the tag's attributes
};

} // namespace quelmo
