#include "core/web/pagestyle.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

using namespace quelmo;

namespace {

using Sheets = std::map<std::string, std::string>;
using Cutter = std::function<std::size_t(std::size_t left)>;

struct Outcome {
    PageStyle::Colour text, background;
    std::vector<std::string> fetched; // "parent:href" in the order the sheets were handed out
    bool operator==(const Outcome&) const = default;
};

} // namespace

namespace quelmo {
void PrintTo(const PageStyle::Colour& c, std::ostream* os) {
    *os << '"' << c.value << "\" from " << int(c.source);
}
} // namespace quelmo

namespace {

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "text=" << o.text.value << "/" << int(o.text.source) << " bg=" << o.background.value
       << "/" << int(o.background.source) << " fetched:";
    for (const auto& f : o.fetched)
        os << " " << f;
    return os;
}

void Pieces(std::string_view text, const Cutter& cut,
            const std::function<void(std::string_view)>& feed) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t len = std::min(cut(text.size() - at), text.size() - at);
        feed(text.substr(at, len));
        at += len;
    }
}

// What the network side does: the page, then every sheet handed out, those missing from
// `sheets` failing as a 404 would.
Outcome Fetch(
    std::string_view page, const Sheets& sheets = {},
    const Cutter& cut = [](std::size_t left) { return left; }) {
    PageStyle style;
    Pieces(page, cut, [&](std::string_view p) { style.FeedPage(p); });
    style.EndPage();
    Outcome out;
    while (auto sheet = style.NextSheet()) {
        out.fetched.push_back(std::to_string(sheet->parent) + ":" + sheet->href);
        if (auto it = sheets.find(sheet->href); it != sheets.end())
            Pieces(it->second, cut, [&](std::string_view p) { style.FeedSheet(p); });
        style.EndSheet();
    }
    // Which rule won is checked on its own; the tables here name the colour and its kind.
    out.text = {style.Text().value, style.Text().source};
    out.background = {style.Background().value, style.Background().source};
    return out;
}

std::string Styled(const std::string& css) {
    return "<html><head><style>" + css + "</style></head><body>x</body></html>";
}

constexpr auto kNone = ColourSource::None;
constexpr auto kAttr = ColourSource::Attribute;
constexpr auto kPage = ColourSource::PageCss;
constexpr auto kLinked = ColourSource::LinkedSheet;

} // namespace

