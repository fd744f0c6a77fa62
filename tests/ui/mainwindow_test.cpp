#include "core/settings/history.h"
#include "tests/support/wait.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_parts.h"
#include "ui/colours.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

using namespace quelmo;
using quelmo::testing::Part;

namespace {

class MainWindow : public quelmo::testing::WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        window = MakeWindow();
    }
    void Show() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QRect Geometry(QWidget* w) const {
        // Places relative to the parent's client area, the way the layout is designed.
        return QRect(w->mapTo(w->parentWidget(), QPoint(0, 0)), w->size());
    }
    QRect InWindow(QWidget* w) const {
        return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
    }

    std::unique_ptr<quelmo::MainWindow> window;
};

TEST_F(MainWindow, HasEveryComponentByName) {
    const char* names[] = {
        "StatusBar1",
        "ActionManager1",
        "gbRGBGroup",
        "lbRed",
        "lbGreen",
        "lbBlue",
        "edtRed",
        "edtGreen",
        "edtBlue",
        "actHaikeishokuHenkou",
        "actMojishokuHenkou",
        "actHomepage",
        "actAbout",
        "actHelp",
        "ActionMainMenuBar1",
        "GroupBoxHTMLOut",
        "CoolBar1",
        "edtUrl",
        "lbMojiSize",
        "lbHtmlColor",
        "lbBgColor",
        "lbHtmlFont",
        "edtSize",
        "edtColor",
        "edtBgColor",
        "btnRgbColor",
        "ColorDialog1",
        "atrRGBToVandrel",
        "actOutHtml",
        "Timer1",
        "IdHTTP1",
        "ImageListMain",
        "edtOutHtml",
        "Panelright",
        "GroupBoxTextInput",
        "edtMoji",
        "Splitter2",
        "PopupMenuMoji",
        "actMojiClear",
        "N1",
        "actMojiOutHtmlChange",
        "HTML1",
        "actFontTagForm",
        "actSpanTagForm",
    };
    EXPECT_EQ(std::size(names), 44u);
    for (const char* name : names)
        EXPECT_EQ(window->findChildren<QObject*>(QLatin1String(name)).size(), 1) << name;
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quelmo"));
}

TEST_F(MainWindow, ShowsEveryTextAsDesigned) {
    const std::pair<QWidget*, const char*> labels[] = {
        {Part<QLabel>(window, "lbRed"), "赤(R)"},
        {Part<QLabel>(window, "lbGreen"), "緑(G)"},
        {Part<QLabel>(window, "lbBlue"), "青(B)"},
        {Part<QLabel>(window, "lbMojiSize"), "文字サイズ"},
        {Part<QLabel>(window, "lbHtmlColor"), "COLOR"},
        {Part<QLabel>(window, "lbBgColor"), "BGCOLOR"},
        {Part<QLabel>(window, "lbHtmlFont"), "HTML"},
    };
    for (const auto& [widget, text] : labels)
        EXPECT_EQ(static_cast<QLabel*>(widget)->text(), QString::fromUtf8(text));
    EXPECT_EQ(Part<QGroupBox>(window, "gbRGBGroup")->title(), QStringLiteral("RGB10進数表示"));
    EXPECT_EQ(Part<QGroupBox>(window, "GroupBoxTextInput")->title(), QStringLiteral("文字入力"));
    EXPECT_EQ(Part<QGroupBox>(window, "GroupBoxHTMLOut")->title(), QStringLiteral("HTMLOUT"));
    EXPECT_EQ(Part<QPushButton>(window, "btnRgbColor")->text(), QStringLiteral("RGB->"));
    EXPECT_EQ(Part<QPlainTextEdit>(window, "edtMoji")->toolTip(),
              QStringLiteral("[Ctrl] + [Enter]で変換されます。"));

    QStringList sizes;
    for (int i = 0; i < Part<QComboBox>(window, "edtSize")->count(); ++i)
        sizes << Part<QComboBox>(window, "edtSize")->itemText(i);
    EXPECT_EQ(sizes, QStringList({"+1", "+2", "+3", "+4", "1", "2", "3", "4", "5", "6", "-1", "-2",
                                  "-3", "-4"}));

    const std::pair<QAction*, const char*> actions[] = {
        {Part<QAction>(window, "actHaikeishokuHenkou"), "背景色変更"},
        {Part<QAction>(window, "actMojishokuHenkou"), "文字色変更"},
        {Part<QAction>(window, "actHomepage"), "ホームページへ"},
        {Part<QAction>(window, "actHelp"), "ヘルプ"},
        {Part<QAction>(window, "actAbout"), "バージョン情報"},
        {Part<QAction>(window, "atrRGBToVandrel"), "RGB->"},
        {Part<QAction>(window, "actOutHtml"), "OUTHTML"},
        {Part<QAction>(window, "N1"), "文字取消"},
        {Part<QAction>(window, "HTML1"), "タグ生成"},
    };
    for (const auto& [action, text] : actions) {
        EXPECT_EQ(action->text(), QString::fromUtf8(text));
        EXPECT_TRUE(action->shortcut().isEmpty());
    }
    const QList<QAction*> items = Part<QMenu>(window, "PopupMenuMoji")->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items.mid(0, 2),
              QList<QAction*>({Part<QAction>(window, "N1"), Part<QAction>(window, "HTML1")}));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items.mid(3), QList<QAction*>({Part<QAction>(window, "actFontTagForm"),
                                             Part<QAction>(window, "actSpanTagForm")}));
    EXPECT_EQ(items[3]->text(), QStringLiteral("FONT タグ"));
    EXPECT_EQ(items[4]->text(), QStringLiteral("SPAN タグ（style 属性）"));
    EXPECT_EQ(Part<MenuPictureList>(window, "ImageListMain")->pictures.size(), 3);
}

