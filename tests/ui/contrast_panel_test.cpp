// The first status panel follows the preview's pair through every path that colours the preview,
// and the window reads to a screen reader by the labels that stand beside its fields.
//
// Expected figures come from the table of independently worked ratios in the core tests:
// #777777 on white 4.47, #767676 on white 4.54, red on white 3.99, red on black 5.25, green on
// black 15.30, blue on black 2.44, blue on white 8.59, black on white 21.
#include "tests/net/scripted_server.h"
#include "tests/support/context_menu.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_parts.h"
#include "ui/mainwindow.h"
#include "ui/partnames.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quelmo::testing {
namespace {

// The verdicts, then the nearest readable colours of each failed level: for the text colour
// with the background kept, and for the background with the text kept. Against #777777 text
// only a nearly black background reaches AA, and no background reaches AAA.
const QString kFail447 = QStringLiteral(
    "コントラスト比 4.47:1 — 通常の文字 AA 不合格 / AAA 不合格、大きな文字 AA 合格 / AAA 不合格\n"
    "AA: 文字色 #767676 / 背景色 #060606\n"
    "AAA: 文字色 #595959 / 背景色 届きません");
const QString kPass454 = QStringLiteral(
    "コントラスト比 4.54:1 — 通常の文字 AA 合格 / AAA 不合格、大きな文字 AA 合格 / AAA 合格\n"
    "AAA: 文字色 #595959 / 背景色 届きません");

class ContrastPanel : public WindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override {
        w.reset();
        QApplication::setPalette(QPalette());
    }
    void Open() {
        w = MakeWindow();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    QLabel* Panel() const {
        return Part<QStatusBar>(w, partname::statusBar)
            ->findChild<QLabel*>(QLatin1String(partname::contrastPanel));
    }
    QString Shown() const { return Panel()->text(); }
    void WriteSettings(const QByteArray& ini) {
        QFile f(SettingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    void EnterIn(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // The pair as the two colour dialogs choose it.
    void Choose(ColourValue text, ColourValue background) {
        fakes.colourChooser.answers = {text, background};
        Part<QAction>(w, partname::chooseTextColour)->trigger();
        Part<QAction>(w, partname::chooseBackgroundColour)->trigger();
    }
    // The panel's menu, opened with the right button and worked with `keys`.
    void UseMenu(const std::vector<Qt::Key>& keys, const std::function<void(QMenu*)>& look = {}) {
        UseContextMenu(Panel(), partname::contrastMenu, keys, look);
    }
    QString Field(const char* name) const { return Part<QLineEdit>(w, name)->text(); }
    std::string File() const {
        QFile f(SettingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "";
    }

    std::unique_ptr<MainWindow> w;
};

TEST_F(ContrastPanel, StartsOnTheSystemColoursBeforeAnyColourIsChosen) {
    Open();
    const QPalette p = w->palette();
    ASSERT_EQ(p.color(QPalette::Active, QPalette::Text), QColor(Qt::black));
    ASSERT_EQ(p.color(QPalette::Active, QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(Shown(), QStringLiteral("21.0:1"));
    EXPECT_EQ(Panel()->toolTip(), QStringLiteral("コントラスト比 21.00:1 — 通常の文字 AA 合格 / "
                                                 "AAA 合格、大きな文字 AA 合格 / AAA 合格"));
    w.reset();

    // A desktop whose window text is grey: the panel judges what the box really draws.
    QPalette grey;
    grey.setColor(QPalette::Text, QColor(0x77, 0x77, 0x77));
    grey.setColor(QPalette::Base, Qt::white);
    QApplication::setPalette(grey);
    Open();
    EXPECT_EQ(Shown(), QStringLiteral("4.4:1"));
    EXPECT_EQ(Panel()->toolTip(), kFail447);
}

TEST_F(ContrastPanel, StartsOnTheRememberedColoursWhereTheyAreNotZero) {
    struct Case {
        QByteArray storedColours;
        QString shown;
    };
    const Case cases[] = {
        {"FColor=7829367\r\nBGColor=16777215\r\n", QStringLiteral("4.4:1")}, // #777777 on white
        {"FColor=255\r\nBGColor=0\r\n", QStringLiteral("3.9:1")},      // red on the system's white
        {"FColor=0\r\nBGColor=16711680\r\n", QStringLiteral("2.4:1")}, // system black on blue
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedColours.toStdString());
        WriteSettings("[Vandrels]\r\n" + c.storedColours);
        Open();
        EXPECT_EQ(Shown(), c.shown);
        w.reset();
    }
}

TEST_F(ContrastPanel, FollowsEveryColourCommand) {
    Open();
    auto& chooser = fakes.colourChooser;

    chooser.answers.push_back(0x0000FF); // red text
    Part<QAction>(w, partname::chooseTextColour)->trigger();
    EXPECT_EQ(Shown(), QStringLiteral("3.9:1")) << "text colour dialog";

    chooser.answers.push_back(std::nullopt);
    Part<QAction>(w, partname::chooseBackgroundColour)->trigger();
    EXPECT_EQ(Shown(), QStringLiteral("3.9:1")) << "a cancelled dialog changes nothing";

    chooser.answers.push_back(0x000000); // black background
    Part<QAction>(w, partname::chooseBackgroundColour)->trigger();
    EXPECT_EQ(Shown(), QStringLiteral("5.2:1")) << "background colour dialog";

    Part<QLineEdit>(w, partname::redField)->setText(QStringLiteral("0"));
    Part<QLineEdit>(w, partname::greenField)->setText(QStringLiteral("255"));
    Part<QLineEdit>(w, partname::blueField)->setText(QStringLiteral("0"));
    QTest::mouseClick(Part<QPushButton>(w, partname::decimalButton), Qt::LeftButton);
    EXPECT_EQ(Shown(), QStringLiteral("15.3:1")) << "RGB button";

    EnterIn(Part<QLineEdit>(w, partname::textColourField), QStringLiteral("#0000FF"));
    EXPECT_EQ(Shown(), QStringLiteral("2.4:1")) << "Enter in COLOR";

    EnterIn(Part<QLineEdit>(w, partname::backgroundColourField), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(Shown(), QStringLiteral("8.5:1")) << "Enter in BGCOLOR";

    EnterIn(Part<QLineEdit>(w, partname::textColourField), QStringLiteral("#777777"));
    EXPECT_EQ(Shown(), QStringLiteral("4.4:1"));
    EXPECT_EQ(Panel()->toolTip(), kFail447);
    EnterIn(Part<QLineEdit>(w, partname::textColourField), QStringLiteral("#767676"));
    EXPECT_EQ(Shown(), QStringLiteral("4.5:1"));
    EXPECT_EQ(Panel()->toolTip(), kPass454);
}

TEST_F(ContrastPanel, FollowsAFetchedPage) {
    Open();
    ScriptedServer server;
    const QByteArray body = "<BODY TEXT=\"#767676\" BGCOLOR=\"#FFFFFF\">x</BODY>";
    server.answer("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\n\r\n" + body);
    Part<QLineEdit>(w, partname::textColourField)->setText(QStringLiteral("#000000"));
    QTest::keyClick(Part<QLineEdit>(w, partname::textColourField), Qt::Key_Return);
    ASSERT_EQ(Shown(), QStringLiteral("21.0:1"));

    Part<QComboBox>(w, partname::addressBox)->setEditText(QString::fromStdString(server.url()));
    QSignalSpy done(Part<net::HttpClient>(w, partname::http), &net::HttpClient::finished);
    QTest::keyClick(Part<QComboBox>(w, partname::addressBox), Qt::Key_Return);
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(Shown(), QStringLiteral("4.5:1"));
    EXPECT_EQ(Panel()->toolTip(), kPass454);
}

// The status line and its timer keep their own rules, and the settings file gains no key.
TEST_F(ContrastPanel, LeavesTheStatusLineAndTheSettingsFileAlone) {
    Open();
    Part<QPlainTextEdit>(w, partname::inputBox)->setFocus();
    QTest::keyClicks(Part<QPlainTextEdit>(w, partname::inputBox), QStringLiteral("abc"));
    EnterIn(Part<QLineEdit>(w, partname::textColourField), QStringLiteral("#777777"));
    EXPECT_EQ(w->StatusText(), QStringLiteral("クリップボードに書き込みました。"));
    EXPECT_EQ(Shown(), QStringLiteral("4.4:1"));
    emit Part<StatusTimer>(w, partname::statusTimer)->timedOut();
    EXPECT_TRUE(w->StatusText().isEmpty());
    EXPECT_EQ(Shown(), QStringLiteral("4.4:1")) << "the timer empties the status line only";

    w->close();
    w.reset();
    QFile f(SettingsPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    int keys = 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        keys += line.contains('=') ? 1 : 0;
    EXPECT_EQ(keys, 17);
}

TEST_F(ContrastPanel, EveryFigureFitsTheDesignedWidth) {
    Open();
    EXPECT_EQ(Panel()->width(), 50);
    const int room = Panel()->contentsRect().width();
    // Every text the panel can show, 1.0 to 21.0, in the status bar's font it is drawn in and in
    // the window's own font.
    for (const QFont& font : {Panel()->font(), w->font()}) {
        const QFontMetrics metrics(font);
        for (int tenths = 10; tenths <= 210; ++tenths) {
            const QString text = QStringLiteral("%1.%2:1").arg(tenths / 10).arg(tenths % 10);
            EXPECT_LE(metrics.horizontalAdvance(text), room)
                << text.toStdString() << " in " << font.toString().toStdString();
        }
    }
}

QString AccessibleText(QObject* o, QAccessible::Text t) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(o);
    return iface ? iface->text(t) : QStringLiteral("<none>");
}

TEST_F(ContrastPanel, ScreenReadersHearTheLabelBesideEachControl) {
    Open();
    const std::pair<QObject*, const char*> named[] = {
        {Part<QLineEdit>(w, partname::redField), "赤(R)"},
        {Part<QLineEdit>(w, partname::greenField), "緑(G)"},
        {Part<QLineEdit>(w, partname::blueField), "青(B)"},
        {Part<QPushButton>(w, partname::decimalButton), "RGB->"},
        {Part<QComboBox>(w, partname::addressBox), "アドレス"},
        {Part<QComboBox>(w, partname::addressBox)->lineEdit(), "アドレス"},
        {Part<QComboBox>(w, partname::sizeBox), "文字サイズ"},
        {Part<QComboBox>(w, partname::sizeBox)->lineEdit(), "文字サイズ"},
        {Part<QLineEdit>(w, partname::textColourField), "COLOR"},
        {Part<QLineEdit>(w, partname::backgroundColourField), "BGCOLOR"},
        {Part<QPlainTextEdit>(w, partname::outputBox), "HTML"},
        {Part<QPlainTextEdit>(w, partname::inputBox), "文字入力"},
    };
    for (const auto& [object, name] : named)
        EXPECT_EQ(AccessibleText(object, QAccessible::Name), QString::fromUtf8(name))
            << object->objectName().toStdString();

    // The panel is read with its text and its verdicts, and follows a change.
    EnterIn(Part<QLineEdit>(w, partname::textColourField), QStringLiteral("#777777"));
    EXPECT_EQ(AccessibleText(Panel(), QAccessible::Name), QStringLiteral("4.4:1"));
    EXPECT_EQ(AccessibleText(Panel(), QAccessible::Description), kFail447);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Panel())->role(), QAccessible::StaticText);
}

// The panel's pop-up menu, opened with the pointer's right button and driven by the keyboard:
// its four commands, when each is available, and what taking a colour changes.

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

TEST_F(ContrastPanel, MenuTheTextColourTakesTheNearestGreyThatPassesAa) {
    Open();
    Part<QPlainTextEdit>(w, partname::inputBox)->setFocus();
    QTest::keyClicks(Part<QPlainTextEdit>(w, partname::inputBox), QStringLiteral("abc"));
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
    EXPECT_EQ(Field(partname::textColourField), QStringLiteral("#767676"));
    EXPECT_EQ(Field(partname::redField), QStringLiteral("118"));
    EXPECT_EQ(Field(partname::greenField), QStringLiteral("118"));
    EXPECT_EQ(Field(partname::blueField), QStringLiteral("118"));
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
    Part<QAction>(w, partname::chooseTextColour)->trigger();
    EXPECT_EQ(fakes.colourChooser.openedOn.back(), 0x767676);
}

TEST_F(ContrastPanel, MenuTheBackgroundReachesAaaWhereNoTextColourCan) {
    Open();
    Part<QPlainTextEdit>(w, partname::inputBox)->setFocus();
    QTest::keyClicks(Part<QPlainTextEdit>(w, partname::inputBox), QStringLiteral("abc"));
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
    EXPECT_EQ(Field(partname::backgroundColourField), QStringLiteral("#595959"));
    EXPECT_EQ(Field(partname::redField), QStringLiteral("89"));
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
    EXPECT_EQ(Field(partname::backgroundColourField), QStringLiteral("#595959"));
    EXPECT_EQ(Panel()->text(), QStringLiteral("7.0:1"));
}

TEST_F(ContrastPanel, MenuAPassingPairOffersNothing) {
    Open();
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
    EXPECT_EQ(Field(partname::textColourField), QStringLiteral("#000000"));
}

} // namespace
} // namespace quelmo::testing
