#pragma once

#include "core/web/element.h"
#include "core/web/markupblockmasks.h"
#include "core/web/pagemarkupsink.h"
#include "core/web/scankernel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelmo {

// Reads HTML piece by piece with a bounded state and reports to a PageMarkupSink what the page
// colours depend on: the two colour attributes, the <html> and <body> start tags, <style>
// elements, <link> and <base> tags.
//
//     PageMarkupScanner scan(sink);        // or (sink, kernel) to pick the search kernel
//     for each piece of the page:  scan.Feed(piece);
//     scan.End();
//
// The state is the tag at hand (its name, and the attributes of a tag the sink gets, bounded
// as ElementData says), a few bytes of a possible end tag and the bytes of a colour value still
// to come. The text of elements that holds no tags is passed over as the HTML Standard's
// tokenizer reads it, so that markup in it is not taken for tags: comments (ended by "-->",
// "--!>", or at once by "<!-->" and "<!--->"); the raw text of <style>, <xmp>, <iframe>,
// <noembed> and <noframes> and the text of <textarea> and <title>, each up to its own end
// tag; script data with its escaped and double-escaped states ("<!--" and a nested "<script>"
// inside a script keep a "</script>" in it); and everything after <plaintext>. <noscript> is
// read as markup, as in a browser with scripts off. <style> text goes to the sink whatever the
// CSS holds.
//
// Most of a page is text and tags whose attributes do not matter: text, comments and such tags
// are crossed by searching 64 bytes at a time for the few bytes that can change what follows,
// not byte by byte, and end where the byte-by-byte reading would end them. The colour
// attributes are read only in <body> tags, which the search hands to the byte-by-byte states
// as it does every tag we read. Every kernel runs that same search on the masks of
// MarkupBlockMasks.
class PageMarkupScanner {
public:
    explicit PageMarkupScanner(PageMarkupSink& sink, ScanKernel kernel = ScanKernel::Best);

    void Feed(std::string_view piece);
    // The end of the page: reports a colour value cut short by it, ends a <style> element still
    // open and reports a body without attributes when the page had no <body> tag.
    void End();
    // Both colour attributes have been reported: nothing later in the page changes them.
    bool ColoursDone() const { return reported_[0] && reported_[1]; }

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
    enum class Raw : std::uint8_t {
        None,
        Style,
        Script,
        Textarea,
        Title,
        Xmp,
        Iframe,
        Noembed,
        Noframes,
        Plaintext,
    };
    // Where script data stands (the HTML Standard's script data states).
    enum class Script : std::uint8_t {
        Data,
        Lt,
        EndTag,
        EscapeStart,
        EscapeStartDash,
        Escaped,
        EscapedDash,
        EscapedDashDash,
        EscapedLt,
        EscapedEndTag,
        DoubleStart,
        Double,
        DoubleDash,
        DoubleDashDash,
        DoubleLt,
        DoubleEnd,
    };

    void StartTag(bool end);
    void FinishAttr();
    void EmitTag();
    void RawText(std::string_view text);
    void ScriptText(const char* p, std::size_t n, std::size_t& i);
    void EndRawElement();
    void FastFeed(const char* p, std::size_t n, std::size_t& i);
    template <MarkupBlockMasks (*Masks)(const char*), std::uint64_t (*PrefixXorOf)(std::uint64_t)>
    void FastFeedWith(const char* p, std::size_t n, std::size_t& i);
    void FastFeedAvx2(const char* p, std::size_t n, std::size_t& i);
    void FastFeedAvx512(const char* p, std::size_t n, std::size_t& i);
    template <MarkupBlockMasks (*Masks)(const char*), std::uint64_t (*PrefixXorOf)(std::uint64_t)>
    std::size_t CrossBlocks(const char* p, std::size_t n, std::size_t& i, unsigned& at,
                            bool afterValue);
    bool Wanted(int key) const { return !found_[static_cast<std::size_t>(key)]; }
    bool KeysWanted() const { return !found_[0] || !found_[1]; }
    void AddNameByte(char c);
    void BeginValue(int key, std::string_view rest);
    void TakeValueBytes(int key, std::string_view from);
    void Report(int key);

    PageMarkupSink& sink_;
    ScanKernel kernel_;
    State state_ = State::Data;
    Raw raw_ = Raw::None;
    bool sawHtml_ = false;
    bool sawBody_ = false;

    bool endTag_ = false;
    bool interesting_ = false; // a start tag whose attributes the sink gets
    bool readNames_ = false;   // its attribute names are read (to find the colour keys)
    std::string name_;         // lower-cased, up to 16 bytes
    std::string attrName_;
    bool nameOverflow_ = false;
    std::string value_;
    bool valueOverflow_ = false;
    char quote_ = '"';
    ElementData element_;
    std::size_t elementBytes_ = 0;

    // The colour attributes, text= first: found (its value may still be arriving), reported.
    std::array<bool, 2> found_{};
    std::array<bool, 2> reported_{};
    std::array<std::string, 2> taken_; // the bytes after its '=', up to 9

    std::uint8_t matched_ = 0;    // bytes of "<!--" or of "</name" matched so far
    std::array<char, 12> held_{}; // the bytes of "</name" matched, as the page wrote them
    std::uint8_t dashes_ = 0;     // where a comment's end stands (see State::Comment)
    Script script_ = Script::Data;
    std::uint8_t scriptName_ = 0; // letters of "script" matched in script data; 0xFF: none
    std::uint8_t skip_ = 0;       // where SkipTag stands within the tag's attributes
    bool colourTag_ = false;      // the tag at hand is a <body> start tag
};

} // namespace quelmo
