/*
 * Feeds small sets of CSS declarations for the html and body elements into a StyleCascade and
 * compares the page's resulting text and background colours with expected ones. Most checks are
 * table rows: Check gives each row a fresh cascade, Feed names the layers and then adds the
 * declarations, and Show turns each answer into a string holding both the colour and the
 * declaration that supplied it. A declaration's index in its row serves as its document order and
 * also as its selector, which is how an expectation can name the winner. The last two tests drive
 * the cascade more directly, with long reference chains and with inputs that go past its bounds.
 */
#include "core/web/stylecascade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quelmo;

namespace {

constexpr Subject kHtml = Subject::Html;
constexpr Subject kBody = Subject::Body;
// Components compare from left to right and do not carry over, so kId {1, 0, 0} beats {0, 9, 9}.
constexpr Specificity kType{0, 0, 1};
constexpr Specificity kClass{0, 1, 0};
constexpr Specificity kId{1, 0, 0};

// One declaration of a case; its place in the list is its document order, and its origin's
// selector is "#" and that place, so that a case can say which declaration won.
struct Decl {
    Subject on;
    const char* property;
    const char* value;
    bool important = false;
    // Empty means unlayered. A dot nests, so "a.inner" is a sublayer of "a"; the rows for
    // anonymous layers use names that begin with a space.
    const char* layer = "";
    Specificity specificity = kType;
    // True for a declaration from a style attribute, which outranks rules of the same importance
    // whatever the specificity here says.
    bool attribute = false;
};

// A layer named at a place in the same document order as the declarations.
struct Named {
    const char* name;
    // Shares the number line of the declaration indexes, so 0 is level with the first declaration.
    // It need not follow the order of the list: a layer can be reported late but placed early.
    std::uint64_t at;
};

// Every order built here has the same first path entry, which leaves seq to decide between any two
// of them.
CascadeOrder At(std::uint64_t seq) {
    CascadeOrder order;
    order.path[0] = 0;
    order.seq = seq;
    return order;
}

// Indexes start at 0 on each call, for order and selector alike. A second call on the same cascade
// therefore reuses places and "#n" names, which matters if both calls set the same property on the
// same element.
void Feed(StyleCascade& cascade, const std::vector<Decl>& decls,
          const std::vector<Named>& layers = {}) {
    // Layers go in before the declarations because a declaration also names its layer, at its own
    // place. When both fall on the same place, the one that arrived first counts as earlier: with
    // {"early", 0} named here and declaration 0 in "late", "late" is the later layer and wins.
    for (const Named& n : layers)
        cascade.DeclareLayer(n.name, At(n.at));
    for (std::size_t i = 0; i < decls.size(); ++i) {
        const Decl& d = decls[i];
        StyleCascade::Declaration declaration;
        declaration.element = d.on;
        declaration.property = d.property;
        declaration.value = d.value;
        declaration.important = d.important;
        declaration.layer = d.layer;
        declaration.specificity = d.specificity;
        declaration.styleAttribute = d.attribute;
        declaration.order = At(i);
        declaration.origin = {ColourSource::PageCss, 0, "#" + std::to_string(i)};
        cascade.Declare(declaration);
    }
}

// "value@selector", or "" for none.
std::string Show(const StyleCascade::Colour& c) {
    // An empty value with a recorded source prints as "?@" and the selector, so a result that has
    // an origin but no colour cannot pass for "nothing set".
    if (c.value.empty())
        return c.origin.source == ColourSource::None ? "" : "?@" + c.origin.selector;
    return c.value + "@" + c.origin.selector;
}

// One table row. The text and background fields hold expected results in Show's form, so
// "#0000ff@#1" means blue supplied by the second declaration, and "" means the page sets nothing.
struct Case {
    const char* name;
    std::vector<Decl> decls;
    std::vector<Named> layers;
    const char* text;
    const char* background;
};

// A new cascade for each row keeps declarations and layers from leaking into the next one. The
// row's name is streamed into both expectations, since a failure would otherwise point at these
// shared lines without telling which row broke.
void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        StyleCascade cascade;
        Feed(cascade, c.decls, c.layers);
        EXPECT_EQ(Show(cascade.Text()), c.text) << c.name;
        EXPECT_EQ(Show(cascade.Background()), c.background) << c.name;
    }
}

} // namespace

