// The tag commands driven through real key events, the size box and the pop-up menu.
#include "tests/support/wait.h"
#include "tests/support/window_parts.h"
#include "tests/tag/window_fixture.h"
#include "ui/partnames.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

namespace quelmo::testing {
namespace {

TEST_F(TagWindow, TagCommandsAreAvailableAndInThePopupMenu) {
    EXPECT_TRUE(Part<QAction>(w, partname::rebuildTag)->isEnabled());
    EXPECT_TRUE(Part<QAction>(w, partname::clearInput)->isEnabled());
    EXPECT_TRUE(Part<QAction>(w, partname::makeTag)->isEnabled());
    const QList<QAction*> items = Part<QMenu>(w, partname::inputMenu)->actions();
    // Stops the test on a different count, because the checks below index the items up to 4.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), QStringLiteral("文字取消"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("タグ生成"));
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isEnabled());
    // Below a separator, the tag's form: two exclusive check items, FONT checked.
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), QStringLiteral("FONT タグ"));
    EXPECT_EQ(items[4]->text(), QStringLiteral("SPAN タグ（style 属性）"));
    for (QAction* form : {items[3], items[4]}) {
        EXPECT_TRUE(form->isCheckable());
        EXPECT_TRUE(form->isEnabled());
        // Two missing groups would compare equal in the next check, and the group is dereferenced
        // after the loop, so null has to end the test here.
        ASSERT_NE(form->actionGroup(), nullptr);
        EXPECT_EQ(form->actionGroup(), items[3]->actionGroup());
    }
    EXPECT_TRUE(items[3]->actionGroup()->isExclusive());
    EXPECT_TRUE(items[3]->isChecked());
    EXPECT_FALSE(items[4]->isChecked());
}

TEST_F(TagWindow, CtrlEnterCopiesShowsAndAnnouncesTheTag) {
    TypeInput(QStringLiteral("abc"));
    Part<QComboBox>(w, partname::sizeBox)->setEditText(QStringLiteral("+1"));
    Part<QLineEdit>(w, partname::textColourField)->setText(QStringLiteral("#FF0000"));
    Part<QLineEdit>(w, partname::backgroundColourField)
        ->setText(QStringLiteral("#000080")); // never part of the tag
    // The three fields were filled by code and the text was typed, so this also shows that the
    // single write expected below comes from the key alone.
    ASSERT_TRUE(clip->writes.empty()) << "typing alone makes no tag";

    CtrlEnter();
    const std::string tag = R"(<FONT SIZE="+1" COLOR="#FF0000">abc</FONT>)";
    ASSERT_EQ(clip->writes, std::vector<std::string>{tag});
    EXPECT_EQ(Out(), QString::fromStdString(tag));
    EXPECT_EQ(w->StatusText(), kCopied);
    EXPECT_EQ(Part<StatusTimer>(w, partname::statusTimer)->Interval(), 3000);
    EXPECT_TRUE(Part<StatusTimer>(w, partname::statusTimer)->Enabled());
}

// The input box leaves Ctrl+Enter to its parent; seeing it there shows the handler let it through.
TEST_F(TagWindow, CtrlEnterGoesOnToTheInputBox) {
    // Counts Return presses that arrive at the group box around the input box. A key event reaches
    // a parent only when the child leaves it unaccepted, so a handler that swallowed Ctrl+Enter
    // would keep the count at 0.
    struct Watch : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return)
                ++seen;
            // False lets the event carry on to the group box; true would stop it here and make the
            // watcher change what it observes.
            return false;
        }
    } watch;
    Part<QGroupBox>(w, partname::inputGroup)->installEventFilter(&watch);
    TypeInput(QStringLiteral("abc"));
    CtrlEnter();
    EXPECT_EQ(clip->writes.size(), 1u);
    EXPECT_EQ(watch.seen, 1);
}

// Return starts a new block while Shift+Return puts a line separator inside the current one; both
// must come out as CR LF. The no-break space is there because Qt's toPlainText turns it into an
// ordinary space, so a body read that way would fail.
TEST_F(TagWindow, BodyIsTheWholeBoxWithCrLfLineBreaks) {
    TypeInput(QStringLiteral("a"));
    QTest::keyClick(Part<QPlainTextEdit>(w, partname::inputBox), Qt::Key_Return);
    QTest::keyClicks(Part<QPlainTextEdit>(w, partname::inputBox), QStringLiteral("b"));
    QTest::keyClick(Part<QPlainTextEdit>(w, partname::inputBox), Qt::Key_Return,
                    Qt::ShiftModifier); // a line break within a block
    QTest::keyClicks(Part<QPlainTextEdit>(w, partname::inputBox), QStringLiteral("c"));
    Part<QPlainTextEdit>(w, partname::inputBox)->insertPlainText(QStringLiteral("日本語\u00a0x"));
    // The two Return presses above, plain and with Shift, must only have edited the text.
    ASSERT_TRUE(clip->writes.empty());
    CtrlEnter();
    ASSERT_EQ(clip->writes.size(), 1u);
    EXPECT_EQ(clip->writes[0], "<FONT>a\r\nb\r\nc日本語\u00a0x</FONT>");
    EXPECT_EQ(Out(), QStringLiteral("<FONT>a\r\nb\r\nc日本語\u00a0x</FONT>"));
}

