/*
 * Runs PageMarkupScanner over hand-written and random pages and compares what it reports to a sink
 * with an expected record. A recording sink turns the callbacks into a comparable value, and
 * helpers feed a page whole, byte by byte, cut once at each point or cut at random, each time
 * closing with End. Agreement is built in layers: the byte-by-byte run is checked against written
 * expectations and a separate reference tokenizer, and the block-search kernels are checked
 * against the byte-by-byte run. The random tests also count what their pages contain, so that they
 * can't pass on pages that report next to nothing.
 */
#include "core/web/pagecolour.h"
#include "core/web/pagemarkupscanner.h"
#include "tests/support/referencehtmltokenizer.h"
#include "tests/support/scankernels.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace quelmo;

namespace {

// Gives the element as name, then " name=value" for each attribute in the order held. An attribute
// without a value still gets its '=', so <body hidden> reads "body hidden=", and the expected
// strings in the tests must be written that way.
std::string Describe(const ElementData& e) {
    std::string out = e.name;
    for (const auto& [name, value] : e.attributes)
        out += " " + name + "=" + value;
    return out;
}

// What a scan found: one line an event in the page's order, the text of a <style> joined
// however the page was cut; the colour attributes apart, as their place among the other
// events depends on the cuts.
struct Found {
    std::vector<std::string> events;
    // Keyed "text" and "bgcolor"; a key that was never reported has no entry, which differs from
    // an entry with an empty value.
    std::map<std::string, std::string> colours;
    // Counts the calls themselves, because a second report of a key would just overwrite its entry
    // in the map and go unnoticed.
    int colourCalls = 0;
    // Compares the count as well as the events and colours, so every Found built by hand must
    // state it too.
    bool operator==(const Found&) const = default;
};

// GoogleTest uses this to print both sides of a failed comparison; each entry starts on its own
// line so that long event lists can be compared by eye.
std::ostream& operator<<(std::ostream& os, const Found& f) {
    for (const auto& e : f.events)
        os << "\n  " << e;
    for (const auto& [k, v] : f.colours)
        os << "\n  colour " << k << "=" << v;
    return os;
}

class Recorder : public PageMarkupSink {
public:
    Found found;