TEST(PageStyle, TheCascadeOfHtmlAndBodyGivesTheColours) {
    struct Case {
        const char* what;
        std::string page;
        std::string text;
        std::string background;
    };
    const Case cases[] = {
        {"later wins", Styled("body{color:red} body{color:blue}"), "#0000ff", ""},
        {"important wins", Styled("body{color:red ! IMPORTANT} body{color:blue}"), "#ff0000", ""},
        {"important, later wins", Styled("body{color:red!important} body{color:#00f!important}"),
         "#0000ff", ""},
        {"unreadable value dropped", Styled("body{color:red} body{color:redd}"), "#ff0000", ""},
        {"var() kept until read", Styled("body{color:red} body{color:var(--none)}"), "", ""},
        {"transparent wins, gives none",
         Styled("body{background:red} body{background-color:transparent}"), "", ""},
        {"text inherited from html", Styled("html{color:green}"), "#008000", ""},
        {"body's text over html's", Styled("body{color:#111} html{color:green}"), "#111111", ""},
        {"html background when body sets none", Styled("html{background:#eee}"), "", "#eeeeee"},
        {"body background over html's", Styled("html{background:#eee} body{background:#333}"), "",
         "#333333"},
        {":root outranks html", Styled(":root{background:red} html{background:blue}"), "",
         "#ff0000"},
        {"shorthand colour", Styled("body{background:url(x.png) #123 no-repeat}"), "", "#112233"},
        {"shorthand without colour resets",
         Styled("body{background-color:red;background:url(x.png)}"), "", ""},
        {"longhand after shorthand",
         Styled("body{background:url(x.png) red;background-color:#010203}"), "", "#010203"},
        {"custom property on :root", Styled(":root{--fg:#abc} body{color:var(--fg)}"), "#aabbcc",
         ""},
        {"custom property on body over :root",
         Styled(":root{--c:red} body{--c:blue;background:var(--c)}"), "", "#0000ff"},
        {"var() fallback", Styled("body{color:var(--none, rgb(1 2 3))}"), "#010203", ""},
        {"var() chain", Styled("html{--a:var(--b);--b:hsl(0 100% 50%)} body{color:var(--a)}"),
         "#ff0000", ""},
        {"var() cycle", Styled("html{--a:var(--b);--b:var(--a)} body{color:var(--a)}"), "", ""},
        {"custom property elsewhere", Styled(".x{--fg:red} body{color:var(--fg)}"), "", ""},
        {"selector lists", Styled("h1, BODY {color:red} html, .x{background:blue}"), "#ff0000",
         "#0000ff"},
        {"other selectors",
         Styled("body p{color:red} .body{color:red} html body{color:red} body.a{color:red}"), "",
         ""},
        {"comment that looks like a rule",
         Styled("/* body{color:red} */ body{color:blue;/*;color:red*/}"), "#0000ff", ""},
        {"string that looks like a rule",
         Styled(".x{content:\"}body{color:red}\"} body{color:blue}"), "#0000ff", ""},
        {"url that hides braces", Styled(".x{background:url(a}b{.png)} body{color:#010101}"),
         "#010101", ""},
        {"escaped brace", Styled(".x\\{{color:red} body{color:#020202}"), "#020202", ""},
        {"nested rule passed over", Styled("body{ p{color:red} color:#030303}"), "#030303", ""},
        {"media screen", Styled("@media screen{body{color:red}}"), "#ff0000", ""},
        {"media list with screen", Styled("@media only screen, print{body{color:red}}"), "#ff0000",
         ""},
        {"media print", Styled("@media print{body{color:red}}"), "", ""},
        {"media with a condition", Styled("@media screen and (min-width:1px){body{color:red}}"), "",
         ""},
        {"other at-rules", Styled("@supports (color:red){body{color:red}} @font-face{color:red}"),
         "", ""},
        {"style media print", "<style media=print>body{color:red}</style>", "", ""},
        {"HTML comment markers in CSS", "<style><!--\nbody{color:red}\n--></style>", "#ff0000", ""},
        {"</style> ends the CSS, string or not",
         "<style>body{color:red;content:\"</StYlE>\"; color:blue}</style>", "#ff0000", ""},
        {"style in an HTML comment", "<!-- <style>body{color:red}</style> -->", "", ""},
        {"style in a script", "<script>x='<style>body{color:red}</style>'</script>", "", ""},
        {"body style attribute last", "<style>body{color:red}</style><body style=\"color:blue\">",
         "#0000ff", ""},
        {"important over style attribute",
         "<style>body{color:red!important}</style><body style='color:blue'>", "#ff0000", ""},
        {"style attribute with references",
         "<body style=\"background:url(&quot;a;b&quot;) &#x23;0a0B0c\">", "", "#0a0b0c"},
        {"only the first body", "<body style=\"color:red\"><body style=\"color:blue\">", "#ff0000",
         ""},
        {"</styles> ends nothing", "<style>body{color:red}</styles>body{color:blue}</style>",
         "#ff0000", ""},
        {"style in a textarea or title",
         "<textarea><style>body{color:red}</style></textarea><title><style>html{background:red}"
         "</style></title>",
         "", ""},
        {"nothing", "<html><body>plain</body></html>", "", ""},
    };
    for (const Case& c : cases) {
        const Outcome o = Fetch(c.page);
        EXPECT_EQ(o.text.value, c.text) << c.what;
        EXPECT_EQ(o.background.value, c.background) << c.what;
        EXPECT_EQ(o.text.source, c.text.empty() ? kNone : kPage) << c.what;
        EXPECT_EQ(o.background.source, c.background.empty() ? kNone : kPage) << c.what;
    }
}

TEST(PageStyle, AttributesRuleWhereverThePageHasThem) {
    const std::string css = "<style>body{color:red;background:blue}</style>";
    Outcome o = Fetch("<body text=\"#112233\">" + css);
    EXPECT_EQ(o.text, (PageStyle::Colour{"#112233", kAttr}));
    EXPECT_EQ(o.background, (PageStyle::Colour{"#0000ff", kPage}));
    // An empty value is the attribute's result all the same, as it is today.
    o = Fetch(css + "<body bgcolor=");
    EXPECT_EQ(o.background, (PageStyle::Colour{"", kAttr}));
    // Only whole attribute names in start tags count: a longer name ending in the key, or the
    // key in a comment or the page's text, leaves the colour to the CSS.
    for (const char* page :
         {"<button data-clipboard-text=\"hello+world\">", "<!-- <body text=#000000> -->",
          "<p>text=#000000</p>", "<script>s='<body text=#000000>'</script>"}) {
        o = Fetch(page + css);
        EXPECT_EQ(o.text, (PageStyle::Colour{"#ff0000", kPage})) << page;
    }
    // With both keys present no stylesheet is fetched.
    o = Fetch("<link rel=stylesheet href=a.css><body text=#000000 bgcolor=#ffffff>",
              {{"a.css", "body{color:red}"}});
    EXPECT_TRUE(o.fetched.empty());
    EXPECT_EQ(o.text, (PageStyle::Colour{"#000000", kAttr}));
}

