// The streaming stylesheet scan: tables of what it hands on, and against the reference reading
// of the whole sheet's tokens (tests/support/referencecsssheetreader.h).
#include "core/base/asciitext.h"
#include "core/web/csssheetscanner.h"
#include "core/web/csstokenizer.h"
#include "tests/support/referencecsssheetreader.h"
#include "tests/support/scankernels.h"

#include <gtest/gtest.h>

#include <random>

using namespace quelmo;
using namespace quelmo::test;

namespace {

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
        EXPECT_EQ(ReferenceCssSheetReader(c.css, false).Run(), c.want) << c.css;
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
        const Events want = ReferenceCssSheetReader(css, attribute).Run();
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
            EXPECT_EQ(Streamed(css, false, nullptr), ReferenceCssSheetReader(css, false).Run())
                << len;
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
        const Events want = ReferenceCssSheetReader(css, false).Run();
        ASSERT_GE(want.size(), 30u) << ::testing::PrintToString(want);
        for (ScanKernel kernel : test::AvailableScanKernels())
            ASSERT_EQ(Streamed(css, false, nullptr, kernel), want) << shift;
    }
}
