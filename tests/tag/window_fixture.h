#pragma once

#include "tests/support/window_fixture.h"
#include "tests/support/window_parts.h"
#include "ui/mainwindow.h"
#include "ui/partnames.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace quelmo::testing {

inline const QString kCopied = QStringLiteral("クリップボードに書き込みました。");

// A main window, shown and active, on the desktop doubles.
class TagWindow : public WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        w = MakeWindow();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }

    void TearDown() override { w.reset(); }

    // Types into the input box as a user would, one key at a time.
    void TypeInput(const QString& text) {
        Part<QPlainTextEdit>(w, partname::inputBox)->setFocus();
        QTest::keyClicks(Part<QPlainTextEdit>(w, partname::inputBox), text);
    }
    void CtrlEnter() {
        Part<QPlainTextEdit>(w, partname::inputBox)->setFocus();
        QTest::keyClick(Part<QPlainTextEdit>(w, partname::inputBox), Qt::Key_Return,
                        Qt::ControlModifier);
    }
    // The output box's whole text with CR LF line breaks, every character as it stands.
    QString Out() const { return QString::fromStdString(w->TagOutputText()); }
    void ClearStatus() { emit Part<StatusTimer>(w, partname::statusTimer)->timedOut(); }

    FakeClipboard* clip = &fakes.clipboard;
    FakeColourChooser* colours = &fakes.colourChooser;
    FakeErrorBox* errorBox = &fakes.errorBox;
    std::unique_ptr<MainWindow> w;
};

} // namespace quelmo::testing
