// The contrast panel's pop-up menu, opened with the pointer's right button and driven by the
// keyboard: its four commands, when each is available, and what taking a colour changes.
#include "tests/support/wait.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_parts.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace quelmo::testing {
namespace {

class ContrastMenu : public WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Open();
    }
    void TearDown() override { w.reset(); }
    void Open() {
        w = MakeWindow();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    QLabel* Panel() const {
        return Part<QStatusBar>(w, "StatusBar1")
            ->findChild<QLabel*>(QStringLiteral("StatusPanel0"));
    }
    // The pair as the two colour dialogs choose it.
    void Choose(ColourValue text, ColourValue background) {
        fakes.colourChooser.answers = {text, background};
        Part<QAction>(w, "actMojishokuHenkou")->trigger();
        Part<QAction>(w, "actHaikeishokuHenkou")->trigger();
    }
    // Right button on the panel; while the menu is open, `look` sees it and the keys go to it.
    void UseMenu(const std::vector<Qt::Key>& keys, const std::function<void(QMenu*)>& look = {}) {
        bool done = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (done || !menu || !menu->isVisible())
                return;
            done = true;
            EXPECT_EQ(menu->objectName(), QStringLiteral("PopupMenuContrast"));
            if (look)
                look(menu);
            for (Qt::Key key : keys)
                QTest::keyClick(menu, key);
            // A menu the keys left open would hold the test inside its loop.
            QTimer::singleShot(2000, menu, [menu] {
                if (menu->isVisible()) {
                    ADD_FAILURE() << "the menu is still open";
                    menu->close();
                }
            });
        });
        poll.start();
        // Through the window, as the pointer's events come: that is where Qt turns the right
        // button into a context menu request.
        QWindow* window = w->windowHandle();
        QTest::mouseClick(window, Qt::RightButton, {},
                          window->mapFromGlobal(Panel()->mapToGlobal(Panel()->rect().center())));
        QUELMO_WAIT_TRUE(done && !QApplication::activePopupWidget(), 3000);
    }
    QString Field(const char* name) const { return Part<QLineEdit>(w, name)->text(); }
    std::string File() const {
        QFile f(SettingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "";
    }

    std::unique_ptr<MainWindow> w;
};

struct Item {
    QString text;
    bool enabled;
};

std::vector<Item> Items(QMenu* menu) {
    std::vector<Item> items;
    for (QAction* a : menu->actions())
        items.push_back({a->text(), a->isEnabled()});
    return items;
}

void ExpectItems(QMenu* menu, const std::vector<Item>& expected) {
    const std::vector<Item> items = Items(menu);
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].text, expected[i].text) << "item " << i;
        EXPECT_EQ(items[i].enabled, expected[i].enabled) << items[i].text.toStdString();
    }
}

