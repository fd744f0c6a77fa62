/*
 * Checks how selector lists are parsed and matched against the two elements a page description
 * holds, html and body. Most tests take the page from Page(), parse a selector with
 * SelectorList::Parse and ask Match about each element; the answer is empty for no match and
 * otherwise the specificity. CheckTable runs that path for tables where only the fact of a match
 * counts. The later tests cover nesting, where a list is parsed against its parent list, the early
 * questions asked before the body tag is known, the normalized text, and the lifetime of copies.
 */
#include "core/web/selector.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace quelmo;

namespace {

// <html lang="en-GB" data-theme="dark" class="no-js Theme"> and
// <body id="top" class="home page dark-mode" data-bs-theme="Dark" type="Text" dir="rtl">.
PageElements Page() {
    PageElements e;
    e.html.attributes = {{"lang", "en-GB"}, {"data-theme", "dark"}, {"class", "no-js Theme"}};
    // The two spaces before dark-mode check that a run of white space separates class names
    // without adding an empty one. The capitals in Dark and Text let the attribute tests tell
    // exact comparison from comparison without case.
    e.body.attributes = {{"id", "top"},
                         {"class", "home page  dark-mode"},
                         {"data-bs-theme", "Dark"},
                         {"type", "Text"},
                         {"dir", "rtl"},
                         {"data-x", "a b-c"}};
    // Match gives no answer for body while this is false, whatever the attributes above say.
    e.bodyKnown = true;
    return e;
}

// One row of a table: a selector that must parse, and whether it matches html and body. A row with
// false twice is therefore valid but matches neither, which is not the same as a list that is
// refused.
struct Expect {
    const char* selector;
    bool html;
    bool body;
};

void CheckTable(const PageElements& page, std::initializer_list<Expect> cases) {
    for (const Expect& c : cases) {
        const std::optional<SelectorList> list = SelectorList::Parse(c.selector);
        // A failed ASSERT returns from this helper, so the rows after a selector that does not
        // parse are not checked.
        ASSERT_TRUE(list.has_value()) << c.selector;
        EXPECT_EQ(list->Match(Subject::Html, page).has_value(), c.html) << c.selector;
        EXPECT_EQ(list->Match(Subject::Body, page).has_value(), c.body) << c.selector;
    }
}

// The order is ids, then classes together with attributes and pseudo-classes, then types. So
// body#top.home[type]:last-child weighs 1, 3, 1.
Specificity Weight(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return {a, b, c};
}

} // namespace

// Type names compare without case, ids and classes exactly. "*|" accepts any namespace, while a
// bare "|" asks for no namespace, which neither element satisfies. In "#t\6fp" the escape ends at
// p, which is not a hex digit; 6f is the letter o, so the id reads "top". A list matches an
// element as soon as one of its selectors does, so "div, body" still matches body.
TEST(SelectorMatch, TypeIdClassAndUniversal) {
    CheckTable(Page(), {
                           {"html", true, false},
                           {"HTML", true, false},
                           {"body", false, true},
                           {"BoDy", false, true},
                           {"*", true, true},
                           {"*|*", true, true},
                           {"*|body", false, true},
                           {"|body", false, false},
                           {"|*", false, false},
                           {"#top", false, true},
                           {"#TOP", false, false},
                           {"body#top", false, true},
                           {"html#top", false, false},
                           {".home", false, true},
                           {".dark-mode.page", false, true},
                           {".Home", false, false},
                           {".Theme", true, false},
                           {".theme", false, false},
                           {"html.no-js", true, false},
                           {"#t\\6fp", false, true},
                           {".dark\\-mode", false, true},
                           {"body, html", true, true},
                           {"div, body", false, true},
                       });
}

