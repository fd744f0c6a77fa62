/*
 * Run walks the token list once, keeping the byte offset where the current item began, and cuts an
 * item at each '{', '}' or ';' that no open bracket hides. Open turns an item before '{' into a
 * new level or starts skipping its block, while Declaration and Statement read the items that end
 * without one. The stack of levels carries the current layer and the rule that declarations go to,
 * so these methods depend on being called in sheet order. What they find goes to a Recorder as
 * lines of text, which Run returns. A reader keeps its state after Run and serves one sheet.
 */
#pragma once

// A plain reading of a stylesheet for tests: it takes the whole sheet's tokens from the
// tokenizer and finds blocks, items and their limits by the tokenizer's own account of comments,
// strings, escapes and url(), with no streaming and no kernel. It writes what it finds with the
// Recorder below, as the tests write what the streaming scan hands on, so the two compare event
// for event.

#include "core/base/asciitext.h"
#include "core/web/csssheetscanner.h"
#include "core/web/csstokenizer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quelmo::test {

// Conditions whose answers the tests know: a media list applies unless it names print, a
// supports condition holds unless it names "nope".
class TestConditions : public CssConditions {
public:
    bool MediaMatches(std::string_view list) const override {
        // The test is for a substring of the lower-cased list, so "not print" and "screen, print"
        // are both answered with no.
        return CssLower(list).find("print") == std::string::npos;
    }
    bool SupportsMatches(std::string_view condition) const override {
        // This one is case-sensitive, and an empty condition holds.
        return condition.find("nope") == std::string_view::npos;
    }
};
inline const TestConditions kConditions;

// What a scan hands on, one line per event; rules are numbered in the order they first hand
// on a declaration, and written with their parent chain outermost first.
class Recorder : public CssSheetSink {
public:
    void OnImport(std::string_view href, std::optional<std::string_view> layer) override {
        // A missing layer and a present one give different lines, so an import without a layer
        // cannot pass for a layered one.
        events.push_back("@import " + std::string(href) +
                         (layer ? " layer(" + std::string(*layer) + ")" : ""));
    }
    void OnLayer(std::string_view name) override {
        events.push_back("@layer " + std::string(name));
    }
    void OnDeclaration(const CssRule& rule, std::string_view property, std::string_view value,
                       bool important) override {
        std::string chain;
        // Each outer selector is put in front of what is there already: for b nested in a, the
        // chain goes from "b" to "a / b".
        for (const CssRule* r = &rule; r != nullptr; r = r->parent)
            chain = std::string(r->selectorText) + (chain.empty() ? "" : " / ") + chain;
        // The size is read before the insertion, so the first rule gets 0; a known id keeps its
        // number. Writing these numbers instead of the raw ids lets two scans compare equal
        // although they give out ids differently.
        const auto [it, added] = numbers_.emplace(rule.id, numbers_.size());
        std::ostringstream line;
        line << "r" << it->second << " " << chain;
        if (!rule.layer.empty())
            line << " [" << rule.layer << "]";
        line << " " << property << ":" << value << (important ? " !important" : "");
        events.push_back(line.str());
    }
    std::vector<std::string> events;

private:
    std::map<std::uint64_t, std::size_t> numbers_;
};

using Events = std::vector<std::string>;

// The properties whose declarations the scan hands on.
inline bool OurProperty(const std::string& name) {
    // Known names match in any case, so "COLOR" passes. The "--" prefix is enough for a custom
    // property, whatever follows it.
    const std::string lower = CssLower(name);
    return name.substr(0, 2) == "--" || lower == "color" || lower == "background" ||
           lower == "background-color" || lower == "color-scheme" || lower == "all";
}

// The sheet scan's reading, from the tokens of the whole sheet: blocks, items and their limits
// by the tokenizer's own account of comments, strings, escapes and url(). Run() once.
class ReferenceCssSheetReader {
public:
    using T = CssTokenType;

    // A style attribute starts inside a style level whose rule has an empty selector and no
    // parent, so its declarations have a rule to go to. A sheet starts in a level that takes no
    // declarations and has no rule.
    ReferenceCssSheetReader(std::string_view css, bool attribute, std::string_view layer = {})
        : css_(css), tokens_(attribute ? TokenizeCss(css) : TokenizeCssSheet(css)),
          attribute_(attribute) {
        if (attribute)
            levels_.push_back({true, 0, std::string(layer), NewRule({}, nullptr, layer)});
        else
            levels_.push_back({false, 0, std::string(layer), nullptr});
    }

