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
    for (const Case& c : cases)
        EXPECT_EQ(FontTagText(c.body, c.size, c.color), c.tag)
            << c.body << " / " << c.size << " / " << c.color;
}

TEST(FontTagText, EmptyBodyGivesNoTagWhateverTheAttributes) {
    EXPECT_EQ(FontTagText("", "", ""), "");
    EXPECT_EQ(FontTagText("", "+1", "#FF0000"), "");
}

TEST(FontTagText, KeepsEmbeddedNulBytes) {
    const std::string body("a\0b", 3);
    EXPECT_EQ(FontTagText(body, "", ""), std::string("<FONT>a\0b</FONT>", 16));
}
