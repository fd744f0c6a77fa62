// The page style of pages and sheets written in the Japanese web's encodings: the scans must
// see the characters, not the bytes.
#include "core/web/pagestyle.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using namespace quelmo;

namespace {

struct Sheet {
    std::string bytes;
    std::string contentType; // "" for none
};
using Sheets = std::map<std::string, Sheet>;

struct Answer {
    std::string text, background;
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << "text=" << a.text << " bgcolor=" << a.background;
}

// The page cut once at `cut` (and every sheet at the same place), as the network side feeds it.
Answer Fetch(const std::string& page, const std::string& contentType, const Sheets& sheets,
             std::size_t cut) {
    PageStyle style;
    if (!contentType.empty())
        style.SetPageContentType(contentType);
    // The cut is clamped to the length, so npos feeds the whole input and then an empty piece, and
    // 0 an empty piece and then the whole. Neither may change the result. A sheet shorter than the
    // cut is fed in one piece too.
    const auto feedCut = [cut](const std::string& bytes, const auto& feed) {
        const std::size_t at = std::min(cut, bytes.size());
        feed(std::string_view(bytes).substr(0, at));
        feed(std::string_view(bytes).substr(at));
    };
    feedCut(page, [&](std::string_view p) { style.FeedPage(p); });
    style.EndPage();
    // NextSheet is asked again after each EndSheet, so imports found in the sheet just read come
    // out of the same loop. In the import case a.css is read first and b.css is handed out on the
    // next turn.
    while (auto sheet = style.NextSheet()) {
        if (auto it = sheets.find(sheet->href); it != sheets.end()) {
            if (!it->second.contentType.empty())
                style.SetSheetContentType(sheet->id, it->second.contentType);
            feedCut(it->second.bytes, [&](std::string_view p) { style.FeedSheet(sheet->id, p); });
        }
        // Runs for an href missing from the map as well: such a sheet ends without having had a
        // byte, as a failed download would.
        style.EndSheet(sheet->id);
    }
    return {style.Text().value, style.Background().value};
}

// Shift_JIS characters whose second byte is '\' (表, ソ) or '{' (ボ), and their EUC-JP and
// ISO-2022-JP forms (whose bytes spell ASCII).
const std::string kSjisHyou = "\x95\x5C", kSjisSo = "\x83\x5C", kSjisBo = "\x83\x7B";
// Both bytes are above 0x7F, so neither can be taken for an ASCII quote, backslash or brace,
// unlike the second bytes of the Shift_JIS strings above.
const std::string kEucHyou = "\xC9\xBD";

// Writes the mark FF FE and then two bytes per character, low byte first: "p" becomes 70 00. This
// holds for ASCII input, whose high byte is zero. The case that wants no mark drops the first two
// bytes with substr(2).
std::string Utf16Le(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        // Appended as a char so that the zero counts towards the length; a string literal holding
        // just a zero would append nothing.
        out += '\0';
    }
    return out;
}

struct Case {
    const char* what;
    std::string page;
    std::string contentType;
    Sheets sheets;
    Answer answer;
};

