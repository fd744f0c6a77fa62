#include "core/web/encodingsniff.h"
#include "core/web/sniffingdecoder.h"
#include "core/web/textdecoder.h"
#include "core/web/textencoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace quelmo;

namespace {

using E = TextEncoding;

std::string Decode(E encoding, const std::vector<std::string_view>& pieces) {
    TextDecoder decoder(encoding);
    std::string out;
    const TextDecoder::Out sink = [&](std::string_view s) { out += s; };
    for (std::string_view p : pieces)
        decoder.Feed(p, sink);
    decoder.End(sink);
    return out;
}

std::string Decode(E encoding, std::string_view bytes) {
    return Decode(encoding, std::vector<std::string_view>{bytes});
}

// Real bytes of the web's encodings and what a browser's TextDecoder makes of them (checked
// against Chromium's).
struct Case {
    E encoding;
    std::string bytes;
    std::string utf8;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // Shift_JIS: trail bytes that spell '\', '{' and '}', half-width katakana, 0x80, the
        // user area, a lead before ASCII (the ASCII byte stays), bytes that are no lead.
        {E::ShiftJis, "\x95\x5C\x83\x5C\x83\x7B", "表ソボ"},
        {E::ShiftJis, "a\\~\xB1\x80", "a\\~\xEF\xBD\xB1\xC2\x80"},
        {E::ShiftJis, "\xF0\x40", "\xEE\x80\x80"},
        {E::ShiftJis, "\x81\x20x", "\xEF\xBF\xBD x"},
        {E::ShiftJis, "\xA0\xFD\xFE\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {E::ShiftJis, "\x95", "\xEF\xBF\xBD"},
        // EUC-JP: two-byte, half-width katakana after 0x8E, JIS X 0212 after 0x8F, errors.
        {E::EucJp, "\xC9\xBD\xA5\xBD", "表ソ"},
        {E::EucJp, "\x8E\xB1\x8F\xB0\xA1", "\xEF\xBD\xB1丂"},
        {E::EucJp, "\xC9<\x80", "\xEF\xBF\xBD<\xEF\xBF\xBD"},
        // ISO-2022-JP: JIS X 0208, Roman (yen, overline), katakana, two escapes with nothing
        // between, an unknown escape given back as text, an escape cut by the end.
        {E::Iso2022Jp, "a\x1B$BI=%=\x1B(Bb", "a表ソb"},
        {E::Iso2022Jp, "\x1B(J\\~\x1B(I1\x1B(B", "¥‾\xEF\xBD\xB1"},
        {E::Iso2022Jp, "\x1B$B\x1B(Bx", "\xEF\xBF\xBDx"},
        {E::Iso2022Jp, "\x1B$Ax", "\xEF\xBF\xBD$Ax"},
        {E::Iso2022Jp, "x\x1B$", "x\xEF\xBF\xBD$"},
        {E::Iso2022Jp, "\x0E", "\xEF\xBF\xBD"},
        // UTF-16: a surrogate pair, a lone surrogate, an odd byte at the end.
        {E::Utf16Le, std::string("a\0\x68\x88", 4), "a表"},
        {E::Utf16Be, std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},
        {E::Utf16Be, std::string("\xD8\x3D\x00x", 4), "\xEF\xBF\xBDx"},
        {E::Utf16Le, std::string("x\0y", 3), "x\xEF\xBF\xBD"},
        // UTF-8: valid text as it is; each maximal bad part one U+FFFD.
        {E::Utf8, "a表\xF0\x9F\x98\x80", "a表\xF0\x9F\x98\x80"},
        {E::Utf8, "\xE3\x81<\xC0\x80\xED\xA0\x80",
         "\xEF\xBF\xBD<\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {E::Utf8, "x\xF0\x9F\x98", "x\xEF\xBF\xBD"},
        // Single-byte code pages, the C1 bytes windows-1252 leaves unassigned included.
        {E::Windows1252, "\x80\x81\xE9", "€\xC2\x81é"},
        {E::Koi8R, "\xC1", "а"},
        {E::XUserDefined, "a\x80", "a\xEF\x9E\x80"},
        {E::Replacement, "abc", "\xEF\xBF\xBD"},
        {E::Replacement, "", ""},
        {E::Gbk, "\x80\xC4\xE3", "€你"},
        {E::EucKr, "\xC7\xD1", "한"},
        {E::Big5, "\xA4\xA4", "中"},
    };
    return cases;
}

TEST(TextDecoder, ReadsTheWebsEncodingsAsABrowserDoes) {
    for (const Case& c : Cases())
        EXPECT_EQ(Decode(c.encoding, c.bytes), c.utf8)
            << EncodingName(c.encoding) << " " << ::testing::PrintToString(c.bytes);
}

// A character cut between pieces at any place, in any number of pieces, reads as if whole.
TEST(TextDecoder, EveryCutGivesTheWholeTextsReading) {
    std::mt19937 random(27);
    for (const Case& c : Cases()) {
        const std::string whole = Decode(c.encoding, c.bytes);
        for (std::size_t a = 0; a <= c.bytes.size(); ++a)
            for (std::size_t b = a; b <= c.bytes.size(); ++b) {
                const std::string_view s = c.bytes;
                EXPECT_EQ(Decode(c.encoding, {s.substr(0, a), s.substr(a, b - a), s.substr(b)}),
                          whole)
                    << EncodingName(c.encoding) << " cut at " << a << " and " << b;
            }
        // A long text of many such cases, in pieces of random length.
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += c.bytes + "<p>";
        const std::string wholeText = Decode(c.encoding, text);
        std::vector<std::string_view> pieces;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min<std::size_t>(random() % 7 + 1, text.size() - at);
            pieces.push_back(std::string_view(text).substr(at, n));
            at += n;
        }
        EXPECT_EQ(Decode(c.encoding, pieces), wholeText) << EncodingName(c.encoding);
    }
}

// Random bytes, mostly not ASCII, read in every encoding: any pieces give the whole reading.
TEST(TextDecoder, RandomBytesReadTheSameInAnyPieces) {
    std::mt19937 random(2027);
    for (int e = 0; e <= static_cast<int>(E::XUserDefined); ++e) {
        const auto encoding = static_cast<E>(e);
        for (int round = 0; round < 60; ++round) {
            std::string bytes;
            const std::size_t n = random() % 40;
            for (std::size_t i = 0; i < n; ++i)
                bytes +=
                    static_cast<char>(random() % 4 == 0 ? random() % 0x80 : 0x80 + random() % 0x80);
            const std::string whole = Decode(encoding, bytes);
            std::vector<std::string_view> pieces;
            for (std::size_t at = 0; at < bytes.size();) {
                const std::size_t len = std::min<std::size_t>(random() % 4 + 1, bytes.size() - at);
                pieces.push_back(std::string_view(bytes).substr(at, len));
                at += len;
            }
            ASSERT_EQ(Decode(encoding, pieces), whole)
                << EncodingName(encoding) << " " << ::testing::PrintToString(bytes);
        }
    }
}

// Past one slice the output comes in parts no longer than the bound, and nothing is lost.
TEST(TextDecoder, LongTextsComeOutInBoundedParts) {
    std::string sjis, expected;
    for (int i = 0; i < 10000; ++i) {
        sjis += "\x95\x5C\xB1";
        expected += "表\xEF\xBD\xB1";
    }
    for (const bool iso : {false, true}) {
        const E encoding = iso ? E::Iso2022Jp : E::ShiftJis;
        const std::string bytes = iso ? "\x1B$B" +
                                            [&] {
                                                std::string s;
                                                for (int i = 0; i < 10000; ++i)
                                                    s += "I=";
                                                return s;
                                            }()
                                      : sjis;
        TextDecoder decoder(encoding);
        std::string out;
        std::size_t longest = 0;
        const TextDecoder::Out sink = [&](std::string_view s) {
            longest = std::max(longest, s.size());
            out += s;
        };
        decoder.Feed(bytes, sink);
        decoder.End(sink);
        EXPECT_LE(longest, TextDecoder::kMaxOutput);
        if (iso) {
            std::string want;
            for (int i = 0; i < 10000; ++i)
                want += "表";
            EXPECT_EQ(out, want);
        } else {
            EXPECT_EQ(out, expected);
        }
    }
}

// Valid UTF-8, and the ASCII runs of the other encodings, reach the scan as views of the
// piece itself.
TEST(TextDecoder, PassesValidUtf8AndAsciiRunsThroughWithoutCopying) {
    const std::string page = "<p>表</p>" + std::string(5000, 'x');
    const std::string ascii(5000, 'y');
    for (const E encoding : {E::Utf8, E::ShiftJis}) {
        TextDecoder decoder(encoding);
        std::vector<std::string_view> parts;
        const std::string& piece = encoding == E::Utf8 ? page : ascii;
        decoder.Feed(piece, [&](std::string_view s) { parts.push_back(s); });
        ASSERT_EQ(parts.size(), 1u) << EncodingName(encoding);
        EXPECT_EQ(parts[0].size(), encoding == E::Utf8 ? page.size() : 5000u);
        EXPECT_EQ(parts[0].data(), piece.data());
    }
}

TEST(TextEncoding, LabelsAndContentTypes) {
    const std::pair<std::string_view, std::optional<E>> labels[] = {
        {" Shift_JIS\t", E::ShiftJis},
        {"x-sjis", E::ShiftJis},
        {"Windows-31J", E::ShiftJis},
        {"MS_Kanji", E::ShiftJis},
        {"EUC-JP", E::EucJp},
        {"csiso2022jp", E::Iso2022Jp},
        {"utf-16", E::Utf16Le},
        {"unicodeFFFE", E::Utf16Be},
        {"latin1", E::Windows1252},
        {"us-ascii", E::Windows1252},
        {"iso-2022-kr", E::Replacement},
        {"utf8", E::Utf8},
        {"gb2312", E::Gbk},
        {"shift_jis2", std::nullopt},
        {"", std::nullopt},
        {"utf-8 x", std::nullopt},
    };
    for (const auto& [label, encoding] : labels)
        EXPECT_EQ(EncodingForLabel(label), encoding) << label;
    const std::pair<std::string_view, std::optional<E>> types[] = {
        {"text/html; charset=Shift_JIS", E::ShiftJis},
        {"text/html;charset=\"euc-jp\"", E::EucJp},
        {"text/css; q=\"a;b\"; CHARSET = iso-2022-jp ; x=y", E::Iso2022Jp},
        {"text/html", std::nullopt},
        {"text/html; charset=bogus", std::nullopt},
        {"text/html; charset", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [type, encoding] : types)
        EXPECT_EQ(EncodingOfContentType(type), encoding) << type;
}

std::optional<E> PageEncoding(std::string_view start, std::optional<E> http = {}) {
    const auto found = SniffPageEncoding(start, true, http);
    return found ? std::optional<E>(found->encoding) : std::nullopt;
}

TEST(EncodingSniff, PagesTakeTheMarkTheHeaderTheMetaThenTheBytes) {
    const std::string head(1100, ' ');
    const std::pair<std::string, E> pages[] = {
        {"\xEF\xBB\xBF<meta charset=euc-jp>", E::Utf8},
        {std::string("\xFF\xFE<\0", 4), E::Utf16Le},
        {"<meta charset=\"EUC-JP\">", E::EucJp},
        {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=euc-jp\">", E::EucJp},
        {"<meta content='text/html; charset=euc-jp' http-equiv=content-type>", E::EucJp},
        // content without http-equiv is not a declaration
        {"<meta content=\"text/html; charset=euc-jp\"><p>\xC9\xBD", E::EucJp},
        {"<meta content=\"text/html; charset=iso-2022-jp\">", E::ShiftJis},
        {"<?xml version=\"1.0\" encoding=\"EUC-JP\"?><html>", E::EucJp},
        {"<meta charset=utf-16le>", E::Utf8},
        {"<meta charset=x-user-defined>", E::Windows1252},
        // past 1024 bytes while only head elements come first
        {"<html><head><!--" + head +
             "--><script>x='<meta charset=utf-8>'</script>"
             "<title>t</title><meta charset=euc-jp>",
         E::EucJp},
        {"<html><head><title>" + head + "</title><div></div><meta charset=euc-jp>", E::ShiftJis},
        {"<div></div><meta charset=euc-jp>", E::EucJp}, // within 1024 bytes: any tags
        {"<div>" + head + "</div><meta charset=euc-jp>", E::ShiftJis},
        {"<head>" + head + "</head><meta charset=euc-jp>", E::ShiftJis},
        {"<head><object>" + head + "</object><base><noscript></noscript><meta charset=euc-jp>",
         E::EucJp},
        {"<!-- <meta charset=euc-jp> -->", E::ShiftJis},
        // no label: what the bytes show, Shift_JIS by default
        {"<p>\xC9\xBD\xA5\xBD\xA4\xA2</p>", E::EucJp},
        {"<p>\x95\x5C\x83\x5C</p>", E::ShiftJis},
        {"<p>\xE8\xA1\xA8</p>", E::ShiftJis}, // UTF-8 is not guessed
        {"<p>plain</p>", E::ShiftJis},
    };
    for (const auto& [page, encoding] : pages)
        EXPECT_EQ(PageEncoding(page), encoding) << page;
    EXPECT_EQ(PageEncoding("<meta charset=euc-jp>", E::Utf16Be), E::Utf16Be);
    EXPECT_EQ(PageEncoding("\xEF\xBB\xBFx", E::ShiftJis), E::Utf8);
    // Not yet settled while the bytes may still change the answer.
    EXPECT_FALSE(SniffPageEncoding("\xEF\xBB", false, E::ShiftJis));
    EXPECT_FALSE(SniffPageEncoding("<html><meta charset=", false, std::nullopt));
    EXPECT_TRUE(SniffPageEncoding("<html><meta charset=euc-jp>", false, std::nullopt));
}

TEST(EncodingSniff, SheetsTakeTheMarkTheHeaderTheRuleTheLinkThenTheirReferrer) {
    const auto sheet = [](std::string_view start, std::optional<E> http, std::optional<E> link) {
        return SniffSheetEncoding(start, true, http, link, E::EucJp)->encoding;
    };
    EXPECT_EQ(sheet("\xEF\xBB\xBF@charset \"Shift_JIS\";", E::EucJp, {}), E::Utf8);
    EXPECT_EQ(sheet("@charset \"Shift_JIS\";", E::Iso2022Jp, {}), E::Iso2022Jp);
    EXPECT_EQ(sheet("@charset \"Shift_JIS\";", {}, E::Utf8), E::ShiftJis);
    EXPECT_EQ(sheet("@charset \"utf-16be\";", {}, {}), E::Utf8);
    EXPECT_EQ(sheet("@charset 'Shift_JIS';", {}, E::Utf8), E::Utf8); // only the exact form
    EXPECT_EQ(sheet("@CHARSET \"Shift_JIS\";", {}, {}), E::EucJp);
    EXPECT_EQ(sheet("@charset \"bogus\";", {}, {}), E::EucJp);
    EXPECT_EQ(sheet("body{}", {}, {}), E::EucJp);
    EXPECT_FALSE(SniffSheetEncoding("@charset \"Shift", false, {}, {}, E::Utf8));
}

// The decoder holds the start only until the encoding is settled, then the reading is the same
// wherever the page was cut.
TEST(SniffingDecoder, EveryCutOfALabelledPageReadsTheSame) {
    const std::string page =
        "<html><head><meta http-equiv=Content-Type content=\"text/html; charset=EUC-JP\">"
        "<title>\xC9\xBD</title></head><body>\xA5\xBD</body>";
    const std::string want =
        "<html><head><meta http-equiv=Content-Type content=\"text/html; charset=EUC-JP\">"
        "<title>表</title></head><body>ソ</body>";
    for (std::size_t cut = 0; cut <= page.size(); ++cut) {
        SniffingDecoder decoder(SniffingDecoder::Kind::Page);
        std::string out;
        const TextDecoder::Out sink = [&](std::string_view s) { out += s; };
        decoder.Feed(std::string_view(page).substr(0, cut), sink);
        decoder.Feed(std::string_view(page).substr(cut), sink);
        decoder.End(sink);
        EXPECT_EQ(out, want) << cut;
        EXPECT_EQ(decoder.Encoding(), E::EucJp);
    }
}

// A page that never settles its encoding is decided on the most the decoder holds.
TEST(SniffingDecoder, HoldsNoMoreThanItsBound) {
    SniffingDecoder decoder(SniffingDecoder::Kind::Page);
    std::size_t out = 0;
    const TextDecoder::Out sink = [&](std::string_view s) { out += s.size(); };
    decoder.Feed("<?xml", sink);
    const std::string comment = "<!--" + std::string(SniffingDecoder::kMaxHeld, 'x');
    for (int i = 0; i < 3; ++i)
        decoder.Feed(comment, sink);
    EXPECT_EQ(decoder.Encoding(), E::ShiftJis);
    EXPECT_EQ(out, 5 + 3 * comment.size());
}

// A start made to cost the prescan the most (a meta tag of endless attributes, a byte at a time)
// is still looked at only while the held bytes double: the page is read.
TEST(SniffingDecoder, AHostileStartFedAByteAtATimeIsRead) {
    std::string page = "<meta";
    for (int i = 0; page.size() < 2 * SniffingDecoder::kMaxHeld; ++i)
        page += " a" + std::to_string(i) + "=x content=y";
    SniffingDecoder decoder(SniffingDecoder::Kind::Page);
    std::size_t out = 0;
    const TextDecoder::Out sink = [&](std::string_view s) { out += s.size(); };
    for (const char c : page)
        decoder.Feed(std::string_view(&c, 1), sink);
    decoder.End(sink);
    EXPECT_EQ(decoder.Encoding(), E::ShiftJis);
    EXPECT_EQ(out, page.size());
}

} // namespace
