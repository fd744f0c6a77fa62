// The streaming stylesheet scan against a reference that reads the whole sheet's tokens.
#include "core/web/csssheetscanner.h"
#include "core/web/csstokenizer.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace quelmo;

namespace {

// What a scan hands on, one line per event.
class Recorder : public CssSheetSink {
public:
    void OnDeclaration(StyleTarget target, int weight, std::string_view property,
                       std::string_view value, bool important) override {
        std::ostringstream line;
        line << (target == StyleTarget::Root ? "html" : "body") << "/" << weight << " " << property
             << ":" << value << (important ? " !important" : "");
        events.push_back(line.str());
    }
    void OnImport(std::string_view href) override {
        events.push_back("@import " + std::string(href));
    }
    std::vector<std::string> events;
};

using T = CssTokenType;

// The same reading, from the tokens of the whole sheet: blocks, items and their limits by the
// tokenizer's own account of comments, strings, escapes and url().
class Reference {
public:
    explicit Reference(std::string_view css, bool attribute)
        : css_(css), tokens_(TokenizeCss(css)) {
        levels_.push_back(attribute ? Level{true, 0, kWeightStyleAttribute} : Level{false, 0, 0});
    }

    std::vector<std::string> Run() {
        std::size_t start = 0;
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            const CssToken& t = tokens_[i];
            const bool open = t.type == T::OpenCurly, close = t.type == T::CloseCurly,
                       semi = t.type == T::Semicolon;
            if (!open && !close && !semi)
                continue;
            if (ignoring_ > 0) {
                if (open)
                    ++ignoring_;
                else if (close && --ignoring_ == 0)
                    start = t.end;
                continue;
            }
            const Level level = levels_.back();
            const std::size_t len = t.begin - start;
            const bool fits = len <= CssSheetScanner::kMaxItem;
            if (open) {
                Open(level, start, t.begin, fits);
                start = t.end;
            } else if (close && levels_.size() == 1) {
                continue; // part of the item
            } else if (level.style) {
                if (fits)
                    Declaration(level, start, t.begin);
                if (close)
                    levels_.pop_back();
                start = t.end;
            } else if (close) {
                levels_.pop_back();
                start = t.end;
            } else if (AtRule(start, t.begin)) {
                if (fits)
                    Statement(start, t.begin);
                else
                    sawRule_ = true;
                start = t.end;
            }
        }
        if (ignoring_ == 0 && css_.size() - start <= CssSheetScanner::kMaxItem) {
            if (levels_.back().style)
                Declaration(levels_.back(), start, css_.size());
            else if (AtRule(start, css_.size()))
                Statement(start, css_.size());
        }
        return recorder_.events;
    }

private:
    struct Level {
        bool style;
        int root, body;
    };