TEST(PageStyle, LinkedAndImportedSheetsTakeTheirPlaceInTheCascade) {
    const Sheets sheets = {
        {"red.css", "body{color:red}"},
        {"a.css",
         "@charset \"utf-8\"; @import url(b.css); @import 'print.css' print; body{color:#0000aa}"},
        {"b.css", "body{color:#0000bb;background:#bbbbbb}"},
        {"late.css", "body{color:#111111} @import \"b.css\";"},
    };
    struct Case {
        const char* what;
        std::string page;
        PageStyle::Colour text, background;
        std::vector<std::string> fetched;
    };
    const Case cases[] = {
        {"link after style wins",
         "<style>body{color:#123456}</style><link rel=stylesheet href=red.css>",
         {"#ff0000", kLinked},
         {},
         {"-1:red.css"}},
        {"style after link wins",
         "<link rel=\"StyleSheet\" href=\" red.css \"><style>body{color:#123456}</style>",
         {"#123456", kPage},
         {},
         {"-1:red.css"}},
        {"the importing sheet's rules follow its imports",
         "<link rel=stylesheet href=a.css>",
         {"#0000aa", kLinked},
         {"#bbbbbb", kLinked},
         {"-1:a.css", "0:b.css"}},
        {"an import after a rule is not one",
         "<link rel=stylesheet href=late.css>",
         {"#111111", kLinked},
         {},
         {"-1:late.css"}},
        {"an import in a style element",
         "<style>@import 'b.css'; body{background:#cccccc}</style>",
         {"#0000bb", kLinked},
         {"#cccccc", kPage},
         {"-1:b.css"}},
        {"a sheet that fails",
         "<link rel=stylesheet href=missing.css><style>body{color:#222}</style>",
         {"#222222", kPage},
         {},
         {"-1:missing.css"}},
        {"alternate, print and non-sheet links",
         "<link rel=\"alternate stylesheet\" href=red.css>"
         "<link rel=stylesheet media=print href=red.css><link rel=icon href=red.css><link "
         "rel=stylesheet>",
         {},
         {},
         {}},
        {"capitals, attribute order, a media list with screen",
         "<LINK HREF='red.css' MEDIA=\"print, screen\" REL=STYLESHEET>",
         {"#ff0000", kLinked},
         {},
         {"-1:red.css"}},
        {"link with references in its address",
         "<link rel=stylesheet href=\"a.css?x=1&amp;y=2\">",
         {},
         {},
         {"-1:a.css?x=1&y=2"}},
    };
    for (const Case& c : cases) {
        const Outcome o = Fetch(c.page, sheets);
        EXPECT_EQ(o.text, c.text) << c.what;
        EXPECT_EQ(o.background, c.background) << c.what;
        EXPECT_EQ(o.fetched, c.fetched) << c.what;
    }
}

TEST(PageStyle, AtMostThirtyTwoSheetsAndEightMegabytesOfCss) {
    std::string page;
    for (int i = 0; i < 40; ++i)
        page += "<link rel=stylesheet href=s" + std::to_string(i) + ".css>";
    Sheets sheets;
    for (int i = 0; i < 40; ++i) {
        std::string name = "s";
        name += std::to_string(i) + ".css";
        sheets[name] = "@import 'deeper.css'; body{color:#0000" + std::to_string(10 + i) + "}";
    }
    Outcome o = Fetch(page, sheets);
    EXPECT_EQ(o.fetched.size(), 32u);
    EXPECT_EQ(o.text.value, "#000041");

    // An endless sheet is cut at the limit; no sheet is handed out after it.
    PageStyle style;
    style.FeedPage("<link rel=stylesheet href=endless.css><link rel=stylesheet href=next.css>");
    style.EndPage();
    ASSERT_TRUE(style.NextSheet());
    ASSERT_TRUE(style.FeedSheet("body{color:#abcdef}"));
    const std::string filler(64 * 1024, 'x');
    std::size_t fed = 0;
    while (style.FeedSheet(filler) && fed < (64u << 20))
        fed += filler.size();
    EXPECT_LT(fed, PageStyle::kMaxCssBytes);
    EXPECT_FALSE(style.NextSheet());
    EXPECT_EQ(style.Text().value, "#abcdef");
}