// The deciding criteria are tried in a fixed sequence: importance, then style attribute, then
// specificity, then document order. A later criterion counts only when the earlier ones tie. So a
// normal style attribute with specificity {0, 0, 0} beats an id rule, yet loses to an important
// rule of type specificity.
TEST(StyleCascade, ImportanceAttributeSpecificityAndOrder) {
    // A value that cannot be a colour is discarded on arrival and never competes: after red,
    // "notacolour" and "12px" leave red@#0 standing although they come later. A background
    // shorthand without a colour does compete, as transparent: url(x.png) at #1 overrides red at
    // #0, and as html has no background either, the result is "".
    Check({
        {"later wins among equals",
         {{kBody, "color", "red"}, {kBody, "color", "blue"}},
         {},
         "#0000ff@#1",
         ""},
        {"higher specificity wins over later",
         {{kBody, "color", "red", false, "", kClass}, {kBody, "color", "blue"}},
         {},
         "#ff0000@#0",
         ""},
        {"ids over classes",
         {{kBody, "color", "red", false, "", kId}, {kBody, "color", "blue", false, "", {0, 9, 9}}},
         {},
         "#ff0000@#0",
         ""},
        {"important over specificity",
         {{kBody, "color", "red", true}, {kBody, "color", "blue", false, "", kId}},
         {},
         "#ff0000@#0",
         ""},
        {"style attribute over any rule",
         {{kBody, "color", "red", false, "", {0, 0, 0}, true},
          {kBody, "color", "blue", false, "", kId}},
         {},
         "#ff0000@#0",
         ""},
        {"important rule over style attribute",
         {{kBody, "color", "red", true}, {kBody, "color", "blue", false, "", {}, true}},
         {},
         "#ff0000@#0",
         ""},
        {"important style attribute over important rule",
         {{kBody, "color", "red", true, "", {}, true}, {kBody, "color", "blue", true, "", kId}},
         {},
         "#ff0000@#0",
         ""},
        {"a value no browser reads is dropped while parsing",
         {{kBody, "color", "red"}, {kBody, "color", "notacolour"}, {kBody, "color", "12px"}},
         {},
         "#ff0000@#0",
         ""},
        {"unknown properties are not read",
         {{kBody, "colour", "red"}, {kBody, "border-color", "blue"}},
         {},
         "",
         ""},
        {"background shorthand sets the background colour, or transparent",
         {{kBody, "background-color", "red"}, {kBody, "background", "url(x.png) no-repeat"}},
         {},
         "",
         ""},
        {"background shorthand with a colour",
         {{kHtml, "background", "url(x.png) #00ff00"}},
         {},
         "",
         "#00ff00@#0"},
    });
}

// Layer order is settled before specificity, so an id rule in "base" loses to an unlayered type
// rule. Among normal declarations unlayered ranks highest and a later layer beats an earlier one;
// for important ones the whole ranking is reversed. A layer's place is the earliest one at which
// it is named: "a" reported at 9 and then at 1 sits before "b" at 5, so "b" wins.
TEST(StyleCascade, Layers) {
    // Sublayers are ranked inside their parent, and the parents are ranked first. With a.x, a.y
    // and b named in that order, b.x beats both sublayers of a, giving #008000@#2. A layer's own
    // declarations rank above its sublayers, so plain "a" beats an id rule in "a.inner" even
    // though the sublayer was named first.
    Check({
        {"unlayered beats layered whatever the specificity",
         {{kBody, "color", "red", false, "base", kId}, {kBody, "color", "blue"}},
         {},
         "#0000ff@#1",
         ""},
        {"layered important beats unlayered important",
         {{kBody, "color", "red", true, "base"}, {kBody, "color", "blue", true, "", kId}},
         {},
         "#ff0000@#0",
         ""},
        {"later layer wins normal declarations",
         {{kBody, "color", "red", false, "b"}, {kBody, "color", "blue", false, "a", kId}},
         {{"a", 0}, {"b", 0}},
         "#ff0000@#0",
         ""},
        {"earlier layer wins important declarations",
         {{kBody, "color", "red", true, "b", kId}, {kBody, "color", "blue", true, "a"}},
         {{"a", 0}, {"b", 0}},
         "#0000ff@#1",
         ""},
        {"layer order is where each was first named, whatever order it arrives in",
         {{kBody, "color", "red", false, "a"}, {kBody, "color", "blue", false, "b"}},
         {{"a", 9}, {"b", 5}, {"a", 1}},
         "#0000ff@#1",
         ""},
        {"a layer first named by its declarations",
         {{kBody, "color", "red", false, "late"}, {kBody, "color", "blue", false, "early"}},
         {{"early", 0}},
         "#ff0000@#0",
         ""},
        {"declarations directly in a layer beat its sublayers",
         {{kBody, "color", "red", false, "a"}, {kBody, "color", "blue", false, "a.inner", kId}},
         {{"a.inner", 0}},
         "#ff0000@#0",
         ""},
        {"sublayers order within their parent, the parent among its siblings",
         {{kBody, "color", "red", false, "a.y"},
          {kBody, "color", "blue", false, "a.x"},
          {kBody, "color", "green", false, "b.x"}},
         {{"a.x", 0}, {"a.y", 0}, {"b", 0}},
         "#008000@#2",
         ""},
        {"sublayers of important declarations in reverse",
         {{kBody, "color", "red", true, "a.y"}, {kBody, "color", "blue", true, "a.x"}},
         {{"a.x", 0}, {"a.y", 0}},
         "#0000ff@#1",
         ""},
        {"anonymous layers are layers of their own",
         {{kBody, "color", "red", false, " 1"}, {kBody, "color", "blue", false, " 2"}},
         {{" 1", 0}, {" 2", 1}},
         "#0000ff@#1",
         ""},
        {"a style attribute is above every layer",
         {{kBody, "color", "red", false, "", {}, true}, {kBody, "color", "blue", true, "a"}},
         {},
         "#0000ff@#1",
         ""},
    });
}

