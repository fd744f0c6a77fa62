// The five colour commands, row by row: what each one changes and what it leaves alone.
#include "tests/support/window_parts.h"
#include "tests/tag/window_fixture.h"
#include "ui/colours.h"
#include "ui/partnames.h"

#include <QAction>
#include <QPushButton>

namespace quelmo::testing {
namespace {

// The three number fields as raw text, not as numbers, so a comparison also notices a change of
// spelling: "07" and "7" differ here, and so do "" and "0".
struct Decimals {
    QString r, g, b;
    bool operator==(const Decimals&) const = default;
};
// GoogleTest finds this by argument-dependent lookup when an EXPECT_EQ on Decimals fails, so it
// has to stay in the same namespace as the struct. Without it the message would not show the three
// texts.
void PrintTo(const Decimals& d, std::ostream* os) {
    *os << d.r.toStdString() << ", " << d.g.toStdString() << ", " << d.b.toStdString();
}

// Each test drives the window through its named parts and then compares three views of a colour:
// the value the window reports, the text in the fields, and the palette the output box is drawn
// with. Colour values hold red in the low byte and blue in the third, the reverse of the #RRGGBB
// text: 0x0080FF is #FF8000.
class ColourCommands : public TagWindow {
protected:
    Decimals Shown() const {
        return {Part<QLineEdit>(w, partname::redField)->text(),
                Part<QLineEdit>(w, partname::greenField)->text(),
                Part<QLineEdit>(w, partname::blueField)->text()};
    }
    // Sets the texts directly, without key events, so odd content such as " 7" or "$10" reaches
    // the fields unchanged. Follow it with a command to see an effect.
    void SetDecimals(const Decimals& d) {
        Part<QLineEdit>(w, partname::redField)->setText(d.r);
        Part<QLineEdit>(w, partname::greenField)->setText(d.g);
        Part<QLineEdit>(w, partname::blueField)->setText(d.b);
    }
    // Reads the colour from the output box's palette, which can differ from the preview value: -1
    // and 0xFFFFFF are both drawn as white.
    QColor DrawnText() const {
        return Part<QPlainTextEdit>(w, partname::outputBox)
            ->palette()
            .color(QPalette::Active, QPalette::Text);
    }
    QColor DrawnBack() const {
        return Part<QPlainTextEdit>(w, partname::outputBox)
            ->palette()
            .color(QPalette::Active, QPalette::Base);
    }
    // Goes through real key events, because the command under test hangs on the Enter key. The
    // modifiers apply to Return only, not to the typed text.
    void EnterIn(QLineEdit* field, const QString& text,
                 Qt::KeyboardModifiers mods = Qt::NoModifier) {
        field->setFocus();
        field->selectAll();
        // Needed for an empty `text`: keyClicks then sends nothing, and only this Delete clears
        // the old content.
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return, mods);
    }
    // A tag on the clipboard and in the output box, and a quiet status line.
    void StartWithATag() {
        TypeInput(QStringLiteral("abc"));
        CtrlEnter();
        ASSERT_EQ(clip->writes.size(), 1u);
        // With the line emptied, a later kCopied can only come from the command under test, and an
        // empty status shows that the command reported nothing.
        ClearStatus();
    }
};

TEST_F(ColourCommands, ColourCommandsAreAvailable) {
    EXPECT_TRUE(Part<QAction>(w, partname::chooseBackgroundColour)->isEnabled());
    EXPECT_TRUE(Part<QAction>(w, partname::chooseTextColour)->isEnabled());
    EXPECT_TRUE(Part<QAction>(w, partname::decimalToTextColour)->isEnabled());
    EXPECT_TRUE(Part<QPushButton>(w, partname::decimalButton)->isEnabled());
    EXPECT_EQ(Part<QPushButton>(w, partname::decimalButton)->text(), QStringLiteral("RGB->"));
}

TEST_F(ColourCommands, TextColourDialogChangesEverythingAndRebuildsLast) {
    StartWithATag();
    // Queues the colour the fake dialog will hand back; std::nullopt in its place stands for
    // Cancel. `openedOn` records the colour each dialog started with.
    colours->answers.push_back(0x0080FF); // red 255, green 128, blue 0
    Part<QAction>(w, partname::chooseTextColour)->trigger();

    EXPECT_EQ(colours->openedOn, std::vector<ColourValue>{0}) << "opens on FColor";
    EXPECT_EQ(w->RememberedTextColour(), 0x0080FF);
    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), QStringLiteral("#FF8000"));
    EXPECT_EQ(Shown(), (Decimals{"255", "128", "0"}));
    EXPECT_EQ(w->PreviewTextColour(), 0x0080FF);
    EXPECT_EQ(DrawnText(), QColor(255, 128, 0));
    // The first write is the tag from StartWithATag, the second the rebuild this command makes.
    ASSERT_EQ(clip->writes.size(), 2u);
    EXPECT_EQ(clip->writes[1], R"(<FONT COLOR="#FF8000">abc</FONT>)");
    EXPECT_EQ(Out(), QStringLiteral(R"(<FONT COLOR="#FF8000">abc</FONT>)"));
    EXPECT_EQ(w->StatusText(), kCopied);
    // The background side is untouched.
    EXPECT_EQ(w->RememberedBackgroundColour(), 0);
    EXPECT_EQ(Part<QLineEdit>(w, partname::backgroundColourField)->text(), QString());
    EXPECT_EQ(w->PreviewBackgroundColour(), kWindowSystemColour);

    // The next opening starts on the remembered colour.
    colours->answers.push_back(std::nullopt);
    Part<QAction>(w, partname::chooseTextColour)->trigger();
    EXPECT_EQ(colours->openedOn.back(), 0x0080FF);
}

TEST_F(ColourCommands, CancelledDialogsChangeNothing) {
    StartWithATag();
    // Fields, code texts and remembered colours all hold different values here, so a cancelled
    // dialog that wrote any of them back would show. The remembered colours are still 0 at the
    // end, so setting a code field's text does not change them either.
    SetDecimals({"1", "2", "3"});
    Part<QLineEdit>(w, partname::textColourField)->setText(QStringLiteral("#010203"));
    Part<QLineEdit>(w, partname::backgroundColourField)->setText(QStringLiteral("#040506"));
    const QColor text = DrawnText(), back = DrawnBack();

    colours->answers = {std::nullopt, std::nullopt};
    Part<QAction>(w, partname::chooseTextColour)->trigger();
    Part<QAction>(w, partname::chooseBackgroundColour)->trigger();

    // Proves that both dialogs really opened; otherwise the checks below would pass for commands
    // that did nothing.
    EXPECT_EQ(colours->openedOn.size(), 2u);
    EXPECT_EQ(w->RememberedTextColour(), 0);
    EXPECT_EQ(w->RememberedBackgroundColour(), 0);
    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), QStringLiteral("#010203"));
    EXPECT_EQ(Part<QLineEdit>(w, partname::backgroundColourField)->text(),
              QStringLiteral("#040506"));
    EXPECT_EQ(Shown(), (Decimals{"1", "2", "3"}));
    EXPECT_EQ(DrawnText(), text);
    EXPECT_EQ(DrawnBack(), back);
    EXPECT_EQ(clip->writes.size(), 1u);
    EXPECT_EQ(w->StatusText(), QString());
}

