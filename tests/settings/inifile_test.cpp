/*
 * Checks that an INI text can be parsed, queried, edited and written back with every untouched
 * byte in place. Most tests parse a literal text, set or remove keys, and compare the serialized
 * result as a whole, so a stray change anywhere shows. Others parse the output again to prove that
 * an edit is still read the same from the file. The last test stands apart and covers how the
 * settings path is derived from the program path.
 */
#include "core/settings/inifile.h"
#include "core/settings/settingskeys.h"

#include <gtest/gtest.h>

#include <random>

using namespace quelmo;

// The last line has no line end, and writing back must not add one. A key is looked up in its own
// section only, and a missing one gives nullopt, which differs from the empty string of a key with
// no value.
TEST(IniDocument, ReadsEveryKindOfLineEnd) {
    for (std::string end : {"\r\n", "\n", "\r"}) {
        const std::string file =
            "[fmMain]" + end + "Left=10" + end + "Top=20" + end + "[Vandrels]" + end + "FColor=255";
        const IniDocument ini = IniDocument::Parse(file);
        EXPECT_EQ(ini.Value("fmMain", "Left"), "10");
        EXPECT_EQ(ini.Value("fmMain", "Top"), "20");
        EXPECT_EQ(ini.Value("Vandrels", "FColor"), "255");
        EXPECT_EQ(ini.Value("Vandrels", "Left"), std::nullopt);
        EXPECT_EQ(ini.Serialize(), file);
    }
}

// Blanks around section and key names are dropped, and a header counts even without its closing
// bracket. The value is everything behind the first equals sign, with its blanks and quotes, so
// eq=a=b gives a=b.
TEST(IniDocument, MatchesNamesWithoutCaseAndReturnsValuesAsStored) {
    const IniDocument ini = IniDocument::Parse("[ FMMAIN ]\r\n"
                                               "  left =\"quoted\" \r\n"
                                               "Top= 7 \r\n"
                                               "eq=a=b\r\n"
                                               "empty=\r\n"
                                               "noequals\r\n"
                                               "[vandrels\r\n"
                                               "FCOLOR=$FF\r\n");
    EXPECT_EQ(ini.Value("fmMain", "Left"), "\"quoted\" ");
    EXPECT_EQ(ini.Value("fmmain", "TOP"), " 7 ");
    EXPECT_EQ(ini.Value("fmMain", "eq"), "a=b");
    EXPECT_EQ(ini.Value("fmMain", "empty"), "");
    EXPECT_EQ(ini.Value("fmMain", "noequals"), std::nullopt);
    EXPECT_EQ(ini.Value("Vandrels", "FColor"), "$FF");
}

// Sections of the same name are searched in file order: k is found in [a], while j is found only
// in the later [A]. Setting must pick the same line as reading, or the new value would stay hidden
// behind the first one.
TEST(IniDocument, TheFirstOfTwoEqualNamesIsReadAndChanged) {
    IniDocument ini = IniDocument::Parse("[a]\nk=1\nK=2\n[A]\nk=3\nj=4\n");
    EXPECT_EQ(ini.Value("a", "k"), "1");
    EXPECT_EQ(ini.Value("a", "j"), "4");
    ini.SetValue("A", "K", "9");
    ini.SetValue("a", "j", "8");
    EXPECT_EQ(ini.Serialize(), "[a]\nk=9\nK=2\n[A]\nk=3\nj=8\n");
}

// A changed line keeps its place and its own line end. A new key goes behind the section's last
// entry, ahead of the blank line and comment that lead up to the next header, and a new section
// goes to the end. Added lines end in CR LF whatever the file uses.
TEST(IniDocument, ChangesOnlyWhatItSets) {
    const std::string before = "; hand-written notes\n"
                               "orphan=1\n"
                               "[fmMain]\r\n"
                               "Left=5\r\n"
                               "Custom=keep me\r\n"
                               "\r\n"
                               "; about the next one\r\n"
                               "[Other]\n"
                               "x = y\n"
                               "\n"
                               "[Vandrels]\r"
                               "FColor=1";
    IniDocument ini = IniDocument::Parse(before);
    EXPECT_EQ(ini.Serialize(), before);
    ini.SetValue("fmMain", "Left", "-3");
    ini.SetValue("fmMain", "Top", "4");
    // FColor=1 ends the file without a line end, so one has to be added first or both keys would
    // run together on one line.
    ini.SetValue("Vandrels", "BGColor", "0");
    ini.SetValue("GroupBoxTextInput", "Height", "56");
    EXPECT_EQ(ini.Serialize(), "; hand-written notes\n"
                               "orphan=1\n"
                               "[fmMain]\r\n"
                               "Left=-3\r\n"
                               "Custom=keep me\r\n"
                               "Top=4\r\n"
                               "\r\n"
                               "; about the next one\r\n"
                               "[Other]\n"
                               "x = y\n"
                               "\n"
                               "[Vandrels]\r"
                               "FColor=1\r\n"
                               "BGColor=0\r\n"
                               "[GroupBoxTextInput]\r\n"
                               "Height=56\r\n");
}

// Starting from nothing, sections and keys appear in the order they are first set, so the order of
// kSettingKeys decides the layout of a new file.
TEST(IniDocument, WritesTheSettingsKeysInTheirOrder) {
    IniDocument ini;
    for (const auto& k : kSettingKeys)
        ini.SetValue(k.section, k.key, "v");
    EXPECT_EQ(ini.Serialize(), "[fmMain]\r\nLeft=v\r\nTop=v\r\nWidth=v\r\nHeight=v\r\n"
                               "edtRed_text=v\r\nedtGreen_text=v\r\nedtBlue_text=v\r\n"
                               "edtMoji_text=v\r\nedtSize_text=v\r\nedtColor_text=v\r\n"
                               "edtBgColor_text=v\r\nedtOutHtml_text=v\r\n"
                               "edtUrl_CommaText=v\r\nedtUrl_Text=v\r\n"
                               "[GroupBoxTextInput]\r\nHeight=v\r\n"
                               "[Vandrels]\r\nFColor=v\r\nBGColor=v\r\n"
                               "[Options]\r\nTagForm=v\r\n");
}