// The i flag compares values without case and s compares them exactly, even for type, which by
// default ignores case as lang and dir do. "|=" wants the whole value or a prefix followed by a
// hyphen: "en" fits "en-GB", "e" does not. "~=" compares single words, so a value with a space in
// it finds nothing. An empty value with "^=", "$=" or "*=" must match nothing, although every
// string begins with, ends with and contains the empty one.
TEST(SelectorMatch, AttributeOperatorsAndFlags) {
    CheckTable(Page(), {
                           {"[data-theme]", true, false},
                           {"[DATA-THEME]", true, false},
                           {"[data-theme=dark]", true, false},
                           {"[data-theme='dark']", true, false},
                           {"[data-theme=\"DARK\"]", false, false},
                           {"[data-theme=DARK i]", true, false},
                           {"[data-theme=DARK I]", true, false},
                           {"[data-bs-theme=dark]", false, false},
                           {"[data-bs-theme=dark i]", false, true},
                           {"[data-bs-theme='Dark' s]", false, true},
                           {"[class~=page]", false, true},
                           {"[class~=pag]", false, false},
                           {"[class~='home page']", false, false},
                           {"[lang|=en]", true, false},
                           {"[lang|=EN]", true, false}, // lang compares without case
                           {"[lang|=en-gb]", true, false},
                           {"[lang|=e]", false, false},
                           {"[class^=home]", false, true},
                           {"[class^='']", false, false},
                           {"[class$=mode]", false, true},
                           {"[class$='']", false, false},
                           {"[class*='e p']", false, true},
                           {"[class*='']", false, false},
                           {"[class*=DARK i]", false, true},
                           {"[type=text]", false, true}, // type compares without case
                           {"[type=text s]", false, false},
                           {"[dir=RTL]", false, true},
                           {"[data-x~=b-c]", false, true},
                           {"[*|data-theme]", true, false},
                           {"[|data-theme=dark]", true, false},
                           {"[ data-theme = dark ]", true, false},
                           {"[id]", false, true},
                           {"[missing]", false, false},
                       });
}

// The answers rest on the fixed shape of a page: html is the root and an only child, and body is
// the second and last child of html, yet the first of its type. So -n+2 gives 2 for n = 0 and 1
// for n = 1 and matches both, while n + 3 starts too late for either. Body has no lang of its own
// and takes en-GB from html. Without a dir attribute html counts as ltr, and an unknown direction
// such as "up" is valid but matches nothing.
TEST(SelectorMatch, PseudoClassesAStaticPageDecides) {
    CheckTable(Page(), {
                           {":root", true, false},
                           {":scope", true, false},
                           {"&", true, false},
                           {":first-child", true, false},
                           {":last-child", true, true},
                           {":only-child", true, false},
                           {":first-of-type", true, true},
                           {":last-of-type", true, true},
                           {":only-of-type", true, true},
                           {":nth-child(1)", true, false},
                           {":nth-child(2)", false, true},
                           {":nth-child(2n)", false, true},
                           {":nth-child(odd)", true, false},
                           {":nth-child(even)", false, true},
                           {":nth-child(-n+2)", true, true},
                           {":nth-child(n + 3)", false, false},
                           {":nth-child( 2n - 0 )", false, true},
                           {":nth-last-child(1)", true, true},
                           {":nth-of-type(1)", true, true},
                           {":nth-last-of-type(2)", false, false},
                           {":nth-child(1 of .no-js)", true, false},
                           {":nth-child(1 of .x)", false, false},
                           {":empty", false, false},
                           {":defined", true, true},
                           {":read-only", true, true},
                           {":read-write", false, false},
                           {":lang(en)", true, true},
                           {":lang(EN-gb)", true, true},
                           {":lang(fr, en)", true, true},
                           {":lang(\"en\")", true, true},
                           {":lang(de)", false, false},
                           {":lang(e)", false, false},
                           {":dir(ltr)", true, false},
                           {":dir(rtl)", false, true},
                           {":dir(up)", false, false},
                       });
}

