// The streaming stylesheet scan: tables of what it hands on, and against a reference that
// reads the whole sheet's tokens.
#include "core/base/asciitext.h"
#include "core/web/csssheetscanner.h"
#include "core/web/csstokenizer.h"
#include "tests/support/scankernels.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <sstream>

using namespace quelmo;

namespace {

// Conditions whose answers the tests know: a media list applies unless it names print, a
// supports condition holds unless it names "nope".
class TestConditions : public CssConditions {
public:
    bool MediaMatches(std::string_view list) const override {
        return CssLower(list).find("print") == std::string::npos;
    }
    bool SupportsMatches(std::string_view condition) const override {
        return condition.find("nope") == std::string_view::npos;
    }
};
const TestConditions kConditions;

// What a scan hands on, one line per event; rules are numbered in the order they first hand
// on a declaration, and written with their parent chain outermost first.
class Recorder : public CssSheetSink {
public:
    void OnImport(std::string_view href, std::optional<std::string_view> layer) override {
        events.push_back("@import " + std::string(href) +
                         (layer ? " layer(" + std::string(*layer) + ")" : ""));
    }
    void OnLayer(std::string_view name) override {
        events.push_back("@layer " + std::string(name));
    }
    void OnDeclaration(const CssRule& rule, std::string_view property, std::string_view value,
                       bool important) override {
        std::string chain;
        for (const CssRule* r = &rule; r != nullptr; r = r->parent)
            chain = std::string(r->selectorText) + (chain.empty() ? "" : " / ") + chain;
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

Events Streamed(std::string_view css, bool attribute, std::mt19937* rng,
                ScanKernel kernel = ScanKernel::Portable, std::string_view layer = {}) {
    Recorder recorder;
    CssSheetScanner scanner(recorder, kernel, &kConditions);
    scanner.Begin(
        attribute ? CssSheetScanner::Start::StyleAttribute : CssSheetScanner::Start::Sheet, layer);
    for (std::size_t at = 0; at < css.size();) {
        std::size_t len = css.size() - at;
        if (rng != nullptr)
            len = std::min(len, (*rng)() % 8 == 0 ? (*rng)() % (len + 1) : (*rng)() % 4);
        scanner.Feed(css.substr(at, len));
        at += len;
    }
    scanner.End();
    return recorder.events;
}

Events Scan(std::string_view css, std::string_view layer = {}) {
    return Streamed(css, false, nullptr, ScanKernel::Portable, layer);
}

} // namespace

TEST(CssSheetScanner, HandsOnEveryColourDeclarationOfEveryRule) {
    const struct {
        const char* css;
        Events want;
    } cases[] = {
        {"p.x { color: red; margin: 0; background : url(a) #fff !important }",
         {"r0 p.x color:red", "r0 p.x background:url(a) #fff !important"}},
        {"a{ALL:unset;Color-Scheme:dark;--Brand: Red ;--b:;font:x;background-color:#abc}",
         {"r0 a ALL:unset", "r0 a Color-Scheme:dark", "r0 a --Brand:Red",
          "r0 a --b:", "r0 a background-color:#abc"}},
        {"a{color:red} b{color:blue}", {"r0 a color:red", "r1 b color:blue"}},
        // Names in any case; names one letter off, or longer or shorter, are not ours.
        {"a{COLOR:red;colour:x;colors:x;Backgroun:x;background-colour:x;BACKGROUND-COLOR:y;"
         "color-Scheme:z;al:1;alL:2;-color:4;-\\-c:5}",
         {"r0 a COLOR:red", "r0 a BACKGROUND-COLOR:y", "r0 a color-Scheme:z", "r0 a alL:2",
          "r0 a --c:5"}},
        // A carriage return (escaped) is a letter's case away from '-', never '-' itself.
        {"a{background\\d color:x;Color\\d scheme:y;color:z}", {"r0 a color:z"}},
        // Escapes in names are read; the value stays as written.
        {"a{col\\6fr:\"x\\\"y\"}  b{\\--v:1}", {"r0 a color:\"x\\\"y\"", "r1 b --v:1"}},
        {"a{color:red ! IMPORTANT;color:url(x!important)}",
         {"r0 a color:red !important", "r0 a color:url(x!important)"}},
        {"<!-- body{color:red} -->", {"r0 body color:red"}},
        {"@charset \"utf-8\"; body{color:red}", {"r0 body color:red"}},
        {"\xEF\xBB\xBF"
         "body{color:red}",
         {"r0 body color:red"}},
        {"\xEF\xBB"
         "body{color:red}",
         {"r0 \xEF\xBB"
          "body color:red"}},
        {"@font-face{color:red} @keyframes k{from{color:red}} @page{color:red} "
         "@container (min-width:1px){a{color:red}} @scope (a){b{color:red}} body{color:blue}",
         {"r0 body color:blue"}},
        {"body{color:red", {"r0 body color:red"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(c.css), c.want) << c.css;
}

TEST(CssSheetScanner, ReadsLayers) {
    const struct {
        const char* css;
        const char* base;
        Events want;
    } cases[] = {
        {"@layer a, b.c; @layer b{x{color:red}}",
         "",
         {"@layer a", "@layer b", "@layer b.c", "@layer b", "r0 x [b] color:red"}},
        {"@layer a{@layer b{x{color:red}} y{color:blue}}",
         "",
         {"@layer a", "@layer a.b", "r0 x [a.b] color:red", "r1 y [a] color:blue"}},
        {"@layer{x{color:red}} @layer{y{color:blue}}",
         "",
         {"@layer  1", "r0 x [ 1] color:red", "@layer  2", "r1 y [ 2] color:blue"}},
        {"@layer a{x{color:red}}", "i", {"@layer i.a", "r0 x [i.a] color:red"}},
        {"x{color:red}", "i", {"r0 x [i] color:red"}},
        // Not names: the statement is dropped, the block passed over.
        {"@layer a b; @layer a,{x{color:red}} @layer a, b{x{color:red}} @layer 1{x{color:red}}",
         "",
         {}},
        {"@layer \\61 .b;", "", {"@layer a", "@layer a.b"}},
        // A statement inside a style rule whose name outgrows the layer's: the rule's
        // layer is still read right afterwards.
        {"@layer a{x{@layer bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb; "
         "color:red}}",
         "",
         {"@layer a", "@layer a.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
          "r0 x [a] color:red"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(c.css, c.base), c.want) << c.css;
}

TEST(CssSheetScanner, ReadsImportsWithTheirConditions) {
    const struct {
        const char* css;
        Events want;
    } cases[] = {
        {"@import 'a.css'; @import url(b.css); @import url( \"c.css\" ) screen;",
         {"@import a.css", "@import b.css", "@import c.css"}},
        {"@import 'a.css' print; @import 'b.css' supports(nope: 1); @import 'c.css' "
         "supports(display: grid) screen and (min-width: 1px);",
         {"@import c.css"}},
        {"@import 'a.css' layer; @import 'b.css' layer(x.y) supports((a:b)); @import 'c.css' "
         "layer(1);",
         {"@layer  1", "@import a.css layer( 1)", "@layer x", "@layer x.y",
          "@import b.css layer(x.y)"}},
        {"@layer x; @import 'a.css'; @charset 'u'; @import 'b.css';",
         {"@layer x", "@import a.css", "@import b.css"}},
        {"a{} @import 'a.css';", {}},
        {"@media screen{} @import 'a.css';", {}},
        {"@foo; @import 'a.css';", {}},
        {"@media screen{@import 'a.css';} a{ @import 'b.css'; }", {}},
        {"@import 'a.css'", {"@import a.css"}},
        {"@import ''; @import x; @import 'b.css';", {"@import b.css"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(c.css), c.want) << c.css;
}

TEST(CssSheetScanner, EntersConditionalBlocksThatHold) {
    const struct {
        const char* css;
        Events want;
    } cases[] = {
        {"@media screen{a{color:red}} @media print{b{color:red}} @media{c{color:red}}",
         {"r0 a color:red", "r1 c color:red"}},
        {"@supports (color:red){a{color:red}} @supports (nope:1){b{color:red}}",
         {"r0 a color:red"}},
        {"@MEDIA screen{@supports (x:y){@layer l{a{color:red}}}}",
         {"@layer l", "r0 a [l] color:red"}},
        {"@media print{@media screen{a{color:red}} b{color:red}} c{color:blue}",
         {"r0 c color:blue"}},
        {"@med\\69 a screen{a{color:red}} @media/**/print{b{color:red}}", {"r0 a color:red"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(c.css), c.want) << c.css;
}

TEST(CssSheetScanner, ReadsNestedRulesWithTheirParents) {
    const struct {
        const char* css;
        Events want;
    } cases[] = {
        {"html{color:red; body{color:blue} & .x{color:green} color:black}",
         {"r0 html color:red", "r1 html / body color:blue", "r2 html / & .x color:green",
          "r0 html color:black"}},
        {"a{ @media screen{ color:red; b{color:blue} } @media print{color:green} }",
         {"r0 a color:red", "r1 a / b color:blue"}},
        {"a{ @layer l{ color:red } @supports (x:y){ @media all{color:blue} } }",
         {"@layer l", "r0 a [l] color:red", "r1 a color:blue"}},
        {"a{ b{ c{color:red} } }", {"r0 a / b / c color:red"}},
        {"a{ @font-face{color:red} color:blue}", {"r0 a color:blue"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(c.css), c.want) << c.css;
}

TEST(CssSheetScanner, BoundsPassOverWhatTheyCannotKeep) {
    std::string deep, closed;
    for (std::size_t i = 1; i < CssSheetScanner::kMaxLevels; ++i) {
        deep += "a{";
        closed += "}";
    }
    // The sheet takes one level: fifteen rules fit, the sixteenth is passed over whole.
    EXPECT_EQ(Scan(deep + "color:red" + closed).size(), 1u);
    EXPECT_EQ(Scan(deep + "b{color:red}" + closed + "c{color:blue}"), Events{"r0 c color:blue"});
    const std::string longName(CssSheetScanner::kMaxItem + 1, 'a');
    EXPECT_EQ(Scan(longName + "{color:red} b{color:blue}"), Events{"r0 b color:blue"});
    EXPECT_EQ(Scan("b{--x:" + longName + ";color:blue}"), Events{"r0 b color:blue"});
    EXPECT_EQ(Scan("@layer " + longName + "{b{color:red}}").size(), 0u);
    EXPECT_EQ(Scan("@layer " + longName.substr(20) + "{b{color:red}}").size(), 2u);
}

TEST(CssSheetScanner, LongDeclarationsAndSelectorListsKeepWhatColoursDependOn) {
    const std::size_t big = CssSheetScanner::kMaxItem + 2000;
    const std::string data(big, 'A');
    std::string list; // complex selectors of other elements, valid, some with commas inside
    while (list.size() < big)
        list += "ul.nav > li:is(.a, .b) a[href$=\".pdf\"], h1 + p::before, ";
    const struct {
        std::string css;
        Events want;
    } cases[] = {
        // Strings, url()s and comments of a long declaration are kept empty.
        {"body{background:#f0f0f0 url(\"data:image/png;base64," + data + "\") repeat-x;color:#333}",
         {"r0 body background:#f0f0f0 url(\"\") repeat-x", "r0 body color:#333"}},
        {"body{background:url(data:image/png;base64," + data + ") #abc !important;color:red}",
         {"r0 body background:url() #abc !important", "r0 body color:red"}},
        {"body{color:red /* " + data + " */ !important; --x:'" + data + "\\'x' blue}",
         {"r0 body color:red /**/ !important", "r0 body --x:'' blue"}},
        // ... and what still does not fit is passed over.
        {"body{color:" + data + ";color:blue}", {"r0 body color:blue"}},
        // A long selector list keeps the selectors that may style html or body.
        {list + "body.x{color:red} b{color:blue}", {"r0 body.x color:red", "r1 b color:blue"}},
        {"html, " + list + " p{color:red}", {"r0 html,  p color:red"}},
        {".dark, " + list + " p{color:red}", {"r0 .dark,  p color:red"}},
        // One invalid selector dropped makes the whole list invalid; the selectors kept are
        // left to the sink's reading of the list.
        {list + "h2:nope, body{color:red} b{color:blue}", {"r0 b color:blue"}},
        {list + "body:nope{color:red} b{color:blue}",
         {"r0 body:nope color:red", "r1 b color:blue"}},
        // An at-rule's prelude and a nested rule's long selector list are passed over.
        {"@media " + list + "{body{color:red}} b{color:blue}", {"r0 b color:blue"}},
        {"body{" + list + "&{color:red}} b{color:blue}", {"r0 b color:blue"}},
    };
    std::mt19937 rng(27);
    for (const auto& c : cases) {
        EXPECT_EQ(Scan(c.css), c.want) << c.css.substr(0, 80);
        for (int round = 0; round < 5; ++round)
            EXPECT_EQ(Streamed(c.css, false, &rng), c.want) << c.css.substr(0, 80);
    }
}

TEST(CssSheetScanner, HostileLongItemsStayLinear) {
    // Megabytes of selectors and of a string in one item: each byte is kept or judged once.
    std::string css;
    for (int k = 0; css.size() < (4u << 20); ++k)
        css += "div.c" + std::to_string(k) + " > span, ";
    css += "body{color:red;--s:\"" + std::string(4u << 20, 'x') + "\";color:blue}";
    EXPECT_EQ(Scan(css), (Events{"r0 body color:red", "r0 body --s:\"\"", "r0 body color:blue"}));
}

TEST(CssSheetScanner, TheStyleAttributeIsOneRuleWithoutSelectors) {
    EXPECT_EQ(Streamed("color:red; background:x}y; a{color:blue}", true, nullptr),
              (Events{"r0  color:red", "r0  background:x}y"}));
}

TEST(CssSheetScanner, EveryKernelEqualsThePortableOne) {
    std::string css;
    for (int i = 0; i < 200; ++i)
        css += "/* c" + std::to_string(i) + " */ .a" + std::to_string(i) +
               "{color:rgb(1 2 3);background:url(\"x;y{\") #fff}@media screen{b{--v:'}'}}";
    const Events want = Streamed(css, false, nullptr, ScanKernel::Portable);
    EXPECT_EQ(want.size(), 600u);
    for (ScanKernel kernel : test::AvailableScanKernels())
        EXPECT_EQ(Streamed(css, false, nullptr, kernel), want) << int(kernel);
}

namespace {

using T = CssTokenType;

bool OurProperty(const std::string& name) {
    const std::string lower = CssLower(name);
    return name.substr(0, 2) == "--" || lower == "color" || lower == "background" ||
           lower == "background-color" || lower == "color-scheme" || lower == "all";
}

// The same reading, from the tokens of the whole sheet: blocks, items and their limits by the
// tokenizer's own account of comments, strings, escapes and url().
class Reference {
public:
    Reference(std::string_view css, bool attribute, std::string_view layer = {})
        : css_(css), tokens_(attribute ? TokenizeCss(css) : TokenizeCssSheet(css)),
          attribute_(attribute) {
        if (attribute)
            levels_.push_back({true, 0, std::string(layer), NewRule({}, nullptr, layer)});
        else
            levels_.push_back({false, 0, std::string(layer), nullptr});
    }

    Events Run() {
        std::size_t start = 0;
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            const CssToken& t = tokens_[i];
            // Blocks inside an item: '(' (functions too), '[', and '{' inside those or in a
            // custom property's value, each closed by its own bracket only.
            if (!closers_.empty()) {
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
            if (open && ignoring_ == 0 && levels_.back().style && CustomProperty(start, t.begin)) {
                closers_.push_back('}');
                continue;
            }
            if (ignoring_ > 0) {
                if (open)
                    ++ignoring_;
                else if (close && --ignoring_ == 0)
                    start = t.end;
                continue;
            }
            const bool style = levels_.back().style;
            const bool fits = t.begin - start <= CssSheetScanner::kMaxItem;
            if (open) {
                Open(start, t.begin, fits);
                start = t.end;
            } else if (close && attribute_ && levels_.size() == 1) {
                continue; // part of the item
            } else if (style) {
                if (fits && AtRule(start, t.begin))
                    Statement(start, t.begin);
                else if (fits)
                    Declaration(start, t.begin);
                if (close)
                    levels_.pop_back();
                start = t.end;
            } else if (close) {
                if (levels_.size() > 1) {
                    levels_.pop_back();
                    start = t.end;
                }
            } else if (AtRule(start, t.begin)) {
                if (fits)
                    Statement(start, t.begin);
                else if (Top())
                    sawRule_ = true;
                start = t.end;
            }
        }
        if (ignoring_ == 0 && css_.size() - start <= CssSheetScanner::kMaxItem) {
            if (AtRule(start, css_.size()))
                Statement(start, css_.size());
            else if (levels_.back().style)
                Declaration(start, css_.size());
        }
        return recorder_.events;
    }

private:
    struct Level {
        bool style;
        std::size_t owner;
        std::string layer;
        const CssRule* rule;
    };

    bool Top() const { return levels_.size() == 1 && !attribute_; }

    static char Closer(T type) {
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
        std::size_t k = 1;
        while (k < item.size() && item[k]->type == T::Whitespace)
            ++k;
        return k < item.size() && item[0]->type == T::Ident && item[0]->text.substr(0, 2) == "--" &&
               item[k]->type == T::Colon;
    }

    const CssRule* NewRule(std::string_view text, const CssRule* parent, std::string_view layer) {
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
        const auto item = Item(from, std::min(to, from + CssSheetScanner::kMaxItem));
        return !item.empty() && item[0]->type == T::AtKeyword;
    }

    // Layer names of item[from, to): comma-separated idents joined by '.'; false if malformed.
    static bool Names(const std::vector<const CssToken*>& item, std::size_t from, std::size_t to,
                      std::vector<std::vector<std::string>>& names) {
        std::vector<const CssToken*> part;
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
        for (const std::string& component : name) {
            layer += (layer.empty() ? "" : ".") + component;
            recorder_.OnLayer(layer);
        }
        return layer;
    }

    std::string Anonymous(const std::string& layer) {
        const std::string full =
            layer + (layer.empty() ? "" : ".") + " " + std::to_string(++anonymous_);
        recorder_.OnLayer(full);
        return full;
    }

    void Open(std::size_t from, std::size_t to, bool fits) {
        const Level level = levels_.back();
        if (Top())
            sawRule_ = true;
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
            if (name == "layer" && Names(item, 1, item.size(), names) && names.size() <= 1) {
                enter = true;
                layer = names.empty() ? Anonymous(layer) : Join(layer, names[0]);
            }
            if (!enter) {
                ignoring_ = 1;
                return;
            }
            const CssRule* rule = nullptr;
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
        const CssRule* parent = level.style ? levels_[level.owner].rule : nullptr;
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
        const std::string name = CssLower(item[0]->text);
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
        if (applies && i < all.size())
            applies = kConditions.MediaMatches(
                css_.substr(all[i]->begin, all.back()->end - all[i]->begin));
        if (!applies || href.empty())
            return;
        const std::string base = levels_.back().layer;
        if (layerKind == 0)
            return recorder_.OnImport(href, std::nullopt);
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

std::string Choose(std::mt19937& rng, std::initializer_list<const char*> parts) {
    return *(parts.begin() + rng() % parts.size());
}

// Sheets made of the parts that decide structure, in any order, around rules that count.
std::string RandomSheet(std::mt19937& rng) {
    std::string css;
    for (int n = static_cast<int>(rng() % 30); n > 0; --n) {
        if (rng() % 2 == 0) {
            css += Choose(rng, {"body{",
                                "body{color:red;",
                                "html{background:#fff}",
                                "html,body {",
                                ":root{",
                                "@media screen{",
                                "@media print{",
                                "@import 'a.css';",
                                "@import url(b.css) screen;",
                                "@charset 'x';",
                                "& p{",
                                "a{b{",
                                "@layer x{",
                                "@layer{",
                                "@layer a.b, c;",
                                "@layer a b{",
                                "@supports (x:y){",
                                "@supports (nope:1){",
                                "@font-face{",
                                "@import 'c.css' layer(l) supports(a:b) all;",
                                "@import 'd.css' layer print;",
                                "@im\\70 ort 'e.css';",
                                "--v:{",
                                "all:unset;",
                                "color-scheme:dark;"});
            continue;
        }
        css += Choose(rng, {"color:",     "--a:",    "background:",
                            "red",        "#123",    " ",
                            "\n",         "\r\n",    "\r",
                            "\f",         "{",       "}",
                            ";",          ":",       ",",
                            "!important", "/*",      "*/",
                            "*",          "/",       "\"",
                            "'",          "\\",      "\\7",
                            "5 ",         "\\\r\n",  "url(",
                            "URL(",       "Url( ",   ")",
                            "(",          "u\\72l(", "u\\",
                            "-url(",      "#url(",   "@url(",
                            "1url(",      "x",       "<!--",
                            "-->",        "@media",  "a",
                            "e",          "\t",      "\\75 ",
                            "\\\n",       "\\\f",    "\\0000721",
                            "\\55",       "r",       "l",
                            "<!",         "#",       "@",
                            ".",          "@layer",  "\xEF\xBB\xBF",
                            "&",          "layer(",  "supports(",
                            "[",          "]",       "calc(",
                            "[a=\"]\"]",  "--b:{",   "x(;"});
    }
    if (rng() % 8 == 0)
        css = "\xEF\xBB\xBF" + css;
    return css;
}

} // namespace

TEST(CssSheetScanner, BracketsOpenBlocksThatEndAtTheirOwnCloser) {
    const struct {
        const char* css;
        Events want;
    } cases[] = {
        // ';' and '}' inside '(' or '[' are the value's or the prelude's own.
        {"a{background:x(;color:red)}b{color:blue}",
         {"r0 a background:x(;color:red)", "r1 b color:blue"}},
        {"a{color:f(a{b;c}d);color:blue}", {"r0 a color:f(a{b;c}d)", "r0 a color:blue"}},
        {"a[x=\"]\"]{color:red}a[y='}'],b{color:blue}",
         {"r0 a[x=\"]\"] color:red", "r1 a[y='}'],b color:blue"}},
        {"a:is(b;c){color:red}", {"r0 a:is(b;c) color:red"}},
        // A bracket that is not the innermost block's own closes nothing.
        {"a{color:f([)];color:blue)}x{color:red}",
         {"r0 a color:f([)];color:blue)", "r1 x color:red"}},
        // A block never closed runs to the end of the sheet.
        {".a[b a{color:red} body{color:blue}", {}},
        {"body{color:blue} .x(y{color:red}", {"r0 body color:blue"}},
        // url() with an address not quoted is one token; a quoted one is a function.
        {"a{background:url(x;y));color:red}", {"r0 a background:url(x;y))", "r0 a color:red"}},
        {"a{background:url(\"x\";y);color:red}",
         {"r0 a background:url(\"x\";y)", "r0 a color:red"}},
        // A custom property's value may hold a {} block; another property's '{' opens a
        // nested rule.
        {"a{--m:{color:red;x:y};color:blue}", {"r0 a --m:{color:red;x:y}", "r0 a color:blue"}},
        {"a{--m : x {b} ;color:blue}", {"r0 a --m:x {b}", "r0 a color:blue"}},
        {"a{color:red{color:blue}}", {"r0 a / color:red color:blue"}},
        // In a block passed over, too.
        {"@font-face{src:f(});color:red}body{color:blue}", {"r0 body color:blue"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scan(c.css), c.want) << c.css;
        EXPECT_EQ(Reference(c.css, false).Run(), c.want) << c.css;
    }
    // Past the closers kept, the deepest blocks close at any bracket; the others still at
    // their own.
    const std::string deep(CssSheetScanner::kMaxBrackets + 10, '(');
    const std::string shut(deep.size(), ')');
    EXPECT_EQ(Scan("a{color:" + deep + shut + ";color:red}"),
              (Events{"r0 a color:" + deep + shut, "r0 a color:red"}));
    const std::string mixed = deep + "]]]]]]]]]]" + shut.substr(10);
    EXPECT_EQ(Scan("a{color:" + mixed + ";color:red}"),
              (Events{"r0 a color:" + mixed, "r0 a color:red"}));
}

TEST(CssSheetScanner, EqualsTheWholeSheetReadingWhereverTheSheetIsCut) {
    std::mt19937 rng(151226);
    int declarations = 0;
    for (int round = 0; round < 100000; ++round) {
        const std::string css = RandomSheet(rng);
        const bool attribute = rng() % 5 == 0 && css.substr(0, 3) != "\xEF\xBB\xBF";
        const Events want = Reference(css, attribute).Run();
        declarations += static_cast<int>(want.size());
        ASSERT_EQ(Streamed(css, attribute, nullptr), want) << css;
        ASSERT_EQ(Streamed(css, attribute, &rng), want) << css;
        if (round % 16 == 0) {
            ASSERT_EQ(Streamed(css, attribute, &rng, ScanKernel::Best), want) << css;
        }
    }
    EXPECT_GT(declarations, 15000); // the sheets reach the rules often enough to mean something
}

TEST(CssSheetScanner, ItemsPastTheLimitArePassedOverAlike) {
    for (std::size_t len : {CssSheetScanner::kMaxItem - 20, CssSheetScanner::kMaxItem + 20}) {
        for (const std::string& css :
             {"/*" + std::string(len, ' ') + "*/body{color:red}html{color:blue}",
              "body{color:red;" + std::string(len, ' ') + "color:blue} body{--x:y}",
              "@import '" + std::string(len, 'a') + "'; body{color:red}",
              "@layer " + std::string(len, 'a') + "{body{color:red}}",
              "a{" + std::string(len, 'b') + "{color:red}}"}) {
            EXPECT_EQ(Streamed(css, false, nullptr), Reference(css, false).Run()) << len;
        }
    }
}

TEST(CssSheetScanner, CommentsStringsAndEscapesAreReadAlikeWhereverTheirBlocksEnd) {
    // Strings with escaped line breaks (CR LF as one), hex escapes (six digits at most) and the
    // white space or line break they take, a bad string ended by a line break, comments
    // holding what would end an item, and url() holding ';' and '{': shifted through every
    // place in a 64-byte block, so that every byte of them stands once at a block's end.
    const std::string regions = "a{color:\"x\\\r\ny;}\"; background: 'q\\41 ;}' }"
                                "/* ; } { */b{color:red/**/;--v:\"/*\"}"
                                "c{color:\"bad\n;color:blue}"
                                "d{--x:\"\\\"\"; color: 'a\\\r\n'; color:\"\\0000411\";}"
                                "e{background:url(x;y{) ; color:u\\72l(a;b)}"
                                "f{color:\"a\\\rb\"}g{color:'x\\f ;y'; color:a/b}"
                                "h{color:\"\\41\r\n;\"/*/;*/;--w:'\\\n'}"
                                "i{--u:\"\\00004e\n;}\";color:red}";
    for (std::size_t shift = 0; shift < 64; ++shift) {
        const std::string css = std::string(shift, ' ') + regions + regions;
        const Events want = Reference(css, false).Run();
        ASSERT_GE(want.size(), 30u) << ::testing::PrintToString(want);
        for (ScanKernel kernel : test::AvailableScanKernels())
            ASSERT_EQ(Streamed(css, false, nullptr, kernel), want) << shift;
    }
}