// color inherits and background-color does not, so unset and revert on body take html's text
// colour but make the background transparent, which lets html's show through. The reported origin
// is the declaration that supplied the colour: an inherited red is credited to html's #0, while an
// explicit initial on body is credited to itself, #000000@#1. The background inherit row reports
// olive@#2, because html's own cascade is settled before body reads it.
TEST(StyleCascade, KeywordsAndInheritance) {
    // revert-layer drops one layer, whereas revert drops all of the page's rules. Unlayered
    // revert-layer over a (red) and b (blue) gives blue@#1; from the lowest layer there is nothing
    // left below, so body inherits. currentcolor used as a background keeps the background
    // declaration's origin, but used as color it means inherit. The all shorthand accepts only
    // CSS-wide keywords and otherwise competes like any declaration, so a later color beats it.
    Check({
        {"color inherits from html, background-color falls back to html's",
         {{kHtml, "color", "red"}, {kHtml, "background-color", "navy"}},
         {},
         "#ff0000@#0",
         "#000080@#1"},
        {"body's background over html's",
         {{kHtml, "background-color", "navy"}, {kBody, "background-color", "white"}},
         {},
         "",
         "#ffffff@#1"},
        {"transparent body shows html's",
         {{kHtml, "background-color", "navy"}, {kBody, "background-color", "transparent"}},
         {},
         "",
         "#000080@#0"},
        {"explicit inherit of background-color",
         {{kHtml, "background-color", "navy"},
          {kBody, "background-color", "inherit"},
          {kHtml, "background-color", "olive", false, "", {}, true}},
         {},
         "",
         "#808000@#2"},
        {"initial is the browser's text colour, set by the page",
         {{kHtml, "color", "red"}, {kBody, "color", "initial"}},
         {},
         "#000000@#1",
         ""},
        {"unset and revert inherit color",
         {{kHtml, "color", "red"},
          {kBody, "color", "blue", false, "", kId},
          {kBody, "color", "revert", true}},
         {},
         "#ff0000@#0",
         ""},
        {"unset and revert reset background-color",
         {{kHtml, "background-color", "navy"},
          {kBody, "background-color", "red"},
          {kBody, "background-color", "unset"}},
         {},
         "",
         "#000080@#0"},
        {"inherit on html reads the initial value: nothing set",
         {{kHtml, "color", "inherit"}, {kHtml, "background-color", "inherit"}},
         {},
         "",
         ""},
        {"revert-layer falls back to the next layer down",
         {{kBody, "color", "red", false, "a"},
          {kBody, "color", "blue", false, "b"},
          {kBody, "color", "revert-layer"}},
         {{"a", 0}, {"b", 0}},
         "#0000ff@#1",
         ""},
        {"revert-layer in the lowest layer reverts to inherited",
         {{kHtml, "color", "green"}, {kBody, "color", "revert-layer", false, "a"}},
         {},
         "#008000@#0",
         ""},
        {"currentcolor as background is the element's colour; text over it",
         {{kBody, "color", "red"}, {kBody, "background-color", "currentcolor"}},
         {},
         "#ff0000@#0",
         "#ff0000@#1"},
        {"currentcolor as color inherits",
         {{kHtml, "color", "red"}, {kBody, "color", "currentColor"}},
         {},
         "#ff0000@#0",
         ""},
        {"all resets every colour property",
         {{kHtml, "color", "red"}, {kBody, "background-color", "red"}, {kBody, "all", "initial"}},
         {},
         "#000000@#2",
         ""},
        {"all with a value that is not a CSS-wide keyword is dropped",
         {{kBody, "color", "red"}, {kBody, "all", "blue"}},
         {},
         "#ff0000@#0",
         ""},
        {"a later color beats all",
         {{kBody, "all", "unset"}, {kBody, "color", "red"}},
         {},
         "#ff0000@#1",
         ""},
    });
}

