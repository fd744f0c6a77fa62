#pragma once

#include "core/web/stylecascade.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelmo {

// What a stylesheet scan hands on: the declarations of color, background-color, background
// and custom properties in the rules that style html, :root or body, and the addresses of its
// @import rules.
class CssSheetSink {
public:
    virtual ~CssSheetSink() = default;
    virtual void OnDeclaration(StyleTarget target, int weight, std::string_view property,
                               std::string_view value, bool important) = 0;
    // An @import that the cascade counts: before any other rule, for all or screen media.
    virtual void OnImport(std::string_view href) = 0;
};

// Whether a media query list ("screen, print", "all", "") applies to the page as this scan
// reads it: one of its queries is all or screen (after an optional "only") without
// conditions. An empty list applies.
bool CssMediaApplies(std::string_view mediaList);

// Reads a stylesheet piece by piece with state that does not grow with the sheet: it keeps
// the block nesting as a count, and only the text of the prelude or declaration at hand, up to
// kMaxItem bytes (a longer one cannot be one of ours and is passed over). Comments, strings,
// url() and escapes follow CSS Syntax Level 3, so none of them can open or close a block.
// Rules are read in their selector lists' terms: a list that holds html, :root or body alone
// styles that element; @media blocks whose query list applies are entered, every other
// at-rule block and every nested rule is passed over.
class CssSheetScanner {
public:
    enum class Start {
        Sheet,          // a stylesheet or the contents of a <style> element
        StyleAttribute, // a declaration list: the body element's style attribute
    };

    static constexpr std::size_t kMaxItem = 4096;
    static constexpr std::size_t kMaxLevels = 8;

    explicit CssSheetScanner(CssSheetSink& sink) : sink_(sink) {}

    // Starts a new sheet, forgetting whatever the last one left open.
    void Begin(Start start);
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
    enum class Kind : std::uint8_t { Rules, Style };
    struct Level {
        Kind kind;
        int rootWeight; // 0: the rule does not style html
        int bodyWeight;
    };

    void Structural(char c);
    void Scan(const char* p, std::size_t n);
    void OpenBlock(std::string_view item);
    void EndItem();
    std::string_view Item();
    void Carry(std::size_t to);
    void Declaration(std::string_view text, bool byTokens = false);
    void Statement(std::string_view text);
    void Push(Level level);
    void Remember(char c, bool name);
    void RememberRun(const char* p, std::size_t n);
    // Whether the characters remembered, then the run's bytes, end in a name "url" alone.
    bool UrlBefore(const char* run, std::size_t n) const;
    bool ItemIsAtRule(std::string_view item);

    CssSheetSink& sink_;
    Mode mode_ = Mode::Normal;
    char quote_ = '"';
    std::uint8_t hexDigits_ = 0;
    std::uint32_t hexValue_ = 0;

    std::array<Level, kMaxLevels> levels_{};
    std::size_t depth_ = 0;      // levels in use
    std::uint64_t ignoring_ = 0; // open blocks inside a block passed over
    bool sawRule_ = false;       // @import counts only before every other rule

    // The prelude or declaration at hand: its bytes from earlier pieces (up to kMaxItem) in
    // item_, and from from_ on in the piece being fed; at_ is the byte that ends it.
    std::string item_;
    bool overflow_ = false;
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