    void OnColourAttribute(PageColourKey key, std::string_view value) override {
        // A repeated key replaces the earlier value, so a scanner that reported later body tags
        // would show up both in the value and in the count.
        found.colours[key == PageColourKey::Text ? "text" : "bgcolor"] = value;
        ++found.colourCalls;
    }
    void OnRootElement(const ElementData& e) override { found.events.push_back(Describe(e)); }
    void OnBodyElement(const ElementData& e) override { found.events.push_back(Describe(e)); }
    void OnStyleStart(const ElementData& e) override { found.events.push_back(Describe(e)); }
    void OnStyleText(std::string_view css) override {
        // The rfind from position 0 tests only whether the last event begins with "css:". Pieces
        // "a{" and "}" therefore join into "css:a{}", while the "/style" pushed at the end of an
        // element makes the next element's text start an event of its own.
        if (found.events.empty() || found.events.back().rfind("css:", 0) != 0)
            found.events.push_back("css:");
        found.events.back() += css;
    }
    void OnStyleEnd() override { found.events.push_back("/style"); }
    void OnLink(const ElementData& e) override { found.events.push_back(Describe(e)); }
    void OnBase(const ElementData& e) override { found.events.push_back(Describe(e)); }
};

const std::vector<ScanKernel>& Kernels() {
    return test::AvailableScanKernels();
}

// The End call matters to the result: a page without a body gets its "body" event and an open
// <style> gets its "/style" only once the page is known to be over.
Found Whole(std::string_view page, ScanKernel kernel = ScanKernel::Portable) {
    Recorder r;
    PageMarkupScanner scanner(r, kernel);
    scanner.Feed(page);
    scanner.End();
    return r.found;
}

// One byte a piece: every byte goes through the byte-by-byte states, none through the block
// search, whatever the kernel.
Found ByteByByte(std::string_view page) {
    Recorder r;
    PageMarkupScanner scanner(r, ScanKernel::Portable);
    for (std::size_t at = 0; at < page.size(); ++at)
        scanner.Feed(page.substr(at, 1));
    scanner.End();
    return r.found;
}

// Cut at random: mostly pieces long enough for the block search, some of one to a few bytes,
// now and then an empty one.
Found Streamed(std::string_view page, ScanKernel kernel, std::mt19937& rng) {
    // Both bounds are included, so kinds 0 and 1 out of 0 to 7 make a quarter of the draws short
    // ones. A short draw of 0 feeds an empty piece and leaves the position where it was; the loop
    // still finishes because later draws move it on.
    std::uniform_int_distribution<int> kind(0, 7);
    std::uniform_int_distribution<std::size_t> small(0, 4), large(1, 400);
    Recorder r;
    PageMarkupScanner scanner(r, kernel);
    for (std::size_t at = 0; at < page.size();) {
        // The minimum keeps the last piece inside the page, so the position lands exactly on its
        // end.
        const std::size_t len = std::min(kind(rng) < 2 ? small(rng) : large(rng), page.size() - at);
        scanner.Feed(page.substr(at, len));
        at += len;
    }
    scanner.End();
    return r.found;
}

// Tags and text around a case, long enough for the block search to reach it at any alignment;
// after it only when it ends with a tag, so that no value runs into them.
std::string Padded(const std::string& page, std::size_t shift) {
    // The filler holds a quoted value and both colour words as plain text, so it exercises the
    // search without adding an event or a colour to the expected result.
    std::string before = std::string(shift, ' ');
    for (int k = 0; k < 3; ++k)
        before += "<td class=\"cell t\" title=x>bgcolor text</td>\n";
    // A case such as "<body bgcolor=#ab" must stay last, since its value takes up to nine bytes
    // after the '=' and would swallow the filler. After a '>' the added text starts with spaces,
    // which don't change any of the expected values.
    const std::string after =
        page.ends_with('>') ? std::string(70, ' ') + "<p title=\"-\">end</p>" : "";
    return before + page + after;
}

// Unlike the plain strings of ExtractPageColour, this tells a missing key from an empty one:
// "<body bgcolor=" expects "" for the background and nullopt for the text.
struct ColourCase {
    const char* page;
    std::optional<std::string> text, background; // nullopt: no such attribute
};

// Checks one page by both routes. The ASSERT lines leave only this function when they fail, so the
// calling test goes on with its next case.
void CheckColours(const ColourCase& c, const std::string& page) {
    for (ScanKernel kernel : Kernels()) {
        // ExtractPageColour returns "" for a key that isn't there, so a missing expectation is
        // turned into "" before comparing.
        EXPECT_EQ(ExtractPageColour(page, PageColourKey::Text, kernel), c.text.value_or(""))
            << page;
        EXPECT_EQ(ExtractPageColour(page, PageColourKey::Background, kernel),
                  c.background.value_or(""))
            << page;
        // Found at all, even with an empty value, and cut at every point.
        for (std::size_t cut = 0; cut <= page.size(); ++cut) {
            // Recorder and scanner are made anew for each cut, as a scanner carries its state from
            // one Feed to the next and keeps the first value of each key.
            Recorder r;
            PageMarkupScanner scanner(r, kernel);
            scanner.Feed(std::string_view(page).substr(0, cut));
            scanner.Feed(std::string_view(page).substr(cut));
            scanner.End();
            // Turns a missing map entry into nullopt, so that one comparison covers both whether
            // the key was found and what its value is.
            const auto has = [&](const char* k) -> std::optional<std::string> {
                const auto it = r.found.colours.find(k);
                return it == r.found.colours.end() ? std::nullopt : std::optional(it->second);
            };
            ASSERT_EQ(has("text"), c.text) << page << " cut at " << cut;
            ASSERT_EQ(has("bgcolor"), c.background) << page << " cut at " << cut;
            // One call for each expected key and no more: with two body tags that both set text,
            // the second must not be reported at all.
            ASSERT_EQ(r.found.colourCalls, int(c.text.has_value()) + int(c.background.has_value()));
        }
    }
}

} // namespace