TEST(PageStyle, TellsWhichRuleWonEachColour) {
    using C = PageStyle::Colour;
    struct Case {
        const char* what;
        std::string page;
        C text, background;
    };
    const Sheets sheets = {{"a.css", "@import 'b.css'; :root{color:#0000aa}"},
                           {"b.css", "html{background:#bbbbbb}"}};
    const Case cases[] = {
        {"the second style element, and the body's style attribute",
         "<style>html{color:red}</style><style>body{color:#010203}</style>"
         "<body style='background:#040506'>",
         {"#010203", ColourSource::PageCss, 2, Subject::Body, "body"},
         {"#040506", ColourSource::PageCss, PageStyle::kStyleAttribute, Subject::Body, ""}},
        {"a linked sheet and the sheet it imports",
         "<link rel=stylesheet href=a.css>",
         {"#0000aa", ColourSource::LinkedSheet, 0, Subject::Body, ":root"},
         {"#bbbbbb", ColourSource::LinkedSheet, 1, Subject::Body, "html"}},
        {"the attribute",
         "<body text=#ffffff bgcolor=#000000>",
         {"#ffffff", ColourSource::Attribute},
         {"#000000", ColourSource::Attribute}},
    };
    for (const Case& c : cases) {
        PageStyle style;
        style.FeedPage(c.page);
        style.EndPage();
        while (auto sheet = style.NextSheet()) {
            if (auto it = sheets.find(sheet->href); it != sheets.end())
                style.FeedSheet(it->second);
            style.EndSheet();
        }
        EXPECT_EQ(style.Text(), c.text) << c.what;
        EXPECT_EQ(style.Background(), c.background) << c.what;
    }
}

TEST(PageStyle, HostileSheetsStayReadable) {
    const std::string deep(200000, '{');
    const std::string tail = "body{color:red}";
    // Still inside the open blocks: the rule is not one of ours.
    EXPECT_EQ(Fetch(Styled(deep + tail)).text.value, "");
    EXPECT_EQ(Fetch(Styled(deep + std::string(200000, '}') + tail)).text.value, "#ff0000");
    // @media nesting deeper than the scan keeps is passed over, shallower nesting is read.
    std::string media;
    for (int i = 0; i < 20; ++i)
        media += "@media screen{";
    EXPECT_EQ(Fetch(Styled(media + tail)).text.value, "");
    EXPECT_EQ(Fetch(Styled("@media screen{@media all{" + tail + "}}")).text.value, "#ff0000");
    // A prelude or declaration too long to keep is passed over, and the next is read.
    const std::string longSelector(10000, 'a');
    EXPECT_EQ(Fetch(Styled(longSelector + "{color:blue} " + tail)).text.value, "#ff0000");
    EXPECT_EQ(Fetch(Styled("body{color:var(--x," + std::string(10000, ' ') + "blue);color:red}"))
                  .text.value,
              "#ff0000");
    // Many rules, many ';' in a prelude, many custom properties.
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += ".a" + std::to_string(i) + "{color:red}";
    EXPECT_EQ(Fetch(Styled(many + "body{color:#0a0a0a}")).text.value, "#0a0a0a");
    EXPECT_EQ(Fetch(Styled("a" + std::string(100000, ';') + "{} " + tail)).text.value, "#ff0000");
    std::string vars = "html{";
    for (int i = 0; i < 5000; ++i)
        vars += "--v" + std::to_string(i) + ":red;";
    EXPECT_EQ(Fetch(Styled(vars + "--v1:blue} body{color:var(--v1)}")).text.value, "#0000ff");
    // var() chains that double at each step are not expanded without end.
    std::string bomb = "html{--l0:red;";
    for (int i = 1; i <= 30; ++i)
        bomb += "--l" + std::to_string(i) + ":var(--l" + std::to_string(i - 1) + ") var(--l" +
                std::to_string(i - 1) + ");";
    EXPECT_EQ(Fetch(Styled(bomb + "} body{color:var(--l30)}")).text.value, "");
}