// A section's header goes when only blank lines are left under it, but a comment or another key
// keeps it. The blank lines themselves stay. Only the first match is removed, so TagForm=2 in the
// second [Options] survives, and a key above all headers belongs to no section and is left alone.
TEST(IniDocument, RemovesAKeyAndASectionItLeavesEmpty) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"[a]\r\nx=1\r\n[Options]\r\nTagForm=SPAN\r\n", "[a]\r\nx=1\r\n"},
        {"[Options]\r\nTagForm=SPAN\r\nother=1\r\n", "[Options]\r\nother=1\r\n"},
        {"[Options]\r\nother=1\r\ntagform = SPAN", "[Options]\r\nother=1\r\n"},
        {"[Options]\n; mine\nTagForm=SPAN\n[z]\nk=v", "[Options]\n; mine\n[z]\nk=v"},
        {"[Options]\nTagForm=SPAN\n\n[z]\nk=v", "\n[z]\nk=v"},
        {"[OPTIONS]\rTagForm=1\r[Options]\rTagForm=2\r", "[Options]\rTagForm=2\r"},
        {"[a]\r\nx=1\r\n", "[a]\r\nx=1\r\n"},
        {"TagForm=SPAN\r\n", "TagForm=SPAN\r\n"},
    };
    for (const Case& c : cases) {
        IniDocument ini = IniDocument::Parse(c.before);
        ini.RemoveValue("Options", "TagForm");
        EXPECT_EQ(ini.Serialize(), c.after) << c.before;
        // The offsets still match the bytes: what is read and set next lands where it should.
        ini.SetValue("a", "x", "2");
        ini.SetValue("Options", "TagForm", "SPAN");
        const IniDocument again = IniDocument::Parse(ini.Serialize());
        EXPECT_EQ(again.Value("a", "x"), "2") << c.before;
        // This asks the edited document itself, while the check before it asks a fresh parse of
        // its output.
        EXPECT_EQ(ini.Value("Options", "TagForm"), "SPAN") << c.before;
        EXPECT_EQ(again.Serialize(), ini.Serialize()) << c.before;
    }
}

TEST(IniDocument, LongValuesReadBackWhole) {
    std::string value(3 << 20, 'x');
    // An equals sign deep inside the value must not be taken for the one that ends the key.
    value[12345] = '=';
    value[2047] = ',';
    IniDocument ini;
    ini.SetValue("fmMain", "edtMoji_text", value);
    EXPECT_EQ(IniDocument::Parse(ini.Serialize()).Value("fmMain", "edtMoji_text"), value);
}

TEST(IniDocument, ALineBreakInAValueCannotStartALineOfItsOwn) {
    IniDocument ini = IniDocument::Parse("[fmMain]\r\nTop=1\r\n");
    ini.SetValue("fmMain", "edtUrl_Text", "a\r\n[fmMain]\nTop=99\rb");
    const IniDocument back = IniDocument::Parse(ini.Serialize());
    // Each CR and each LF turns into one space, so CR LF leaves two. Unreplaced, the break would
    // end the value after a.
    EXPECT_EQ(back.Value("fmMain", "edtUrl_Text"), "a  [fmMain] Top=99 b");
    EXPECT_EQ(back.Value("fmMain", "Top"), "1");
}

TEST(IniDocument, AnyBytesParseAndWriteBackUnchanged) {
    std::mt19937 rng(99);
    const char alphabet[] = "[]=; \t\r\n\r\naZ\x00\xff";
    for (int round = 0; round < 5000; ++round) {
        std::string bytes;
        // Subtracting one drops only the terminating zero; the \x00 written in the alphabet is
        // still drawn.
        for (unsigned n = rng() % 40; n > 0; --n)
            bytes += alphabet[rng() % (sizeof alphabet - 1)];
        IniDocument ini = IniDocument::Parse(bytes);
        ASSERT_EQ(ini.Serialize(), bytes);
        // The alphabet has no b, so the key is new in each round, while a section named a may
        // already exist, even with an unclosed header.
        ini.SetValue("a", "b", "c=d");
        ASSERT_EQ(IniDocument::Parse(ini.Serialize()).Value("A", "B"), "c=d")
            << testing::PrintToString(bytes);
    }
}

// Only the last dot behind the last slash starts an extension. The dot in app.v2 belongs to a
// folder and is kept, quelmo.tar.gz loses just .gz, and a bare trailing dot is replaced rather
// than doubled.
TEST(SettingsPath, ReplacesTheExtensionOfTheFileNameOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/quelmo", "/usr/bin/quelmo.ini"},
        {"/opt/quelmo.exe", "/opt/quelmo.ini"},
        {"/opt/quelmo.tar.gz", "/opt/quelmo.tar.ini"},
        {"/opt/quelmo.", "/opt/quelmo.ini"},
        {"/opt/app.v2/quelmo", "/opt/app.v2/quelmo.ini"},
        {"/opt/app.v2/quelmo.bin", "/opt/app.v2/quelmo.ini"},
        {"/home/ユーザー/色.app", "/home/ユーザー/色.ini"},
        {"quelmo", "quelmo.ini"},
    };
    for (const auto& [exe, ini] : cases)
        EXPECT_EQ(SettingsPathFor(exe), ini);
}