TEST_F(ColourCommands, BackgroundDialogChangesTheBackgroundButNotTheTag) {
    StartWithATag();
    const QString tag = Out();
    colours->answers.push_back(0x800000); // navy
    Part<QAction>(w, partname::chooseBackgroundColour)->trigger();

    EXPECT_EQ(colours->openedOn, std::vector<ColourValue>{0}) << "opens on BGColor";
    EXPECT_EQ(w->RememberedBackgroundColour(), 0x800000);
    EXPECT_EQ(Part<QLineEdit>(w, partname::backgroundColourField)->text(),
              QStringLiteral("#000080"));
    // 0x800000 has 0x80 in the blue byte and zero elsewhere, hence 0, 0, 128 here and #000080 in
    // the code field. The decimal fields are shared by both dialogs and show whichever colour was
    // chosen last.
    EXPECT_EQ(Shown(), (Decimals{"0", "0", "128"}));
    EXPECT_EQ(w->PreviewBackgroundColour(), 0x800000);
    EXPECT_EQ(DrawnBack(), QColor(0, 0, 128));
    EXPECT_EQ(clip->writes.size(), 1u);
    EXPECT_EQ(Out(), tag);
    EXPECT_EQ(w->StatusText(), QString());
    EXPECT_EQ(w->RememberedTextColour(), 0);
    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), QString());

    colours->answers.push_back(std::nullopt);
    Part<QAction>(w, partname::chooseBackgroundColour)->trigger();
    EXPECT_EQ(colours->openedOn.back(), 0x800000);
}