// These selectors are recognized, so the list parses, but they match neither element. That differs
// from an unknown pseudo-class, which makes the list invalid. Inside :not() the constant no turns
// into a yes: body:not(:hover) matches body, and html:not(:has(.x)) matches html without any look
// at the descendants.
TEST(SelectorMatch, UserActionPseudoClassesAndPseudoElementsNeverMatch) {
    CheckTable(Page(), {
                           {":hover", false, false},
                           {"body:focus", false, false},
                           {"body:focus-within", false, false},
                           {"html:focus-visible", false, false},
                           {":active", false, false},
                           {":visited", false, false},
                           {":link", false, false},
                           {":any-link", false, false},
                           {":target", false, false},
                           {":checked", false, false},
                           {":disabled", false, false},
                           {":enabled", false, false},
                           {":fullscreen", false, false},
                           {":-webkit-any-link", false, false},
                           {":host", false, false},
                           {":state(open)", false, false},
                           {"html:has(body)", false, false},
                           {"body:has(> main, + x)", false, false},
                           {"body::before", false, false},
                           {"body:before", false, false},
                           {"body::selection", false, false},
                           {"::-webkit-scrollbar", false, false},
                           {"body::part(x)", false, false},
                           {"body::before:hover", false, false},
                           {"body:not(:hover)", false, true},
                           {"html:not(:has(.x))", true, false},
                       });
}

// :is() and :where() forgive: an invalid argument is dropped and the others still count, so
// :is(:unknown, body) matches body, and an empty :is() is valid but matches nothing. Arguments may
// contain combinators. For :not(html > body) the inner selector holds for body, so html is the one
// that matches.
TEST(SelectorMatch, LogicalPseudoClasses) {
    CheckTable(Page(), {
                           {":is(html, body)", true, true},
                           {":is(.home, [data-theme=dark])", true, true},
                           {":where(body.home)", false, true},
                           {":is(div, p)", false, false},
                           {":is()", false, false},
                           {":is(:unknown, body)", false, true},
                           {":where(::before, body)", false, true},
                           {":is(body:bogus(), html)", true, false},
                           {":not(body)", true, false},
                           {":not(.home)", true, false},
                           {"body:not(.a, .b)", false, true},
                           {"body:not(.a, .home)", false, false},
                           {":not(:root)", false, true},
                           {":not(html > body)", true, false},
                           {":is(html > body)", false, true},
                           {"body:is(:root > *)", false, true},
                           {":is(:is(:is(body)))", false, true},
                           {":not(:not(body))", false, true},
                       });
}

// Body has html as its one ancestor and html has none. "* body" therefore finds its ancestor,
// while "* * body" and "html > * body" would need two. Sibling combinators match neither element,
// even with head on the left.
TEST(SelectorMatch, CombinatorsReachHtmlFromBodyOnly) {
    CheckTable(Page(), {
                           {"html body", false, true},
                           {"html > body", false, true},
                           {"html>body", false, true},
                           {":root body.home", false, true},
                           {"[data-theme=dark] body", false, true},
                           {"[data-theme=light] body", false, false},
                           {"html[data-theme=dark] > .dark-mode", false, true},
                           {"* body", false, true},
                           {"* > *", false, true},
                           {"* html", false, false},
                           {"body body", false, false},
                           {"div body", false, false},
                           {"html html", false, false},
                           {"* * body", false, false},
                           {"html > * body", false, false},
                           {"head + body", false, false},
                           {"head ~ body", false, false},
                           {"html ~ *", false, false},
                       });
}

// One bad selector refuses the whole list, as the stray commas show. :not() does not forgive as
// :is() does, so an unknown name or an empty argument inside it is an error. White space matters
// inside An+B: "+ 2" and "2 n" are refused, while "n + 3" is accepted in the table of
// pseudo-classes. Nothing may follow a pseudo-element such as ::before here except what the tables
// above accept, for example :hover.
TEST(SelectorMatch, InvalidListsAreDropped) {
    const char* cases[] = {
        "",
        "  ",
        "body,",
        ",body",
        "body,,html",
        "body:unknown",
        "body:hover(x)",
        "::unknown",
        "::-moz-selection",
        "body::before .x",
        "body::before.x",
        "#1a",
        "#-1a",
        ".",
        ". home",
        "..home",
        "body >",
        "> body",
        "body > > html",
        "body || html",
        "[data-theme",
        "[data-theme=]",
        "[data-theme=a b]",
        "[data-theme=a x]",
        "[data-theme==a]",
        "[1=a]",
        "body:not(:unknown)",
        "body:not()",
        "body:not(,body)",
        ":has()",
        ":nth-child()",
        ":nth-child(2.5)",
        ":nth-child(+ 2)",
        ":nth-child(2 n)",
        ":nth-child(n+)",
        ":nth-of-type(1 of body)",
        ":lang()",
        ":lang(en,)",
        ":dir()",
        ":dir(ltr rtl)",
        "svg|a",
        "ns|body",
        "[ns|attr]",
        ".a[x]body",
        "&body",
        "body:is(",
        "body[x='a",
        "body { color: red }",
        "body:matches(.x)",
    };
    for (const char* c : cases)
        EXPECT_FALSE(SelectorList::Parse(c).has_value()) << '"' << c << '"';
    EXPECT_FALSE(SelectorList::Parse(std::string(SelectorList::kMaxText + 1, 'a')));
    // A few levels of :is() around body are valid, so here the depth is what must cause the
    // refusal. It has to reach the outermost list: if the forgiving :is() merely dropped its too
    // deep argument, the selector would still parse.
    std::string deep;
    for (int i = 0; i < SelectorList::kMaxDepth + 2; ++i)
        deep += ":is(";
    deep += "body";
    for (int i = 0; i < SelectorList::kMaxDepth + 2; ++i)
        deep += ")";
    EXPECT_FALSE(SelectorList::Parse(deep).has_value());
}