TEST(PageMarkupScanner, ColourAttributesAreWholeNamesInBodyStartTags) {
    const auto none = std::nullopt;
    // In a=b/c="x text=#1" the value b/c="x is unquoted and ends at the space, so text= is a real
    // attribute. Its nine bytes are #1" text= and, without the quote, the first seven give "#1
    // text". In a=="x text=#123456" the second '=' already begins an unquoted value, so again the
    // quote opens nothing and the key after the space counts.
    const ColourCase cases[] = {
        // The value: 7 of the 9 bytes after '=', quotes out, A-Z lower-cased, past the tag.
        {R"(<body text="#FFaa00" bgcolor="#112233">)", "#ffaa00", "#112233"},
        {"<BODY TEXT=#00ff00 LINK=red>", "#00ff00", none},
        {"<body text='#123456'>", "'#12345", none},
        {R"(<body text="white">Hello)", "white>h", none},
        {R"(<body text= "#123456">)", " #12345", none},
        {"<body bgcolor=#ab", none, "#ab"},
        {"<body bgcolor=", none, ""},
        {"<BoDy TeXt=#ABCDEF bGcOlOr=#FEDCBA>", "#abcdef", "#fedcba"},
        {"<body text=\xC3\x89\xC3\x89\"AB>",
         "\xC3\x89\xC3\x89"
         "ab>",
         none},
        // <body> start tags only: another element's keys are none of the page's, whichever
        // comes first; a later body tag adds the keys the first one lacks (the parser merges
        // its new attributes into the body), the first value of each key counts.
        {"<td bgcolor=#111111><body bgcolor=#222222>", none, "#222222"},
        {R"(<body background="bg.gif"><marquee bgcolor="#66FF66">)", none, none},
        {"<table bgcolor=#111111><font text=#222222><hr text=#333333>", none, none},
        {"<style text=#123456>p{}</style><html text=#1><bodyx text=#2>", none, none},
        {"<body text=#111111><body text=#222222 bgcolor=#333333><body bgcolor=#444444>", "#111111",
         "#333333"},
        {"<body><p><body text=#222222>", "#222222", none},
        {"<body text=#111111 text=#222222>", "#111111", none},
        // A key right after a quoted value or a '/'.
        {"<body title=x text=#123456>", "#123456", none},
        {"<body a=\"x\"text=#123456>", "#123456", none},
        {"<body/text=#123456>", "#123456", none},
        {"<body a text=#123456>", "#123456", none},
        // A quote opens a value only where a value begins: after a name's '=' and any spaces,
        // not inside a name or an unquoted value; a key inside a value is none.
        {R"(<body a="x text=#1" text=#123456>)", "#123456", none},
        {R"(<body a="b>c" text=#123456>)", "#123456", none},
        {R"(<body a='x" text=#1' b=2 text=#123456>)", "#123456", none},
        {R"(<body a ="x text=#1"><body a= 'x text=#1'><body a=b c="x text=#1">)", none, none},
        {R"(<body a=b"c text=#123456>)", "#123456", none},
        {R"(<body a=b'c text=#123456>)", "#123456", none},
        {R"(<body a=="x text=#123456">)", "#123456", none},
        {R"(<body a= ="x text=#123456">)", "#123456", none},
        {R"(<body ="x text=#123456">)", "#123456", none},
        {R"(<body a=b/c="x text=#1" text=#123456>)", "#1 text", none},
        {R"(<body x=<a//text='y' text=#123456>)", "#123456", none},
        {R"(<body a</text=#123456>)", "#123456", none},
        {R"(</body a="x" text=#1><p a="x"></body text=#2 b="y"><body text=#123456>)", "#123456",
         none},
        {R"(<body/a="x text=#1"><body a/b="x text=#1"><body a b="x text=#1">)", none, none},
        // Not a whole name directly followed by '='.
        {R"(<body text ="#123456">)", none, none},
        {R"(<body subtext="#abcdef"><body text="#000000">)", "#000000", none},
        {R"(<body data-wp-context='{"overlay":1}' data-wp-text="x">)", none, none},
        {R"(<body data-no-results-text="No results for">)", none, none},
        {R"(<body data-clipboard-text="hello+world">)", none, none},
        {"<body x=text=#123456 y='bgcolor=#1'>", none, none},
        {"<body =text=#123456>", none, none},
        {"<text=#123456>", none, none},
        // Not in a start tag.
        {"<!-- <body text=#ff0000 bgcolor=#ff0000> --><p>", none, none},
        {"<!-- bgcolor=#ff0000 --><body bgcolor=\"#ABCDEF\">", none, "#abcdef"},
        {"<script>s='<body text=#ff0000>'</script><body text=#00ff00>", "#00ff00", none},
        {"<style>/* <body text=#ff0000> */ p{}</style>", none, none},
        {"<textarea><body text=#ff0000></textarea><title><body bgcolor=#1></title>", none, none},
        {"text=#ff0000 bgcolor=#ff0000 in the page's text", none, none},
        {"</body text=#123456>", none, none},
        {"<!DOCTYPE html text=#1><?body bgcolor=#2?>", none, none},
    };
    // Each case runs bare, so that it also meets the very start and end of a page, and then padded
    // at four shifts, which move it to different places within a block.
    for (const ColourCase& c : cases) {
        CheckColours(c, c.page);
        for (std::size_t shift : {0, 1, 30, 63})
            CheckColours(c, Padded(c.page, shift));
    }
}

TEST(PageMarkupScanner, ReportsTheElementsTheColoursDependOn) {
    struct Case {
        const char* what;
        std::string page;
        std::vector<std::string> events;
    };
    // Seventy attributes without values, a0 to a69, of which the expected event keeps a0 to a63.
    std::string many = "<body";
    for (int k = 0; k < 70; ++k)
        many += " a" + std::to_string(k);
    many += ">";
    // Describe writes an '=' even where there is no value, hence the "=" after each name here.
    std::vector<std::string> manyWant{"body"};
    for (int k = 0; k < 64; ++k)
        manyWant.back() += " a" + std::to_string(k) + "=";
    // The events are compared in full and in order, so a page without a body tag must list a final
    // "body". In the case with references &amp; &lt; &#65; and &#x42; become & < A and B, while
    // &nbsp; and a lone & are expected to stay as written. Of id=x and id=y, whose names differ
    // only in case, the first is kept.
    const Case cases[] = {
        {"every element in order",
         "<!DOCTYPE html><HTML Lang=ja data-theme=\"dark\"><head>"
         "<link rel=\"stylesheet\" href=\"/a.css\" media=\"screen\"><base "
         "href=\"https://x.example/\">"
         "<style media=print title=t>p{color:red}</style></head>"
         "<BODY class=\"a B\" id=main style='color:red' hidden>",
         {"html lang=ja data-theme=dark", "link rel=stylesheet href=/a.css media=screen",
          "base href=https://x.example/", "style media=print title=t", "css:p{color:red}", "/style",
          "body class=a B id=main style=color:red hidden="}},
        {"the first html and body only; a page without body gets one at its end",
         "<html a=1><html a=2>",
         {"html a=1", "body"}},
        {"", "<body a=1><body a=2><html a=3><html a=4>", {"body a=1", "html a=3"}},
        {"names lower-cased, the first of a name kept, references decoded",
         "<body ID=x id=y Data-X='&amp;&lt;&#65;&#x42;&nbsp;&' data-y=\"a&quot;b\">",
         {"body id=x data-x=&<AB&nbsp;& data-y=a\"b"}},
        {"a <style> still open at the end ends there",
         "<style>a{}",
         {"style", "css:a{}", "/style", "body"}},
        {"a <style> ends at its own end tag only",
         "<style>a</stylex>b</STYLE >c",
         {"style", "css:a</stylex>b", "/style", "body"}},
        {"no tags in comments, scripts, textareas and titles",
         "<!-- <body a=1> --><script><body a=2></script><textarea><link a=3></textarea>"
         "<title><base a=4></title><!--><body a=5>",
         {"body a=5"}},
        {"tags whose names only begin like ours", "<bodyx a=1><links a=2><styles>p{}", {"body"}},
        {"bounded: 64 attributes", many, manyWant},
        {"bounded: an attribute past the bytes is left out, the next kept",
         "<html a=" + std::string(ElementData::kMaxBytes, 'v') + " b=c>",
         {"html b=c", "body"}},
    };
    // Leading spaces add no events, so the same expectation holds for each shift while the tags
    // fall on other places of a block.
    for (const Case& c : cases) {
        for (ScanKernel kernel : Kernels()) {
            EXPECT_EQ(Whole(c.page, kernel).events, c.events) << c.what;
            for (std::size_t shift : {0, 5, 63})
                EXPECT_EQ(Whole(std::string(shift, ' ') + c.page, kernel).events, c.events)
                    << c.what;
        }
    }
}

namespace {

// The list must not be empty, as size() - 1 would wrap around. An entry written twice is drawn
// twice as often.
std::string Pick(std::mt19937& rng, std::initializer_list<const char*> parts) {
    std::uniform_int_distribution<std::size_t> at(0, parts.size() - 1);
    return *(parts.begin() + at(rng));
}

// Tag-heavy markup full of what moves the reading of a tag: quotes where a value may or may
// not begin, '=' and '/' in odd places, every kind of space and control bytes, names of
// every case and length, the colour keys and names that end or begin like them, comments with
// dashes, and the elements whose text is passed over.
std::string RandomPage(std::mt19937& rng) {
    // The parts are joined without regard to what came before, so a quote or comment opened by one
    // may swallow many that follow. That is intended input here: the expected result comes from
    // another run of the scanner, not from the generator.
    std::uniform_int_distribution<int> count(1, 300);
    std::uniform_int_distribution<int> coin(0, 12);
    std::string page;
    const int parts = count(rng);
    for (int k = 0; k < parts; ++k) {
        switch (coin(rng)) {
        case 0:
        case 1:
            page += Pick(rng, {"text ", "a > b ", "\n", "x", "&amp; ", "<", "< p", "<<", "</",
                               "</>", "<3 ", "\t\t", "text=", "bgcolor="});
            break;
        case 2:
            // An optional '/' makes about half of these end tags. The part leaves the tag open, so
            // attributes, a '>' or another '<' may follow.
            page += '<';
            page += Pick(rng, {"", "/"});
            // Six of the 29 names are "body" in some mix of case, which raises the share of pages
            // with colour attributes that count. The name ending in "style" is long and must not
            // be taken for a <style>.
            page +=
                Pick(rng, {"td",       "TR",    "a",     "body",  "BoDy",
                           "link",     "LINK",  "style", "STYLE", "script",
                           "textarea", "title", "TITLE", "div",   "abcdefghijklmnopqrstuvwxyzstyle",
                           "styles",   "bod",   "sty",   "h1",    "x\"y",
                           "p='q",     "a=b",   "html",  "base",  "text",
                           "body",     "BODY",  "body",  "Body"});
            break;
        case 3:
        case 4:
            // An attribute is drawn as separator, name, equals sign and value, each on its own.
            // Most draws look ordinary, but "/" with "text", "==" and "\"v\"" gives /text=="v",
            // where the quote belongs to an unquoted value.
            page += Pick(rng, {" ", "\t", "\n", "\r", "\f", "\v", "/", "//", " / ", "=", ""});
            page +=
                Pick(rng, {"class",    "rel",  "REL",  "href",    "HREF",    "media",     "style",
                           "alt",      "x",    "\"",   "'",       "=",       "==",        "a\"b",
                           "c'd",      "text", "TEXT", "bgcolor", "BgColor", "data-text", "textx",
                           "bgcolors", "t",    "b",    "tex"});
            page += Pick(rng, {"", "=", " = ", "\t=\n", "=="});
            // Some values open a quote without closing it or hold a '>', so the tag may end far
            // later, or earlier, than the pieces suggest.
            page += Pick(rng, {"\"v\"",
                               "'v'",
                               "\"a > b\"",
                               "'x\" > y'",
                               "\"p' > q\"",
                               "stylesheet",
                               "\"stylesheet\"",
                               "'alternate stylesheet'",
                               "\"screen\"",
                               "print",
                               "\"/s.css\"",
                               "' &#x2f;t.css '",
                               "\"color:#123456\"",
                               "v>w",
                               "\"unclosed",
                               "'",
                               "\"",
                               "=\"q\"",
                               "\"\"",
                               "x\"y\"",
                               "#A1b2C3",
                               "\"#abcdef\"",
                               "text=#1",
                               ""});
            break;
        case 5:
            page += Pick(rng, {">", " >", "/>", "\">", "'>", "=>", " = >"});
            break;
        case 6:
            // Whole and partial comment marks, among them the forms that end a comment at once and
            // "<!- -", which doesn't open one.
            page += Pick(rng, {"<!--", "-->", "--", "-", "--!>", "<!-->", "<!--->", "<!x>", "<?x>",
                               "<!DOCTYPE html>", "<!- ->"});
            break;
        case 7:
            // End tags complete, cut short, and with a longer name that must not close the
            // element.
            page += Pick(rng, {"</style>", "</STYLE >", "</style/", "</stylex>", "</script>",
                               "</textarea>", "</title>", "</scr", "</ti", "</"});
            break;
        case 8:
            page += Pick(
                rng, {"body{color:red}", "a{background:#fff}", "<b>", "</b>", "\"", "'", "x{}"});
            break;
        case 9:
        case 10:
            // Complete elements, so that reports are reached often, next to pieces like "'><link"
            // that close a quote and a tag left open by an earlier part.
            page += Pick(rng, {"<style>p{color:red}</style>", "<style media=print>x</style>",
                               "<link rel=stylesheet href=/a.css>",
                               "<LINK REL=\"Stylesheet\" HREF='b.css' media=screen>",
                               "<body style=\"color:blue\">", "<td a=\"-->\">", "-->",
                               "\"><style>q{}</style>", "'><link rel=stylesheet href=c>",
                               "<html data-theme=dark>", "<base href=/x/>",
                               "<td bgcolor=\"#ABCDEF\">", "<font text=#123456 >",
                               "<body text=#123456 >", "<BODY a=\"x\" bgcolor='#abcdef'>"});
            break;
        case 11:
            // The keys after separators other than a plain space, and names that merely end in a
            // key or leave a space before the '='.
            page += Pick(rng, {" text=", " bgcolor=", "/TEXT=", "\"bgcolor=", " data-text=",
                               " xbgcolor=", " text =", " t", " b"});
            break;
        default:
            // Runs of 0 to 240 equal bytes in steps of 20, long enough to cover several 64-byte
            // blocks, with nothing in them or with a quote, dash or '=' in every place.
            page += std::string(static_cast<std::size_t>(coin(rng) * 20),
                                Pick(rng, {"a", " ", "\"", "-", "=", "t", "b"})[0]);
            break;
        }
    }
    return page;
}

} // namespace

TEST(PageMarkupScanner, EveryKernelAndEveryCutGivesWhatTheByteByByteStatesGive) {
    // The seed is fixed, so running the same program again on the same machine repeats the same
    // pages and a failing round can be found again.
    std::mt19937 rng(20261215);
    int tags = 0, colours = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string page = RandomPage(rng);
        const Found want = Whole(page);
        // Comes before the kernels: a failure here means that the block search and the byte states
        // already differ on the portable kernel.
        ASSERT_EQ(ByteByByte(page), want) << "round " << round << ", page:\n" << page;
        // A page that reports nothing else still yields one "body" event, so only a second event
        // shows that the scan found something in the markup.
        tags += want.events.size() > 1 ? 1 : 0;
        colours += want.colourCalls > 0 ? 1 : 0;
        for (ScanKernel kernel : Kernels()) {
            ASSERT_EQ(Whole(page, kernel), want)
                << "kernel " << int(kernel) << ", round " << round << ", page:\n"
                << page;
            // The cuts draw from the same generator as the pages. The number of kernels run
            // therefore changes the pages of later rounds, and a round number names the same page
            // only where the same kernels are listed.
            ASSERT_EQ(Streamed(page, kernel, rng), want)
                << "kernel " << int(kernel) << ", round " << round << ", page:\n"
                << page;
        }
    }
    // The pages reach what the scan reports, not only the text around it.
    EXPECT_GT(tags, 1000);
    // More than a third of the 3000 pages must report a colour. If an edit to the generator trips
    // this, it is the mix of parts that needs a look, not the scanner.
    EXPECT_GT(colours, 1000);
}

TEST(PageMarkupScanner, TagsAndQuotesAcrossTheBlocksOfALongPage) {
    // Quoted '>' and keys, names that end in a key, and a <style> far into a page, past many
    // 64-byte blocks.
    std::string page;
    // One round is 89 bytes, so the tags that matter start about 17,800 bytes in. In the second
    // tag the '=' stands where a name begins, so the quote opens no value and the tag ends at the
    // '>' after x; the rest up to </a> is text.
    for (int k = 0; k < 200; ++k)
        page += "<td class=\"a > b text=#1\" x='\"' data-text=#2>cell</td>"
                "<a =\"x>\" href=y title=bgcolor>t</a>";
    page += "<STYLE media=\"screen\">body{color:#123456}</style >"
            "<link rel=stylesheet href=\"/s.css\"><body style='color:red' bgcolor=#ABCDEF>"
            "<body text=\"#FEDCBA\">";
    // The second body tag adds its text colour but no event of its own. The event keeps
    // bgcolor=#ABCDEF as written, while the colour report has it in lower case.
    const Found want{{"style media=screen", "css:body{color:#123456}", "/style",
                      "link rel=stylesheet href=/s.css", "body style=color:red bgcolor=#ABCDEF"},
                     {{"bgcolor", "#abcdef"}, {"text", "#fedcba"}},
                     2};
    std::mt19937 rng(7);
    for (ScanKernel kernel : Kernels()) {
        ASSERT_EQ(Whole(page, kernel), want);
        // The generator runs on through rounds and kernels, so each round cuts the page
        // differently.
        for (int round = 0; round < 50; ++round)
            EXPECT_EQ(Streamed(page, kernel, rng), want) << "round " << round;
    }
}

TEST(PageMarkupScanner, TellsWhenBothColoursAreKnown) {
    Recorder r;
    PageMarkupScanner scanner(r);
    // This piece ends seven bytes after bgcolor=, counting the opening quote, and a value is
    // complete only with nine bytes or the end of the page. The next piece brings the missing two,
    // f and the closing quote.
    scanner.Feed("<body text=\"#000000\" bgcolor=\"#fffff");
    EXPECT_FALSE(scanner.ColoursDone());
    scanner.Feed("f\">");
    EXPECT_TRUE(scanner.ColoursDone());
    // Both keys are already known, so this tag must change neither the values nor the count.
    scanner.Feed("<body text=#999999 bgcolor=#999999>");
    scanner.End();
    EXPECT_EQ(r.found.colours,
              (std::map<std::string, std::string>{{"text", "#000000"}, {"bgcolor", "#ffffff"}}));
    EXPECT_EQ(r.found.colourCalls, 2);
}

TEST(PageMarkupScanner, TagsValuesAndNamesCutByABlocksEndAtEveryPlace) {
    // After a run of tags, so that the block search reaches each case in a tag, in a value
    // or right after one, with the case moved one byte at a time across a block's end.
    const std::string cases[] = {
        "<style>p{color:red}</style>",
        "<STYLE media=\"x\">q{}</style>",
        "<body bgcolor=\"#123456\" text=#654321>",
        "<td a=\"1\" b= \"2\" c='3' d=e f=\"g\" h=i\"j\" =\"k\" l=\"m>\">",
        "<td x=\"y\"z=\"w\" v=\"u\"/t=\"s\" title=text>",
        "</td><title>a<b></title><tb x=\"-\"><bo y=\"1\"><li>",
        "<a href=\"x\" data-text=\"y\"  text =\"#abcdef\">",
        "<p a='\"' b=\"'\" c=\"d\"e=\"f\">",
        "<td a=   b=\">\" <body text=#111111 x=\">\">",
        "<td a=b c\t=\n\n d=\"x>\" e=\"y\"><style>s{}</style>",
        "<! x=\"y\"><?p a=\"b\"><!-- <body> --><br/>",
    };
    std::string run;
    // Four copies of 60 bytes put 240 bytes of dense tags before each case, and as many after it.
    for (int k = 0; k < 4; ++k)
        run += "<td class=\"cell\" width=\"120\"><a href=\"/x?t=1\">entry</a></td>";
    for (const std::string& c : cases) {
        // With 130 shifts each byte of a case falls on each place of a 64-byte block at least
        // twice.
        for (std::size_t shift = 0; shift < 130; ++shift) {
            const std::string page = run + std::string(shift, ' ') + c + run + "<p>end</p>";
            // The expectation is taken from the byte states for every shift, not written out,
            // since this test is about the block search alone; what the byte states should give is
            // settled by the other tests.
            const Found want = ByteByByte(page);
            for (ScanKernel kernel : Kernels())
                ASSERT_EQ(Whole(page, kernel), want)
                    << "kernel " << int(kernel) << ", shift " << shift << ", page:\n"
                    << page;
        }
    }
}

namespace {

// What the reference tokenizer of tests/support finds, in the form of Found.
Found Reference(std::string_view page) {
    test::ReferenceFindings r = test::ReferenceHtmlTokenizer::Read(page);
    Found f;
    f.events = std::move(r.events);
    f.colours = std::move(r.colours);
    // The reference hands over a map, which holds each key once. Taking its size as the count
    // makes the comparison demand that the scanner report each key exactly once.
    f.colourCalls = static_cast<int>(f.colours.size());
    return f;
}

} // namespace

TEST(PageMarkupScanner, TextWithoutTagsEndsAsTheStandardsTokenizerEndsIt) {
    struct Case {
        const char* what;
        std::string page;
        std::vector<std::string> events;
    };
    // In <script><!--<script></script><link a=1></script><link a=2> the inner <script> after the
    // "<!--" starts a nested stretch, and the first </script> ends only that. The link a=1 is
    // still script text, the second </script> closes the element, and only link a=2 is reported.
    // With <scripts> in place of the inner tag nothing is nested and the first </script> closes
    // the element.
    const Case cases[] = {
        // Comments: "-->", "--!>", and at once "<!-->" and "<!--->"; not "<!--!>", "-- >".
        {"comment ends", "<!-- a --!><body a=1>", {"body a=1"}},
        {"", "<!-- a --!-><link a=1>--><link a=2>", {"link a=2", "body"}},
        {"", "<!-- a -- ><link a=1> --!-- ><link a=2> ---><link a=3>", {"link a=3", "body"}},
        {"", "<!--!><link a=1>--><link a=2>", {"link a=2", "body"}},
        {"", "<!---!><link a=1>-!><link a=2>--><link a=3>", {"link a=3", "body"}},
        {"", "<!--><link a=1><!---><link a=2>", {"link a=1", "link a=2", "body"}},
        {"", "<!-- <!-- --> <link a=1>", {"link a=1", "body"}},
        {"", "<!-x><link a=1><!DOCTYPE x \"y>\"><link a=2>", {"link a=1", "link a=2", "body"}},
        // Raw text and RCDATA up to their own end tag.
        {"raw text", "<xmp><body a=1></xmp><body a=2>", {"body a=2"}},
        {"", "<IFRAME src=x><link a=1></iframe x><link a=2>", {"link a=2", "body"}},
        {"", "<noembed><link a=1></noembedx></noembed/><link a=2>", {"link a=2", "body"}},
        {"", "<noframes><body a=1></xmp></noframes><body a=2>", {"body a=2"}},
        {"", "<title><link a=1></TITLE\t><link a=2>", {"link a=2", "body"}},
        {"",
         "<style><!--</style><link a=1>-->",
         {"style", "css:<!--", "/style", "link a=1", "body"}},
        // PLAINTEXT: the rest of the page is text.
        {"plaintext",
         "<link a=1><plaintext></plaintext><body a=2><link a=3>",
         {"link a=1", "body"}},
        // noscript is markup with scripts off.
        {"noscript", "<noscript><link a=1><body a=2></noscript>", {"link a=1", "body a=2"}},
        // Script data, escaped and double escaped.
        {"script", "<script>a<b</script ><link a=1>", {"link a=1", "body"}},
        {"", "<script><!--</script><link a=1>", {"link a=1", "body"}},
        {"", "<script><!--<script></script><link a=1></script><link a=2>", {"link a=2", "body"}},
        {"", "<script><!--<script>--><link a=1></script><link a=2>", {"link a=2", "body"}},
        {"", "<script><!--<script></script>--></script><link a=2>", {"link a=2", "body"}},
        {"", "<script><!--<scripts></script><link a=1>", {"link a=1", "body"}},
        {"",
         "<script><!--<SCRIPT/></script x><link a=1></script/><link a=2>",
         {"link a=2", "body"}},
        {"", "<script><!-- --><script></script><link a=1>", {"link a=1", "body"}},
        {"", "<script><!-<script></script><link a=1>", {"link a=1", "body"}},
        {"", "<script><!--->< script></script><link a=1>", {"link a=1", "body"}},
        {"", "<script><!--<script>--!></script></script><link a=1>", {"link a=1", "body"}},
    };
    for (const Case& c : cases) {
        // The reference is held to the written events first, since the random test below takes its
        // word for what a page contains. It is an ASSERT because the comparisons after it would
        // say little if the reference were wrong.
        ASSERT_EQ(Reference(c.page).events, c.events) << c.what << "\n" << c.page;
        ASSERT_EQ(ByteByByte(c.page).events, c.events) << c.page;
        // The leading spaces are text in front of the first tag, so they move the case within a
        // block and leave the events as they are.
        for (ScanKernel kernel : Kernels())
            for (std::size_t shift : {0, 5, 63})
                EXPECT_EQ(Whole(std::string(shift, ' ') + c.page, kernel).events, c.events)
                    << c.page;
    }
    // The colour keys of a body tag in script text are the script's.
    const ColourCase colours[] = {
        {"<script><!--<script></script><body text=#ff0000>", std::nullopt, std::nullopt},
        {"<script><!--</script><body text=#00ff00>", "#00ff00", std::nullopt},
        {"<!-- --!><body bgcolor=#123456>", std::nullopt, "#123456"},
        {"<xmp><body bgcolor=#ff0000></xmp><plaintext><body text=#ff0000>", std::nullopt,
         std::nullopt},
    };
    // In the first case the body tag is still script text, as the only </script> ends the nested
    // script. The filler that Padded adds behind such an open element is swallowed with it, so no
    // colour may appear.
    for (const ColourCase& c : colours) {
        CheckColours(c, c.page);
        CheckColours(c, Padded(c.page, 30));
    }
}

namespace {

// Pages made of what moves the tokenizer between its states: comments and their ends, the
// elements whose text holds no tags and their end tags (whole, cut, of another name), script
// escapes, and body tags with the colour keys. No '&' or NUL (the reference reads neither).
std::string RandomTokenizerPage(std::mt19937& rng) {
    // Far fewer parts than in RandomPage: an open comment, script or quote hides all that follows
    // until its end turns up, and short pages leave less behind it.
    std::uniform_int_distribution<int> count(1, 80);
    std::string page;
    const int parts = count(rng);
    for (int k = 0; k < parts; ++k) {
        // Few parts carry attributes, as this list is about moving between states. "<p a=\"" opens
        // a value that runs to the next double quote, whichever part that comes from, and
        // "</script" and "</style" need a later part to finish the tag.
        page += Pick(rng, {"<!--",
                           "-->",
                           "--!>",
                           "--!",
                           "-",
                           "--",
                           "!",
                           ">",
                           "<",
                           "</",
                           "<!",
                           "<!-",
                           " ",
                           "\n",
                           "x",
                           "<script>",
                           "</script>",
                           "</script",
                           "<SCRIPT/>",
                           "<script ",
                           "<scripts>",
                           "script",
                           "<xmp>",
                           "</xmp>",
                           "<iframe>",
                           "</iframe >",
                           "<noembed>",
                           "</noembed>",
                           "<noframes>",
                           "</noframes>",
                           "<title>",
                           "</title>",
                           "<textarea>",
                           "</textarea>",
                           "<style>",
                           "</style>",
                           "</style",
                           "<noscript>",
                           "</noscript>",
                           "<body text=#123456>",
                           "<body bgcolor=\"#abcdef\" a=1>",
                           "<BODY x='1'>",
                           "<link rel=stylesheet href=a>",
                           "<html lang=ja>",
                           "<base href=/>",
                           "<p a=\"",
                           "\"",
                           "'",
                           "=",
                           "<!DOCTYPE html>",
                           "<?x>",
                           "body{color:red}"});
    }
    // About one page in sixteen gets a plaintext tag, and only at its end, because everything
    // after it is text and would take the rest of the page out of the test. It has no such effect
    // if it lands in an open comment, quote or script.
    if (rng() % 16 == 0)
        page += Pick(rng, {"<plaintext>", "<PLAINTEXT x>"}) +
                Pick(rng, {"<body text=#1>", "</plaintext><link a=1>"});
    return page;
}

} // namespace

TEST(PageMarkupScanner, EqualsAReferenceTokenizerOnPagesOfEveryState) {
    std::mt19937 rng(20261218);
    int events = 0;
    // Each round goes from the reference to the byte states to the kernels, so the first ASSERT to
    // fail tells which layer departs from the one before.
    for (int round = 0; round < 20000; ++round) {
        const std::string page = RandomTokenizerPage(rng);
        const Found want = Reference(page);
        events += static_cast<int>(want.events.size()) + want.colourCalls;
        ASSERT_EQ(ByteByByte(page), want) << "round " << round << ", page:\n" << page;
        for (ScanKernel kernel : Kernels()) {
            ASSERT_EQ(Whole(page, kernel), want)
                << "kernel " << int(kernel) << ", round " << round << ", page:\n"
                << page;
            // Random cuts are tried in one round of eight, 2500 in all, and draw from the
            // generator of the pages, so the kernels listed affect which pages follow.
            if (round % 8 == 0) {
                ASSERT_EQ(Streamed(page, kernel, rng), want)
                    << "kernel " << int(kernel) << ", round " << round << ", page:\n"
                    << page;
            }
        }
    }
    // Each page yields at least its "body" event, which makes 20,000 over the rounds by itself.
    // The limit therefore asks for more than 10,000 further events and colour reports.
    EXPECT_GT(events, 30000); // the pages reach tags and keys, not only text
}