TEST_F(ColourCommands, RgbButtonSetsTheTextColourFromTheDecimalFields) {
    StartWithATag();
    const QString tag = Out();
    struct Case {
        Decimals typed;
        QString code;
        ColourValue colour;
    };
    // A field that can't be read counts as 0: "abc", "", "7 " with its trailing blank, and "1.5".
    // A leading blank, a plus sign, and the hex prefixes $ and 0x are accepted, so "$10" is 16 and
    // "0x20" is 32. Nothing is clamped to 255: a red of 256 is 0x100 and carries into the green
    // byte, giving #000100. Neighbouring cases expect different colours, so a click that did
    // nothing would fail.
    const Case cases[] = {
        {{"255", "128", "0"}, "#FF8000", 0x0080FF}, {{"abc", "", " 7"}, "#000007", 0x070000},
        {{"256", "0", "0"}, "#000100", 0x000100},   {{"$10", "0x20", "-0"}, "#102000", 0x002010},
        {{"7 ", "+1", "1.5"}, "#000100", 0x000100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.r.toStdString() + "/" + c.typed.g.toStdString() + "/" +
                     c.typed.b.toStdString());
        SetDecimals(c.typed);
        QTest::mouseClick(Part<QPushButton>(w, partname::decimalButton), Qt::LeftButton);
        EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), c.code);
        EXPECT_EQ(w->RememberedTextColour(), c.colour);
        EXPECT_EQ(w->PreviewTextColour(), c.colour);
        EXPECT_EQ(Shown(), c.typed) << "the fields keep what was typed";
    }
    EXPECT_EQ(clip->writes.size(), 1u) << "no tag rebuild";
    EXPECT_EQ(Out(), tag);
    EXPECT_EQ(w->StatusText(), QString());
    EXPECT_EQ(w->RememberedBackgroundColour(), 0);
}

// The decimal fields carry the colour from one command to the other. The dialog's 0x996633 fills
// them with 51, 102, 153, and the button reads those back as the text colour.
TEST_F(ColourCommands, BackgroundDialogThenRgbButtonMakesTheBackgroundTheTextColour) {
    colours->answers.push_back(0x996633);
    Part<QAction>(w, partname::chooseBackgroundColour)->trigger();
    QTest::mouseClick(Part<QPushButton>(w, partname::decimalButton), Qt::LeftButton);
    EXPECT_EQ(w->RememberedTextColour(), 0x996633);
    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(),
              Part<QLineEdit>(w, partname::backgroundColourField)->text());
    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), QStringLiteral("#336699"));
}

TEST_F(ColourCommands, EnterInColorShowsTheTypedCodeWithoutRememberingIt) {
    StartWithATag();
    // A remembered value unlike both the default and the typed colour, so that Enter storing
    // anything would be noticed. The background is passed back as it was.
    w->SetRememberedColours(0x123456, w->RememberedBackgroundColour());
    EnterIn(Part<QLineEdit>(w, partname::textColourField), QStringLiteral("ff8000"));

    // Without the leading # the first character is still skipped: "ff8000" is read as f8, 00, 0,
    // so red is 248 and not 255. The tag below nevertheless carries the text exactly as typed.
    EXPECT_EQ(w->PreviewTextColour(), 0x0000F8);
    EXPECT_EQ(DrawnText(), QColor(248, 0, 0));
    EXPECT_EQ(Shown(), (Decimals{"248", "0", "0"}));
    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), QStringLiteral("ff8000"))
        << "kept as typed";
    EXPECT_EQ(w->RememberedTextColour(), 0x123456);
    ASSERT_EQ(clip->writes.size(), 2u);
    EXPECT_EQ(clip->writes[1], R"(<FONT COLOR="ff8000">abc</FONT>)");
    EXPECT_EQ(w->StatusText(), kCopied);
}

TEST_F(ColourCommands, EnterInBgColorShowsTheCodeAndRebuildsTheSameTag) {
    StartWithATag();
    const std::string tag = clip->writes[0];
    // Differs from the code typed next, so the dialog opened at the end can tell the remembered
    // colour from the one on show.
    w->SetRememberedColours(w->RememberedTextColour(), 0x00FF00);
    EnterIn(Part<QLineEdit>(w, partname::backgroundColourField), QStringLiteral("#000080"));

    EXPECT_EQ(w->PreviewBackgroundColour(), 0x800000);
    EXPECT_EQ(DrawnBack(), QColor(0, 0, 128));
    EXPECT_EQ(Shown(), (Decimals{"0", "0", "128"}));
    EXPECT_EQ(w->RememberedBackgroundColour(), 0x00FF00);
    EXPECT_EQ(Part<QLineEdit>(w, partname::backgroundColourField)->text(),
              QStringLiteral("#000080"));
    ASSERT_EQ(clip->writes.size(), 2u);
    EXPECT_EQ(clip->writes[1], tag) << "the background never enters the tag";
    EXPECT_EQ(w->StatusText(), kCopied);

    colours->answers.push_back(std::nullopt);
    Part<QAction>(w, partname::chooseBackgroundColour)->trigger();
    EXPECT_EQ(colours->openedOn.back(), 0x00FF00) << "opens on the remembered colour";
}

