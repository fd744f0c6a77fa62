/*
 * Checks the seven-byte value that ExtractPageColour gives for the text or bgcolor key of a body
 * tag, first against values written out by hand, then against PageMarkupScanner. In the second
 * test the portable kernel's result becomes the expected value, and each listed kernel must
 * reproduce it through a scanner fed the same page in two pieces. A small sink keeps the reported
 * values, so that both routes compare as plain strings.
 */
#include "core/web/pagecolour.h"
#include "core/web/pagemarkupscanner.h"
#include "tests/support/scankernels.h"

#include <gtest/gtest.h>

#include <random>

using namespace quelmo;

namespace {

constexpr auto kText = PageColourKey::Text;
constexpr auto kBg = PageColourKey::Background;

const std::vector<ScanKernel>& Kernels() {
    return test::AvailableScanKernels();
}

// The two values as a scan of the page in two pieces reports them.
class Colours : public PageMarkupSink {
public:
    // Both start empty, so a key never reported and a key reported with an empty value look alike
    // here, just as ExtractPageColour returns "" for both.
    std::string text, background;

    void OnColourAttribute(PageColourKey key, std::string_view value) override {
        (key == kText ? text : background) = value;
    }
    void OnRootElement(const ElementData&) override {}
    void OnBodyElement(const ElementData&) override {}
    void OnStyleStart(const ElementData&) override {}
    void OnStyleText(std::string_view) override {}
    void OnStyleEnd() override {}
    void OnLink(const ElementData&) override {}
    void OnBase(const ElementData&) override {}
};

} // namespace

TEST(ExtractPageColour, TakesSevenOfTheNineBytesAfterTheFirstAttribute) {
    struct Case {
        std::string page;
        PageColourKey key;
        std::string value;
    };
    // For text="white">Hello the nine bytes are "white">H; without the two double quotes seven
    // remain, lower-cased to white>h. Single quotes stay in, so '#123456' is cut to '#12345.
    const Case cases[] = {
        {R"(<body text="#FFaa00" bgcolor="#112233">)", kText, "#ffaa00"},
        {R"(<body text="#FFaa00" bgcolor="#112233">)", kBg, "#112233"},
        {"<BODY TEXT=#00ff00 LINK=red>", kText, "#00ff00"},
        {"<body text='#123456'>", kText, "'#12345"},
        {R"(<body text="white">Hello)", kText, "white>h"},
        {R"(<body text ="#123456">)", kText, ""},
        {R"(<body text= "#123456">)", kText, " #12345"},
        // A longer name that ends in the key is not the key.
        {R"(<font subtext="#abcdef"><body text="#000000">)", kText, "#000000"},
        {"<body bgcolor=#ab", kBg, "#ab"},
        {"<body bgcolor=", kBg, ""},
        {"no keys here", kText, ""},
        {"", kBg, ""},
        // Only A-Z are lower-cased; other bytes pass as they are.
        {"<body text=\xC3\x89\xC3\x89\"AB>", kText,
         "\xC3\x89\xC3\x89"
         "ab>"},
        // The key in the page's text is not an attribute, nor one of another element.
        {"text=\xC3\x89\xC3\x89\"AB", kText, ""},
        {R"(<body background="bg.gif"><marquee bgcolor="#66FF66">)", kBg, ""},
    };
    for (const auto& c : cases)
        for (ScanKernel kernel : Kernels())
            EXPECT_EQ(ExtractPageColour(c.page, c.key, kernel), c.value) << c.page;
}

TEST(ExtractPageColour, EqualsTheStreamedScanWithKeysAtEveryOffsetAndEveryCut) {
    // Keys at every alignment of the block search, near-misses before them, and cut at every
    // point between two pieces.
    for (std::size_t offset = 0; offset < 70; offset += 3) {
        for (const std::string tail : {"", "#12", "\"#ABCDEF\" more>"}) {
            // With an empty tail the nine bytes after bGcOlOr= are "<body Tex", so the background
            // is "<body t" and Text= is still an attribute of the first tag. The long tail closes
            // that tag, and Text= then belongs to a second one.
            const std::string page = "<body " + std::string(100 + offset, 'q') +
                                     " tex=1 bgcolo=2 t=3 data-text=4 " + std::string(offset, ' ') +
                                     "bGcOlOr=" + tail + std::string(offset % 3, ' ') +
                                     "<body Text=" + tail;
            const std::string text = ExtractPageColour(page, kText, ScanKernel::Portable);
            const std::string bg = ExtractPageColour(page, kBg, ScanKernel::Portable);
            // Only the long tail has a value known beforehand; after the shorter ones the value
            // runs into whatever follows, and the test asks just that both routes agree.
            if (tail.size() > 3) {
                ASSERT_EQ(text, "#abcdef") << page;
                ASSERT_EQ(bg, "#abcdef") << page;
            }
            for (ScanKernel kernel : Kernels()) {
                // The first and last cut leave one of the two pieces empty.
                for (std::size_t cut = 0; cut <= page.size(); ++cut) {
                    Colours colours;
                    PageMarkupScanner scanner(colours, kernel);
                    scanner.Feed(std::string_view(page).substr(0, cut));
                    scanner.Feed(std::string_view(page).substr(cut));
                    scanner.End();
                    ASSERT_EQ(colours.text, text) << page << " cut at " << cut;
                    ASSERT_EQ(colours.background, bg) << page << " cut at " << cut;
                }
            }
        }
    }
}