std::vector<Case> Cases() {
    // Inside the string stand the bytes 95 5C 22. Decoded as Shift_JIS the first two are one
    // character and 22 closes the string, so body's rule is read. Read as UTF-8, 5C is a backslash
    // that escapes the quote, the string swallows what follows, and the colour is lost.
    const std::string sjisStyle =
        "<style>p{content:\"" + kSjisHyou + "\"}body{color:#ff0000}</style><body>";
    // Where two labels compete, the losing one is utf-8, under which the rule would be lost, so a
    // wrong precedence shows as an empty colour. The sheet's header beats its @charset, and both
    // @charset and the link's charset beat the page's. In the ISO-2022-JP pair, ESC $ B starts
    // two-byte characters and ESC ( B returns to ASCII, so what stands between them is a tag only
    // in the page without the label.
    return {
        {"Shift_JIS by the HTTP charset: a quote is not escaped by a trail byte",
         sjisStyle,
         "text/html; charset=Shift_JIS",
         {},
         {"#ff0000", ""}},
        {"Shift_JIS by meta charset",
         "<meta charset=\"shift_jis\">" + sjisStyle,
         "",
         {},
         {"#ff0000", ""}},
        {"Shift_JIS by http-equiv",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">" + sjisStyle,
         "",
         {},
         {"#ff0000", ""}},
        {"Shift_JIS unlabelled (the default)", sjisStyle, "", {}, {"#ff0000", ""}},
        {"the same bytes read as UTF-8 lose the rule, as in a browser",
         sjisStyle,
         "text/html; charset=utf-8",
         {},
         {"", ""}},
        {"a selector list with .ボ keeps its rule",
         "<style>.x" + kSjisBo + ",body{background:#00ff00}</style><body>",
         "",
         {},
         {"", "#00ff00"}},
        {"EUC-JP unlabelled, detected",
         "<title>" + kEucHyou + kEucHyou + "</title><style>body{color:#0000ff}</style><body>",
         "",
         {},
         {"#0000ff", ""}},
        {"ISO-2022-JP: a character spelling <body text=...> is text",
         "<meta charset=iso-2022-jp><p>\x1B$B<body text=\"#ff0000\">\x1B(B</p>"
         "<body text=\"#00ff00\">",
         "",
         {},
         {"#00ff00", ""}},
        {"ISO-2022-JP read as Shift_JIS takes the false attribute",
         "<p>\x1B$B<body text=\"#ff0000\">\x1B(B</p><body text=\"#00ff00\">",
         "",
         {},
         {"#ff0000", ""}},
        {"UTF-16 with a byte-order mark",
         Utf16Le("<body text=\"#123456\" bgcolor=#abcdef>"),
         "",
         {},
         {"#123456", "#abcdef"}},
        {"UTF-16 by the HTTP charset, style element",
         Utf16Le("<style>body{color:#0000ff}</style><body>").substr(2),
         "text/html; charset=utf-16le",
         {},
         {"#0000ff", ""}},
        {"a sheet inherits the page's encoding",
         "<meta charset=shift_jis><link rel=stylesheet href=a.css><body>",
         "",
         {{"a.css", {"p{content:\"" + kSjisSo + "\"}body{color:#ff0000}", ""}}},
         {"#ff0000", ""}},
        {"a sheet's @charset over the page's",
         "<meta charset=utf-8><link rel=stylesheet href=a.css><body>",
         "",
         {{"a.css",
           {"@charset \"Shift_JIS\";p{content:\"" + kSjisSo + "\"}body{color:#ff0000}", ""}}},
         {"#ff0000", ""}},
        {"a link's charset attribute",
         "<meta charset=utf-8><link rel=stylesheet href=a.css charset=shift_jis><body>",
         "",
         {{"a.css", {"p{content:\"" + kSjisSo + "\"}body{color:#ff0000}", ""}}},
         {"#ff0000", ""}},
        {"the sheet's Content-Type over its @charset",
         "<meta charset=shift_jis><link rel=stylesheet href=a.css><body>",
         "",
         {{"a.css",
           {"@charset \"utf-8\";p{content:\"" + kSjisSo + "\"}body{color:#ff0000}",
            "text/css; charset=Shift_JIS"}}},
         {"#ff0000", ""}},
        {"the sheet read as UTF-8 loses the rule",
         "<meta charset=utf-8><link rel=stylesheet href=a.css><body>",
         "",
         {{"a.css", {"p{content:\"" + kSjisSo + "\"}body{color:#ff0000}", ""}}},
         {"", ""}},
        {"an import inherits the importing sheet's encoding",
         "<meta charset=utf-8><link rel=stylesheet href=a.css><body>",
         "",
         {{"a.css", {"@charset \"EUC-JP\";@import \"b.css\";", ""}},
          {"b.css", {"p{content:\"" + kEucHyou + "\"}body{background:#0000ff}", ""}}},
         {"", "#0000ff"}},
        {"a UTF-16 sheet with its byte-order mark",
         "<link rel=stylesheet href=a.css><body>",
         "",
         {{"a.css", {Utf16Le("body{color:#00ff00}"), ""}}},
         {"#00ff00", ""}},
    };
}

TEST(PageStyleEncoding, PagesAndSheetsAreReadInTheirEncodingWhereverCut) {
    for (const Case& c : Cases()) {
        // The uncut reading is checked against the table and then serves as the reference for the
        // cuts, so a failure tells a wrong answer from a wrong split.
        const Answer whole = Fetch(c.page, c.contentType, c.sheets, std::string::npos);
        EXPECT_EQ(whole, c.answer) << c.what;
        // Both ends are included; places inside a two-byte character, an escape sequence or a tag
        // fall in between. ASSERT leaves the test at the first cut that differs.
        for (std::size_t cut = 0; cut <= c.page.size(); ++cut)
            ASSERT_EQ(Fetch(c.page, c.contentType, c.sheets, cut), whole)
                << c.what << ", cut at " << cut;
    }
}

} // namespace

// An unlabelled page's encoding may stay open for many bytes, but its ASCII start is read at
// once: the body tag's colours are known before the page settles, while a link found there
// waits for the page's encoding, in which an unlabelled sheet is then read.
TEST(PageStyleEncoding, AnOpenEncodingHoldsBackOnlyWhatItCanChange) {
    // EndPage is not called here: the colours have to be there while the page is still being read.
    PageStyle attributes;
    attributes.FeedPage("<body text=\"#ff0000\" bgcolor=\"#00ff00\">x");
    EXPECT_TRUE(attributes.HasBothAttributes());
    EXPECT_EQ(attributes.Text().value, "#ff0000");
    EXPECT_EQ(attributes.Background().value, "#00ff00");

    PageStyle linked;
    linked.FeedPage("<link rel=stylesheet href=a.css><p>");
    EXPECT_FALSE(linked.NextSheet()) << "handed out before the page's encoding is settled";
    // The page's first non-ASCII bytes. With EndPage after them the encoding has to be settled,
    // and the link held back above comes out.
    linked.FeedPage("<p>" + kSjisHyou + kSjisSo + kSjisBo);
    linked.EndPage();
    const std::optional<PageStyle::Sheet> sheet = linked.NextSheet();
    ASSERT_TRUE(sheet);
    // Read as Shift_JIS, "表" ends the string; read otherwise its '\' escapes the quote.
    linked.FeedSheet(sheet->id, "p{content:\"" + kSjisHyou + "\"}body{color:#123456}");
    linked.EndSheet(sheet->id);
    EXPECT_EQ(linked.Text().value, "#123456");
}