    // Significant tokens of the item [from, to): CDO and CDC are dropped where a rule starts
    // at the top.
    std::vector<const CssToken*> Item(std::size_t from, std::size_t to) const {
        std::vector<const CssToken*> out;
        for (const CssToken& t : tokens_) {
            if (t.begin < from || t.end > to)
                continue;
            if (out.empty() &&
                (t.type == T::Whitespace || (levels_.size() == 1 && !levels_[0].style &&
                                             (t.type == T::Cdo || t.type == T::Cdc))))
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

    static bool Media(const std::vector<const CssToken*>& item, std::size_t from,
                      std::string_view text, std::size_t base) {
        std::string list;
        if (from < item.size())
            list = std::string(
                text.substr(item[from]->begin - base, item.back()->end - item[from]->begin));
        return CssMediaApplies(list);
    }

    void Open(const Level& level, std::size_t from, std::size_t to, bool fits) {
        if (level.style || !fits) {
            if (!level.style)
                sawRule_ = true;
            ignoring_ = 1;
            return;
        }
        sawRule_ = true;
        const auto item = Item(from, to);
        if (!item.empty() && item[0]->type == T::AtKeyword) {
            if (CssEqualsIgnoringCase(item[0]->text, "media") && Media(item, 1, css_, 0))
                Push({false, 0, 0});
            else
                ignoring_ = 1;
            return;
        }
        Level rule{true, 0, 0};
        std::vector<const CssToken*> part;
        auto end = [&] {
            while (!part.empty() && part.back()->type == T::Whitespace)
                part.pop_back();
            if (part.size() == 1 && part[0]->type == T::Ident &&
                CssEqualsIgnoringCase(part[0]->text, "html"))
                rule.root = std::max(rule.root, kWeightType);
            if (part.size() == 1 && part[0]->type == T::Ident &&
                CssEqualsIgnoringCase(part[0]->text, "body"))
                rule.body = kWeightType;
            if (part.size() == 2 && part[0]->type == T::Colon && part[1]->type == T::Ident &&
                CssEqualsIgnoringCase(part[1]->text, "root"))
                rule.root = kWeightClass;
            part.clear();
        };
        for (const CssToken* t : item) {
            if (t->type == T::Comma)
                end();
            else if (!part.empty() || t->type != T::Whitespace)
                part.push_back(t);
        }
        end();
        if (rule.root == 0 && rule.body == 0)
            ignoring_ = 1;
        else
            Push(rule);
    }

    void Push(Level level) {
        if (levels_.size() == CssSheetScanner::kMaxLevels)
            ignoring_ = 1;
        else
            levels_.push_back(level);
    }

    void Declaration(const Level& level, std::size_t from, std::size_t to) {
        auto item = Item(from, to);
        if (item.size() < 2 || item[0]->type != T::Ident)
            return;
        std::size_t k = 1;
        while (k < item.size() && item[k]->type == T::Whitespace)
            ++k;
        if (k >= item.size() || item[k]->type != T::Colon)
            return;
        const std::size_t valueFrom = item[k]->end;
        std::size_t valueTo = to;
        bool important = false;
        std::size_t last = item.size() - 1;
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
        const std::string name = CssLower(item[0]->text);
        if (name.substr(0, 2) != "--" && name != "color" && name != "background" &&
            name != "background-color")
            return;
        const std::string_view value = css_.substr(valueFrom, valueTo - valueFrom);
        if (level.root > 0)
            recorder_.OnDeclaration(StyleTarget::Root, level.root, item[0]->text, value, important);
        if (level.body > 0)
            recorder_.OnDeclaration(StyleTarget::Body, level.body, item[0]->text, value, important);
    }

    void Statement(std::size_t from, std::size_t to) {
        const auto item = Item(from, to);
        const std::string name = CssLower(item[0]->text);
        if (name == "charset" || name == "layer")
            return;
        if (name != "import" || levels_.size() != 1 || sawRule_) {
            sawRule_ = true;
            return;
        }
        std::vector<const CssToken*> rest;
        for (std::size_t i = 1; i < item.size(); ++i)
            if (item[i]->type != T::Whitespace)
                rest.push_back(item[i]);
        std::string href;
        std::size_t media = 1;
        if (!rest.empty() && (rest[0]->type == T::String || rest[0]->type == T::Url)) {
            href = rest[0]->text;
        } else if (rest.size() >= 3 && rest[0]->type == T::Function &&
                   CssEqualsIgnoringCase(rest[0]->text, "url") && rest[1]->type == T::String &&
                   rest[2]->type == T::CloseParen) {
            href = rest[1]->text;
            media = 3;
        } else {
            return;
        }
        if (media < rest.size() &&
            (rest[media]->type == T::Function ||
             (rest[media]->type == T::Ident && CssEqualsIgnoringCase(rest[media]->text, "layer"))))
            return;
        std::string list;
        if (media < rest.size())
            list =
                std::string(css_.substr(rest[media]->begin, rest.back()->end - rest[media]->begin));
        if (CssMediaApplies(list) && !href.empty())
            recorder_.OnImport(href);
    }

    std::string_view css_;
    std::vector<CssToken> tokens_;
    std::vector<Level> levels_;
    std::uint64_t ignoring_ = 0;
    bool sawRule_ = false;
    Recorder recorder_;
};

std::vector<std::string> Streamed(std::string_view css, bool attribute, std::mt19937* rng) {
    Recorder recorder;
    CssSheetScanner scanner(recorder);
    scanner.Begin(attribute ? CssSheetScanner::Start::StyleAttribute
                            : CssSheetScanner::Start::Sheet);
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

std::string Choose(std::mt19937& rng, std::initializer_list<const char*> parts) {
    return *(parts.begin() + rng() % parts.size());
}

// Sheets made of the parts that decide structure, in any order, around rules that count.
std::string RandomSheet(std::mt19937& rng) {
    std::string css;
    for (int n = static_cast<int>(rng() % 30); n > 0; --n) {
        if (rng() % 2 == 0) {
            css += Choose(rng, {"body{", "body{color:red;", "html{background:#fff}", "html,body {",
                                ":root{", "@media screen{", "@media print{", "@import 'a.css';",
                                "@import url(b.css) screen;", "@charset 'x';"});
            continue;
        }
        css += Choose(
            rng, {"color:", "--a:",   "background:", "red",   "#123",  " ",    "\n",   "\r\n",
                  "\r",     "\f",     "{",           "}",     ";",     ":",    ",",    "!important",
                  "/*",     "*/",     "*",           "/",     "\"",    "'",    "\\",   "\\7",
                  "5 ",     "\\\r\n", "url(",        "URL(",  "Url( ", ")",    "(",    "u\\72l(",
                  "u\\",    "-url(",  "#url(",       "@url(", "1url(", "x",    "<!--", "-->",
                  "@media", "a",      "e",           "\t",    "\\75 ", "\\\n", "\\\f", "\\0000721",
                  "\\55",   "r",      "l",           "<!",    "#",     "@",    "."});
    }
    return css;
}

} // namespace

TEST(CssSheetScanner, EqualsTheWholeSheetReadingWhereverTheSheetIsCut) {
    std::mt19937 rng(151226);
    int declarations = 0;
    for (int round = 0; round < 100000; ++round) {
        const std::string css = RandomSheet(rng);
        const bool attribute = rng() % 5 == 0;
        const std::vector<std::string> want = Reference(css, attribute).Run();
        declarations += static_cast<int>(want.size());
        ASSERT_EQ(Streamed(css, attribute, nullptr), want) << css;
        ASSERT_EQ(Streamed(css, attribute, &rng), want) << css;
    }
    EXPECT_GT(declarations, 15000); // the sheets reach the rules often enough to mean something
}

TEST(CssSheetScanner, ItemsPastTheLimitArePassedOverAlike) {
    for (std::size_t len : {CssSheetScanner::kMaxItem - 20, CssSheetScanner::kMaxItem + 20}) {
        for (const std::string& css :
             {"/*" + std::string(len, ' ') + "*/body{color:red}html{color:blue}",
              "body{color:red;" + std::string(len, ' ') + "color:blue} body{--x:y}",
              "@import '" + std::string(len, 'a') + "'; body{color:red}"}) {
            EXPECT_EQ(Streamed(css, false, nullptr), Reference(css, false).Run()) << len;
        }
    }
}