TEST(SelectorMatch, SpecificityIsTheGreatestAmongMatchingComplexSelectors) {
    const PageElements page = Page();
    // Expected weights for body. :is() and :not() count their most specific argument, whichever
    // one decided the match, and :where() counts nothing: in ":where(.no-js, #x) body" only the
    // type remains. Between the selectors of a list only those that match compete, so ".x, body"
    // weighs 0, 0, 1 although a class would outweigh a type. A top-level "&" stands for the root
    // and so gives body no match.
    const std::pair<const char*, std::optional<Specificity>> cases[] = {
        {"body", Weight(0, 0, 1)},
        {"*", Weight(0, 0, 0)},
        {"#top", Weight(1, 0, 0)},
        {"body#top.home[type]:last-child", Weight(1, 3, 1)},
        {"html > body", Weight(0, 0, 2)},
        {":root body.home", Weight(0, 2, 1)},
        {":where(.no-js, #x) body", Weight(0, 0, 1)},
        {":is(#top, .x)", Weight(1, 0, 0)},
        {":is(.home, div)", Weight(0, 1, 0)},
        {":not(#nope, .x)", Weight(1, 0, 0)},
        {"body:not(:hover)", Weight(0, 1, 1)},
        {"body:has(#x)", std::nullopt},              // never matches
        {":nth-child(2 of #top, .a)", std::nullopt}, // body's place among them is not known,
        {"body, #top, .home", Weight(1, 0, 0)},
        {".x, body", Weight(0, 0, 1)},
        {":is(:unknown, body)", Weight(0, 0, 1)},
        {":lang(en)", Weight(0, 1, 0)},
        {"&", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        const auto list = SelectorList::Parse(text);
        ASSERT_TRUE(list) << text;
        const auto got = list->Match(Subject::Body, page);
        EXPECT_EQ(got.has_value(), want.has_value()) << text;
        // The weights are compared only when both exist; the check before has already reported a
        // difference in matching.
        if (got && want) {
            EXPECT_EQ(*got, *want)
                << text << ": " << got->ids << "," << got->classes << "," << got->types;
        }
    }
    // html side: the specificity of the complex selector that matched, not of the others.
    const auto list = SelectorList::Parse("html.Theme, #a #b #c body");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Match(Subject::Html, page), Weight(0, 1, 1));
    const auto nth = SelectorList::Parse(":nth-child(1 of .no-js, #a)");
    ASSERT_TRUE(nth);
    // The pseudo-class counts as one class and adds its most specific argument, #a, although html
    // matched through .no-js: 0, 1, 0 plus 1, 0, 0.
    EXPECT_EQ(nth->Match(Subject::Html, page), Weight(1, 1, 0));
}

