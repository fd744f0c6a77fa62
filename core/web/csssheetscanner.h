#pragma once

#include "core/web/cssconditions.h"
#include "core/web/csslongitem.h"
#include "core/web/csssheetsink.h"
#include "core/web/csstokenizer.h"
#include "core/web/rememberedconditions.h"
#include "core/web/scankernel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelmo {

// Whether a media query list ("screen, print", "all", "") applies as the first reading of
// media attributes took it: one of its queries is all or screen (after an optional "only")
// without conditions. An empty list applies. Kept for the markup scan until it asks
// MediaQueryListMatches itself; the stylesheet scan no longer uses it.
bool CssMediaApplies(std::string_view mediaList);

// Reads a stylesheet piece by piece, as a current browser parses it, and hands on every
// declaration of the properties the page colours depend on (see CssSheetSink), in every style
// rule, with the rule's selectors, nesting and cascade layer:
//
//     CssSheetScanner scanner(sink);
//     scanner.Begin(CssSheetScanner::Start::Sheet, importLayer);  // "" when not imported
//     for each piece:  scanner.Feed(piece);
//     scanner.End();  // closes whatever is still open, as CSS closes it
//
// Comments, strings, url() and escapes follow CSS Syntax Level 3, so none of them can open or
// close a block; '(' and '[' (a function's '(' too), and '{' inside them or in a custom
// property's value, open blocks that end at their matching bracket, and no '{', '}' or ';'
// inside those ends a rule or a declaration. @media and @supports blocks, and an import's media
// list and supports(), are entered only where their conditions hold (asked of `conditions`); @layer
// statements and blocks (nested, dotted, anonymous) name layers; @import counts before every other
// rule but
// @charset and @layer statements, at the top of the sheet; CSS nesting is read with or
// without '&' (the sink matches a nested rule's selectors against its parent chain), and the
// declarations of an @media, @supports or @layer block inside a style rule belong to that
// rule's selectors. Every other at-rule block (@font-face, @keyframes, @container, @scope,
// @page, @property...) is passed over. A UTF-8 byte-order mark at the start of a Sheet is
// skipped; @charset is ignored.
//
// Bounds: nothing grows with the sheet.
// - The prelude or declaration at hand is kept up to kMaxItem bytes. Past that, a
//   declaration is kept without the contents of its strings and url()s, and a style rule's
//   selector list (outside style rules) without the complex selectors whose subject is
//   another element than html or body (see CssLongItem); what still does not fit in kMaxItem
//   bytes is passed over (a declaration is not handed on, a rule's block is skipped), as is
//   the selector list of a nested rule and an at-rule's prelude.
// - At most kMaxLevels blocks are entered one inside another; a deeper block is skipped whole
//   (its braces are only counted).
// - The closing brackets of the innermost kMaxBrackets blocks open inside the item at hand;
//   past that depth only their number is kept, and any closing bracket closes such a block.
// - The preludes of the open style rules (the parent chain) are kept while their blocks are
//   open: at most kMaxLevels x kMaxItem bytes.
// - The current layer's full name: at most (kMaxLevels + 1) x kMaxItem bytes (each block adds
//   one name of its prelude; an import's layer given to Begin is cut to kMaxItem).
// - The answers of the last few conditions asked, with their texts: see RememberedConditions.
class CssSheetScanner {
public:
    enum class Start {
        Sheet,          // a stylesheet or the contents of a <style> element
        StyleAttribute, // a declaration list: an element's style attribute
    };

    static constexpr std::size_t kMaxItem = 4096;
    static constexpr std::size_t kMaxLevels = 16;
    // Blocks inside an item whose closing brackets are told apart; deeper ones close at any.
    static constexpr std::size_t kMaxBrackets = 64;

    // `conditions` (default: the real evaluators) must outlive the scanner.
    explicit CssSheetScanner(CssSheetSink& sink, ScanKernel kernel = ScanKernel::Best,
                             const CssConditions* conditions = nullptr);
    CssSheetScanner(const CssSheetScanner&) = delete;
    CssSheetScanner& operator=(const CssSheetScanner&) = delete;

