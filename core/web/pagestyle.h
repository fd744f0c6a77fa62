#pragma once

#include "core/web/csssheetscanner.h"
#include "core/web/pagemarkupscanner.h"
#include "core/web/sniffingdecoder.h"
#include "core/web/stylecascade.h"

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelmo {

// The page's text and background colours: the text= and bgcolor= attributes where the page
// has them (as ExtractPageColour reads them), else the colours its CSS gives the body, as a
// current browser computes them (see StyleCascade).
//
// The caller feeds the page as it arrives and fetches the stylesheets the page names side by
// side, each as soon as NextSheet hands it out (a link while the page still streams, an import
// as soon as the importing sheet's scan finds it), feeding each under its id:
//
//     PageStyle style;
//     style.SetPageContentType(the page answer's Content-Type);   // if it has one
//     for each piece of the page {
//         style.FeedPage(piece);
//         start every sheet NextSheet hands out (see below)
//     }
//     style.EndPage();
//     start every sheet NextSheet hands out
//     once sheet `id`'s answer header is in:    style.SetSheetContentType(id, its Content-Type);
//     whenever a piece of sheet `id` arrives:   if (!style.FeedSheet(id, piece)) stop reading it;
//     whenever sheet `id` ends (or fails, with nothing fed):  style.EndSheet(id);
//                                                             start every sheet NextSheet hands out
//     once the page has ended and no sheet is open or waiting:  style.Text(), style.Background()
//
//     starting a sheet: fetch sheet->href, resolved against the base when sheet->parent is kPage
//     (BaseHref() as known by then, resolved against the page's final address; the page's
//     address itself when there is none or it does not resolve), else against the final
//     address of sheet->parent.
//
// The result does not depend on the order in which the sheets' pieces arrive: every sheet's
// place in the cascade is fixed when it is found (links in page order, a sheet's imports before
// its own rules), not by when it is read.
//
// The page and every sheet are decoded from their character encoding before they are scanned
// (SniffingDecoder): the page's is its byte-order mark, else its Content-Type charset, else its
// <meta> or XML declaration, else Shift_JIS or EUC-JP as its bytes show (SniffPageEncoding); a
// sheet's is its byte-order mark, else its Content-Type charset, else its @charset rule, else
// its link's charset attribute, else the page's (an imported sheet: the importing sheet's).
//
// Every rule's selectors are matched against the page's real <html> and <body> start tags.
// html is known from the page's first tags (a page without an <html> tag has an html without
// attributes), so a rule that can only style html is offered to the cascade at once; body is
// known only once its tag has been read, so the declarations of rules read before it (a
// <style> in the head) that may style body are kept until then, or until the end of the page
// when it has no <body> tag.
//
// Stylesheets as browsers take them: a <link> whose rel holds the word "stylesheet" (ASCII
// case-insensitive) and an href; not one whose rel also holds "alternate" (the user never
// switches to an alternate set), nor one with a disabled attribute; the first titled link or
// <style> that is not alternate names the preferred set, whose sheets apply with every
// untitled one, other titled sheets do not; a media attribute is evaluated by
// MediaQueryListMatches. <meta http-equiv="Default-Style"> is not read. The first <base> with
// an href gives BaseHref. An @import with layer() puts the imported sheet in that layer
// (inside the importing sheet's layer, if any).
//
// Bounds: nothing grows with the page or the sheets beyond these.
// - At most kMaxSheets stylesheets are handed out, in the order they are found (links as the
//   page is read, imports as their sheets are read), and at most kMaxCssBytes of CSS are read
//   in all, by all the sheets together, <style> elements and style attributes included; CSS
//   past that is not read. Each sheet's place in the cascade is kept apart from the order of
//   fetching, so imports count before the rules of the sheet that imports them whenever they
//   arrive. Only where a limit is reached does the order of arrival tell which CSS is read.
// - Declarations waiting for the body tag: at most kMaxPendingBytes of their selector, layer,
//   property and value text (with the parsed form of those selectors). Past that, later such
//   declarations are dropped, as if the page did not have them, and Overflowed() says so.
// - Per sheet open at once (handed out, not yet ended; at most kMaxSheets): one
//   CssSheetScanner and its bounds (about (2 x kMaxLevels + 2) x CssSheetScanner::kMaxItem
//   bytes at worst), and the selector lists of its open rules, one per open nesting level
//   (CssSheetScanner::kMaxLevels). The <style> elements share one more of each.
// - The cascade's own bounds (StyleCascade).
// - Decoding: the page's start is held until its encoding is settled, at most
//   SniffingDecoder::kMaxHeld bytes; each sheet's, until its @charset is read (about 1 KiB,
//   at most 2 KiB); then each open text has one TextDecoder (its output at most
//   TextDecoder::kMaxOutput bytes at a time, and one iconv converter). kMaxCssBytes counts
//   the decoded CSS.
// Once the page holds both attributes, the markup scan stops reading and no sheet is fetched.
//
// Work: a constant times the bytes fed, and one run of the cascade. Each byte of the page is
// scanned once by the markup scan and each byte of CSS (at most kMaxCssBytes) once by the
// sheet scan; what they hand on comes in bounded units, each read by a parser linear in its
// length: an element's attributes (ElementData::kMaxBytes, a media attribute among them), a
// prelude or declaration (CssSheetScanner::kMaxItem), a selector list (SelectorList::kMaxText
// bytes, at most SelectorList::kMaxCost steps to match), a media list or @supports condition
// (kConditionStepsPerByte steps a byte however deep its parentheses, mediaquery.h), a colour
// value (functions nested at most 32 deep). So no call of FeedPage or FeedSheet costs more than
// kWorkNsPerByte a byte of its piece plus one unit, whatever the bytes: measured on the hostile
// shapes (Release build, one core of a loaded 2-core machine) at most 1.3 us a byte, for media
// lists of 8,000 nested parentheses (a token a byte); deep :is() selectors 0.22 us; plain rules
// 0.07 us. Result() runs the cascade once: a page's custom properties of 13 levels of doubled
// color-mix() took 170 ms there, which is why callers run it off the window's thread.
class PageStyle : private PageMarkupSink, private CssSheetSink {
public:
    static constexpr std::size_t kMaxSheets = 32;
    static constexpr std::size_t kMaxCssBytes = 8u << 20;
    static constexpr std::size_t kMaxPendingBytes = 2u << 20;
    // The stated bound on the work of FeedPage and FeedSheet, in nanoseconds a byte (above).
    static constexpr std::size_t kWorkNsPerByte = 2000;
    static constexpr int kPage = -1;

    struct Sheet {
        int id;           // what Parent() of its imports will say
        int parent;       // kPage, or the id of the sheet that imports it
        std::string href; // as written in the page or the sheet, not yet resolved
    };
    // Which rule won a colour, for telling the user: for LinkedSheet, `sheet` is the id
    // NextSheet gave the sheet; for PageCss, the page's <style> element counted from 1, or
    // kStyleAttribute for the style attribute of `element`. `selector` is the rule's selector
    // text ("" for a style attribute).
    static constexpr int kStyleAttribute = 0;
    struct Colour {
        std::string value; // what the COLOR or BGCOLOR field gets
        ColourSource source = ColourSource::None;
        int sheet = -1;
        Subject element = Subject::Body;
        std::string selector;
        bool operator==(const Colour&) const = default;
    };

    explicit PageStyle(ScanKernel kernel = ScanKernel::Best);
    PageStyle(const PageStyle&) = delete;
    PageStyle& operator=(const PageStyle&) = delete;

    // The Content-Type of the page's answer, before its first piece: its charset parameter, if
    // it names an encoding, is the page's encoding (unless the page has a byte-order mark).
    void SetPageContentType(std::string_view contentType);
    void FeedPage(std::string_view piece);
    void EndPage();

    // The next stylesheet to fetch, or none for now: a sheet is handed out once it is known
    // (while the page still streams, too; a link of the page once the page's encoding is
    // settled), none once both keys are attributes of the page (the CSS cannot change the
    // result) or the CSS limit is reached.
    std::optional<Sheet> NextSheet();
    // The Content-Type of sheet `id`'s answer, before its first piece.
    void SetSheetContentType(int id, std::string_view contentType);
    // A piece of sheet `id` (handed out and not yet ended); false once the CSS limit is reached.
    bool FeedSheet(int id, std::string_view piece);
    // The end of sheet `id`, whether it came whole, in part or not at all.
    void EndSheet(int id);
    // Sheets handed out and not yet ended.
    std::size_t OpenSheets() const { return open_.size(); }

    Colour Text() const;
    Colour Background() const;
    // Both, from one run of the cascade, or none at all when the page's attributes give both:
    // what a caller asks once the page has ended and no sheet is open.
    struct Colours {
        Colour text;
        Colour background;
    };
    Colours Result() const;
    // Whether the page's text= and bgcolor= attributes have both been read: the result is
    // final, whatever else the page or its sheets hold.
    bool HasBothAttributes() const { return !NeedsCss(); }
    // How often the cascade has been run for this page.
    std::size_t CascadeRuns() const { return cascadeRuns_; }

    // The href of the page's first <base> that has one, as written (character references
    // decoded, white space trimmed); known after EndPage.
    const std::optional<std::string>& BaseHref() const { return baseHref_; }
    // Whether a declaration was dropped for a bound (the waiting ones', or the cascade's).
    bool Overflowed() const { return pendingOverflowed_ || cascade_.Overflowed(); }

private:
    struct SheetState {
        int parent;
        CascadeOrder place; // seq unused; path up to and including this sheet
        std::size_t depth;  // entries of place.path in use
        std::uint16_t imports = 0;
        ColourSource origin;
        int number = -1;   // what Colour::sheet says of it
        std::string layer; // the layer an @import put it in, "" for none
    };
    // What a fetched sheet's encoding falls back on, by id.
    struct SheetEncoding {
        std::optional<TextEncoding> link; // its <link charset>
        TextEncoding environment;         // the importing sheet's; a link's takes the page's
    };
    // The selector list of one open rule of the stylesheet scan, by the scanner's rule id.
    struct OpenRule {
        std::uint64_t id = 0;
        std::optional<SelectorList> list; // none: the rule styles neither element
    };
    // A declaration of a rule that may style body, read before body's tag.
    struct Pending {
        std::size_t list; // into pendingLists_
        std::size_t at;   // its property, value and layer in pendingText_
        std::uint32_t propertyLen, valueLen, layerLen;
        bool important;
        CascadeOrder order;
        ColourSource source;
        int sheet;
    };

    // One CSS text being scanned (the page's <style> elements, or one fetched sheet), with the
    // state its declarations are read in.
    struct Reading {
        Reading(PageStyle& owner, ScanKernel kernel) : scanner(owner, kernel) {}
        CssSheetScanner scanner;
        SheetState state{};
        int id = kPage; // the sheet's id; kPage for the <style> elements
        std::uint64_t seq = 0;
        // The open rules' lists, outermost first: a nested rule's list is parsed against its
        // parent's, so each stays while its block can still hand on declarations.
        std::vector<OpenRule> rules;
        std::optional<SniffingDecoder> decoder; // a fetched sheet's bytes to UTF-8
    };

    void OnColourAttribute(PageColourKey key, std::string_view value) override;
    void OnRootElement(const ElementData& html) override;
    void OnBodyElement(const ElementData& body) override;
    void OnStyleStart(const ElementData& style) override;
    void OnStyleText(std::string_view css) override;
    void OnStyleEnd() override;
    void OnLink(const ElementData& link) override;
    void OnBase(const ElementData& base) override;
    void OnImport(std::string_view href, std::optional<std::string_view> layer) override;
    void OnLayer(std::string_view name) override;
    void OnDeclaration(const CssRule& rule, std::string_view property, std::string_view value,
                       bool important) override;

    bool TitleApplies(const ElementData& element, bool alternate);
    void StyleAttribute(Subject element, const std::string& style);
    const SelectorList* RuleList(const CssRule& rule);
    void Declare(Subject element, const SelectorList* list, std::string_view property,
                 std::string_view value, bool important, std::string_view layer,
                 const CascadeOrder& order, ColourSource source, int sheet);
    void Keep(const SelectorList& list, const CssRule& rule, std::string_view property,
              std::string_view value, bool important, const CascadeOrder& order);
    void OfferPending();

    bool NeedsCss() const;
    Colour Described(const StyleCascade::Colour& found) const;
    std::size_t Budget(std::size_t wanted);
    void BeginCss(Reading& reading, const SheetState& state);
    std::uint16_t NextPlace();

    std::array<std::optional<std::string>, 2> attributes_; // text=, bgcolor=
    SniffingDecoder pageDecoder_{SniffingDecoder::Kind::Page};
    PageMarkupScanner markup_;
    ScanKernel kernel_;
    Reading pageCss_;              // the <style> elements
    CssSheetScanner attributeCss_; // style attributes, while a <style> may be open in css_
    StyleCascade cascade_;
    PageElements elements_;

    std::vector<SheetState> sheets_;               // fetched sheets, by id
    std::vector<SheetEncoding> sheetEncodings_;    // and their encodings' fallbacks
    std::deque<Sheet> waiting_;                    // known, not yet handed out
    std::map<int, std::unique_ptr<Reading>> open_; // handed out, not yet ended
    Reading* reading_ = &pageCss_;                 // the CSS whose declarations arrive now
    std::uint16_t places_ = 0;                     // <style> and <link> elements met so far
    int styleElements_ = 0;
    bool inStyle_ = false;
    std::optional<Subject> inAttribute_; // whose style attribute is being read
    std::uint64_t attributeSeq_ = 0;
    std::optional<std::string> preferredTitle_;
    std::optional<std::string> baseHref_;
    bool pageEnded_ = false;
    std::size_t cssBytes_ = 0;
    mutable std::size_t cascadeRuns_ = 0;

    std::vector<Pending> pending_;
    std::vector<SelectorList> pendingLists_;
    // The rule pendingLists_.back() belongs to: the reading's id and the rule's id in it.
    std::pair<int, std::uint64_t> pendingListId_{kPage, 0};
    std::string pendingText_;
    std::size_t pendingBytes_ = 0;
    bool pendingOverflowed_ = false;
};

} // namespace quelmo
