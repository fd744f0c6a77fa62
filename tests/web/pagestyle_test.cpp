/*
 * Checks the text and background colours that PageStyle takes from a page's attributes, style
 * elements and sheets. Two drivers stand in for the network: Fetch reads the page to its end and
 * then the sheets in turn, FetchInterleaved mixes their pieces. Both feed a page or sheet piece by
 * piece, end it once, and ask NextSheet until it has nothing more. Tables of small pages pin down
 * the cascade, media, layers and limits; seeded random pages then compare one way of feeding with
 * another, and counters there make sure that CSS really decided colours.
 */
#include "core/web/pagestyle.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

using namespace quelmo;

namespace {

using Sheets = std::map<std::string, std::string>;
using Cutter = std::function<std::size_t(std::size_t left)>;

// Two readings are equal when value and source agree and the same sheets came out in the same
// order. Fetch fills no other field of the colours, so the rest compare as defaults.
struct Outcome {
    PageStyle::Colour text, background;
    std::vector<std::string> fetched; // "parent:href" in the order the sheets were handed out
    bool operator==(const Outcome&) const = default;
};

} // namespace

namespace quelmo {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in quelmo, the namespace
// of PageStyle. In the unnamed namespace below it would not be found for a Colour.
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

// Hands the text on in lengths the cutter chooses from what is left. Cuts of 3, 0 and 9 on five
// bytes give pieces of three, none and two. Empty text makes no call at all.
void Pieces(std::string_view text, const Cutter& cut,
            const std::function<void(std::string_view)>& feed) {
    for (std::size_t at = 0; at < text.size();) {
        // min keeps a cutter that asks for too much inside the text. A zero leaves `at` where it
        // was, so a cutter must not return zero for ever or the loop would not end.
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
    // The page is ended before the first NextSheet, so style elements have been read when sheet
    // bytes arrive. A rule's place in the document, not its arrival, must then decide the cascade.
    PageStyle style;
    Pieces(page, cut, [&](std::string_view p) { style.FeedPage(p); });
    style.EndPage();
    Outcome out;
    while (auto sheet = style.NextSheet()) {
        // The page counts as parent -1 and a handed-out sheet by its id, so an import of the first
        // sheet is written "0:b.css".
        out.fetched.push_back(std::to_string(sheet->parent) + ":" + sheet->href);
        if (auto it = sheets.find(sheet->href); it != sheets.end())
            Pieces(it->second, cut, [&](std::string_view p) { style.FeedSheet(sheet->id, p); });
        style.EndSheet(sheet->id);
    }
    // Which rule won is checked on its own; the tables here name the colour and its kind.
    out.text = {style.Text().value, style.Text().source};
    out.background = {style.Background().value, style.Background().source};
    return out;
}

// The style element stands before the body tag, so rules that may style body go through the wait
// that HeadRulesWaitForTheBodyTag tests.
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
    // Stretches one declaration over 6000 bytes. The colour before the image and the declaration
    // after it must both survive; HostileSheetsStayReadable uses 10000 bytes for what is too long
    // to keep.
    const std::string image(6000, 'Q');
    std::string selectors;
    // The current length serves as the number, which makes the selectors differ: .post-0, then
    // .post-14, since the first one with its comma and space takes 14 bytes. The list ends in a
    // comma, so body joins it as the last selector.
    while (selectors.size() < 5000)
        selectors += ".post-" + std::to_string(selectors.size()) + " h2 a, ";
    // An unreadable value and an unresolved variable fail at different times. `redd` is dropped
    // while parsing, so the earlier red stays; var(--none) wins the cascade first and proves
    // invalid when read, so red is already gone and the text is empty. On html the same failure
    // gives #000000, which body inherits. Specificity goes before order: :root weighs as much as a
    // class and beats a later html. A body background hides html's, which shows when body sets
    // none.
    const Case cases[] = {
        {"long declaration",
         Styled("body{background:#f0f0f0 url(\"data:image/png;base64," + image +
                "\") repeat-x;color:#333}"),
         "#333333", "#f0f0f0"},
        {"long selector list", Styled(selectors + "body{color:#010203}"), "#010203", ""},
        {"later wins", Styled("body{color:red} body{color:blue}"), "#0000ff", ""},
        {"important wins", Styled("body{color:red ! IMPORTANT} body{color:blue}"), "#ff0000", ""},
        {"important, later wins", Styled("body{color:red!important} body{color:#00f!important}"),
         "#0000ff", ""},
        {"unreadable value dropped", Styled("body{color:red} body{color:redd}"), "#ff0000", ""},
        {"var() kept until read", Styled("body{color:red} body{color:var(--none)}"), "", ""},
        {"html's var() unresolved: the initial colour, set by the page",
         Styled(".dark{--fg:#eee} html{color:var(--fg)}"), "#000000", ""},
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
        {"selectors whose subject is another element or does not match",
         Styled("body p{color:red} .body{color:red} html body.a{color:red} body>div{color:red} "
                "html+body{color:red} div body{color:red}"),
         "", ""},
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
        {"media with a condition that holds",
         Styled("@media screen and (min-width:1px){body{color:red}}"), "#ff0000", ""},
        {"media with a condition that fails",
         Styled("@media screen and (min-width:2000px){body{color:red}}"), "", ""},
        {"supports and other at-rules",
         Styled("@supports (color:red){body{color:red}} @supports (color:nonsense){body{color:"
                "blue}} @font-face{color:blue} @keyframes k{from{color:blue}}"),
         "#ff0000", ""},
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
        // An empty expected value also demands the source None: transparent wins its cascade yet
        // reports neither a colour nor a source.
        EXPECT_EQ(o.text.source, c.text.empty() ? kNone : kPage) << c.what;
        EXPECT_EQ(o.background.source, c.background.empty() ? kNone : kPage) << c.what;
    }
}

namespace {

// A page with the given <html> and <body> tags and a <style> in its head, before body.
std::string Themed(const std::string& html, const std::string& body, const std::string& css) {
    return html + "<head><style>" + css + "</style></head>" + body + "x</body></html>";
}

struct Expected {
    const char* what;
    std::string page;
    std::string text;
    std::string background;
};

// Failures are reported at these lines, not at the caller's, so the name in c.what is what
// identifies the row.
void ExpectColours(const Expected& c, const Sheets& sheets = {}) {
    const Outcome o = Fetch(c.page, sheets);
    EXPECT_EQ(o.text.value, c.text) << c.what;
    EXPECT_EQ(o.background.value, c.background) << c.what;
}

} // namespace

// Rules are matched against the page's real html and body, their ids, classes and attributes,
// whether the <style> comes before the body tag or after it.
TEST(PageStyle, SelectorsMatchThePagesHtmlAndBody) {
    const std::string dark = "<html data-theme=\"dark\" data-bs-theme=dark lang=ja>";
    const std::string body = "<body class=\"page dark\" id=top>";
    // :root and [data-theme=dark] weigh the same, so on a dark page the later block replaces both
    // variables. Without the attribute that block does not match, and #fff and #111 remain. body
    // reads the variables by inheritance from html.
    const std::string css =
        ":root{--bg:#fff;--fg:#111} [data-theme=dark]{--bg:#101010;--fg:#eeeeee}"
        "body{background:var(--bg);color:var(--fg)}";
    // Weights are written as ids, classes, elements. #top is 1,0,0 and beats body.page.dark at
    // 0,2,1. :is(body,#top) takes the weight of #top whichever argument matched, so it beats
    // body.dark at 0,1,1, while :where counts 0,0,0 and loses to plain body. In the operator row
    // `|=dark i` accepts Dark-Blue, because the flag ignores case and the value may go on after a
    // hyphen. One unknown pseudo-class discards its entire list, body included.
    const Expected cases[] = {
        {"theme attribute on html", Themed(dark, "<body>", css), "#eeeeee", "#101010"},
        {"no theme attribute", Themed("<html>", "<body>", css), "#111111", "#ffffff"},
        {"theme with a descendant combinator",
         Themed(dark, "<body>", "body{color:#000} html[data-bs-theme=dark] body{color:#fff}"),
         "#ffffff", ""},
        {"child combinator, attribute operators and flags",
         Themed("<html data-theme=\"Dark-Blue\" lang=ja-JP>", "<body>",
                "html[data-theme|=dark i]>body{color:#010101}"
                "html[lang^=ja][lang$=JP][lang*=a-J] body{background:#020202}"),
         "#010101", "#020202"},
        {"class on body", Themed("<html>", body, "body{color:#000} body.dark{color:#fff}"),
         "#ffffff", ""},
        {"bare class beats body", Themed("<html>", body, ".dark{color:#fff} body{color:#000}"),
         "#ffffff", ""},
        {"class body lacks", Themed("<html>", body, "body{color:#000} body.light{color:#fff}"),
         "#000000", ""},
        {"id over classes",
         Themed("<html>", body, "#top{color:#0000aa} body.page.dark{color:#fff}"), "#0000aa", ""},
        {":where counts nothing",
         Themed("<html>", body, "body{color:#000} :where(body.dark){color:#fff}"), "#000000", ""},
        {":is counts its most specific argument",
         Themed("<html>", body, ":is(body,#top){color:#0000aa} body.dark{color:#fff}"), "#0000aa",
         ""},
        {":not with a list",
         Themed("<html>", body,
                "body:not(.light,.print){color:#123456} html:not(:root){color:red}"),
         "#123456", ""},
        {":not that fails", Themed("<html>", body, "body:not(.dark){color:#123456}"), "", ""},
        {"invalid selector drops the list",
         Themed("<html>", body, "body, p:unknown-thing{color:red}"), "", ""},
        {"html class over :root",
         Themed("<html class=dark>", "<body>", ":root{color:#111} html.dark{color:#eee}"),
         "#eeeeee", ""},
        {"a style after the body tag",
         "<html data-theme=dark><body class=dark><style>[data-theme=dark] body.dark{color:"
         "#fefefe}</style>",
         "#fefefe", ""},
        {"no html tag: html has no attributes",
         "<style>:root:not([data-theme]){color:#0a0a0a}</style><body>", "#0a0a0a", ""},
        {"html's style attribute, inherited by body",
         "<html style=\"color:#0b0b0b\"><style>html{color:red}</style><body>", "#0b0b0b", ""},
        {"body's style attribute over its class rule",
         Themed("<html>", "<body class=dark style='background:#0c0c0c'>",
                ".dark{background:red!important;background:blue}"),
         "", "#ff0000"},
    };
    for (const Expected& c : cases)
        ExpectColours(c);
}

TEST(PageStyle, LayersAndImportanceAsBrowsersOrderThem) {
    const Sheets sheets = {
        {"base.css", "body{color:#0000b0;background:#b0b0b0}"},
        {"nested.css", "@import 'inner.css' layer(inner); body{color:#0000c0}"},
        {"inner.css", "body{color:#0000d0;background:#d0d0d0}"},
        {"imp.css", "body{color:#0000e0!important}"},
    };
    // Among normal rules a later layer beats an earlier one, and unlayered rules beat both. With
    // !important the order turns round, so of a, b and no layer it is a that wins, giving #0a0a0a.
    // A layer's rank is fixed at first mention: after `@layer b, a` the block for a wins although
    // b's follows it. In the nested import row inner.css lands in outer.inner, below nested.css's
    // own rules in outer, so the text is #0000c0; `other` ranks after outer and takes the
    // background.
    const Expected cases[] = {
        {"unlayered beats layered", Styled("body{color:#010101} @layer a{body{color:#020202}}"),
         "#010101", ""},
        {"statement fixes the order",
         Styled("@layer b, a; @layer a{body{color:#0a0a0a}} @layer b{body.x, body{color:#0b0b0b}}"),
         "#0a0a0a", ""},
        {"important reversed",
         Styled("@layer a, b; @layer a{body{color:#0a0a0a!important}} @layer b{body{color:"
                "#0b0b0b!important}} body{color:#0c0c0c!important}"),
         "#0a0a0a", ""},
        {"nested layers: the parent's own rules after its sublayers",
         Styled("@layer f{body{color:#0f0f0f} @layer inner{#x, body{color:#010101}}}"), "#0f0f0f",
         ""},
        {"dotted names", Styled("@layer f.a{body{color:#0a0a0a}} @layer f.b{body{color:#0b0b0b}}"),
         "#0b0b0b", ""},
        {"anonymous layers in order",
         Styled("@layer{body{color:#0a0a0a}} @layer{body{color:#0b0b0b}}"), "#0b0b0b", ""},
        {"anonymous layers of two style elements stay apart",
         "<style>@layer{body{color:#0a0a0a}}</style><style>@layer{body{color:#0b0b0b}} "
         "@layer{body{background:#0c0c0c}}</style><style>@layer{html{background:red}}</style>",
         "#0b0b0b", "#0c0c0c"},
        {"import into a layer loses to unlayered rules",
         Styled("@import 'base.css' layer(base); body{color:#010101}"), "#010101", "#b0b0b0"},
        {"import into a layer named later",
         Styled("@import 'base.css' layer(base); @layer top{body{color:#020202}}"), "#020202",
         "#b0b0b0"},
        {"anonymous import layer",
         Styled("@import url(base.css) layer; @layer z{body{color:#333}}"), "#333333", "#b0b0b0"},
        {"import layer inside the importing sheet's layer",
         Styled("@import 'nested.css' layer(outer); @layer outer.inner, other;"
                "@layer other{body{background:#0e0e0e}}"),
         "#0000c0", "#0e0e0e"},
        {"important in an imported layer beats unlayered important",
         Styled("@import 'imp.css' layer(x); body{color:#010101!important}"), "#0000e0", ""},
    };
    for (const Expected& c : cases)
        ExpectColours(c, sheets);
}

TEST(PageStyle, MediaSupportsAndNesting) {
    // The width rows need a viewport wider than 1279px, and the 2000px row of the cascade test
    // puts it below that; it is landscape and its colour scheme light. In nesting, & stands for
    // the outer selector: body& inside .dark means body.dark, and a nested body without & means
    // the descendant .t body. Inside ul, `body ul` selects another element and `ul body` needs a
    // body within a list, so neither applies.
    const Expected cases[] = {
        {"prefers dark is false",
         Styled("body{color:#111} @media (prefers-color-scheme: dark){body{color:#eee}}"),
         "#111111", ""},
        {"prefers light is true", Styled("@media (prefers-color-scheme: light){body{color:#222}}"),
         "#222222", ""},
        {"width ranges",
         Styled("@media (width >= 1200px){body{color:#010101}} @media (400px < width < "
                "1000px){body{background:red}} @media (max-width:1279px){body{background:blue}}"),
         "#010101", ""},
        {"orientation and not",
         Styled("@media not print and (orientation: landscape){body{color:#020202}}"), "#020202",
         ""},
        {"style media attribute", "<style media=\"(min-width: 768px)\">body{color:#030303}</style>",
         "#030303", ""},
        {"nested attribute on html", Styled("html{&[data-theme=dark]{color:#eee} color:#111}"),
         "#111111", ""},
        {"nested attribute on a themed html",
         "<html data-theme=dark><style>html{color:#111;&[data-theme=dark]{color:#eeeeee}}</style>",
         "#eeeeee", ""},
        {"body& inside a class rule",
         Themed("<html>", "<body class=dark>", ".dark{body&{background:#040404}}"), "", "#040404"},
        {"nested descendant without &",
         Themed("<html class=t>", "<body>", ".t{body{color:#050505} p{color:red}}"), "#050505", ""},
        {"nested media belongs to the rule",
         Styled("body{@media screen{color:#060606} @media print{background:red}}"), "#060606", ""},
        {"nested in a rule for other elements", Styled("ul{body &{color:red} & body{color:red}}"),
         "", ""},
    };
    for (const Expected& c : cases)
        ExpectColours(c);
}

TEST(PageStyle, FrameworkVariablesAndAlpha) {
    std::string framework = ":root{";
    // 2000 unrelated variables come before the two that matter, so a cap on stored properties
    // below that number would lose the theme. The values run from #100000 to #101999, six digits
    // throughout and so valid colours.
    for (int i = 0; i < 2000; ++i)
        framework += "--fw-v" + std::to_string(i) + ":#" + std::to_string(100000 + i) + ";";
    framework += "--fw-body-bg:#fff;--fw-body-color:rgb(33 37 41)}"
                 "[data-bs-theme=dark]{--fw-body-bg:#212529;--fw-body-color:#dee2e6}"
                 "body{background-color:var(--fw-body-bg);color:var(--fw-body-color)}";
    // Colours with alpha are reported as they look. Black at 50% over white gives 128, or 80 in
    // hex. The text #fff8 has alpha 136/255, about 0.533, and lies on that grey: 128 + 127 * 0.533
    // is about 196, which is c4.
    const Expected cases[] = {
        {"a framework's whole :root set", Themed("<html>", "<body>", framework), "#212529",
         "#ffffff"},
        {"and its dark theme", Themed("<html data-bs-theme=dark>", "<body>", framework), "#dee2e6",
         "#212529"},
        {"alpha composited",
         Themed("<html>", "<body class=x>", ".x{background:rgb(0 0 0 / 50%);color:#fff8}"),
         "#c4c4c4", "#808080"},
    };
    for (const Expected& c : cases)
        ExpectColours(c);
}

// A <style> in the head is read before body's attributes are known: what may style body waits
// for the body tag, within a bound.
TEST(PageStyle, HeadRulesWaitForTheBodyTag) {
    // Inside head it is still open whether body.dark or body:not(.dark) applies. With class 'dark
    // x' the first matches, and .x, being unlayered, beats the red in layer a. With a bare body
    // tag the second matches, and red is the sole background left.
    const std::string head = "<html><head><style>body.dark{color:#eee} body:not(.dark){color:#111}"
                             ".x{background:#222} @layer a{body{background:red}}</style></head>";
    ExpectColours({"classes", head + "<body class='dark x'>", "#eeeeee", "#222222"});
    ExpectColours({"none of them", head + "<body>", "#111111", "#ff0000"});
    // With no body tag, body is taken to have no attributes, so the result equals that of the bare
    // tag.
    ExpectColours({"no body tag", head, "#111111", "#ff0000"});

    // Past the bound, later waiting declarations are dropped and the page says so; rules that
    // style only html, or none, are not kept and cost nothing.
    std::string many = "<style>";
    // Each round adds about 1000 bytes that may style body, since .cN could be one of its classes,
    // and as many for html. 3000 rounds thus ask for some 3 MB to be held back for the body tag.
    const std::string value(1000, 'a');
    for (int i = 0; i < 3000; ++i)
        many +=
            ".c" + std::to_string(i) + "{--v:" + value + "} p{color:red} html{--h:" + value + "}";
    // The body rule stands last, after the bound is spent, so it is dropped and the text comes out
    // empty. html's rule in the same place need not wait and still gives its background.
    many += "body{color:#0a0a0a} html{background:#0b0b0b}</style><body>";
    PageStyle style;
    style.FeedPage(many);
    style.EndPage();
    EXPECT_TRUE(style.Overflowed());
    EXPECT_EQ(style.Text().value, "");
    EXPECT_EQ(style.Background().value, "#0b0b0b");

    // 100000 spaces in the same style element must neither set the flag nor push out the rule.
    PageStyle within;
    within.FeedPage("<style>body{color:#0a0a0a}" + std::string(100000, ' ') +
                    "</style><body class=a>");
    within.EndPage();
    EXPECT_FALSE(within.Overflowed());
    EXPECT_EQ(within.Text().value, "#0a0a0a");
}

TEST(PageStyle, LinksAndStyleElementsAsBrowsersTakeThem) {
    const Sheets sheets = {{"a.css", "body{color:#0000aa}"},
                           {"b.css", "body{color:#0000bb}"},
                           {"c.css", "body{background:#cccccc}"}};
    struct Case {
        const char* what;
        std::string page;
        std::string text, background;
        std::vector<std::string> fetched;
    };
    // A title makes a sheet part of a named set, and the first title on a sheet that is not
    // alternate selects the set. With Light, Dark and an untitled link, a.css and c.css are handed
    // out and b.css is left out. Sheets ruled out by rel, disabled, title or media do not come out
    // of NextSheet at all, hence the empty lists.
    const Case cases[] = {
        {"rel is a token list in any case",
         "<link rel=\"  icon\tSTYLESHEET \" href=a.css>",
         "#0000aa",
         "",
         {"-1:a.css"}},
        {"a word that only contains stylesheet", "<link rel=stylesheets href=a.css>", "", "", {}},
        {"alternate is off",
         "<link rel=\"alternate stylesheet\" title=Dark href=a.css>",
         "",
         "",
         {}},
        {"disabled is off", "<link rel=stylesheet href=a.css disabled>", "", "", {}},
        {"the first title decides the preferred set",
         "<link rel=stylesheet title=Light href=a.css><link rel=stylesheet title=Dark "
         "href=b.css><link rel=stylesheet href=c.css>",
         "#0000aa",
         "#cccccc",
         {"-1:a.css", "-1:c.css"}},
        {"a titled style element decides it too",
         "<style title=Main>body{color:#010101}</style><style title=Other>body{color:red}</style>"
         "<link rel=stylesheet title=Main href=c.css><link rel=stylesheet title=x href=b.css>",
         "#010101",
         "#cccccc",
         {"-1:c.css"}},
        {"an alternate does not decide it",
         "<link rel='alternate stylesheet' title=Dark href=a.css><link rel=stylesheet title=Light "
         "href=b.css>",
         "#0000bb",
         "",
         {"-1:b.css"}},
        {"link media evaluated",
         "<link rel=stylesheet media=\"screen and (min-width: 768px)\" href=a.css><link "
         "rel=stylesheet media=\"(prefers-color-scheme: dark)\" href=b.css><link rel=stylesheet "
         "media=print href=c.css>",
         "#0000aa",
         "",
         {"-1:a.css"}},
        {"empty href", "<link rel=stylesheet href=\" \">", "", "", {}},
    };
    for (const Case& c : cases) {
        const Outcome o = Fetch(c.page, sheets);
        EXPECT_EQ(o.text.value, c.text) << c.what;
        EXPECT_EQ(o.background.value, c.background) << c.what;
        EXPECT_EQ(o.fetched, c.fetched) << c.what;
    }
}

TEST(PageStyle, BaseHrefIsTheFirstBaseWithOne) {
    struct Case {
        std::string page;
        std::optional<std::string> base;
    };
    // In the first row the base with just a target is passed over, and the third comes too late.
    // The href is trimmed and its character references decoded, but it is not resolved: "/theme/"
    // stays a path.
    const Case cases[] = {
        {"<head><base target=_top><base href=\" /theme/ \"><base href=/other/>", "/theme/"},
        {"<base href=\"https://cdn.example/a?x=1&amp;y=2\">", "https://cdn.example/a?x=1&y=2"},
        {"<p>no base</p>", std::nullopt},
        {"<!-- <base href=/c/> --><script>'<base href=/s/>'</script>", std::nullopt},
    };
    for (const Case& c : cases) {
        PageStyle style;
        style.FeedPage(c.page);
        style.EndPage();
        EXPECT_EQ(style.BaseHref(), c.base) << c.page;
    }
}

TEST(PageStyle, AttributesRuleWhereverThePageHasThem) {
    const std::string css = "<style>body{color:red;background:blue}</style>";
    // The two colours are settled separately: text comes from the attribute, and background, which
    // has none, from the CSS. The stylesheet's red loses although it comes later in the page.
    Outcome o = Fetch("<body text=\"#112233\">" + css);
    EXPECT_EQ(o.text, (PageStyle::Colour{"#112233", kAttr}));
    EXPECT_EQ(o.background, (PageStyle::Colour{"#0000ff", kPage}));
    // An empty value is the attribute's result all the same, as it is today.
    o = Fetch(css + "<body bgcolor=");
    // The page stops in the middle of the tag; the unfinished attribute counts nonetheless, with
    // an empty value that keeps the stylesheet's blue out.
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
    // CSS takes @import only ahead of other rules, so the one in late.css is ignored and b.css is
    // not fetched for it. print.css needs no entry, because its medium keeps it from being handed
    // out.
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
    // For a.css the text is #0000aa, because a sheet's imports rank as if written at its top;
    // b.css still gives the background, which a.css leaves open. An import in a style element has
    // the page as its parent, -1, and its colours count as LinkedSheet. The address with &amp; is
    // decoded to a.css?x=1&y=2, which is no key of the map, so that sheet fails and gives no
    // colour.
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
    // The 40 links are known before an import is found, so the 32 places go to s0 up to s31 and no
    // deeper.css comes out. The last of them wins: its digits are 10 + 31 = 41.
    EXPECT_EQ(o.fetched.size(), 32u);
    EXPECT_EQ(o.text.value, "#000041");

    // An endless sheet is cut at the limit; no sheet is handed out after it.
    PageStyle style;
    style.FeedPage("<link rel=stylesheet href=endless.css><link rel=stylesheet href=next.css>");
    style.EndPage();
    const std::optional<PageStyle::Sheet> endless = style.NextSheet();
    ASSERT_TRUE(endless);
    // FeedSheet returns whether it will take more bytes, so the caller can stop a download when it
    // says false.
    ASSERT_TRUE(style.FeedSheet(endless->id, "body{color:#abcdef}"));
    const std::string filler(64 * 1024, 'x');
    std::size_t fed = 0;
    // The second condition ends the loop at 64 MiB should the limit fail to act, so that the test
    // fails instead of running on.
    while (style.FeedSheet(endless->id, filler) && fed < (64u << 20))
        fed += filler.size();
    // The refused piece is not added to fed, and the first rule has already taken some of the
    // allowance, so the sum stays below the limit.
    EXPECT_LT(fed, PageStyle::kMaxCssBytes);
    EXPECT_FALSE(style.NextSheet());
    // Read without EndSheet: what stood before the cut keeps its effect.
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
    // For PageCss the number is the place of the style element, counted from one, so the second is
    // 2; the body's style attribute has a constant of its own and no selector. For LinkedSheet it
    // is the sheet's id: 0 for a.css, 1 for the b.css it imports. The subject is Body in the CSS
    // rows even where html or :root was the selector.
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
                style.FeedSheet(sheet->id, it->second);
            style.EndSheet(sheet->id);
        }
        // Here the whole Colour is compared, including the fields that Fetch leaves out.
        EXPECT_EQ(style.Text(), c.text) << c.what;
        EXPECT_EQ(style.Background(), c.background) << c.what;
    }
}