TEST_F(TagWindow, OnlyEnterWithExactlyCtrlMakesATag) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool makesTag;
    };
    // Ctrl+M and Ctrl+J are listed because their control characters are carriage return and line
    // feed: a handler that judged the typed character instead of the key would take them for
    // Enter.
    const Case cases[] = {
        {Qt::Key_Return, Qt::ControlModifier, true},
        {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true},
        {Qt::Key_Return, Qt::NoModifier, false},
        {Qt::Key_Return, Qt::ShiftModifier, false},
        {Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier, false},
        {Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, false},
        {Qt::Key_Enter, Qt::KeypadModifier, false},
        {Qt::Key_M, Qt::ControlModifier, false},
        {Qt::Key_J, Qt::ControlModifier, false},
    };
    for (const Case& c : cases) {
        clip->writes.clear();
        // Each row starts again from a body of "x". An empty box never leads to a write, so
        // without this text the rows that expect none would prove nothing, and the plain Return
        // rows would leave line breaks behind for the next ones.
        Part<QPlainTextEdit>(w, partname::inputBox)->setPlainText(QStringLiteral("x"));
        Part<QPlainTextEdit>(w, partname::inputBox)->moveCursor(QTextCursor::End);
        Part<QPlainTextEdit>(w, partname::inputBox)->setFocus();
        QTest::keyClick(Part<QPlainTextEdit>(w, partname::inputBox), c.key, c.mods);
        EXPECT_EQ(clip->writes.size(), c.makesTag ? 1u : 0u)
            << "key " << c.key << " modifiers " << c.mods.toInt();
    }
}