namespace {

std::string Choose(std::mt19937& rng, std::initializer_list<const char*> parts) {
    return *(parts.begin() + rng() % parts.size());
}

// Bytes that tend to break a streaming scan: comment, string, escape and url() openers and
// closers, and the end of a <style> element.
std::string Noise(std::mt19937& rng) {
    if (rng() % 3 != 0)
        return "";
    return Choose(rng, {"/*",
                        "*/",
                        "/* } */",
                        "\"",
                        "'",
                        "\\",
                        "\\7B ",
                        "\\{",
                        "url(",
                        ")",
                        "(",
                        "u\\72l(",
                        "url(a{b}.png)",
                        "\"}\"",
                        "<!--",
                        "-->",
                        "</style",
                        "</STYLE>",
                        "<",
                        "/",
                        "*",
                        ";",
                        "{",
                        "}",
                        "-url(",
                        "#url(",
                        "\n",
                        "\r\n",
                        " "});
}

std::string Value(std::mt19937& rng) {
    return Choose(rng, {"red", "#123", "#A1b2C3", "rgb(1, 2, 3)", "hsl(120 50% 50%)", "var(--a)",
                        "var(--a, blue)", "transparent", "url(x.png) #abc", "redd", "inherit"});
}

std::string Declarations(std::mt19937& rng) {
    std::string out;
    for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
        out += Choose(rng, {"color", "background", "background-color", "--a", "COLOR"}) + ":" +
               Noise(rng) + Value(rng) + (rng() % 4 == 0 ? " !important" : "") + Noise(rng);
        if (rng() % 5 != 0)
            out += ";";
    }
    return out;
}

std::string Css(std::mt19937& rng) {
    std::string out;
    if (rng() % 3 == 0)
        out += Choose(rng, {"@import 'b.css';", "@import url(c.css);", "@import 'a.css' print;"});
    for (int n = static_cast<int>(rng() % 5); n > 0; --n) {
        std::string rule = Choose(rng, {"body", "html", ":root", "html, body", "p", ".x", "BODY"}) +
                           Noise(rng) + "{" + Declarations(rng) + "}" + Noise(rng);
        if (rng() % 4 == 0)
            rule = Choose(rng, {"@media screen{", "@media print{", "@media screen and (x){"}) +
                   rule + "}";
        out += rule;
    }
    return out;
}

std::string RandomPage(std::mt19937& rng) {
    std::string page;
    for (int n = static_cast<int>(rng() % 6); n > 0; --n) {
        switch (rng() % 8) {
        case 0:
            page += Choose(rng, {"<style>", "<STYLE media=screen>", "<style media=print>"}) +
                    Css(rng) + Choose(rng, {"</style>", "</style ", "</STYLE>", ""});
            break;
        case 1:
            page += "<body style=\"" + Declarations(rng) + "\">";
            break;
        case 2:
            page += Choose(rng, {"<link rel=stylesheet href=a.css>",
                                 "<link rel=stylesheet href=\"b.css\">",
                                 "<link rel='alternate stylesheet' href=c.css>"});
            break;
        case 3:
            page += Choose(rng, {"<!--", "-->", "<script>", "</script>", "<", "/", "'", "\"", ">"});
            break;
        case 4:
            if (rng() % 4 == 0)
                page += Choose(rng, {"text=#aa0000 ", "bgcolor=\"#00aa00\""});
            break;
        default:
            page += Choose(rng, {"<p>", "x", " ", "&amp;", "<html>", "<head>"});
            break;
        }
    }
    return page;
}

} // namespace

TEST(PageStyle, StreamingEqualsTheWholeDocumentWhereverItIsCut) {
    std::mt19937 rng(20261215);
    int coloured = 0, linked = 0;
    for (int round = 0; round < 50000; ++round) {
        const std::string page = RandomPage(rng);
        const Sheets sheets = {{"a.css", Css(rng)}, {"b.css", Css(rng)}, {"c.css", Css(rng)}};
        const Outcome whole = Fetch(page, sheets);
        coloured += whole.text.source == kPage || whole.background.source == kPage;
        linked += whole.text.source == kLinked || whole.background.source == kLinked;
        for (int cuts = 0; cuts < 3; ++cuts) {
            const Outcome streamed = Fetch(page, sheets, [&](std::size_t left) {
                return rng() % 8 == 0 ? rng() % (left + 1) : rng() % 4;
            });
            ASSERT_EQ(streamed, whole)
                << page << "\n a.css: " << sheets.at("a.css") << "\n b.css: " << sheets.at("b.css");
        }
    }
    // The pages reach the cascade often enough for the comparison to mean something.
    EXPECT_GT(coloured, 2500);
    EXPECT_GT(linked, 1000);
}