TEST_F(ContrastMenu, TheTextColourTakesTheNearestGreyThatPassesAa) {
    Part<QPlainTextEdit>(w, "edtMoji")->setFocus();
    QTest::keyClicks(Part<QPlainTextEdit>(w, "edtMoji"), QStringLiteral("abc"));
    Choose(0x777777, 0xFFFFFF);
    ASSERT_EQ(Panel()->text(), QStringLiteral("4.4:1"));
    const std::size_t copies = fakes.clipboard.writes.size();

    // Down from a fresh menu reaches the first available item.
    UseMenu({Qt::Key_Down, Qt::Key_Return}, [](QMenu* menu) {
        ExpectItems(menu, {{QStringLiteral("文字色を AA に合わせる"), true},
                           {QStringLiteral("文字色を AAA に合わせる"), true},
                           {QStringLiteral("背景色を AA に合わせる"), true},
                           {QStringLiteral("背景色を AAA に合わせる（届きません）"), false}});
    });

    // As the text colour dialog's OK: remembered, code field, preview, decimal fields, tag.
    EXPECT_EQ(w->RememberedTextColour(), 0x767676);
    EXPECT_EQ(w->PreviewTextColour(), 0x767676);
    EXPECT_EQ(Field("edtColor"), QStringLiteral("#767676"));
    EXPECT_EQ(Field("edtRed"), QStringLiteral("118"));
    EXPECT_EQ(Field("edtGreen"), QStringLiteral("118"));
    EXPECT_EQ(Field("edtBlue"), QStringLiteral("118"));
    ASSERT_EQ(fakes.clipboard.writes.size(), copies + 1);
    EXPECT_EQ(fakes.clipboard.writes.back(), R"(<FONT COLOR="#767676">abc</FONT>)");
    EXPECT_EQ(w->TagOutputText(), R"(<FONT COLOR="#767676">abc</FONT>)");
    EXPECT_EQ(Panel()->text(), QStringLiteral("4.5:1"));
    EXPECT_EQ(w->RememberedBackgroundColour(), 0xFFFFFF) << "the other colour stays";

    // AA now passes: its two items are unavailable, AAA's text item still offers #595959.
    UseMenu({Qt::Key_Escape}, [](QMenu* menu) {
        ExpectItems(menu, {{QStringLiteral("文字色を AA に合わせる"), false},
                           {QStringLiteral("文字色を AAA に合わせる"), true},
                           {QStringLiteral("背景色を AA に合わせる"), false},
                           {QStringLiteral("背景色を AAA に合わせる（届きません）"), false}});
    });
    EXPECT_EQ(Panel()->toolTip().section(QLatin1Char('\n'), 1, 1),
              QStringLiteral("AAA: 文字色 #595959 / 背景色 届きません"));

    // The next text colour dialog opens on the colour taken.
    fakes.colourChooser.answers = {std::nullopt};
    Part<QAction>(w, "actMojishokuHenkou")->trigger();
    EXPECT_EQ(fakes.colourChooser.openedOn.back(), 0x767676);
}

TEST_F(ContrastMenu, TheBackgroundReachesAaaWhereNoTextColourCan) {
    Part<QPlainTextEdit>(w, "edtMoji")->setFocus();
    QTest::keyClicks(Part<QPlainTextEdit>(w, "edtMoji"), QStringLiteral("abc"));
    Choose(0xFFFFFF, 0x777777);
    const std::size_t copies = fakes.clipboard.writes.size();
    EXPECT_EQ(Panel()->toolTip().section(QLatin1Char('\n'), 1, 1),
              QStringLiteral("AA: 文字色 #060606 / 背景色 #767676"));
    EXPECT_EQ(Panel()->toolTip().section(QLatin1Char('\n'), 2, 2),
              QStringLiteral("AAA: 文字色 届きません / 背景色 #595959"));

    // Up from a fresh menu reaches the last item.
    UseMenu({Qt::Key_Up, Qt::Key_Return}, [](QMenu* menu) {
        ExpectItems(menu, {{QStringLiteral("文字色を AA に合わせる"), true},
                           {QStringLiteral("文字色を AAA に合わせる（届きません）"), false},
                           {QStringLiteral("背景色を AA に合わせる"), true},
                           {QStringLiteral("背景色を AAA に合わせる"), true}});
    });

    // As the background colour dialog's OK: no tag rebuild.
    EXPECT_EQ(w->RememberedBackgroundColour(), 0x595959);
    EXPECT_EQ(w->PreviewBackgroundColour(), 0x595959);
    EXPECT_EQ(Field("edtBgColor"), QStringLiteral("#595959"));
    EXPECT_EQ(Field("edtRed"), QStringLiteral("89"));
    EXPECT_EQ(fakes.clipboard.writes.size(), copies);
    EXPECT_EQ(Panel()->text(), QStringLiteral("7.0:1"));
    EXPECT_EQ(Panel()->toolTip().count(QLatin1Char('\n')), 0) << "every level passes";

    // The settings file keeps the colour taken, and the preview shows it after a restart.
    ASSERT_TRUE(w->close());
    EXPECT_NE(File().find("[Vandrels]\r\nFColor=16777215\r\nBGColor=5855577\r\n"),
              std::string::npos);
    w.reset();
    Open();
    EXPECT_EQ(w->PreviewBackgroundColour(), 0x595959);
    EXPECT_EQ(Field("edtBgColor"), QStringLiteral("#595959"));
    EXPECT_EQ(Panel()->text(), QStringLiteral("7.0:1"));
}

TEST_F(ContrastMenu, APassingPairOffersNothing) {
    Choose(0x000000, 0xFFFFFF);
    // Nothing to reach: Down and Return leave the menu open, Escape closes it.
    UseMenu({Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape}, [](QMenu* menu) {
        ExpectItems(menu, {{QStringLiteral("文字色を AA に合わせる"), false},
                           {QStringLiteral("文字色を AAA に合わせる"), false},
                           {QStringLiteral("背景色を AA に合わせる"), false},
                           {QStringLiteral("背景色を AAA に合わせる"), false}});
    });
    EXPECT_EQ(w->RememberedTextColour(), 0x000000);
    EXPECT_EQ(w->RememberedBackgroundColour(), 0xFFFFFF);
    EXPECT_EQ(Field("edtColor"), QStringLiteral("#000000"));
}

} // namespace
} // namespace quelmo::testing
