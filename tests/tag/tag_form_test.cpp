// The tag's two forms, chosen in the input box's pop-up menu with the pointer and the keyboard
// as a user does, through every command that makes the tag, and kept across a restart.
#include "tests/support/context_menu.h"
#include "tests/support/window_parts.h"
#include "tests/tag/window_fixture.h"
#include "ui/partnames.h"

#include <QAction>
#include <QFile>

#include <string>
#include <vector>

namespace quelmo::testing {
namespace {

// Each test starts from the fixture's freshly shown window and compares the last string the fake
// clipboard received with a literal tag. The first test stays in one window, so size and colour
// set by one step carry into the next. The other two replace the window: one closes it so that the
// settings get written, the other writes the settings file itself and loads it. The settings file
// is the link between an old window and its successor, so a window must be gone before the next is
// made.
const std::string kSpan = R"(<span style="font-size: large; color: #ff8000">abc</span>)";
// The same input as kSpan, size +1 and colour ff8000. FONT writes both as typed, while SPAN turns
// +1 into large and puts # before the colour.
const std::string kFont = R"(<FONT SIZE="+1" COLOR="ff8000">abc</FONT>)";

class TagForm : public TagWindow {
protected:
    // Picks, by keyboard, the item of the input box's menu `up` presses of Up above its end:
    // 1 is "SPAN タグ（style 属性）", 2 "FONT タグ", 3 "タグ生成".
    void PickFromMenu(int up) {
        // The first Up in a fresh menu wraps to the last item, so 2 gives Up, Up, Return and lands
        // on the second item from the end. Adding an item at the end of the menu shifts these
        // numbers.
        std::vector<Qt::Key> keys(static_cast<std::size_t>(up), Qt::Key_Up);
        keys.push_back(Qt::Key_Return);
        UseContextMenu(Part<QPlainTextEdit>(w, partname::inputBox)->viewport(), partname::inputMenu,
                       keys);
    }
    bool SpanChosen() const { return Part<QAction>(w, partname::spanForm)->isChecked(); }
    std::string LastCopy() const { return clip->writes.empty() ? "" : clip->writes.back(); }
    void Reopen() {
        // Closing comes before the reset because the close is what writes the settings the new
        // window reads.
        ASSERT_TRUE(w->close());
        w.reset();
        w = MakeWindow();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    std::string File() const {
        // Opened without the Text flag, so the CR LF line breaks reach the comparisons unchanged.
        QFile f(SettingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "";
    }
};

TEST_F(TagForm, TheSpanFormMakesEveryTagUntilFontIsChosenAgain) {
    TypeInput(QStringLiteral("abc"));
    Part<QComboBox>(w, partname::sizeBox)->setEditText(QStringLiteral("+1"));
    Part<QLineEdit>(w, partname::textColourField)->setText(QStringLiteral("ff8000"));
    ASSERT_FALSE(SpanChosen());

    PickFromMenu(1);
    EXPECT_TRUE(SpanChosen());
    EXPECT_FALSE(Part<QAction>(w, partname::fontForm)->isChecked());
    // Still empty since the start, so filling the fields above made no tag either.
    EXPECT_TRUE(clip->writes.empty()) << "choosing the form makes no tag";

    CtrlEnter();
    EXPECT_EQ(LastCopy(), kSpan);
    EXPECT_EQ(Out(), QString::fromStdString(kSpan));
    EXPECT_EQ(w->StatusText(), kCopied);

    // Each other way into the tag, one after the other.
    struct Way {
        const char* name;
        std::function<void()> run;
        std::string tag;
    };
    // The order matters: size 7 from the first entry shows in all the later tags.
    const std::vector<Way> ways = {
        {"size box",
         [this] {
             auto* size = Part<QComboBox>(w, partname::sizeBox);
             size->setFocus();
             // With the old text selected, the 7 replaces +1 instead of joining it.
             size->lineEdit()->selectAll();
             QTest::keyClick(size, Qt::Key_7);
         },
         R"(<span style="font-size: xxx-large; color: #ff8000">abc</span>)"},
        {"タグ生成", [this] { PickFromMenu(3); },
         R"(<span style="font-size: xxx-large; color: #ff8000">abc</span>)"},
        {"text colour dialog",
         [this] {
             // The chooser's value holds red in its low byte, so 0x000080 becomes #800000.
             colours->answers.push_back(0x000080);
             Part<QAction>(w, partname::chooseTextColour)->trigger();
         },
         R"(<span style="font-size: xxx-large; color: #800000">abc</span>)"},
        {"Enter in COLOR",
         [this] {
             auto* colour = Part<QLineEdit>(w, partname::textColourField);
             colour->setFocus();
             colour->selectAll();
             // Each of the three digits becomes a component of its own, padded with a zero: d, 4,
             // e give 0d, 04, 0e.
             QTest::keyClicks(colour, QStringLiteral("d4e"));
             QTest::keyClick(colour, Qt::Key_Return);
         },
         R"(<span style="font-size: xxx-large; color: #0d040e">abc</span>)"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The menu command repeats the previous tag, so there the count alone shows that it ran.
        const std::size_t before = clip->writes.size();
        way.run();
        EXPECT_EQ(clip->writes.size(), before + 1);
        EXPECT_EQ(LastCopy(), way.tag);
        EXPECT_EQ(Out(), QString::fromStdString(way.tag));
    }

    // An empty input box: Ctrl+Enter empties the output box and copies nothing, as for FONT.
    Part<QPlainTextEdit>(w, partname::inputBox)->clear();
    // Counted after the clear, so that the comparison covers Ctrl+Enter alone.
    const std::size_t copies = clip->writes.size();
    CtrlEnter();
    EXPECT_EQ(Out(), QString());
    EXPECT_EQ(clip->writes.size(), copies);

    PickFromMenu(2);
    EXPECT_FALSE(SpanChosen());
    TypeInput(QStringLiteral("abc"));
    CtrlEnter();
    // Size 7 and d4e are left from the steps above, and FONT writes the colour as typed.
    EXPECT_EQ(LastCopy(), R"(<FONT SIZE="7" COLOR="d4e">abc</FONT>)");
}

TEST_F(TagForm, TheChoiceIsKeptAcrossARestartOnlyWhileSpanIsChosen) {
    Reopen();
    const std::string plain = File();
    ASSERT_EQ(plain.find("Options"), std::string::npos) << "the first close writes no choice";

    PickFromMenu(1);
    Reopen();
    EXPECT_TRUE(SpanChosen());
    // Comparing the whole file shows that the section goes at the end and no other line changes.
    EXPECT_EQ(File(), plain + "[Options]\r\nTagForm=SPAN\r\n");
    TypeInput(QStringLiteral("abc"));
    Part<QComboBox>(w, partname::sizeBox)->setEditText(QStringLiteral("+1"));
    Part<QLineEdit>(w, partname::textColourField)->setText(QStringLiteral("ff8000"));
    CtrlEnter();
    EXPECT_EQ(LastCopy(), kSpan);

    // Back to FONT: the key and its section leave the file.
    PickFromMenu(2);
    Reopen();
    EXPECT_FALSE(SpanChosen());
    EXPECT_EQ(File().find("Options"), std::string::npos);
    // Nothing is typed after this restart: text, size and colour come back from the settings.
    CtrlEnter();
    EXPECT_EQ(LastCopy(), kFont);
}

TEST_F(TagForm, StoredValuesReadAsSpanOnlyWhenTheySaySo) {
    // Section, key and value match in either case, but the space before SPAN is not trimmed, and
    // an empty value means FONT.
    const std::pair<const char*, bool> stored[] = {
        {"", false},
        {"[Options]\r\nTagForm=SPAN\r\n", true},
        {"[options]\r\ntagform=span\r\n", true},
        {"[Options]\r\nTagForm=FONT\r\n", false},
        {"[Options]\r\nTagForm= SPAN\r\n", false},
        {"[Options]\r\nTagForm=\r\n", false},
    };
    for (const auto& [text, span] : stored) {
        SCOPED_TRACE(text);
        w.reset();
        QFile f(SettingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The stored input text gives loading something to make a tag from, which gives the
        // clipboard check below its point.
        f.write(QByteArray("[fmMain]\r\nedtMoji_text=abc,<!Quelmo>\r\n") + text);
        f.close();
        w = MakeWindow();
        EXPECT_EQ(SpanChosen(), span);
        // Exactly one of the two actions is checked, whatever was stored.
        EXPECT_NE(Part<QAction>(w, partname::fontForm)->isChecked(), span);
        EXPECT_TRUE(clip->writes.empty()) << "loading makes no tag";
    }
}

} // namespace
} // namespace quelmo::testing
