/*
 * Checks the functions that turn a body, a size text and a colour text into an HTML element,
 * without any widgets. Tables of inputs are compared with the exact string expected. The FONT form
 * copies size and colour into its attributes as typed, while the SPAN form reads them as a browser
 * would and writes the result as CSS. Both forms pass the body through unchanged and give an empty
 * string when it is empty.
 */
#include "core/colour/fonttag.h"

#include <gtest/gtest.h>

using quelmo::FontTagText;

TEST(FontTagText, BuildsTheElementFromTheThreeTexts) {
    struct Case {
        const char* body;
        const char* size;
        const char* color;
        const char* tag;
    };
    const Case cases[] = {
        {"abc", "+1", "#FF0000", R"(<FONT SIZE="+1" COLOR="#FF0000">abc</FONT>)"},
        {"abc", "", "#FF0000", R"(<FONT COLOR="#FF0000">abc</FONT>)"},
        {"abc", "+1", "", R"(<FONT SIZE="+1">abc</FONT>)"},
        {"abc", "", "", "<FONT>abc</FONT>"},
        {"a\r\nb", "", "", "<FONT>a\r\nb</FONT>"},
        {"\r\n", "", "", "<FONT>\r\n</FONT>"},
        // Nothing is trimmed, checked or escaped: the user writes the HTML.
        {"abc", "abc", "ff8000", R"(<FONT SIZE="abc" COLOR="ff8000">abc</FONT>)"},
        {"abc", " 3 ", " ", R"(<FONT SIZE=" 3 " COLOR=" ">abc</FONT>)"},
        {"<b>\"x\"</b>", "\"", "#12\"34", R"(<FONT SIZE=""" COLOR="#12"34"><b>"x"</b></FONT>)"},
        {"日本語", "+2", "#000080", R"(<FONT SIZE="+2" COLOR="#000080">日本語</FONT>)"},
    };
    // One loop covers the whole table, so the streamed inputs are what tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(FontTagText(c.body, c.size, c.color), c.tag)
            << c.body << " / " << c.size << " / " << c.color;
}

TEST(FontTagText, EmptyBodyGivesNoTagWhateverTheAttributes) {
    EXPECT_EQ(FontTagText("", "", ""), "");
    EXPECT_EQ(FontTagText("", "+1", "#FF0000"), "");
}

TEST(FontTagText, KeepsEmbeddedNulBytes) {
    // The length 3 is needed because construction from a plain literal would stop at the NUL. The
    // 16 below is 6 for the opening tag, 3 for the body and 7 for the closing tag.
    const std::string body("a\0b", 3);
    EXPECT_EQ(FontTagText(body, "", ""), std::string("<FONT>a\0b</FONT>", 16));
}

TEST(SpanTagText, GivesTheLookOfTheFontTagInCss) {
    struct Case {
        const char* body;
        const char* size;
        const char* color;
        const char* tag;
    };
    // Signed sizes count from 3: "+1" gives 4, large, and "-4" gives -1, which is held at 1,
    // x-small. In the colour #12"34 the quote mark becomes 0, and 12034 is padded to 120340, read
    // as 12, 03 and 40.
    const Case cases[] = {
        {"abc", "+1", "ff8000", R"(<span style="font-size: large; color: #ff8000">abc</span>)"},
        {"abc", "-4", "#FF0000", R"(<span style="font-size: x-small; color: #ff0000">abc</span>)"},
        {"abc", "", "#d4e", R"(<span style="color: #dd44ee">abc</span>)"},
        {"abc", "7", "", R"(<span style="font-size: xxx-large">abc</span>)"},
        {"abc", "", "", "<span>abc</span>"},
        // Texts a browser reads as no size and no colour leave their declaration out.
        {"abc", "abc", "transparent", "<span>abc</span>"},
        {"abc", " 3 ", " ", R"(<span style="font-size: medium; color: #000000">abc</span>)"},
        {"abc", "+1", "Navy", R"(<span style="font-size: large; color: #000080">abc</span>)"},
        // A double-quote mark in the attributes cannot reach the tag; the body goes in as it is.
        {"<b>\"x\"</b>\r\nb", "\"", "#12\"34",
         "<span style=\"color: #120340\"><b>\"x\"</b>\r\nb</span>"},
        {"日本語", "+2", "#000080",
         R"(<span style="font-size: x-large; color: #000080">日本語</span>)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quelmo::SpanTagText(c.body, c.size, c.color), c.tag)
            << c.body << " / " << c.size << " / " << c.color;
    EXPECT_EQ(quelmo::SpanTagText("", "+1", "#FF0000"), "");
}

TEST(TagText, TakesTheChosenForm) {
    using quelmo::TagForm;
    // Both calls get the same inputs: ff8000 stays as typed in the FONT form but gains its # in
    // the SPAN form.
    EXPECT_EQ(quelmo::TagText(TagForm::Font, "abc", "+1", "ff8000"),
              R"(<FONT SIZE="+1" COLOR="ff8000">abc</FONT>)");
    EXPECT_EQ(quelmo::TagText(TagForm::Span, "abc", "+1", "ff8000"),
              R"(<span style="font-size: large; color: #ff8000">abc</span>)");
}