TEST(PageStyle, HostileSheetsStayReadable) {
    const std::string deep(200000, '{');
    const std::string tail = "body{color:red}";
    // Still inside the open blocks: the rule is not one of ours.
    EXPECT_EQ(Fetch(Styled(deep + tail)).text.value, "");
    // The closing braces must be matched one for one; with a level too many still open, body's
    // rule would count as nested and red would be missing.
    EXPECT_EQ(Fetch(Styled(deep + std::string(200000, '}') + tail)).text.value, "#ff0000");
    // @media nesting deeper than the scan keeps is passed over, shallower nesting is read.
    std::string media;
    // The 20 conditions all hold, so the empty result is due to the depth alone.
    for (int i = 0; i < 20; ++i)
        media += "@media screen{";
    EXPECT_EQ(Fetch(Styled(media + tail)).text.value, "");
    EXPECT_EQ(Fetch(Styled("@media screen{@media all{" + tail + "}}")).text.value, "#ff0000");
    // A prelude or declaration too long to keep is passed over, and the next is read.
    const std::string longSelector(10000, 'a');
    // The block has to be skipped along with its selector, so that scanning resumes at body.
    EXPECT_EQ(Fetch(Styled(longSelector + "{color:blue} " + tail)).text.value, "#ff0000");
    EXPECT_EQ(Fetch(Styled("body{color:var(--x," + std::string(10000, ' ') + "blue);color:red}"))
                  .text.value,
              "#ff0000");
    // Many rules, many ';' in a prelude, many custom properties.
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += ".a" + std::to_string(i) + "{color:red}";
    // (after the body tag: before it, what may style body waits within its own bound)
    EXPECT_EQ(Fetch("<body><style>" + many + "body{color:#0a0a0a}").text.value, "#0a0a0a");
    // In front of a block a semicolon does not end a rule, so the whole run with its {} is one
    // invalid rule and body's follows it intact.
    EXPECT_EQ(Fetch(Styled("a" + std::string(100000, ';') + "{} " + tail)).text.value, "#ff0000");
    std::string vars = "html{";
    // --v1 is set to red in the loop and to blue after 5000 properties; the later value has to
    // replace the stored one.
    for (int i = 0; i < 5000; ++i)
        vars += "--v" + std::to_string(i) + ":red;";
    EXPECT_EQ(Fetch(Styled(vars + "--v1:blue} body{color:var(--v1)}")).text.value, "#0000ff");
    // var() chains that double at each step are not expanded without end.
    std::string bomb = "html{--l0:red;";
    // Each step names the one before it twice, so --l30 would expand to 2^30 copies of red, about
    // a thousand million words. The read has to give up early, and the text is left empty.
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
    // Two calls in three give nothing, which leaves enough rules intact to produce colours.
    if (rng() % 3 != 0)
        return "";
    // In CSS \72 is an escaped r, so u\72l( opens a url like the plain form, and \7B is a brace
    // that must not open a block. -url( and #url( merely look like a url.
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
        // C++ does not fix the order in which the operands of + are evaluated, so the draws may
        // fall in another order under another compiler. A seed repeats a failure with the same
        // build, not necessarily elsewhere.
        out += Choose(rng, {"color", "background", "background-color", "--a", "COLOR"}) + ":" +
               Noise(rng) + Value(rng) + (rng() % 4 == 0 ? " !important" : "") + Noise(rng);
        // About one declaration in five lacks its semicolon, so the next one runs into it and the
        // two are read as one.
        if (rng() % 5 != 0)
            out += ";";
    }
    return out;
}

