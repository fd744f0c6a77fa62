#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/web/pagemarkupscanner.h"

namespace quelmo {

// The markup scan as a plain byte-by-byte loop, kept to check the fast scanner against.
// Reads HTML piece by piece with a bounded state: the tag at hand (its name and the few
// attribute values we read, each up to kMaxValue bytes) and a few bytes of a possible end
// tag. Comments, <script>, <textarea> and <title> are passed over, so that markup in them is
// not taken for tags; <style> text ends at "</style", whatever the CSS holds.
class ReferenceMarkupScanner {
public:
    static constexpr std::size_t kMaxValue = 8192;

    explicit ReferenceMarkupScanner(PageMarkupSink& sink) : sink_(sink) {}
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
    };
    enum class Raw : std::uint8_t { None, Style, Script, Textarea, Title };
    enum Attr { kRel, kHref, kMedia, kStyle, kAttrCount, kOther = kAttrCount };

    void StartTag(bool end);
    void FinishAttr();
    void EmitTag();
    void RawText(std::string_view text);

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
};

} // namespace quelmo
