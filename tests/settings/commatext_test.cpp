/*
 * Pins down how a list of strings becomes comma text and back, and how a multi-line box text is
 * stored through it. Fixed tables give the exact result of each step. Random lists and box texts
 * then make the whole round trip: marker added, split, written, read, joined, marker removed. The
 * box rounds also hold the one-pass functions to the results of the separate steps.
 */
#include "core/settings/commatext.h"

#include <gtest/gtest.h>

#include <random>

using namespace quelmo;
using List = std::vector<std::string>;

// An item is quoted when it holds a blank, a comma or a quote, and inner quotes are doubled.
// Control characters such as tab and \x01 count as blanks, \x7f does not. A single empty item
// needs its pair of quotes, because the empty text reads back as a list without items.
TEST(CommaText, Writes) {
    const std::pair<List, std::string> cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"", ""}, ","},
        {{"a", ""}, "a,"},
        {{"", "a"}, ",a"},
        {{"a", "b", "c"}, "a,b,c"},
        {{"abc", "", "<!Quelmo>"}, "abc,,<!Quelmo>"},
        {{"", "<!Quelmo>"}, ",<!Quelmo>"},
        {{"a b"}, "\"a b\""},
        {{"a,b"}, "\"a,b\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"\""}, "\"\"\"\""},
        {{"tab\there"}, "\"tab\there\""},
        {{std::string("\x01", 1)}, "\"\x01\""},
        {{std::string("a\0b", 3)}, std::string("a\0b", 3)}, // byte 0 is no blank
        {{"\x7f"}, "\x7f"},
        {{"日本語", "ー、。"}, "日本語,ー、。"},
        {{"日本 語"}, "\"日本 語\""},
        {{"<FONT SIZE=\"+1\">x</FONT>"}, "\"<FONT SIZE=\"\"+1\"\">x</FONT>\""},
    };
    for (const auto& [list, text] : cases)
        EXPECT_EQ(WriteCommaText(list), text) << testing::PrintToString(list);
}

