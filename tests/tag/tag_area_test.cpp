// The tag area on its own: plain widgets, a fake clipboard and a recorded error report, no
// window to show or activate.
#include "tests/support/fakes.h"
#include "ui/boxtext.h"
#include "ui/errorreport.h"
#include "ui/statusline.h"
#include "ui/statustimer.h"
#include "ui/tagarea.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quelmo::testing {
namespace {

const QString kCopied = QStringLiteral("クリップボードに書き込みました。");

class TagAreaAlone : public ::testing::Test {
public: // the cases below name the actions by member pointer
    void SetUp() override {
        size->setEditable(true);
        status = std::make_unique<StatusLine>(line, timer);
        timer->SetEnabled(false);
        area = new TagArea({input, output, size, colour, rebuild, clear, make}, clipboard, *status,
                           errors, &owner);
    }

    // Declared first: they outlive the widgets and the area that use them.
    FakeClipboard clipboard;
    RecordedErrors errors;
    std::unique_ptr<StatusLine> status;
    QWidget owner;
    QPlainTextEdit* input = new QPlainTextEdit(&owner);
    QPlainTextEdit* output = new QPlainTextEdit(&owner);
    QComboBox* size = new QComboBox(&owner);
    QLineEdit* colour = new QLineEdit(&owner);
    QAction* rebuild = new QAction(&owner);
    QAction* clear = new QAction(&owner);
    QAction* make = new QAction(&owner);
    QLabel* line = new QLabel(&owner);
    StatusTimer* timer = new StatusTimer(&owner);
    TagArea* area = nullptr;
};

TEST_F(TagAreaAlone, MakesTheTagFromTheFieldsItReads) {
    SetBoxText(input, "abc");
    size->setEditText(QStringLiteral("+1"));
    colour->setText(QStringLiteral("#FF0000"));
    make->trigger();
    const std::string tag = R"(<FONT SIZE="+1" COLOR="#FF0000">abc</FONT>)";
    EXPECT_EQ(clipboard.writes, std::vector<std::string>{tag});
    EXPECT_EQ(BoxText(output), tag);
    EXPECT_EQ(status->Text(), kCopied);
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 3000);
    EXPECT_TRUE(errors.shown.empty());
}

// What each command does with an empty input box, and with a clipboard that refuses.
TEST_F(TagAreaAlone, EmptyInputAndRefusingClipboard) {
    struct Case {
        const char* name;
        std::string input;
        bool refuse;
        QAction* TagAreaAlone::*command;
        std::string output;     // the output box afterwards; it held "old"
        std::size_t attempts;   // writes the clipboard was asked for
        std::size_t errorBoxes; // boxes shown
        bool announced;         // the status line says the tag was copied
    };
    size->setEditText(QStringLiteral("+2"));
    colour->setText(QStringLiteral("#000000"));
    const std::string tag = R"(<FONT SIZE="+2" COLOR="#000000">x</FONT>)";
    const Case cases[] = {
        {"make, empty", "", false, &TagAreaAlone::make, "", 0, 0, false},
        {"rebuild, empty", "", false, &TagAreaAlone::rebuild, "old", 0, 0, false},
        {"make, refused", "x", true, &TagAreaAlone::make, "old", 1, 1, false},
        {"rebuild, refused", "x", true, &TagAreaAlone::rebuild, "old", 1, 1, false},
        {"rebuild", "x", false, &TagAreaAlone::rebuild, tag, 1, 0, true},
        {"clear", "x", false, &TagAreaAlone::clear, "", 0, 0, false},
    };
    for (const Case& c : cases) {
        SetBoxText(input, c.input);
        SetBoxText(output, "old");
        line->clear();
        clipboard.attempts.clear();
        clipboard.fail = c.refuse;
        errors.shown.clear();

        (this->*c.command)->trigger();

        EXPECT_EQ(BoxText(output), c.output) << c.name;
        EXPECT_EQ(clipboard.attempts.size(), c.attempts) << c.name;
        EXPECT_EQ(errors.shown.size(), c.errorBoxes) << c.name;
        EXPECT_EQ(status->Text() == kCopied, c.announced) << c.name;
    }
}

TEST_F(TagAreaAlone, OnlyCtrlEnterInTheInputBoxMakesTheTag) {
    SetBoxText(input, "abc");
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Return, Qt::NoModifier},
        {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_A, Qt::ControlModifier},
    };
    for (const auto& [key, modifiers] : keys)
        QTest::keyClick(input, key, modifiers);
    EXPECT_TRUE(clipboard.attempts.empty());
    // The keypad's Enter carries a flag no user holds: it counts as the same Ctrl+Enter.
    QTest::keyClick(input, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(clipboard.attempts.size(), 1u);
}

} // namespace
} // namespace quelmo::testing
