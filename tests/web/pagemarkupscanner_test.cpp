#include "core/web/pagemarkupscanner.h"
#include "tests/support/reference_markup_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace quelmo;

namespace {

// What a scan found, as one line an event; the text of a <style> is joined however the page
// was cut.
class Recorder : public PageMarkupSink {
public:
    std::vector<std::string> events;

    void OnStyleStart(bool applies) override { events.push_back(applies ? "style" : "style-"); }
    void OnStyleText(std::string_view css) override {
        if (events.empty() || events.back().rfind("text:", 0) != 0)
            events.push_back("text:");
        events.back() += css;
    }
    void OnStyleEnd() override { events.push_back("end"); }
    void OnStylesheetLink(std::string_view href) override {
        events.push_back("link:" + std::string(href));
    }
    void OnBodyStyle(std::string_view style) override {
        events.push_back("body:" + std::string(style));
    }
};

std::string Pick(std::mt19937& rng, std::initializer_list<const char*> parts) {
    std::uniform_int_distribution<std::size_t> at(0, parts.size() - 1);
    return *(parts.begin() + at(rng));
}

// Tag-heavy markup full of what moves the reading of a tag: quotes where a value may or may
// not begin, '=' and '/' in odd places, every kind of space and control bytes, names of
// every case and length, comments with dashes, and the elements whose text is passed over.
std::string RandomPage(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(1, 300);
    std::uniform_int_distribution<int> coin(0, 11);
    std::string page;
    const int parts = count(rng);
    for (int k = 0; k < parts; ++k) {
        switch (coin(rng)) {
        case 0:
        case 1:
            page += Pick(rng, {"text ", "a > b ", "\n", "x", "&amp; ", "<", "< p", "<<", "</",
                               "</>", "<3 ", "\t\t"});
            break;
        case 2:
            page += '<';
            page += Pick(rng, {"", "/"});
            page +=
                Pick(rng, {"td",       "TR",    "a",     "body",  "BoDy",
                           "link",     "LINK",  "style", "STYLE", "script",
                           "textarea", "title", "TITLE", "div",   "abcdefghijklmnopqrstuvwxyzstyle",
                           "styles",   "bod",   "sty",   "h1",    "x\"y",
                           "p='q",     "a=b"});
            break;
        case 3:
        case 4:
            page += Pick(rng, {" ", "\t", "\n", "\r", "\f", "\v", "/", "//", " / ", "="});
            page += Pick(rng, {"class", "rel", "REL", "href", "HREF", "media", "style", "alt", "x",
                               "\"", "'", "=", "==", "a\"b", "c'd"});
            page += Pick(rng, {"", "=", " = ", "\t=\n", "=="});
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
                               ""});
            break;
        case 5:
            page += Pick(rng, {">", " >", "/>", "\">", "'>", "=>", " = >"});
            break;
        case 6:
            page += Pick(rng, {"<!--", "-->", "--", "-", "--!>", "<!-->", "<!--->", "<!x>", "<?x>",
                               "<!DOCTYPE html>", "<!- ->"});
            break;
        case 7:
            page += Pick(rng, {"</style>", "</STYLE >", "</style/", "</stylex>", "</script>",
                               "</textarea>", "</title>", "</scr", "</ti", "</"});
            break;
        case 8:
            page += Pick(
                rng, {"body{color:red}", "a{background:#fff}", "<b>", "</b>", "\"", "'", "x{}"});
            break;
        case 9:
        case 10:
            page += Pick(rng, {"<style>p{color:red}</style>", "<style media=print>x</style>",
                               "<link rel=stylesheet href=/a.css>",
                               "<LINK REL=\"Stylesheet\" HREF='b.css' media=screen>",
                               "<body style=\"color:blue\">", "<td a=\"-->\">", "-->",
                               "\"><style>q{}</style>", "'><link rel=stylesheet href=c>"});
            break;
        default:
            page += std::string(static_cast<std::size_t>(coin(rng) * 20),
                                Pick(rng, {"a", " ", "\"", "-", "="})[0]);
            break;
        }
    }
    return page;
}

std::vector<std::string> Reference(std::string_view page) {
    Recorder r;
    ReferenceMarkupScanner scanner(r);
    scanner.Feed(page);
    scanner.End();
    return r.events;
}

// Cut at random: mostly pieces long enough for the block reading, some of one to a few bytes.
std::vector<std::string> Scanned(std::string_view page, std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<std::size_t> small(1, 4), large(1, 400);
    Recorder r;
    PageMarkupScanner scanner(r);
    for (std::size_t at = 0; at < page.size();) {
        const std::size_t len =
            std::min(kind(rng) == 0 ? small(rng) : large(rng), page.size() - at);
        scanner.Feed(page.substr(at, len));
        at += len;
    }
    scanner.End();
    return r.events;
}

TEST(PageMarkupScanner, FindsWhatTheByteByByteReadingFindsWhereverThePageIsCut) {
    std::mt19937 rng(20261215);
    int found = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string page = RandomPage(rng);
        const std::vector<std::string> want = Reference(page);
        found += want.empty() ? 0 : 1;
        ASSERT_EQ(Scanned(page, rng), want) << "round " << round << ", page:\n" << page;
        Recorder whole;
        PageMarkupScanner scanner(whole);
        scanner.Feed(page);
        scanner.End();
        ASSERT_EQ(whole.events, want) << "round " << round << ", page:\n" << page;
    }
    // The pages reach what the scan reports, not only the text around it.
    EXPECT_GT(found, 1000);
}

TEST(PageMarkupScanner, TagsAndQuotesAcrossTheBlocksOfALongPage) {
    // Quoted '>' and a <style> far into a page, past many 64-byte blocks.
    std::string page;
    for (int k = 0; k < 200; ++k)
        page += "<td class=\"a > b\" x='\"'>cell</td><a =\"x>\" href=y>t</a>";
    page += "<STYLE media=\"screen\">body{color:#123456}</style >"
            "<link rel=stylesheet href=\"/s.css\"><body style='color:red'>";
    const std::vector<std::string> want{"style", "text:body{color:#123456}", "end", "link:/s.css",
                                        "body:color:red"};
    ASSERT_EQ(Reference(page), want);
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round)
        EXPECT_EQ(Scanned(page, rng), want) << "round " << round;
}

} // namespace