// Custom properties cascade per element and body inherits html's. A var() in html's color is
// replaced using html's values before body inherits the result: --fg red on html and blue on body
// still gives red@#2. The origin is that of the declaration containing the var(), not of the
// custom property. Members of a cycle are invalid, and so is a property that refers to one: body's
// --c does not fall back to html's yellow, so the var() fallback, green, is used.
TEST(StyleCascade, CustomProperties) {
    // A var() that fails does so after the cascade has picked its winner, so the declarations it
    // beat do not come back. With red on html, blue on body and then var(--fg) where --fg is 12px,
    // body's colour acts as unset and gives red@#0, not blue. On html there is nothing to inherit,
    // so the initial colour is reported with the failing declaration as its origin: black, or
    // white under a dark scheme. An empty custom property is valid, so "var(--empty) red" is red.
    Check({
        {"var() reads :root's custom properties",
         {{kHtml, "--fg", "red"},
          {kHtml, "--bg", " #123456 "},
          {kBody, "color", "var(--fg)"},
          {kBody, "background", "var(--bg)"}},
         {},
         "#ff0000@#2",
         "#123456@#3"},
        {"body's own custom property shadows html's",
         {{kHtml, "--fg", "red"},
          {kBody, "--fg", "blue"},
          {kHtml, "color", "var(--fg)"},
          {kBody, "color", "var(--fg)"}},
         {},
         "#0000ff@#3",
         ""},
        {"html's color computes with html's custom properties and body inherits it",
         {{kHtml, "--fg", "red"}, {kBody, "--fg", "blue"}, {kHtml, "color", "var(--fg)"}},
         {},
         "#ff0000@#2",
         ""},
        {"custom properties are case-sensitive",
         {{kHtml, "--FG", "red"}, {kBody, "color", "var(--fg, green)"}},
         {},
         "#008000@#1",
         ""},
        {"fallbacks, nested", {{kBody, "color", "var(--a, var(--b, blue))"}}, {}, "#0000ff@#0", ""},
        {"chains of custom properties",
         {{kHtml, "--x", "var(--y)"},
          {kHtml, "--y", "var(--z)"},
          {kHtml, "--z", "#abcdef"},
          {kBody, "background-color", "var(--x)"}},
         {},
         "",
         "#abcdef@#3"},
        {"a custom property declared on body reads html's through var()",
         {{kHtml, "--base", "blue"}, {kBody, "--fg", "var(--base)"}, {kBody, "color", "var(--fg)"}},
         {},
         "#0000ff@#2",
         ""},
        {"cascade among custom properties: importance, layers",
         {{kHtml, "--fg", "red", true, "a"},
          {kHtml, "--fg", "blue"},
          {kHtml, "--bg", "red", false, "a"},
          {kHtml, "--bg", "green"},
          {kBody, "color", "var(--fg)"},
          {kBody, "background", "var(--bg)"}},
         {},
         "#ff0000@#4",
         "#008000@#5"},
        {"a cycle makes its members invalid: the fallback is used",
         {{kHtml, "--a", "var(--b)"},
          {kHtml, "--b", "var(--a)"},
          {kBody, "color", "var(--a, green)"}},
         {},
         "#008000@#2",
         ""},
        {"a cycle through a fallback is a cycle too",
         {{kHtml, "--a", "var(--missing, var(--a))"}, {kBody, "color", "var(--a, green)"}},
         {},
         "#008000@#1",
         ""},
        {"a property referring to a cycle is invalid, not inherited",
         {{kHtml, "--c", "yellow"},
          {kBody, "--a", "var(--b)"},
          {kBody, "--b", "var(--a)"},
          {kBody, "--c", "var(--a)"},
          {kBody, "color", "var(--c, green)"}},
         {},
         "#008000@#4",
         ""},
        {"an invalid var() makes color act as unset: inherited",
         {{kHtml, "color", "red"}, {kBody, "color", "var(--missing)"}},
         {},
         "#ff0000@#0",
         ""},
        {"an invalid var() on html gives the initial colour, as the page's",
         {{kHtml, "color", "red"}, {kHtml, "color", "var(--missing)"}, {kBody, "--fg", "blue"}},
         {},
         "#000000@#1",
         ""},
        {"... and body inherits it",
         {{kHtml, "color", "var(--fg)"}, {kBody, "--fg", "blue"}, {kBody, "color", "var(--no)"}},
         {},
         "#000000@#0",
         ""},
        {"... CanvasText of html's used scheme",
         {{kHtml, "color-scheme", "dark"}, {kHtml, "color", "var(--x)"}, {kHtml, "--x", "12px"}},
         {},
         "#ffffff@#1",
         "#121212@#0"},
        {"an invalid var() in all on html: unset",
         {{kHtml, "color", "red"}, {kHtml, "all", "var(--missing)"}},
         {},
         "#000000@#1",
         ""},
        {"an invalid var() makes background-color act as unset: transparent, not the rule below",
         {{kHtml, "background-color", "navy"},
          {kBody, "background-color", "white"},
          {kBody, "background-color", "var(--missing)"}},
         {},
         "",
         "#000080@#0"},
        {"a substituted value that is no colour is invalid at computed-value time",
         {{kHtml, "color", "red"},
          {kHtml, "--fg", "12px"},
          {kBody, "color", "blue"},
          {kBody, "color", "var(--fg)"}},
         {},
         "#ff0000@#0",
         ""},
        {"initial on a custom property is the guaranteed-invalid value",
         {{kHtml, "--fg", "red"}, {kBody, "--fg", "initial"}, {kBody, "color", "var(--fg, blue)"}},
         {},
         "#0000ff@#2",
         ""},
        {"inherit on a custom property takes html's",
         {{kHtml, "--fg", "red"},
          {kBody, "--fg", "blue"},
          {kBody, "--fg", "inherit", true},
          {kBody, "color", "var(--fg)"}},
         {},
         "#ff0000@#3",
         ""},
        {"revert-layer on a custom property",
         {{kHtml, "--fg", "red", false, "a"},
          {kHtml, "--fg", "revert-layer"},
          {kBody, "color", "var(--fg)"}},
         {},
         "#ff0000@#2",
         ""},
        {"a var() may give a CSS-wide keyword",
         {{kHtml, "color", "red"},
          {kBody, "color", "blue"},
          {kBody, "color", "var(--missing, inherit)"}},
         {},
         "#ff0000@#0",
         ""},
        {"an empty custom property is a valid empty value",
         {{kHtml, "--empty", ""}, {kBody, "color", "var(--empty) red"}},
         {},
         "#ff0000@#1",
         ""},
        {"a malformed var() is invalid",
         {{kHtml, "color", "red"},
          {kBody, "color", "var(fg)"},
          {kBody, "background", "var(--x) var("}},
         {},
         "#ff0000@#0",
         ""},
    });
}