    // Starts a new sheet, forgetting whatever the last one left open. `layer` is the full name
    // of the layer an @import put the sheet in ("" for none): its rules and layers go inside.
    void Begin(Start start, std::string_view layer = {});
    void Feed(std::string_view piece);
    // The end of the sheet closes whatever is still open, as CSS closes it.
    void End();

private:
    enum class Mode : std::uint8_t {
        Normal,
        Slash,
        Comment,
        CommentStar,
        String,
        StringEscape,
        StringHex,
        StringEscapeCr,
        Escape,
        EscapeHex,
        EscapeCr,
        UrlStart,
        Url,
        UrlEscape,
    };
    // Rules: a block of rules (the sheet, or @media/@supports/@layer outside style rules).
    // Style: a block of declarations and nested rules (a style rule, or a conditional or
    // layer block inside one, whose declarations belong to the rule around it).
    enum class Kind : std::uint8_t { Rules, Style };
    struct Level {
        Kind kind;
        std::uint8_t owner;       // the level of the style rule whose selectors apply
        std::uint32_t textAt = 0; // the owner's prelude in texts_
        std::uint32_t textLen = 0;
        std::uint32_t layerLen = 0; // the layer's full name: layer_[0, layerLen)
    };

    void Structural(char c);
    void OpenBracket(char closer);
    void CloseBracket(char c);
    void InBrackets(char c);
    bool CustomPropertyItem(std::string_view item);
    bool EndDeclaration(char c);
    void Scan(const char* p, std::size_t n);
    std::size_t ScanOutside(const char* p, std::size_t n, std::size_t i);
    const ByteClasses::Masks& BlockMasks(const char* p, std::size_t n, std::size_t block);
    void FeedBytes(std::string_view piece);
    void OpenBlock(std::string_view item);
    void OpenGroup(std::uint32_t layerLen);
    void EndItem();
    std::string_view Item();
    void Carry(std::size_t to);
    void Lengthen(std::string_view bytes);
    void Declaration(std::string_view text, bool byTokens = false);
    void Statement(std::string_view text);
    void Import(std::string_view text, const std::vector<CssToken>& tokens);
    bool Push(const Level& level);
    void Pop();
    void Repoint();
    bool AddLayer(std::string_view name, bool announce);
    std::string AnonymousName();
    void Remember(char c, bool name);
    void RememberRun(const char* p, std::size_t n);
    // Whether the characters remembered, then the run's bytes, end in a name "url" alone.
    bool UrlBefore(const char* run, std::size_t n) const;
    bool ItemIsAtRule(std::string_view item);
    static bool StartsWithAtKeyword(std::string_view rest);

    CssSheetSink& sink_;
    RememberedConditions remembered_; // the answers of `conditions` given lately
    const CssConditions* conditions_ = &remembered_;
    ByteClasses classes_; // see ScanOutside
    // The masks of the piece's blocks [maskedFrom_, maskedFrom_ + maskedCount_).
    std::array<ByteClasses::Masks, 8> masks_{};
    std::size_t maskedFrom_ = 0;
    std::size_t maskedCount_ = 0;
    Mode mode_ = Mode::Normal;
    char quote_ = '"';
    std::uint8_t hexDigits_ = 0;
    std::uint32_t hexValue_ = 0;
    std::uint8_t bom_ = 3; // bytes of a byte-order mark matched so far; 3 once decided
    // The blocks open inside the item at hand, as CSS Syntax reads them: '(' (a function's
    // too), '[', and '{' inside those or in a custom property's value, each up to its
    // matching bracket; no '{', '}' or ';' inside them is structural. The closers of the
    // innermost kMaxBrackets.
    std::array<char, kMaxBrackets> closers_{};
    std::uint64_t brackets_ = 0;

    std::array<Level, kMaxLevels> levels_{};
    std::array<CssRule, kMaxLevels> rules_{}; // the rule each open Style level hands on
    std::size_t depth_ = 0;                   // levels in use
    std::uint64_t ignoring_ = 0;              // open blocks inside a block passed over
    bool sawRule_ = false;                    // @import counts only before every other rule
    std::string texts_;                       // preludes of the open style rules
    std::string layer_;                       // the current layer's full name and its parents'
    const char* textsData_ = nullptr;         // where rules_ point to, to re-point on growth
    const char* layerData_ = nullptr;
    std::uint64_t nextId_ = 1;
    std::uint64_t anonymous_ = 0;

    // The prelude or declaration at hand: its bytes from earlier pieces (up to kMaxItem) in
    // item_, and from from_ on in the piece being fed; at_ is the byte that ends it.
    std::string item_;
    bool overflow_ = false;
    bool long_ = false; // item_ holds what longItem_ keeps of it
    CssLongItem longItem_;
    const char* piece_ = nullptr;
    std::size_t from_ = 0;
    std::size_t at_ = 0;
    int itemAtRule_ = -1; // the item's kind once known: 1 an at-rule, 0 not

    // The last eight characters outside comments and strings, for telling url( apart: the
    // newest in the lowest byte; bit k of recentName_ tells whether the k-th last is a name's.
    std::uint64_t recent_ = 0;
    std::uint8_t recentName_ = 0;
};

} // namespace quelmo