TEST_F(MainWindow, UsesTheDesignFontWithAJapaneseFallback) {
    const QFont font = Part<QPlainTextEdit>(window, "edtMoji")->font();
    ASSERT_GE(font.families().size(), 2);
    EXPECT_EQ(font.families().first(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_TRUE(font.families().contains(QStringLiteral("Noto Sans CJK JP")));
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(Part<QLabel>(window, "lbRed")->font(), window->font());
}

TEST_F(MainWindow, MenuRowHoldsTheColourCommandsAndTheHelpSubmenu) {
    const QList<QAction*> row = Part<MenuRow>(window, "ActionMainMenuBar1")->actions();
    ASSERT_EQ(row.size(), 3);
    EXPECT_EQ(row[0], Part<QAction>(window, "actHaikeishokuHenkou"));
    EXPECT_EQ(row[1], Part<QAction>(window, "actMojishokuHenkou"));
    auto* help = window->findChild<QToolButton*>(QStringLiteral("HelpButton"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), QStringLiteral("ヘルプ"));
    EXPECT_FALSE(help->icon().isNull());
    EXPECT_FALSE(Part<QAction>(window, "actHaikeishokuHenkou")->icon().isNull());
    EXPECT_FALSE(Part<QAction>(window, "actMojishokuHenkou")->icon().isNull());
    QMenu* menu = help->defaultAction()->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions(), QList<QAction*>({Part<QAction>(window, "actHomepage"),
                                                Part<QAction>(window, "actHelp"),
                                                Part<QAction>(window, "actAbout")}));

    // However the help action was left, opening the submenu shows it unavailable.
    Part<QAction>(window, "actHelp")->setEnabled(true);
    emit menu->aboutToShow();
    EXPECT_FALSE(Part<QAction>(window, "actHelp")->isEnabled());
}

TEST_F(MainWindow, StartsEmptyWithTheHomePageInTheHistory) {
    for (QLineEdit* edit : {Part<QLineEdit>(window, "edtRed"), Part<QLineEdit>(window, "edtGreen"),
                            Part<QLineEdit>(window, "edtBlue"), Part<QLineEdit>(window, "edtColor"),
                            Part<QLineEdit>(window, "edtBgColor")})
        EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
    EXPECT_TRUE(Part<QComboBox>(window, "edtSize")->currentText().isEmpty());
    EXPECT_TRUE(Part<QComboBox>(window, "edtUrl")->currentText().isEmpty());
    EXPECT_TRUE(Part<QPlainTextEdit>(window, "edtMoji")->toPlainText().isEmpty());
    EXPECT_TRUE(Part<QPlainTextEdit>(window, "edtOutHtml")->toPlainText().isEmpty());
    EXPECT_EQ(window->AddressHistory(), std::vector<std::string>{std::string(kHomePageAddress)});
    EXPECT_EQ(window->PreviewTextColour(), kWindowTextSystemColour);
    EXPECT_EQ(window->PreviewBackgroundColour(), kWindowSystemColour);
    EXPECT_TRUE(window->StatusText().isEmpty());
    EXPECT_FALSE(Part<StatusTimer>(window, "Timer1")->Enabled());
    EXPECT_EQ(Part<StatusTimer>(window, "Timer1")->Interval(), 3000);
}

TEST_F(MainWindow, HasNoMaximiseButton) {
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
}

TEST_F(MainWindow, HelpButtonShowsNoMenuArrow) {
    // The help item looks like its neighbours in the menu row: having a menu adds no arrow.
    window->show();
    auto* help = window->findChild<QToolButton*>(QStringLiteral("HelpButton"));
    ASSERT_NE(help, nullptr);
    QAction* item = help->defaultAction();
    QMenu* menu = item->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(help->popupMode(), QToolButton::InstantPopup);
    const QImage withMenu = help->grab().toImage();
    item->setMenu(nullptr);
    const QImage withoutMenu = help->grab().toImage();
    item->setMenu(menu);
    EXPECT_EQ(withMenu, withoutMenu);
}

TEST_F(MainWindow, LaysOutAtDesignSize) {
    Show();
    EXPECT_EQ(window->size(), QSize(354, 272));
    const std::pair<QWidget*, QRect> places[] = {
        {Part<QFrame>(window, "CoolBar1"), QRect(0, 0, 354, 49)},
        {Part<MenuRow>(window, "ActionMainMenuBar1"), QRect(9, 0, 337, 23)},
        {Part<QComboBox>(window, "edtUrl"), QRect(9, 25, 337, 20)},
        {Part<QGroupBox>(window, "gbRGBGroup"), QRect(0, 49, 105, 204)},
        {Part<QFrame>(window, "Panelright"), QRect(105, 49, 249, 204)},
        {Part<QStatusBar>(window, "StatusBar1"), QRect(0, 253, 354, 19)},
        {Part<QLineEdit>(window, "edtRed"), QRect(48, 16, 49, 20)},
        {Part<QLineEdit>(window, "edtGreen"), QRect(48, 40, 49, 20)},
        {Part<QLineEdit>(window, "edtBlue"), QRect(48, 64, 49, 20)},
        {Part<QPushButton>(window, "btnRgbColor"), QRect(8, 88, 75, 25)},
        {Part<QComboBox>(window, "edtSize"), QRect(72, 15, 73, 20)},
        {Part<QLineEdit>(window, "edtColor"), QRect(72, 39, 73, 20)},
        {Part<QLineEdit>(window, "edtBgColor"), QRect(72, 63, 73, 20)},
        {Part<QPlainTextEdit>(window, "edtOutHtml"), QRect(72, 88, 164, 51)},
    };
    for (const auto& [widget, rect] : places)
        EXPECT_EQ(Geometry(widget), rect) << widget->objectName().toStdString();
    EXPECT_EQ(InWindow(Part<QGroupBox>(window, "GroupBoxTextInput")), QRect(106, 50, 247, 56));
    EXPECT_EQ(InWindow(Part<QGroupBox>(window, "GroupBoxHTMLOut")), QRect(106, 109, 247, 143));
    EXPECT_EQ(window->InputGroupHeight(), 56);
}

TEST_F(MainWindow, ResizingGrowsTheFlexibleControlsOnly) {
    Show();
    window->resize(354 + 100, 272 + 50);
    QApplication::processEvents();
    EXPECT_EQ(Part<QComboBox>(window, "edtUrl")->width(), 337 + 100);
    EXPECT_EQ(Part<QStatusBar>(window, "StatusBar1")->width(), 354 + 100);
    EXPECT_EQ(Part<QGroupBox>(window, "gbRGBGroup")->size(), QSize(105, 204 + 50));
    EXPECT_EQ(Part<QGroupBox>(window, "GroupBoxTextInput")->size(), QSize(247 + 100, 56));
    EXPECT_EQ(Part<QGroupBox>(window, "GroupBoxHTMLOut")->size(), QSize(247 + 100, 143 + 50));
    EXPECT_EQ(Geometry(Part<QPlainTextEdit>(window, "edtOutHtml")),
              QRect(72, 88, 164 + 100, 51 + 50));
    for (QWidget* fixed : {static_cast<QWidget*>(Part<QLineEdit>(window, "edtRed")),
                           static_cast<QWidget*>(Part<QComboBox>(window, "edtSize")),
                           static_cast<QWidget*>(Part<QLineEdit>(window, "edtColor")),
                           static_cast<QWidget*>(Part<QLineEdit>(window, "edtBgColor"))})
        EXPECT_EQ(fixed->width(), fixed == Part<QLineEdit>(window, "edtRed") ? 49 : 73);
    auto* line =
        Part<QStatusBar>(window, "StatusBar1")->findChild<QLabel*>(QStringLiteral("StatusPanel1"));
    auto* first =
        Part<QStatusBar>(window, "StatusBar1")->findChild<QLabel*>(QStringLiteral("StatusPanel0"));
    EXPECT_EQ(first->width(), 50);
    EXPECT_GT(line->width(), 354 + 100 - 50 - 40); // the rest, less the size grip
}

// Drags the splitter handle, the way a user does, so that it is released where the input group
// would be `height` pixels high: the group ends where the handle's top edge is let go.
void DragInputGroupTo(quelmo::MainWindow& window, int height) {
    QSplitter* splitter = Part<QSplitter>(window, "Splitter2");
    QWidget* handle = splitter->handle(1);
    const QPoint start(handle->width() / 2, 0);
    const QPoint end = start + QPoint(0, height - handle->y());
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(end), QPointF(handle->mapToGlobal(end)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, end);
    QApplication::processEvents();
}

TEST_F(MainWindow, SplitterFoldsASmallInputGroupAndKeepsTheOutputGroup) {
    Show();
    const int inner =
        Part<QSplitter>(window, "Splitter2")->height(); // both groups and the 3-pixel handle
    DragInputGroupTo(*window, 76);
    EXPECT_EQ(window->InputGroupHeight(), 76);
    DragInputGroupTo(*window, 31);
    EXPECT_EQ(window->InputGroupHeight(), 31);
    DragInputGroupTo(*window, 30);
    EXPECT_EQ(window->InputGroupHeight(), 0);
    EXPECT_EQ(Part<QGroupBox>(window, "GroupBoxHTMLOut")->height(), inner - 3);

    DragInputGroupTo(*window, 60); // dragging down opens it again
    EXPECT_EQ(window->InputGroupHeight(), 60);
    DragInputGroupTo(*window, inner + 100); // the output group keeps 30 pixels
    EXPECT_EQ(Part<QGroupBox>(window, "GroupBoxHTMLOut")->height(), 30);
}

TEST_F(MainWindow, TabVisitsTheFieldsInDesignOrder) {
    Part<QAction>(window, "atrRGBToVandrel")
        ->setEnabled(true); // a greyed button would be passed over
    Show();
    EXPECT_EQ(QApplication::focusWidget(), Part<QLineEdit>(window, "edtRed"));
    const QList<QWidget*> expected = {
        Part<QLineEdit>(window, "edtGreen"),      Part<QLineEdit>(window, "edtBlue"),
        Part<QPushButton>(window, "btnRgbColor"), Part<QComboBox>(window, "edtUrl"),
        Part<QComboBox>(window, "edtSize"),       Part<QLineEdit>(window, "edtColor"),
        Part<QLineEdit>(window, "edtBgColor"),    Part<QPlainTextEdit>(window, "edtOutHtml"),
        Part<QPlainTextEdit>(window, "edtMoji"),  Part<QLineEdit>(window, "edtRed")};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // An editable combo box hands its focus to its line edit.
        if (focus && qobject_cast<QComboBox*>(focus->parentWidget()))
            focus = focus->parentWidget();
        ASSERT_EQ(focus, next) << (focus ? focus->objectName().toStdString() : "none") << " for "
                               << next->objectName().toStdString();
    }
}