    Events Run() {
        // Byte offset just past the last item's end. It stays put when a '}' or ';' turns out to
        // belong to the item, which makes the item grow over it.
        std::size_t start = 0;
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            const CssToken& t = tokens_[i];
            // Blocks inside an item: '(' (functions too), '[', and '{' inside those or in a
            // custom property's value, each closed by its own bracket only.
            if (!closers_.empty()) {
                // Inside a bracket every opener nests, '{' too, and a closer of the wrong kind is
                // skipped: in "(])" the ']' changes nothing and the ')' closes. This runs before
                // the count of ignored blocks, so a '}' inside parentheses does not end an ignored
                // block either.
                const char c = Closer(t.type);
                if (c != 0)
                    closers_.push_back(c);
                else if (Closes(t.type) == closers_.back())
                    closers_.pop_back();
                continue;
            }
            if (t.type == T::OpenParen || t.type == T::Function || t.type == T::OpenSquare) {
                closers_.push_back(Closer(t.type));
                continue;
            }
            const bool open = t.type == T::OpenCurly, close = t.type == T::CloseCurly,
                       semi = t.type == T::Semicolon;
            if (!open && !close && !semi)
                continue;
            // In "--x:{a;b}" the braces are part of the value, so the ';' inside must not end the
            // declaration. The check needs a style level; elsewhere the same text is the prelude
            // of a block.
            if (open && ignoring_ == 0 && levels_.back().style && CustomProperty(start, t.begin)) {
                closers_.push_back('}');
                continue;
            }
            // Only curly brackets are counted while a block is skipped. With "@font-face{a{}}" the
            // count goes 1, 2, 1, 0, and the next item starts after the last '}'.
            if (ignoring_ > 0) {
                if (open)
                    ++ignoring_;
                else if (close && --ignoring_ == 0)
                    start = t.end;
                continue;
            }
            const bool style = levels_.back().style;
            // The length counts from the end of the previous item, so leading white space uses up
            // part of the limit; the ending character itself is not counted.
            const bool fits = t.begin - start <= CssSheetScanner::kMaxItem;
            if (open) {
                Open(start, t.begin, fits);
                start = t.end;
            } else if (close && attribute_ && levels_.size() == 1) {
                // An attribute has no block to close, so in "color:red};" the value becomes
                // "red}".
                continue; // part of the item
            } else if (style) {
                // An item that is too long is dropped whole, but its '}' must still close the
                // level below, or all later items would land in the wrong rule.
                if (fits && AtRule(start, t.begin))
                    Statement(start, t.begin);
                else if (fits)
                    Declaration(start, t.begin);
                if (close)
                    levels_.pop_back();
                start = t.end;
            } else if (close) {
                // At the top there is nothing to close: the '}' stays in the item, and "} a{"
                // opens a rule whose selector text is "} a".
                if (levels_.size() > 1) {
                    levels_.pop_back();
                    start = t.end;
                }
            } else if (AtRule(start, t.begin)) {
                // Outside a style level a ';' ends at-rules only; "a;b{" is one selector text,
                // "a;b". An oversized at-rule at the top is not read but still counts as a rule,
                // which shuts out later imports.
                if (fits)
                    Statement(start, t.begin);
                else if (Top())
                    sawRule_ = true;
                start = t.end;
            }
        }
        // The sheet may end inside an item, even with brackets open. Such an at-rule or
        // declaration is read as if it had been closed; a selector without its block gives
        // nothing, and so does the rest of a skipped block.
        if (ignoring_ == 0 && css_.size() - start <= CssSheetScanner::kMaxItem) {
            if (AtRule(start, css_.size()))
                Statement(start, css_.size());
            else if (levels_.back().style)
                Declaration(start, css_.size());
        }
        return recorder_.events;
    }