TEST(SelectorMatch, NestingResolvesAmpersandAndRelativeSelectors) {
    const PageElements page = Page();
    struct Case {
        const char* parent;
        const char* nested;
        bool html, body;
        std::optional<Specificity> specificity; // of the match where one is expected
    };
    // Without "&" the nested selector is relative to the parent, as a descendant unless it begins
    // with a combinator; with "&" it is taken as written. "&" weighs as much as the most specific
    // selector of the parent list, matching or not. With the parent ".x, body" it counts 0, 1, 0,
    // and :not(.y) adds another class, which makes 0, 2, 0 for body.
    const Case cases[] = {
        {"html", "& body", false, true, Weight(0, 0, 2)},
        {"html", "body", false, true, Weight(0, 0, 2)},    // relative: "& body"
        {"html", "> body", false, true, Weight(0, 0, 2)},  // "& > body"
        {"html", "+ body", false, false, std::nullopt},    // "& + body"
        {"html", "&.Theme", true, false, Weight(0, 1, 1)}, // the parent itself
        {"html", ".Theme &", false, false, std::nullopt},  // html has no ancestor
        {"body", "&.home", false, true, Weight(0, 1, 1)},
        {"body", ".home", false, false, std::nullopt}, // a descendant of body
        {"body", ":is(&)", false, true, Weight(0, 0, 1)},
        {"#top, html", "&", true, true, Weight(1, 0, 0)}, // & counts its most specific
        {".x, body", "&:not(.y)", false, true, Weight(0, 2, 0)},
        {"[data-theme=dark]", "& .dark-mode", false, true, Weight(0, 2, 0)},
        {":root", "body&", false, false, std::nullopt},
        {"body", "html &", false, true, Weight(0, 0, 2)},
    };
    for (const Case& c : cases) {
        const auto parent = SelectorList::Parse(c.parent);
        ASSERT_TRUE(parent) << c.parent;
        const auto list = SelectorList::Parse(c.nested, &*parent);
        ASSERT_TRUE(list) << c.parent << " { " << c.nested << " }";
        const auto html = list->Match(Subject::Html, page);
        const auto body = list->Match(Subject::Body, page);
        EXPECT_EQ(html.has_value(), c.html) << c.parent << " { " << c.nested << " }";
        EXPECT_EQ(body.has_value(), c.body) << c.parent << " { " << c.nested << " }";
        // Body's match is the one weighed when both elements match. In the one such row, "#top,
        // html" with "&", the two weights are equal.
        const auto got = body ? body : html;
        EXPECT_EQ(got, c.specificity) << c.parent << " { " << c.nested << " }";
    }
    // Nested lists several levels deep share their parents; one whose matching would take
    // more than kMaxCost steps (each level tripling it) is refused rather than slow.
    std::optional<SelectorList> list = SelectorList::Parse("html, .a, .b");
    for (int level = 0; level < 6; ++level) {
        // The parent passed in is the very object that the result replaces, so the new list must
        // keep what it needs of the parent by itself.
        list = SelectorList::Parse("&, &.c, &.d", &*list);
        ASSERT_TRUE(list) << level;
    }
    EXPECT_TRUE(list->Match(Subject::Html, page));
    // The condition on list ends the loop at the first refusal; going on would dereference an
    // empty optional.
    for (int level = 6; level < 20 && list; ++level)
        list = SelectorList::Parse("&, &.c, &.d", &*list);
    EXPECT_FALSE(list);
}

// Before the body tag is read its attributes are open, so MayMatchBody assumes that a class, id or
// attribute test on body may succeed. What concerns html is already decided: "html.Theme body" may
// match, "html.nope body" cannot. Selectors that can never match body, such as body:hover or html,
// are ruled out at once.
TEST(SelectorMatch, BodyBeforeItsTagIsKnownAndMayMatch) {
    PageElements early = Page();
    // The attributes stay in place, so the expectations below show that the flag alone opens the
    // question: [data-x=y] may match although the stored value is different.
    early.bodyKnown = false;
    const std::pair<const char*, bool> mayMatchBody[] = {
        {"body", true},
        {"body.x", true},
        {".anything", true},
        {"#id", true},
        {"[data-x=y]", true},
        {":not(.x)", true},
        {"html", false},
        {":root", false},
        {"body:hover", false},
        {"body::before", false},
        {"head + body", false},
        {"html body", true},
        {"html.Theme body", true},
        {"html.nope body", false},
        {"[data-theme=light] body", false},
        {":lang(en)", true},
        {"html:is(.a) body, p", false},
        {"div, body", true},
    };
    for (const auto& [text, may] : mayMatchBody) {
        const auto list = SelectorList::Parse(text);
        ASSERT_TRUE(list) << text;
        EXPECT_EQ(list->MayMatchBody(early), may) << text;
        // A possible match is not yet a match: Match stays empty for body until its tag is known.
        EXPECT_FALSE(list->Match(Subject::Body, early)) << text;
    }
    // MayMatchHtml is given no page, so it judges by the selector alone. ".x" may match although
    // the html element of Page() has no such class.
    const std::pair<const char*, bool> mayMatchHtml[] = {
        {"html", true},
        {":root", true},
        {".x", true},
        {"[data-theme=dark]", true},
        {"body", false},
        {"html body", false},
        {"html::before", false},
        {"*", true},
    };
    for (const auto& [text, may] : mayMatchHtml) {
        const auto list = SelectorList::Parse(text);
        ASSERT_TRUE(list) << text;
        EXPECT_EQ(list->MayMatchHtml(), may) << text;
    }
}

