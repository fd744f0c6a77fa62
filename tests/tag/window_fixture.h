#pragma once

#include "tests/tag/fakes.h"
#include "ui/tfmmain.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace quelmo::testing {

inline const QString kCopied = QStringLiteral("クリップボードに書き込みました。");

// A main window with test doubles for the clipboard, the colour dialog and the error box, and a
// settings file in a folder of its own.
class TagWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Services s;
        auto clipboard = std::make_unique<FakeClipboard>();
        auto chooser = std::make_unique<FakeColorChooser>();
        auto errors = std::make_unique<FakeErrorBox>();
        clip = clipboard.get();
        colours = chooser.get();
        errorBox = errors.get();
        s.clipboard = std::move(clipboard);
        s.colorChooser = std::move(chooser);
        s.errorBox = std::move(errors);
        w = std::make_unique<TfmMain>(
            TfmMainOptions{std::move(s), dir.filePath(QStringLiteral("quelmo.ini")).toStdString()});
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }

    void TearDown() override { w.reset(); }

    // Types into the input box as a user would, one key at a time.
    void TypeMoji(const QString& text) {
        w->edtMoji->setFocus();
        QTest::keyClicks(w->edtMoji, text);
    }
    void CtrlEnter() {
        w->edtMoji->setFocus();
        QTest::keyClick(w->edtMoji, Qt::Key_Return, Qt::ControlModifier);
    }
    // The output box's whole text with CR LF line breaks, every character as it stands.
    QString Out() const { return QString::fromStdString(w->OutHtmlText()); }
    void ClearStatus() { w->Timer1Timer(); }

    QTemporaryDir dir;
    FakeClipboard* clip = nullptr;
    FakeColorChooser* colours = nullptr;
    FakeErrorBox* errorBox = nullptr;
    std::unique_ptr<TfmMain> w;
};

} // namespace quelmo::testing