std::string Css(std::mt19937& rng) {
    std::string out;
    // Imports are drawn without regard to the sheet's own name, so b.css may import itself and
    // c.css may lead back to b.css. The loop in Fetch still ends, because PageStyle stops handing
    // out sheets at its limit.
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
            // A double quote from Noise ends the attribute early, and what follows is then read as
            // further attributes or text.
            page += "<body style=\"" + Declarations(rng) + "\">";
            break;
        case 2:
            page += Choose(rng, {"<link rel=stylesheet href=a.css>",
                                 "<link rel=stylesheet href=\"b.css\">",
                                 "<link rel='alternate stylesheet' href=c.css>"});
            break;
        case 3:
            // A comment or script opened here without its end can hide the rest of the page; both
            // readings must hide the same part.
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
        // Adds one when CSS in the page decided a colour. The totals are checked after the loop,
        // because two readings that agree on no colour at all would prove little.
        coloured += whole.text.source == kPage || whole.background.source == kPage;
        linked += whole.text.source == kLinked || whole.background.source == kLinked;
        for (int cuts = 0; cuts < 3; ++cuts) {
            const Outcome streamed = Fetch(page, sheets, [&](std::size_t left) {
                // Seven cuts in eight take 0 to 3 bytes, which splits escapes and names such as
                // </style in the middle; the others jump anywhere up to the end. A zero gives an
                // empty piece, and the next draw moves on.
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

namespace {

// A stylesheet with cascade layers and imports that point only further down the alphabet
// (a -> b, c; b -> c), so that no order of arrival meets the sheet limit.
std::string LayeredCss(std::mt19937& rng, char sheet) {
    std::string out;
    // The letter decides what may be imported: a takes c and b, b takes c, and the others none. A
    // link to a.css thus leads to four sheets at most: a, c, b and the c below b. Four such links
    // and the d.css at the page's end make 17, well under the limit of 32.
    if (sheet < 'c' && rng() % 2 == 0)
        out += Choose(
            rng, {"@import 'c.css' layer(base);", "@import url(c.css) layer;", "@import 'c.css';"});
    if (sheet < 'b' && rng() % 2 == 0)
        out += Choose(rng, {"@import 'b.css' layer(theme);", "@import 'b.css';"});
    // A statement can name a layer before a block fills it, which fixes its rank. When sheets
    // arrive in another order, the ranks still have to follow the document.
    if (rng() % 3 == 0)
        out += Choose(rng, {"@layer theme, base;", "@layer base;", "@layer theme.dark;"});
    for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
        std::string rule = Choose(rng, {"body", "html", ":root", "html, body", "p", "body.x"}) +
                           Noise(rng) + "{" + Declarations(rng) + "}";
        if (rng() % 3 == 0)
            rule = Choose(rng, {"@layer base{", "@layer theme{", "@layer{", "@media screen{"}) +
                   rule + "}";
        out += rule;
    }
    return out;
}

std::string LayeredPage(std::mt19937& rng) {
    std::string page = rng() % 2 ? "<html><head>" : "";
    for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
        switch (rng() % 4) {
        case 0:
            page += "<style>" + LayeredCss(rng, 'c') + "</style>";
            break;
        case 1:
            page += Choose(rng, {"<p>", "x", "<!-- <link rel=stylesheet href=a.css> -->"});
            break;
        default:
            page +=
                Choose(rng, {"<link rel=stylesheet href=a.css>", "<link rel=stylesheet href=b.css>",
                             "<link rel=stylesheet href=c.css>", "<link rel=stylesheet href=d.css>",
                             "<link rel=stylesheet href=gone.css>"});
            break;
        }
    }
    page += Choose(rng, {"<body>", "<body class=x>", "<body style='color:#0a0b0c'>", ""});
    // A link after the body tag is found late, when sheets linked earlier may already have been
    // read in part.
    if (rng() % 3 == 0)
        page += "<link rel=stylesheet href=d.css>";
    return page;
}

// A sheet's place named by the hrefs from the page down to it: sheet ids depend on the order in
// which sheets are found, this does not.
struct Named {
    std::string value;
    ColourSource source;
    // For a linked sheet a path such as /a.css/c.css, otherwise the number PageStyle gave, as
    // text.
    std::string sheet;
    std::string selector;
    bool operator==(const Named&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Named& n) {
    return os << n.value << "/" << int(n.source) << " sheet " << n.sheet << " '" << n.selector
              << "'";
}

// Holds what must not depend on the order of arrival. The order of handing out does depend on it,
// which is why the names are sorted before they are compared.
struct Interleaved {
    Named text, background;
    std::vector<std::string> fetched; // sheet names, sorted
    bool operator==(const Interleaved&) const = default;
};

// Fetches the page and its sheets the way the network side now does: every sheet as soon as it
// is handed out, the page's and the sheets' pieces arriving in an order the generator picks
// (`random` false: the page whole, then each sheet whole in turn).
Interleaved FetchInterleaved(const std::string& page, const Sheets& sheets, std::mt19937* random) {
    PageStyle style;
    // Maps a sheet's id to its path. A sheet comes out after its parent, so the parent's path is
    // already here when the child is named.
    std::map<int, std::string> names;
    struct Open {
        int id;
        // A view into the caller's map of sheets, which outlives the loop; the text is not copied.
        std::string_view left;
    };
    std::vector<Open> open;
    std::string_view pageLeft = page;
    auto cut = [&](std::size_t left) {
        if (random == nullptr)
            return left;
        // About one cut in four goes anywhere from 0 to the end, the others take 1 to 5 bytes; min
        // keeps both inside what is left. The + 1 keeps the divisor above zero when nothing is
        // left.
        return std::min<std::size_t>(left, (*random)() % 4 == 0 ? (*random)() % (left + 1)
                                                                : 1 + (*random)() % 5);
    };
    auto handOut = [&] {
        while (auto sheet = style.NextSheet()) {
            const std::string parent =
                sheet->parent == PageStyle::kPage ? "" : names.at(sheet->parent);
            names[sheet->id] = parent + "/" + sheet->href;
            const auto it = sheets.find(sheet->href);
            open.push_back({sheet->id, it == sheets.end() ? std::string_view() : it->second});
            if (it == sheets.end()) // fails at once, as a 404 does
                open.back().left = {};
        }
    };
    bool pageEnded = false;
    while (!pageEnded || !open.empty()) {
        // Sequentially: the page to its end, then the oldest sheet to its end.
        std::size_t pick = 0;
        // The index one past the open sheets stands for the page while it lasts. With two sheets
        // open, 0 and 1 pick a sheet and 2 the page; after the page's end just 0 and 1 can be
        // drawn. The loop condition keeps the divisor above zero.
        if (random != nullptr)
            pick = (*random)() % (open.size() + (pageEnded ? 0 : 1));
        else if (!pageEnded)
            pick = open.size();
        if (pick == open.size()) {
            const std::size_t n = cut(pageLeft.size());
            style.FeedPage(pageLeft.substr(0, n));
            pageLeft.remove_prefix(n);
            // EndPage follows the last piece at once, and pageEnded takes the page out of the
            // draw, so it is called just once.
            if (pageLeft.empty()) {
                style.EndPage();
                pageEnded = true;
            }
        } else if (open[pick].left.empty()) {
            // A sheet ends in a turn of its own, so pieces of others can come between its last
            // byte and its end. A missing sheet, with nothing left from the start, comes here
            // without being fed.
            style.EndSheet(open[pick].id);
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(pick));
        } else {
            const std::size_t n = cut(open[pick].left.size());
            style.FeedSheet(open[pick].id, open[pick].left.substr(0, n));
            open[pick].left.remove_prefix(n);
        }
        // Asked after each step, since a piece of the page can bring links and a piece of a sheet
        // imports. Waiting longer would hide the mixed order that the test is about.
        handOut();
    }
    EXPECT_EQ(style.OpenSheets(), 0u);
    auto named = [&](const PageStyle::Colour& c) {
        // Sheet ids vary with arrival and are turned into paths; the numbers of page CSS follow
        // the page's text and can be compared as they are.
        const std::string sheet =
            c.source == ColourSource::LinkedSheet ? names.at(c.sheet) : std::to_string(c.sheet);
        return Named{c.value, c.source, sheet, c.selector};
    };
    Interleaved out{named(style.Text()), named(style.Background()), {}};
    for (const auto& [id, name] : names)
        out.fetched.push_back(name);
    std::sort(out.fetched.begin(), out.fetched.end());
    return out;
}

std::ostream& operator<<(std::ostream& os, const Interleaved& o) {
    os << "text " << o.text << ", background " << o.background << ", fetched:";
    for (const auto& f : o.fetched)
        os << " " << f;
    return os;
}

} // namespace

TEST(PageStyle, SheetsReadSideBySideGiveTheResultOfReadingThemInTurn) {
    std::mt19937 rng(20261217);
    int linked = 0, layered = 0;
    for (int round = 0; round < 8000; ++round) {
        const std::string page = LayeredPage(rng);
        const Sheets sheets = {{"a.css", LayeredCss(rng, 'a')},
                               {"b.css", LayeredCss(rng, 'b')},
                               {"c.css", LayeredCss(rng, 'c')},
                               {"d.css", LayeredCss(rng, 'd')}};
        // A null generator selects the sequential reading, the reference for the six random orders
        // that follow.
        const Interleaved inTurn = FetchInterleaved(page, sheets, nullptr);
        linked += inTurn.text.source == kLinked || inTurn.background.source == kLinked;
        // Counts the rounds whose a.css or b.css mentions a layer, in a statement, a block or an
        // import, whether or not the page links them.
        layered += (sheets.at("a.css") + sheets.at("b.css")).find("layer") != std::string::npos;
        for (int order = 0; order < 6; ++order) {
            const Interleaved sideBySide = FetchInterleaved(page, sheets, &rng);
            ASSERT_EQ(sideBySide, inTurn)
                << page << "\n a.css: " << sheets.at("a.css") << "\n b.css: " << sheets.at("b.css")
                << "\n c.css: " << sheets.at("c.css") << "\n d.css: " << sheets.at("d.css");
        }
    }
    // The comparison is about the sheets: they decide a colour often enough.
    EXPECT_GT(linked, 1000);
    EXPECT_GT(layered, 1000);
}

// The layered pages and their sheets, each read whole and read in pieces of any size: the
// product's two readings give the same colours, from the same places, with the same sheets
// handed out in the same order.
TEST(PageStyle, LayeredPagesReadInPiecesGiveTheWholeReading) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        const std::string page = LayeredPage(rng);
        const Sheets sheets = {{"a.css", LayeredCss(rng, 'a')},
                               {"b.css", LayeredCss(rng, 'b')},
                               {"c.css", LayeredCss(rng, 'c')},
                               {"d.css", LayeredCss(rng, 'd')}};
        const Outcome whole = Fetch(page, sheets);
        const Outcome pieces = Fetch(page, sheets, [&](std::size_t left) {
            // Cuts of 1 to 4 bytes, and one in eight of any length. Unlike in the test above, the
            // page ends before the first sheet is read, so the order of handing out must match
            // too.
            return rng() % 8 == 0 ? rng() % (left + 1) : 1 + rng() % 4;
        });
        ASSERT_EQ(pieces, whole) << page << "\n a.css: " << sheets.at("a.css")
                                 << "\n b.css: " << sheets.at("b.css");
    }
}
