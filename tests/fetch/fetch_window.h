#pragma once

#include "core/settings/history.h"
#include "net/httpclient.h"
#include "net/pagecolourfetch.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_parts.h"
#include "ui/mainwindow.h"
#include "ui/partnames.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quelmo::testing {

// A shown main window on the desktop doubles, with the address box, the colour fields and the
// status line as a user meets them. No test may end with an error box shown.
class FetchWindow : public WindowTest {
protected:
    void SetUp() override {
        w = MakeWindow();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        ASSERT_NE(box()->lineEdit(), nullptr);
    }
    void TearDown() override {
        w.reset();
        EXPECT_TRUE(errors.empty());
    }

    // Keys go where the keyboard sends them: to the editable box, not to its line edit.
    QComboBox* box() { return Part<QComboBox>(w, partname::addressBox); }
    void Type(const std::string& text) { box()->setEditText(QString::fromStdString(text)); }
    std::string Text() { return box()->currentText().toStdString(); }
    QStringList Addresses() {
        QStringList items;
        for (int i = 0; i < box()->count(); ++i)
            items << box()->itemText(i);
        return items;
    }
    // Empties the box and types `url` key by key, then Enter, without waiting.
    void TypeAndEnter(const std::string& url) {
        QLineEdit* edit = box()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(url));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Enter in the address box, then wait for the fetch to end.
    bool EnterAndWait(Qt::KeyboardModifiers mods = Qt::NoModifier, int limitMs = 5000) {
        QSignalSpy done(Part<net::PageColourFetch>(w, "PageColourFetch"),
                        &net::PageColourFetch::finished);
        QTest::keyClick(box(), Qt::Key_Return, mods);
        return done.wait(limitMs);
    }

    QString Field(const char* name) { return Part<QLineEdit>(w, name)->text(); }
    QLabel* Status() { return Part<QLabel>(w, partname::statusLine); }
    QString ToolTip() { return Status()->toolTip(); }
    net::HttpClient* Client() { return Part<net::HttpClient>(w, partname::http); }

    std::vector<std::string> HistoryAfterSeed(std::vector<std::string> extra = {}) {
        std::vector<std::string> list = {std::string(kHomePageAddress)};
        list.insert(list.end(), extra.begin(), extra.end());
        return list;
    }

    // Every tag the window tried to copy, refused ones too.
    std::vector<std::string>& clipboard = fakes.clipboard.attempts;
    bool& refuseClipboard = fakes.clipboard.fail;
    std::vector<FakeErrorBox::Shown>& errors = fakes.errorBox.shown;
    std::unique_ptr<MainWindow> w;
};

} // namespace quelmo::testing