// A dark scheme on html sets both colours without any colour being declared, and both are credited
// to the color-scheme declaration. The light defaults are reported as "" instead, which is why
// "light dark" expects nothing here.
TEST(StyleCascade, ColourScheme) {
    // 12px is no valid color-scheme and is dropped, so the earlier dark stays. purple is a valid
    // but unknown name, so it wins the cascade and brings back the normal scheme. light-dark(red,
    // lime) takes its second colour when dark, giving #00ff00, and system colour names match in
    // either case.
    Check({
        {"a dark-only scheme on the root: the browser's dark canvas and text",
         {{kHtml, "color-scheme", "dark"}},
         {},
         "#ffffff@#0",
         "#121212@#0"},
        {"light dark, for a user who prefers light",
         {{kHtml, "color-scheme", "light dark"}},
         {},
         "",
         ""},
        {"color-scheme inherits: body's initial colour",
         {{kHtml, "color-scheme", "dark"},
          {kBody, "color", "initial"},
          {kBody, "background", "red"}},
         {},
         "#ffffff@#1",
         "#ff0000@#2"},
        {"an invalid color-scheme is dropped",
         {{kHtml, "color-scheme", "dark"}, {kHtml, "color-scheme", "12px"}},
         {},
         "#ffffff@#0",
         "#121212@#0"},
        {"a scheme this browser does not know is the normal one",
         {{kHtml, "color-scheme", "dark"}, {kHtml, "color-scheme", "purple"}},
         {},
         "",
         ""},
        {"light-dark() and the system colours follow the element's scheme",
         {{kHtml, "color-scheme", "only dark"},
          {kBody, "color", "light-dark(red, lime)"},
          {kBody, "background-color", "Canvas"}},
         {},
         "#00ff00@#1",
         "#121212@#2"},
        {"light-dark() in the light scheme",
         {{kBody, "color", "light-dark(red, lime)"}, {kBody, "background-color", "canvas"}},
         {},
         "#ff0000@#0",
         "#ffffff@#1"},
    });
}