TEST_F(MainWindow, StatusMessagesFollowTheTimerRules) {
    auto* first =
        Part<QStatusBar>(window, "StatusBar1")->findChild<QLabel*>(QStringLiteral("StatusPanel0"));
    const QString contrast = first->text();

    // A second message replaces the first at once and runs for its own time.
    window->ShowStatus(QStringLiteral("接続開始しました。"), 200);
    QTest::qWait(50);
    window->ShowStatus(QStringLiteral("クリップボードに書き込みました。"), 600);
    EXPECT_EQ(window->StatusText(), QStringLiteral("クリップボードに書き込みました。"));
    QTest::qWait(300);
    EXPECT_EQ(window->StatusText(), QStringLiteral("クリップボードに書き込みました。"));
    QUELMO_WAIT_TRUE(window->StatusText().isEmpty(), 2000);
    EXPECT_FALSE(Part<StatusTimer>(window, "Timer1")->Enabled());
    EXPECT_EQ(Part<StatusTimer>(window, "Timer1")->Interval(),
              600); // the interval keeps its last value

    // Two messages of the same time: the count of the first one goes on.
    window->ShowStatus(QStringLiteral("a"), 1000);
    QTest::qWait(600);
    window->ShowStatus(QStringLiteral("b"), 1000);
    EXPECT_EQ(window->StatusText(), QStringLiteral("b"));
    EXPECT_LE(Part<StatusTimer>(window, "Timer1")->RemainingTime(), 1000 - 600)
        << "the second message restarted the count";
    QUELMO_WAIT_TRUE(window->StatusText().isEmpty(), 4000);

    // Messages go to the second panel only; the first keeps the preview's contrast.
    EXPECT_EQ(first->text(), contrast);
}

} // namespace