private:
    // One open block. style tells whether declarations are read here, and rule is the one they go
    // to, null where style is false. owner is the index of the level opened by the selector
    // itself: a conditional block inside a style rule has its own rule but keeps that rule's
    // owner.
    struct Level {
        bool style;
        std::size_t owner;
        std::string layer;
        const CssRule* rule;
    };

    // An attribute is never at the top, so it takes no @import.
    bool Top() const { return levels_.size() == 1 && !attribute_; }

    static char Closer(T type) {
        // A function token includes its '(', so it needs a ')' just as a bare parenthesis does.
        return type == T::OpenParen || type == T::Function ? ')'
               : type == T::OpenSquare                     ? ']'
               : type == T::OpenCurly                      ? '}'
                                                           : 0;
    }
    static char Closes(T type) {
        return type == T::CloseParen    ? ')'
               : type == T::CloseSquare ? ']'
               : type == T::CloseCurly  ? '}'
                                        : 0;
    }
    bool CustomProperty(std::size_t from, std::size_t to) const {
        const auto item = Item(from, to);
        // White space may stand between the name and the colon, so the colon is looked for after
        // it. "--x:hover" passes as well and is taken as a custom property, not as a selector.
        std::size_t k = 1;
        while (k < item.size() && item[k]->type == T::Whitespace)
            ++k;
        return k < item.size() && item[0]->type == T::Ident && item[0]->text.substr(0, 2) == "--" &&
               item[k]->type == T::Colon;
    }

    const CssRule* NewRule(std::string_view text, const CssRule* parent, std::string_view layer) {
        // Both containers are deques because adding at the end leaves existing elements where they
        // are: levels and child rules keep pointers to rules, and the rules refer to these texts.
        // Ids start at 1.
        texts_.emplace_back(text);
        texts_.emplace_back(layer);
        rules_.push_back({texts_[texts_.size() - 2], parent, texts_.back(), ++ids_});
        return &rules_.back();
    }

    // Significant tokens of the item [from, to): CDO and CDC are dropped where a rule starts
    // at the top.
    std::vector<const CssToken*> Item(std::size_t from, std::size_t to) const {
        std::vector<const CssToken*> out;
        for (const CssToken& t : tokens_) {
            // A token must lie wholly inside the range; one that crosses either end is left out.
            if (t.begin < from || t.end > to)
                continue;
            if (out.empty() &&
                (t.type == T::Whitespace || (Top() && (t.type == T::Cdo || t.type == T::Cdc))))
                continue;
            out.push_back(&t);
        }
        while (!out.empty() && out.back()->type == T::Whitespace)
            out.pop_back();
        return out;
    }

    bool AtRule(std::size_t from, std::size_t to) const {
        // Just the first kMaxItem bytes are looked at, so an oversized item can still be told to
        // be an at-rule, provided its keyword ends within the limit.
        const auto item = Item(from, std::min(to, from + CssSheetScanner::kMaxItem));
        return !item.empty() && item[0]->type == T::AtKeyword;
    }

    // Layer names of item[from, to): comma-separated idents joined by '.'; false if malformed.
    static bool Names(const std::vector<const CssToken*>& item, std::size_t from, std::size_t to,
                      std::vector<std::vector<std::string>>& names) {
        std::vector<const CssToken*> part;
        // Ends one comma-separated part. Counted from the first token that is not white space,
        // idents must stand at even places and '.' at odd ones: "a.b" has 3 tokens and passes,
        // "a." has 2 and fails, and "a b" fails on the white space at place 1.
        auto flush = [&] {
            while (!part.empty() && part.back()->type == T::Whitespace)
                part.pop_back();
            std::size_t b = 0;
            while (b < part.size() && part[b]->type == T::Whitespace)
                ++b;
            std::vector<std::string> name;
            for (std::size_t k = b; k < part.size(); ++k) {
                if ((k - b) % 2 == 0 && part[k]->type == T::Ident)
                    name.push_back(part[k]->text);
                else if ((k - b) % 2 == 0 || part[k]->type != T::Delim || part[k]->text != ".")
                    return false;
            }
            if (name.empty() || (part.size() - b) % 2 == 0)
                return false;
            names.push_back(name);
            part.clear();
            return true;
        };
        bool any = false;
        for (std::size_t k = from; k < to; ++k)
            any = any || item[k]->type != T::Whitespace;
        // No names at all is valid and leaves the list empty, which Open takes as an anonymous
        // layer. An empty part between commas, or after the last one, is malformed.
        if (!any)
            return true;
        for (std::size_t k = from; k < to; ++k) {
            if (item[k]->type == T::Comma) {
                if (!flush())
                    return false;
            } else {
                part.push_back(item[k]);
            }
        }
        return flush();
    }

    std::string Join(std::string layer, const std::vector<std::string>& name) {
        // Each outer layer is announced before the inner one: a.b inside layer x records "x.a",
        // then "x.a.b", and returns the latter.
        for (const std::string& component : name) {
            layer += (layer.empty() ? "" : ".") + component;
            recorder_.OnLayer(layer);
        }
        return layer;
    }

    std::string Anonymous(const std::string& layer) {
        // The counter runs over the whole sheet, so two anonymous layers never share a number: the
        // first inside a is "a. 1", the next at the top " 2".
        const std::string full =
            layer + (layer.empty() ? "" : ".") + " " + std::to_string(++anonymous_);
        recorder_.OnLayer(full);
        return full;
    }

    void Open(std::size_t from, std::size_t to, bool fits) {
        const Level level = levels_.back();
        // Any block at the top ends the stretch where imports count, even one that is skipped
        // below.
        if (Top())
            sawRule_ = true;
        // levels_ includes the outermost level, so kMaxLevels counts that one too. Skipping leaves
        // levels_ untouched, and Run resumes behind the matching '}'.
        if (!fits || levels_.size() == CssSheetScanner::kMaxLevels || attribute_) {
            ignoring_ = 1;
            return;
        }
        const auto item = Item(from, to);
        if (!item.empty() && item[0]->type == T::AtKeyword) {
            const std::string name = CssLower(item[0]->text);
            std::string condition;
            if (item.size() > 1)
                condition = std::string(
                    TrimWebSpace(css_.substr(item[1]->begin, item.back()->end - item[1]->begin)));
            std::string layer = level.layer;
            bool enter = false;
            if (name == "media")
                enter = condition.empty() || kConditions.MediaMatches(condition);
            else if (name == "supports")
                enter = kConditions.SupportsMatches(condition);
            std::vector<std::vector<std::string>> names;
            // A block takes one layer name or none, so "@layer a, b {" is skipped. At-rules other
            // than media, supports and layer leave enter false and lose their whole block.
            if (name == "layer" && Names(item, 1, item.size(), names) && names.size() <= 1) {
                enter = true;
                layer = names.empty() ? Anonymous(layer) : Join(layer, names[0]);
            }
            if (!enter) {
                ignoring_ = 1;
                return;
            }
            const CssRule* rule = nullptr;
            // Declarations in a conditional block inside a style rule get a rule of their own with
            // the same selector and parent. "a{color:red;@media screen{color:blue}}" gives "r0 a
            // color:red", then "r1 a color:blue".
            if (level.style) {
                const CssRule* owner = levels_[level.owner].rule;
                rule = NewRule(owner->selectorText, owner->parent, layer);
            }
            levels_.push_back({level.style, level.owner, layer, rule});
            return;
        }
        const std::string_view text =
            item.empty() ? std::string_view()
                         : TrimWebSpace(css_.substr(item[0]->begin, to - item[0]->begin));
        // The parent is taken through owner, so b in "a{@media screen{b{}}}" hangs below a itself
        // and not below the copy made for the media block.
        const CssRule* parent = level.style ? levels_[level.owner].rule : nullptr;
        // The size before the push is the index of the new level, which makes the level its own
        // owner.
        levels_.push_back({true, levels_.size(), level.layer, NewRule(text, parent, level.layer)});
    }

    void Declaration(std::size_t from, std::size_t to) {
        auto item = Item(from, to);
        if (item.size() < 2 || item[0]->type != T::Ident || !OurProperty(item[0]->text))
            return;
        std::size_t k = 1;
        while (k < item.size() && item[k]->type == T::Whitespace)
            ++k;
        if (k >= item.size() || item[k]->type != T::Colon)
            return;
        const std::size_t valueFrom = item[k]->end;
        std::size_t valueTo = to;
        bool important = false;
        // Looks for "!important" from the back, white space allowed between its two tokens: "red !
        // important" gives the value "red" and the flag. Staying above k keeps the search behind
        // the colon.
        const std::size_t last = item.size() - 1;
        if (last > k && item[last]->type == T::Ident &&
            CssEqualsIgnoringCase(item[last]->text, "important")) {
            std::size_t b = last - 1;
            while (b > k && item[b]->type == T::Whitespace)
                --b;
            if (b > k && item[b]->type == T::Delim && item[b]->text == "!") {
                important = true;
                valueTo = item[b]->begin;
            }
        }
        recorder_.OnDeclaration(*levels_.back().rule, item[0]->text,
                                TrimWebSpace(css_.substr(valueFrom, valueTo - valueFrom)),
                                important);
    }

    void Statement(std::size_t from, std::size_t to) {
        const auto item = Item(from, to);
        // Callers must have checked AtRule first, as the item's first token is read without a test
        // for an empty list.
        const std::string name = CssLower(item[0]->text);
        // A @charset does not set sawRule_, nor does a @layer statement, so imports may still
        // follow them. Any other statement at the top, except an @import read in time, ends that
        // stretch.
        if (name == "charset")
            return;
        if (name == "layer") {
            std::vector<std::vector<std::string>> names;
            if (Names(item, 1, item.size(), names))
                for (const auto& n : names)
                    Join(levels_.back().layer, n);
            return;
        }
        if (name == "import" && Top() && !sawRule_)
            return Import(item);
        if (Top())
            sawRule_ = true;
    }

    // Index past the ')' closing the function at item[open].
    static std::size_t Close(const std::vector<const CssToken*>& item, std::size_t open) {
        int depth = 0;
        for (std::size_t k = open; k < item.size(); ++k) {
            if (item[k]->type == T::Function || item[k]->type == T::OpenParen)
                ++depth;
            else if (item[k]->type == T::CloseParen && --depth == 0)
                return k + 1;
        }
        // The sheet ended inside the function: everything left counts as its content.
        return item.size();
    }

    void Import(const std::vector<const CssToken*>& all) {
        std::vector<const CssToken*> item;
        std::size_t i = 0;
        auto skip = [&] {
            while (i < all.size() && all[i]->type == T::Whitespace)
                ++i;
        };
        i = 1;
        skip();
        std::string href;
        if (i < all.size() && (all[i]->type == T::String || all[i]->type == T::Url)) {
            href = all[i++]->text;
        } else if (i + 1 < all.size() && all[i]->type == T::Function &&
                   CssEqualsIgnoringCase(all[i]->text, "url")) {
            // A quoted address arrives as a function token, a string and a ')', whereas an
            // unquoted url() is the single token handled above. Anything else between the brackets
            // drops the import.
            ++i;
            skip();
            if (i >= all.size() || all[i]->type != T::String)
                return;
            href = all[i++]->text;
            skip();
            if (i >= all.size() || all[i]->type != T::CloseParen)
                return;
            ++i;
        } else {
            return;
        }
        skip();
        int layerKind = 0; // 1 anonymous, 2 named
        std::vector<std::vector<std::string>> names;
        if (i < all.size() && all[i]->type == T::Ident &&
            CssEqualsIgnoringCase(all[i]->text, "layer")) {
            layerKind = 1;
            ++i;
        } else if (i < all.size() && all[i]->type == T::Function &&
                   CssEqualsIgnoringCase(all[i]->text, "layer")) {
            const std::size_t close = Close(all, i);
            // "layer()" and "layer(a, b)" both drop the whole import, since exactly one name is
            // needed.
            if (all[close - 1]->type != T::CloseParen || !Names(all, i + 1, close - 1, names) ||
                names.size() != 1)
                return;
            layerKind = 2;
            i = close;
        }
        skip();
        bool applies = true;
        if (i < all.size() && all[i]->type == T::Function &&
            CssEqualsIgnoringCase(all[i]->text, "supports")) {
            const std::size_t close = Close(all, i);
            // Leaves the closing ')' out of the condition. If the function was never closed, the
            // condition runs to the end of the item.
            const std::size_t inner =
                all[close - 1]->type == T::CloseParen && close > i + 1 ? close - 1 : close;
            std::string condition;
            if (inner > i + 1)
                condition = std::string(
                    css_.substr(all[i + 1]->begin, all[inner - 1]->end - all[i + 1]->begin));
            applies = kConditions.SupportsMatches(condition);
            i = close;
            skip();
        }
        // What is left is the media list; without one the import applies.
        if (applies && i < all.size())
            applies = kConditions.MediaMatches(
                css_.substr(all[i]->begin, all.back()->end - all[i]->begin));
        // This has to come before the layer is named, because Anonymous and Join record events and
        // advance the counter, and an import that does not apply must leave no trace.
        if (!applies || href.empty())
            return;
        const std::string base = levels_.back().layer;
        if (layerKind == 0)
            return recorder_.OnImport(href, std::nullopt);
        // The layer lines come before the import's own: "@import 'x' layer(a.b)" records "@layer
        // a", "@layer a.b" and "@import x layer(a.b)".
        const std::string full = layerKind == 1 ? Anonymous(base) : Join(base, names[0]);
        recorder_.OnImport(href, std::string_view(full));
    }

    std::string_view css_;
    std::vector<CssToken> tokens_;
    bool attribute_;
    std::vector<Level> levels_;
    std::deque<CssRule> rules_;
    std::deque<std::string> texts_;
    std::uint64_t ids_ = 0, anonymous_ = 0;
    std::uint64_t ignoring_ = 0;
    std::vector<char> closers_;
    bool sawRule_ = false;
    Recorder recorder_;
};

} // namespace quelmo::test