// The background is blended first, over html's background or the canvas, and rounded; the text is
// then blended over that result. Half black over white is 127.5, rounded to 128 (80). Half white
// over 128 is 127.5 + 64 = 191.5, rounded to 192 (c0). Blending over the unrounded 127.5 would
// give 191.25, which is bf, so the rounding in between matters to the first row.
TEST(StyleCascade, AlphaIsCompositedAsTheEyeSeesIt) {
    // A background with zero alpha counts as not there, and html's declaration is then credited.
    // Under the dark scheme the ground is #121212, 18 per channel: 127.5 + 9 = 136.5 rounds to
    // 137, hence #898989.
    Check({
        {"background over white, text over the background",
         {{kBody, "background-color", "rgb(0 0 0 / 50%)"},
          {kBody, "color", "rgba(255, 255, 255, 0.5)"}},
         {},
         "#c0c0c0@#1",
         "#808080@#0"},
        {"a translucent body over html's background",
         {{kHtml, "background", "#0000ff"}, {kBody, "background-color", "rgb(255 0 0 / 0.5)"}},
         {},
         "",
         "#800080@#1"},
        {"a translucent html over white",
         {{kHtml, "background-color", "hsl(0 100% 50% / 0.5)"}},
         {},
         "",
         "#ff8080@#0"},
        {"a fully transparent body shows html's",
         {{kHtml, "background-color", "#000"}, {kBody, "background-color", "rgb(9 9 9 / 0)"}},
         {},
         "",
         "#000000@#0"},
        {"text composited over the dark canvas",
         {{kHtml, "color-scheme", "dark"}, {kBody, "color", "rgb(255 255 255 / 0.5)"}},
         {},
         "#898989@#1",
         "#121212@#0"},
        {"CSS Color 4 forms through var()",
         {{kHtml, "--brand", "oklch(62.8% 0.2577 29.23)"},
          {kHtml, "--base", "#f00"},
          {kBody, "color", "var(--brand)"},
          {kBody, "background", "color-mix(in srgb, var(--base), white)"}},
         {},
         "#ff0000@#2",
         "#ff8080@#3"},
    });
}

// Each token refers to the next one, so how deep a lookup goes depends on the token it starts
// from. The fallback #0a0b0c differs from the final value, so a chain cut short anywhere would
// show up as the wrong colour.
TEST(StyleCascade, AFrameworksCustomPropertiesAllFitAndResolve) {
    StyleCascade cascade;
    std::vector<std::string> names, values;
    for (int i = 0; i < 2500; ++i) {
        names.push_back("--framework-colour-token-" + std::to_string(i));
        values.push_back("var(--framework-colour-token-" + std::to_string(i + 1) + ", #0a0b0c)");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        StyleCascade::Declaration d;
        d.element = Subject::Html;
        d.property = names[i];
        // The last token ends the chain with a real colour, as the text generated for it names
        // token 2500, which is never declared. Both branches are turned into string_view because a
        // literal and a std::string have no suitable common type here.
        d.value = i + 1 == names.size() ? std::string_view("#102030") : std::string_view(values[i]);
        d.order = At(i);
        cascade.Declare(d);
    }
    StyleCascade::Declaration color;
    color.element = Subject::Body;
    color.property = "color";
    // Tokens 2400 to 2499 make 100 lookups, counting this one, and end at #102030. Body declares
    // no tokens, so they are reached through inheritance from html.
    color.value = "var(--framework-colour-token-2400)";
    color.order = At(10000);
    color.origin.source = ColourSource::LinkedSheet;
    cascade.Declare(color);
    // 100 references deep: within the chain bound.
    EXPECT_EQ(cascade.Text().value, "#102030");
    EXPECT_FALSE(cascade.Overflowed());
}

