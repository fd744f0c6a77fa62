/*
 * Checks two ways of taking a page's text and bgcolor values: ExtractPageColor, which sees the
 * whole page, and PageColorScanner, which is fed it in pieces. A table fixes the answers for both.
 * After that the whole-page answer serves as the reference, and the scanner must equal it for
 * random and built pages, wherever they are cut and whichever kernel searches.
 */
#include "core/web/pagecolor.h"

#include <gtest/gtest.h>

#include <random>

using namespace quelmo;

TEST(ExtractPageColor, TakesSevenOfTheNineBytesAfterTheFirstKey) {
    struct Case {
        std::string page;
        char mode;
        std::string value;
    };
    // Nine bytes after the key are looked at, double quotes are dropped, and at most seven of the
    // rest are kept, in lower case. So "white">H, quotes included, gives white>h, while a single
    // quote stays and pushes out the last digit: '#12345. The key matches in any case and even
    // inside a longer word, as in subtext=, but not with a space before the equals sign. Mode F
    // reads text, B reads bgcolor, and other letters give nothing.
    const Case cases[] = {
        {R"(<body text="#FFaa00" bgcolor="#112233">)", 'F', "#ffaa00"},
        {R"(<body text="#FFaa00" bgcolor="#112233">)", 'B', "#112233"},
        {"<BODY TEXT=#00ff00 LINK=red>", 'F', "#00ff00"},
        {"<body text='#123456'>", 'F', "'#12345"},
        {R"(<body text="white">Hello)", 'F', "white>h"},
        {R"(<body text ="#123456">)", 'F', ""},
        {R"(<body text= "#123456">)", 'F', " #12345"},
        {R"(<font subtext="#abcdef"><body text="#000000">)", 'F', "#abcdef"},
        {"<body bgcolor=#ab", 'B', "#ab"},
        {"<body bgcolor=", 'B', ""},
        {"no keys here", 'F', ""},
        {"", 'B', ""},
        {R"(<body text="#FFaa00">)", 'X', ""},
        {R"(<body text="#FFaa00">)", 'f', ""},
        // Only A-Z are lower-cased; other bytes pass as they are.
        {"text=\xC3\x89\xC3\x89\"AB", 'F',
         "\xC3\x89\xC3\x89"
         "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractPageColor(c.page, c.mode), c.value) << c.page << " " << c.mode;
        PageColorScanner scanner;
        scanner.Feed(c.page);
        // Value needs no closing call: a page that ends inside a value gives the bytes that came,
        // such as #ab.
        EXPECT_EQ(scanner.Value(c.mode), c.value) << c.page << " " << c.mode;
    }
}

namespace {

// Pages made of few distinct bytes, with keys and near-misses in any case, so that keys and
// their values land on every kind of boundary.
std::string RandomPage(std::mt19937& rng) {
    // Some parts are halves of a key, so "b" followed by "gcolor=" makes a whole one across two
    // parts.
    static const char* const parts[] = {
        "text=", "TEXT=",   "tExT=",  "bgcolor=",    "BGColor=",     "bgcolor", "text",
        "tex=",  "bgcolo=", "t=",     "=",           "\"",           "#",       "a",
        "F0",    " ",       "<body ", ">",           "\xE3\x81\x82", "\r\n",    "T",
        "b",     "gcolor=", "ext=",   "\"#A1b2C3\"",
    };
    std::uniform_int_distribution<int> count(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(parts) - 1);
    std::string page;
    for (int n = count(rng); n > 0; --n)
        page += parts[pick(rng)];
    // Now and then a long stretch without keys, so the block search runs too.
    if (rng() % 4 == 0) {
        std::string filler(rng() % 600, rng() % 2 ? 'x' : 't');
        // The + 1 allows an insert at the very end and keeps the remainder defined for an empty
        // page.
        page.insert(rng() % (page.size() + 1), filler);
    }
    return page;
}

} // namespace

class EveryKernel : public ::testing::TestWithParam<ScanKernel> {
protected:
    // A skip in SetUp keeps the test body from running, so a kernel is never started on a
    // processor without it.
    void SetUp() override {
        if (!ScanKernelAvailable(GetParam()))
            GTEST_SKIP() << "this processor lacks the kernel";
    }
};

INSTANTIATE_TEST_SUITE_P(PageColorScanner, EveryKernel,
                         ::testing::Values(ScanKernel::Best, ScanKernel::Portable, ScanKernel::Sse2,
                                           ScanKernel::Avx2));

TEST_P(EveryKernel, EqualsTheWholePageScanWhereverThePageIsCut) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 20000; ++round) {
        const std::string page = RandomPage(rng);
        PageColorScanner scanner(GetParam());
        std::size_t at = 0;
        while (at < page.size()) {
            // Pieces of 0 to 9 bytes split keys often; now and then a long one.
            std::size_t len = rng() % 10;
            if (rng() % 8 == 0)
                len = rng() % (page.size() + 1);
            // Keeps the piece inside the page, so at ends exactly on page.size() and the loop
            // stops.
            len = std::min(len, page.size() - at);
            scanner.Feed(std::string_view(page).substr(at, len));
            at += len;
        }
        ASSERT_EQ(scanner.Value('F'), ExtractPageColor(page, 'F')) << page;
        ASSERT_EQ(scanner.Value('B'), ExtractPageColor(page, 'B')) << page;
        ASSERT_EQ(scanner.Value('Z'), "");
    }
}

TEST_P(EveryKernel, FindsKeysAtEveryOffsetOfALongPageAndAtItsVeryEnd) {
    // Keys at every alignment of the block search, and cut at every point between two pieces.
    for (std::size_t offset = 0; offset < 70; offset += 3) {
        for (const std::string tail : {"", "#12", "\"#ABCDEF\" more"}) {
            // The bgcolor key starts at byte 114 + 2 * offset, so it moves through the blocks. The
            // text key falls within the nine bytes after it when the tail is short: with "#12"
            // bgcolor gives #12text, and text must still be found and give #12.
            const std::string page =
                std::string(100 + offset, 'q') + "tex=bgcolo= t=" + std::string(offset, 'e') +
                "bGcOlOr=" + tail + std::string(offset % 3, 't') + "Text=" + tail;
            // Both ends are included, so the first or the second piece is empty once.
            for (std::size_t cut = 0; cut <= page.size(); ++cut) {
                PageColorScanner scanner(GetParam());
                scanner.Feed(std::string_view(page).substr(0, cut));
                scanner.Feed(std::string_view(page).substr(cut));
                ASSERT_EQ(scanner.Value('F'), ExtractPageColor(page, 'F')) << page << cut;
                ASSERT_EQ(scanner.Value('B'), ExtractPageColor(page, 'B')) << page << cut;
            }
        }
    }
}

TEST(PageColorScanner, IsDoneOnceBothValuesAreWhole) {
    PageColorScanner scanner;
    // The bgcolor value has only seven of its nine bytes here, so the scanner must wait for more.
    scanner.Feed("<body text=\"#000000\" bgcolor=\"#fffff");
    EXPECT_FALSE(scanner.Done());
    scanner.Feed("f\">");
    EXPECT_TRUE(scanner.Done());
    // The first key of each kind wins; later ones must not replace its value.
    scanner.Feed("text=#999999 bgcolor=#999999");
    EXPECT_EQ(scanner.Value('F'), "#000000");
    EXPECT_EQ(scanner.Value('B'), "#ffffff");
}
