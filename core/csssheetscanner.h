#pragma once

#include "core/stylecascade.h"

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
    virtual void OnDeclaration(StyleTarget target, int specificity, std::string_view property,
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
        int rootSpecificity; // 0: the rule does not style html
        int bodySpecificity;
    };

    void Structural(char c);
    void OpenBlock();
    void EndItem(char terminator);
    void Declaration(std::string_view text);
    void Statement(std::string_view text);
    void Push(Level level);
    void Keep(const char* p, std::size_t n);
    void Remember(char c, bool name);
    void RememberRun(const char* p, std::size_t n);
    // Whether the characters remembered, then the run's bytes, end in a name "url" alone.
    bool UrlBefore(const char* run, std::size_t n) const;
    bool ItemIsAtRule();

    CssSheetSink& sink_;
    Mode mode_ = Mode::Normal;
    char quote_ = '"';
    std::uint8_t hexDigits_ = 0;
    std::uint32_t hexValue_ = 0;

    std::array<Level, kMaxLevels> levels_{};
    std::size_t depth_ = 0;      // levels in use
    std::uint64_t ignoring_ = 0; // open blocks inside a block passed over
    bool sawRule_ = false;       // @import counts only before every other rule

    std::string item_; // the prelude or declaration at hand, up to kMaxItem
    bool overflow_ = false;
    int itemAtRule_ = -1; // the item's kind once known: 1 an at-rule, 0 not

    // The last eight characters outside comments and strings, for telling url( apart.
    std::array<char, 8> recent_{};
    std::uint8_t recentName_ = 0; // bit i: recent_[i] is a name character
};

} // namespace quelmo