// Each block uses its own cascade, because overflow is a state of the whole cascade and would blur
// the next check.
TEST(StyleCascade, BoundsHoldAndSayWhenReached) {
    {
        // Past the byte bound new custom properties are not kept; earlier ones still resolve.
        StyleCascade cascade;
        // 399 values of this size come to 1,596,000 bytes, which is enough to pass the byte bound.
        const std::string big(4000, 'x');
        std::vector<std::string> names;
        for (int i = 0; i < 400; ++i)
            names.push_back("--p" + std::to_string(i));
        for (std::size_t i = 0; i < names.size(); ++i) {
            StyleCascade::Declaration d;
            d.element = Subject::Html;
            d.property = names[i];
            // The one usable colour is declared first, so it is already stored when the bound is
            // reached.
            d.value = i == 0 ? std::string_view("green") : std::string_view(big);
            d.order = At(i);
            cascade.Declare(d);
        }
        EXPECT_TRUE(cascade.Overflowed());
        // Ordinary properties are still accepted after the overflow. The red fallback shows that
        // --p399 was really dropped: had it been kept, its run of x would be no colour, the var()
        // would be invalid and the background would come out empty.
        Feed(cascade, {{kBody, "color", "var(--p0)"}, {kBody, "background", "var(--p399, red)"}});
        EXPECT_EQ(cascade.Text().value, "#008000");
        EXPECT_EQ(cascade.Background().value, "#ff0000");
    }
    {
        // Substitution that doubles at every step ends at the size bound, invalid.
        StyleCascade cascade;
        std::vector<Decl> decls{{kHtml, "--v0", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}};
        std::vector<std::string> texts;
        // --v39 would expand to 2^39 copies of --v0, over 500 billion, so substitution has to stop
        // at a size limit for this block to finish.
        for (int i = 1; i < 40; ++i)
            texts.push_back("var(--v" + std::to_string(i - 1) + ") var(--v" +
                            std::to_string(i - 1) + ")");
        std::vector<std::string> names;
        for (int i = 1; i < 40; ++i)
            names.push_back("--v" + std::to_string(i));
        // Decl keeps bare pointers, so c_str() is taken only once names and texts are complete; a
        // later push_back could move the strings and leave the pointers dangling. Index i - 1
        // pairs name --v1 with texts[0], and so on.
        for (int i = 1; i < 40; ++i)
            decls.push_back({kHtml, names[i - 1].c_str(), texts[i - 1].c_str()});
        // Gives body something to inherit when var(--v39) turns out invalid, so the expected
        // result is a definite colour rather than an empty one.
        decls.push_back({kHtml, "color", "red"});
        decls.push_back({kBody, "color", "var(--v39)"});
        Feed(cascade, decls);
        EXPECT_EQ(cascade.Text().value, "#ff0000");
    }
    {
        // Every cascade layer past the bound is dropped with its declarations.
        StyleCascade cascade;
        std::vector<std::string> layers;
        // The <= makes kMaxLayers + 1 names, so exactly the last one is over the bound.
        for (std::size_t i = 0; i <= StyleCascade::kMaxLayers; ++i)
            layers.push_back("l" + std::to_string(i));
        for (std::size_t i = 0; i < layers.size(); ++i)
            cascade.DeclareLayer(layers[i], At(i));
        EXPECT_TRUE(cascade.Overflowed());
        // Blue would win if its layer had been kept, being the later one, and also if the
        // declaration had been treated as unlayered. Red therefore shows that the declaration went
        // away together with its layer.
        Feed(cascade, {{kBody, "color", "red", false, "l0"},
                       {kBody, "color", "blue", false, layers.back().c_str()}});
        EXPECT_EQ(cascade.Text().value, "#ff0000");
    }
}