// Unquoted blanks part items as commas do, but a run of them adds no empty item: CR LF between b
// and c still gives two items, while a,,b gives three. Bytes that are not valid UTF-8 pass through
// unchanged.
TEST(CommaText, Reads) {
    const std::pair<std::string, List> cases[] = {
        {"", {}},
        {"   ", {}},
        {"\"\"", {""}},
        {",", {"", ""}},
        {",,", {"", "", ""}},
        {",a", {"", "a"}},
        {"a,", {"a", ""}},
        {"a, ", {"a"}}, // the comma is not the very last character
        {"a,,b", {"a", "", "b"}},
        {"a b", {"a", "b"}},
        {"  a ,  b  ", {"a", "b"}},
        {"a\tb\r\nc", {"a", "b", "c"}},
        {"\"a b\",c", {"a b", "c"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"\"\"\"", {"\""}},
        {"\"abc", {"abc"}},     // no closing quote: to the end
        {"\"ab\"\"", {"ab\""}}, // a doubled quote is no closing one
        {"\"a\"b", {"a", "b"}}, // reading goes on behind the closing quote
        {"\"a\" \"b\"", {"a", "b"}},
        {"\"a\",", {"a", ""}},
        {"abc,,<!Quelmo>", {"abc", "", "<!Quelmo>"}},
        {"日本語,\"日 本\",ー", {"日本語", "日 本", "ー"}},
        {"\xe3\x80\x81\xe3\x80\x82", {"、。"}},
        {std::string("a\0b,c", 5), {std::string("a\0b", 3), "c"}},
        {"\xff\xfe,\x80", {"\xff\xfe", "\x80"}},
    };
    for (const auto& [text, list] : cases)
        EXPECT_EQ(ReadCommaText(text), list) << testing::PrintToString(text);
}

TEST(CommaText, EveryWrittenListReadsBackTheSame) {
    // Byte 0 is built with a count, because the literal "\0" would convert to an empty string.
    const std::string pieces[] = {"a",  "Z",  " ",  ",",    "\"",
                                  "\t", "\r", "\n", "\x01", "\x1f",
                                  "!",  "日", "ー", "\xff", std::string(1, '\0')};
    std::mt19937 rng(20240601);
    for (int round = 0; round < 20000; ++round) {
        List list(rng() % 6);
        for (auto& item : list)
            for (unsigned n = rng() % 5; n > 0; --n)
                item += pieces[rng() % std::size(pieces)];
        const std::string text = WriteCommaText(list);
        ASSERT_EQ(ReadCommaText(text), list) << testing::PrintToString(text);
    }
}

// The marker is CR LF plus the tag, matched with case and anywhere in the text. A tag at the very
// start or behind a lone LF or CR stays. Removal takes one CR LF per marker, so
// abc\r\n\r\n<!Quelmo> keeps a line break.
TEST(ChangeEndMarker, AddsAlwaysAndRemovesEveryCrLfMarker) {
    const struct {
        std::string text;
        MarkerChange change;
        std::string result;
    } cases[] = {
        {"", MarkerChange::Add, "\r\n<!Quelmo>"},
        {"abc", MarkerChange::Add, "abc\r\n<!Quelmo>"},
        {"abc\r\n<!Quelmo>", MarkerChange::Add, "abc\r\n<!Quelmo>\r\n<!Quelmo>"},
        {"abc\r\n<!Quelmo>", MarkerChange::Remove, "abc"},
        {"\r\n<!Quelmo>", MarkerChange::Remove, ""},
        {"abc\r\n\r\n<!Quelmo>", MarkerChange::Remove, "abc\r\n"},
        {"<!Quelmo>", MarkerChange::Remove, "<!Quelmo>"},
        {"<!Quelmo>\r\nabc\r\n<!Quelmo>", MarkerChange::Remove, "<!Quelmo>\r\nabc"},
        {"a\r\n<!Quelmo>\r\nb\r\n<!Quelmo>", MarkerChange::Remove, "a\r\nb"},
        {"a\r\n<!Quelmo>\r\n<!Quelmo>", MarkerChange::Remove, "a"},
        {"a\r\n<!Quelmo><!Quelmo>", MarkerChange::Remove, "a<!Quelmo>"},
        {"a\r\n<!quelmo>", MarkerChange::Remove, "a\r\n<!quelmo>"},
        {"a\n<!Quelmo>", MarkerChange::Remove, "a\n<!Quelmo>"},
        {"a\r<!Quelmo>", MarkerChange::Remove, "a\r<!Quelmo>"},
        {"\r\r\n<!Quelmo>", MarkerChange::Remove, "\r"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangeEndMarker(c.text, c.change), c.result)
            << testing::PrintToString(c.text) << " "
            << (c.change == MarkerChange::Add ? "add" : "remove");
}

TEST(BoxLines, StoreTrailingLineBreaksThroughTheMarker) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc\r\n", "abc,,<!Quelmo>"},
        {"abc\r\n\r\n", "abc,,,<!Quelmo>"},
        {"", ",<!Quelmo>"},
        {"a b\r\nc,d\r\ne\"f", "\"a b\",\"c,d\",\"e\"\"f\",<!Quelmo>"},
    };
    for (const auto& [box, stored] : cases) {
        // For abc\r\n the marked text is abc\r\n\r\n<!Quelmo>, which splits into abc, an empty
        // line and the tag, hence the two commas.
        EXPECT_EQ(WriteCommaText(SplitLines(ChangeEndMarker(box, MarkerChange::Add))), stored);
        EXPECT_EQ(ChangeEndMarker(JoinLines(ReadCommaText(stored)), MarkerChange::Remove), box);
    }
    // Empty text has no lines at all; the leading empty item stored for an empty box comes from
    // the marker's CR LF.
    EXPECT_EQ(SplitLines(""), List{});
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(SplitLines("a\r\n"), (List{"a", ""}));
    EXPECT_EQ(SplitLines("a\nb\rc"), List{"a\nb\rc"});
    EXPECT_EQ(JoinLines({}), "");
    EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb");
}

TEST(BoxLines, EveryBoxTextWithoutACrLfMarkerComesBackExactly) {
    const std::string pieces[] = {"a",    "\r\n", "\r\n", " ",  ",",  "\"",      "<!Quelmo>",   "ü",
                                  "日本", "\t",   "\r",   "\n", "<!", "Quelmo>", "\r\n<!Quelmo"};
    std::mt19937 rng(7);
    int checked = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string box;
        for (unsigned n = rng() % 12; n > 0; --n)
            box += pieces[rng() % std::size(pieces)];
        // A marker in the box itself would go together with the added one: a\r\n<!Quelmo> would
        // come back as a.
        if (box.find("\r\n<!Quelmo>") != std::string::npos)
            continue;
        ++checked;
        const std::string marked = ChangeEndMarker(box, MarkerChange::Add);
        const std::string stored = WriteCommaText(SplitLines(marked));
        ASSERT_EQ(ChangeEndMarker(JoinLines(ReadCommaText(stored)), MarkerChange::Remove), box)
            << testing::PrintToString(box);
        // The one-pass forms the window uses agree with the rules step by step.
        ASSERT_EQ(LinesToCommaText(marked), stored);
        ASSERT_EQ(LinesToCommaText(box), WriteCommaText(SplitLines(box)));
        ASSERT_EQ(CommaTextToLines(stored), JoinLines(ReadCommaText(stored)));
        // The box text is read as comma text here, which reaches input the writer does not
        // produce, such as an unclosed quote.
        ASSERT_EQ(CommaTextToLines(box), JoinLines(ReadCommaText(box)));
    }
    // Skipped rounds compare nothing, so this keeps the test from passing on too few boxes.
    EXPECT_GT(checked, 10000);
}