// An empty result from Parse does not prove a syntax error: it also means that no selector in the
// list can have html or body as its subject. The subject is the last compound, so "html p" is
// about p. The word body does not count inside a string or a comment. Code that needs to know
// about validity must ask IsValid.
TEST(SelectorMatch, ListsWhoseSubjectsNameOtherElementsAreRejectedUnread) {
    // Valid or not, such a list styles neither element.
    for (const char* text : {"div", "ul li a, .nav p", "p:hover", "html p", "svg", "a:unknown",
                             "section > article + aside", "ul[data-x='body']", "htm/*htm",
                             "p/* a comment left open, body"})
        EXPECT_FALSE(SelectorList::Parse(text)) << text;
    // A subject that may still be html or body is read in full.
    for (const char* text : {"div, body", "p, .x", "div, *", "div, [x]", "div, :root"})
        EXPECT_TRUE(SelectorList::Parse(text)) << text;
    // @supports selector() asks for validity alone.
    EXPECT_TRUE(SelectorList::IsValid("ul li a"));
    // Parse gives an empty result for this text and for the one before it; IsValid tells them
    // apart.
    EXPECT_FALSE(SelectorList::IsValid("a:unknown"));
}

TEST(SelectorText, CollapsesWhiteSpaceAndReadsBackTheSame) {
    const std::pair<const char*, const char*> cases[] = {
        {"  html   >\n\tbody.home ", "html > body.home"},
        {"body,\n  html", "body, html"},
        {"[data-x='a  b']", "[data-x='a  b']"},
        {"body/* note */.home", "body/**/.home"},
        {".a\\  .b, body", ".a\\  .b, body"}, // the escaped space is part of the name
        // U+FEFF begins a name here: only a stylesheet's first bytes can be a byte-order mark.
        {" \xEF\xBB\xBFbody, .home", "\xEF\xBB\xBFbody, .home"},
    };
    const PageElements page = Page();
    for (const auto& [written, text] : cases) {
        const auto list = SelectorList::Parse(written);
        ASSERT_TRUE(list) << written;
        EXPECT_EQ(list->Text(), text);
        // The text has to stand for the list: parsed again, it must give the same match and the
        // same weight.
        const auto again = SelectorList::Parse(list->Text());
        ASSERT_TRUE(again) << text;
        EXPECT_EQ(again->Match(Subject::Body, page), list->Match(Subject::Body, page)) << text;
    }
}

TEST(SelectorMatch, CopiesShareAndOutliveTheirSource) {
    const PageElements page = Page();
    std::optional<SelectorList> copy;
    std::optional<SelectorList> nested;
    {
        auto parent = SelectorList::Parse("body.home");
        ASSERT_TRUE(parent);
        copy = *parent;
        // The parent is passed by pointer and destroyed at the end of this block. Matching "&"
        // afterwards works only if the nested list shares ownership of the parent's data and does
        // not hold on to the pointer.
        nested = SelectorList::Parse("&:not(.x)", &*parent);
    }
    ASSERT_TRUE(copy && nested);
    EXPECT_EQ(copy->Text(), "body.home");
    EXPECT_TRUE(copy->Match(Subject::Body, page));
    EXPECT_TRUE(nested->Match(Subject::Body, page));
}