TEST_F(ColourCommands, EnterActsWhateverTheModifiersAndOtherKeysDoNot) {
    TypeInput(QStringLiteral("abc"));
    for (auto mods : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
        // Puts the preview back to another colour on each round; otherwise the second and third
        // modifiers would pass on the first one's result.
        w->SetPreviewTextColour(0x112233);
        EnterIn(Part<QLineEdit>(w, partname::textColourField), QStringLiteral("#0000FF"), mods);
        EXPECT_EQ(w->PreviewTextColour(), 0xFF0000) << mods;
    }
    const std::size_t writes = clip->writes.size();
    // One write for each modifier, even though the tag is the same each time.
    EXPECT_EQ(writes, 3u);
    w->SetPreviewTextColour(0x112233);
    QTest::keyClicks(Part<QLineEdit>(w, partname::textColourField), QStringLiteral("x"));
    QTest::keyClick(Part<QLineEdit>(w, partname::textColourField), Qt::Key_Tab);
    EXPECT_EQ(w->PreviewTextColour(), 0x112233);
    EXPECT_EQ(clip->writes.size(), writes);
}

// One bad digit spoils the whole code: "#12345G" gives 0, not the part that could be read. The tag
// doesn't judge the code and quotes it as typed; only an empty field leaves the COLOR attribute
// out.
TEST_F(ColourCommands, UnreadableCodesTurnTheColourBlack) {
    TypeInput(QStringLiteral("abc"));
    for (const QString& code : {QStringLiteral("white"), QString(), QStringLiteral("#12345G")}) {
        SCOPED_TRACE(code.toStdString());
        w->SetPreviewTextColour(0x112233);
        w->SetPreviewBackgroundColour(0x112233);
        SetDecimals({"9", "9", "9"});
        EnterIn(Part<QLineEdit>(w, partname::textColourField), code);
        EXPECT_EQ(w->PreviewTextColour(), 0);
        EXPECT_EQ(Shown(), (Decimals{"0", "0", "0"}));
        EXPECT_EQ(clip->writes.back(),
                  code.isEmpty() ? "<FONT>abc</FONT>"
                                 : "<FONT COLOR=\"" + code.toStdString() + "\">abc</FONT>");
        // The Enter above left zeros in the fields, so they are filled again for the background's
        // turn.
        SetDecimals({"9", "9", "9"});
        EnterIn(Part<QLineEdit>(w, partname::backgroundColourField), code);
        EXPECT_EQ(w->PreviewBackgroundColour(), 0);
        EXPECT_EQ(Shown(), (Decimals{"0", "0", "0"}));
    }
}

// Values outside 0..0xFFFFFF: the two system colours the box starts with resolve through the
// window's palette, everything else is drawn from its low 24 bits.
TEST_F(ColourCommands, PreviewDrawsOutOfRangeValues) {
    const QPalette base = w->palette();
    EXPECT_EQ(DrawnText(), base.color(QPalette::Active, QPalette::Text))
        << "starts on kWindowTextSystemColour";
    EXPECT_EQ(DrawnBack(), base.color(QPalette::Active, QPalette::Base))
        << "starts on kWindowSystemColour";

    struct Case {
        ColourValue value;
        QColor drawn;
    };
    // 0x01000100 loses its top byte and leaves 0x000100, green 1; -1 leaves 0xFFFFFF, white;
    // 0x80000012 leaves red 0x12. The two system values are matched whole, before any such cut,
    // and each gives the same palette colour whether used for text or background.
    const Case cases[] = {
        {0x000000, QColor(0, 0, 0)},
        {0xFFFFFF, QColor(255, 255, 255)},
        {0x01000100, QColor(0, 1, 0)},
        {-1, QColor(255, 255, 255)},
        {static_cast<ColourValue>(0x80000012u), QColor(0x12, 0, 0)},
        {kWindowSystemColour, base.color(QPalette::Active, QPalette::Base)},
        {kWindowTextSystemColour, base.color(QPalette::Active, QPalette::Text)},
    };
    for (const Case& c : cases) {
        w->SetPreviewTextColour(c.value);
        w->SetPreviewBackgroundColour(c.value);
        EXPECT_EQ(DrawnText(), c.drawn) << std::hex << c.value;
        EXPECT_EQ(DrawnBack(), c.drawn) << std::hex << c.value;
        // The inactive group has to follow too, or the preview would change colour when the window
        // loses the focus.
        EXPECT_EQ(Part<QPlainTextEdit>(w, partname::outputBox)
                      ->palette()
                      .color(QPalette::Inactive, QPalette::Text),
                  c.drawn);
    }

    // The RGB button can store such a value; the dialog then opens on it, drawn as above.
    SetDecimals({"0", "0", "$1000000"});
    QTest::mouseClick(Part<QPushButton>(w, partname::decimalButton), Qt::LeftButton);
    // The blue field's $1000000 is 16777216, far beyond one byte, and the button stores -1 for it.
    // Its low 24 bits are all set, so the text is drawn white.
    EXPECT_EQ(w->RememberedTextColour(), -1);
    EXPECT_EQ(DrawnText(), QColor(255, 255, 255));
}

} // namespace
} // namespace quelmo::testing