// The writes are never cleared here, so the expected count is a running total: 1 and 2 for the
// typed characters, still 2 after finishing the edit, then 3 for Backspace, 4 for the paste, 5 for
// the picked item and 6 for the arrow key. A step added in between shifts every later count and
// index.
TEST_F(TagWindow, SizeBoxRebuildsOncePerUserChangeOfItsText) {
    TypeInput(QStringLiteral("abc"));
    QComboBox* size =
        Part<QComboBox>(w, partname::sizeBox); // keys go to the combo box, which has the focus
    // Builds the expected tag with a SIZE attribute alone, which holds only while the text colour
    // field stays empty.
    const auto tagWith = [](const char* s) {
        return std::string("<FONT SIZE=\"") + s + "\">abc</FONT>";
    };

    // Typing two characters: two rebuilds, each announced anew.
    Part<QComboBox>(w, partname::sizeBox)->setFocus();
    QTest::keyClick(size, Qt::Key_Plus);
    ASSERT_EQ(clip->writes, std::vector<std::string>{tagWith("+")});
    EXPECT_EQ(w->StatusText(), kCopied);
    // Without this, the message left by the first key would satisfy the status check after the
    // second.
    ClearStatus();
    QTest::keyClick(size, Qt::Key_2);
    ASSERT_EQ(clip->writes.size(), 2u);
    EXPECT_EQ(clip->writes[1], tagWith("+2"));
    EXPECT_EQ(Out(), QString::fromStdString(tagWith("+2")));
    EXPECT_EQ(w->StatusText(), kCopied);

    // "+2" is one of the list's items: finishing the edit selects it, which changes no text.
    QTest::keyClick(size, Qt::Key_Return);
    // Moving the focus away and back also finishes the edit, so both Return and leaving the box
    // are covered before the count is checked.
    Part<QLineEdit>(w, partname::textColourField)->setFocus();
    Part<QComboBox>(w, partname::sizeBox)->setFocus();
    EXPECT_EQ(clip->writes.size(), 2u) << "finishing an edit is no change";

    // Deleting.
    QTest::keyClick(size, Qt::Key_Backspace);
    ASSERT_EQ(clip->writes.size(), 3u);
    EXPECT_EQ(clip->writes[2], tagWith("+"));

    // Pasting over the whole text: one change.
    QGuiApplication::clipboard()->setText(QStringLiteral("-3"));
    // Selecting everything first lets the paste replace "+" in one edit; a rebuild for the removal
    // and another for the insertion would give two writes.
    QTest::keyClick(size, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(size, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(clip->writes.size(), 4u);
    EXPECT_EQ(clip->writes[3], tagWith("-3"));

    // Picking "5" from the list with the mouse.
    Part<QComboBox>(w, partname::sizeBox)->showPopup();
    QAbstractItemView* list = Part<QComboBox>(w, partname::sizeBox)->view();
    // The list must be on screen and laid out before the row's rectangle below can be used as a
    // click position.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    // Rows count from 0, so this is the ninth entry; the position is tied to the order of the size
    // list and changes if entries are put in before "5".
    const QRect five = list->visualRect(list->model()->index(8, 0));
    QTest::mouseMove(list->viewport(), five.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, five.center());
    // The pick takes effect as the pop-up closes, so the writes are counted only once it has gone.
    QUELMO_WAIT_TRUE(!list->window()->isVisible(), 5000);
    ASSERT_EQ(clip->writes.size(), 5u);
    EXPECT_EQ(clip->writes[4], tagWith("5"));
    EXPECT_EQ(Part<QComboBox>(w, partname::sizeBox)->currentText(), QStringLiteral("5"));

    // Stepping to the next item with the arrow key.
    Part<QComboBox>(w, partname::sizeBox)->setFocus();
    // Down steps from the current item, which the mouse pick made "5"; the next row holds "6".
    QTest::keyClick(size, Qt::Key_Down);
    ASSERT_EQ(clip->writes.size(), 6u);
    EXPECT_EQ(clip->writes[5], tagWith("6"));

    // Leaving the box after all that adds nothing.
    Part<QLineEdit>(w, partname::textColourField)->setFocus();
    EXPECT_EQ(clip->writes.size(), 6u);
}

TEST_F(TagWindow, TextSetByCodeIsNoChangeByTheUser) {
    // The body must not be empty: a rebuild with nothing in the input box does nothing, and an
    // unwanted one would then go unnoticed.
    TypeInput(QStringLiteral("abc"));
    // As when the settings file is read: no rebuild, not even once the user passes through.
    Part<QComboBox>(w, partname::sizeBox)->setEditText(QStringLiteral("+3"));
    Part<QComboBox>(w, partname::sizeBox)->setFocus();
    QTest::keyClick(Part<QComboBox>(w, partname::sizeBox), Qt::Key_Return);
    Part<QLineEdit>(w, partname::textColourField)->setFocus();
    // Selecting an item by code changes the text just as a pick does, so a rebuild tied to every
    // text change, rather than to the user's own, would show up here.
    Part<QComboBox>(w, partname::sizeBox)->setCurrentIndex(4);
    EXPECT_TRUE(clip->writes.empty());
    EXPECT_EQ(Out(), QString());
}

// The input box stays empty throughout. A rebuild leaves the old tag standing, so trying sizes
// loses nothing, while making a tag empties the output box; neither touches the clipboard or the
// status line.
TEST_F(TagWindow, EmptyInputBoxDiffersBetweenTheThreeCommands) {
    w->SetTagOutputText("old\r\ntag");

    // Rebuild from the size box: nothing at all.
    Part<QComboBox>(w, partname::sizeBox)->setFocus();
    QTest::keyClick(Part<QComboBox>(w, partname::sizeBox), Qt::Key_1);
    Part<QAction>(w, partname::rebuildTag)->trigger();
    EXPECT_EQ(Out(), QStringLiteral("old\r\ntag"));
    EXPECT_TRUE(clip->writes.empty());
    EXPECT_EQ(w->StatusText(), QString());

    // Ctrl+Enter: the output box is emptied, clipboard and status left alone.
    CtrlEnter();
    EXPECT_EQ(Out(), QString());
    EXPECT_TRUE(clip->writes.empty());
    EXPECT_EQ(w->StatusText(), QString());

    // "タグ生成" from the pop-up menu: the same.
    w->SetTagOutputText("old");
    Part<QMenu>(w, partname::inputMenu)->actions().at(1)->trigger();
    EXPECT_EQ(Out(), QString());
    EXPECT_TRUE(clip->writes.empty());
    EXPECT_EQ(w->StatusText(), QString());
}

TEST_F(TagWindow, PopupMenuMakesTheTagAndClearsBothBoxes) {
    TypeInput(QStringLiteral("abc"));
    Part<QComboBox>(w, partname::sizeBox)->setEditText(QStringLiteral("+1"));
    Part<QLineEdit>(w, partname::textColourField)->setText(QStringLiteral("#FF0000"));
    Part<QMenu>(w, partname::inputMenu)->actions().at(1)->trigger(); // タグ生成
    ASSERT_EQ(clip->writes.size(), 1u);
    EXPECT_EQ(Out(), QStringLiteral(R"(<FONT SIZE="+1" COLOR="#FF0000">abc</FONT>)"));
    // Removes the message of the tag just made, so that the empty status checked at the end shows
    // that clearing announces nothing.
    ClearStatus();

    Part<QMenu>(w, partname::inputMenu)->actions().at(0)->trigger(); // 文字取消
    EXPECT_EQ(Part<QPlainTextEdit>(w, partname::inputBox)->toPlainText(), QString());
    EXPECT_EQ(Out(), QString());
    EXPECT_EQ(clip->writes.size(), 1u) << "the last tag stays on the clipboard";
    EXPECT_EQ(w->StatusText(), QString());
    EXPECT_EQ(Part<QComboBox>(w, partname::sizeBox)->currentText(), QStringLiteral("+1"));
    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), QStringLiteral("#FF0000"));
}

TEST_F(TagWindow, PopupMenuOpensOnTheInputBox) {
    // The check is queued before the signal is emitted because a direct emit runs the handler at
    // once. While a handler waits in the menu's event loop, only something like this timer can
    // look at the menu and close it.
    QTimer::singleShot(0, w.get(), [this] {
        EXPECT_TRUE(Part<QMenu>(w, partname::inputMenu)->isVisible());
        Part<QMenu>(w, partname::inputMenu)->close();
    });
    emit Part<QPlainTextEdit>(w, partname::inputBox)->customContextMenuRequested(QPoint(5, 5));
}

// Every way into the tag rebuild ends in the error box when the clipboard refuses; the output
// box keeps its text, no status is shown and the window goes on working.
TEST_F(TagWindow, RefusingClipboardShowsTheErrorBoxAndKeepsTheOutputBox) {
    struct Way {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Way> ways = {
        {"Ctrl+Enter", [this] { CtrlEnter(); }},
        {"タグ生成", [this] { Part<QMenu>(w, partname::inputMenu)->actions().at(1)->trigger(); }},
        {"size box",
         [this] {
             Part<QComboBox>(w, partname::sizeBox)->setFocus();
             QTest::keyClick(Part<QComboBox>(w, partname::sizeBox), Qt::Key_3);
         }},
        {"Enter in COLOR",
         [this] {
             Part<QLineEdit>(w, partname::textColourField)->setFocus();
             QTest::keyClick(Part<QLineEdit>(w, partname::textColourField), Qt::Key_Return);
         }},
        {"text colour dialog",
         [this] {
             // A TColor holds blue, green and red from the high byte down: 0x0080FF is blue 00,
             // green 80, red FF, which the colour field shows as #FF8000.
             colours->answers.push_back(0x0080FF);
             Part<QAction>(w, partname::chooseTextColour)->trigger();
         }},
    };
    // Needed for every way below: with an empty body no write is tried, so no refusal could occur.
    TypeInput(QStringLiteral("abc"));
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Output, status and recorded boxes are reset for each way, so the checks after the run
        // see only what that way did.
        w->SetTagOutputText("old");
        ClearStatus();
        errorBox->shown.clear();
        clip->fail = true;
        way.run();
        ASSERT_EQ(errorBox->shown.size(), 1u);
        EXPECT_EQ(errorBox->shown[0].caption, QStringLiteral("Quelmo"));
        EXPECT_EQ(errorBox->shown[0].text, QStringLiteral("クリップボードを開くことができません."));
        // This holds only if the clipboard is written before the output box is filled; in the
        // other order a refusal would leave the new tag in place of "old".
        EXPECT_EQ(Out(), QStringLiteral("old"));
        EXPECT_EQ(w->StatusText(), QString());
    }
    // The dialog's command got as far as the rebuild before the error.
    EXPECT_EQ(w->RememberedTextColour(), 0x0080FF);
    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), QStringLiteral("#FF8000"));

    clip->fail = false;
    CtrlEnter();
    // The fake throws before it records, so the refused attempts left no entry and this is the
    // first one.
    EXPECT_EQ(clip->writes.size(), 1u);
    // Only the start is compared, because the ways above have left a size and a colour in the
    // fields.
    EXPECT_TRUE(Out().startsWith(QStringLiteral("<FONT")));
}

} // namespace
} // namespace quelmo::testing
