#pragma once

#include "core/web/csssheetscanner.h"
#include "core/web/pagemarkupscanner.h"
#include "core/web/stylecascade.h"

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmo {

// The page's text and background colours: the text= and bgcolor= attributes where the page
// has them (as ExtractPageColour reads them), else the colours its CSS gives the body.
//
// The caller feeds the page as it arrives, then the stylesheets the page names, each as it
// arrives, in the order NextSheet hands them out:
//
//     PageStyle style;
//     for each piece of the page:  style.FeedPage(piece);
//     style.EndPage();
//     while (auto sheet = style.NextSheet()) {
//         fetch sheet->href, resolved against the final address of sheet->parent (the page's
//         when parent is kPage); for each piece of a successful answer's body:
//             if (!style.FeedSheet(piece)) stop reading it;
//         style.EndSheet();   // also after a failed fetch, with nothing fed
//     }
//     style.Text(), style.Background()
//
// Nothing grows with the page or the sheets: at most kMaxSheets stylesheets are handed out
// (links first, in page order, then imports as they are found), and at most kMaxCssBytes of
// CSS are read in all, <style> elements included; CSS past that is not read. Each sheet's
// place in the cascade is kept apart from the order of fetching, so imports count before the
// rules of the sheet that imports them whenever they arrive.
class PageStyle : private PageMarkupSink, private CssSheetSink {
public:
    static constexpr std::size_t kMaxSheets = 32;
    static constexpr std::size_t kMaxCssBytes = 8u << 20;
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

    void FeedPage(std::string_view piece);
    void EndPage();

    // The next stylesheet to fetch, or none: none at all before EndPage, and none when both
    // keys are attributes of the page (the CSS cannot change the result).
    std::optional<Sheet> NextSheet();
    // A piece of the sheet NextSheet handed out last; false once the CSS limit is reached.
    bool FeedSheet(std::string_view piece);
    void EndSheet();

    Colour Text() const;
    Colour Background() const;

private:
    struct SheetState {
        int parent;
        CascadeOrder place; // seq unused; path up to and including this sheet
        std::size_t depth;  // entries of place.path in use
        std::uint16_t imports = 0;
        ColourSource origin;
        int number = -1; // what Colour::sheet says of it
    };

    void OnColourAttribute(PageColourKey key, std::string_view value) override;
    void OnRootElement(const ElementData&) override {}
    void OnBodyElement(const ElementData& body) override;
    void OnStyleStart(const ElementData& style) override;
    void OnStyleText(std::string_view css) override;
    void OnStyleEnd() override;
    void OnLink(const ElementData& link) override;
    void OnBase(const ElementData&) override {}
    void OnStylesheetLink(std::string_view href);
    void OnBodyStyle(std::string_view style);
    void OnImport(std::string_view href, std::optional<std::string_view> layer) override;
    void OnLayer(std::string_view name) override;
    void OnDeclaration(const CssRule& rule, std::string_view property, std::string_view value,
                       bool important) override;
    void Declare(StyleTarget target, int weight, std::string_view property, std::string_view value,
                 bool important);

    bool NeedsCss() const;
    Colour Described(const StyleCascade::Colour& found) const;
    std::size_t Budget(std::size_t wanted);
    void BeginCss(SheetState state);

    std::array<std::optional<std::string>, 2> attributes_; // text=, bgcolor=
    PageMarkupScanner markup_;
    CssSheetScanner css_;
    StyleCascade cascade_;

    std::vector<SheetState> sheets_; // fetched sheets, by id
    std::deque<Sheet> waiting_;      // handed out by NextSheet
    std::optional<int> open_;        // the fetched sheet being fed
    SheetState current_{};           // the sheet whose declarations arrive now
    std::uint64_t seq_ = 0;
    std::uint16_t places_ = 0; // <style> and <link> elements met so far
    int styleElements_ = 0;
    bool inStyle_ = false;
    bool inBodyStyle_ = false;
    // What the rule of the last declaration styles (its selectors read once per rule).
    std::uint64_t matchedRule_ = 0;
    int rootWeight_ = 0;
    int bodyWeight_ = 0;
    bool pageEnded_ = false;
    std::size_t cssBytes_ = 0;
};

} // namespace quelmo
