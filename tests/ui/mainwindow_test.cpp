#include "core/history.h"
#include "tests/support/window_fixture.h"
#include "ui/colours.h"
#include "ui/tfmmain.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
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

    std::unique_ptr<TfmMain> window;
};

TEST_F(MainWindow, HasEveryComponentByName) {
    const char* names[] = {
        "StatusBar1",
        "XPManifest1",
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
        "IdAntiFreeze1",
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
    };
    EXPECT_EQ(std::size(names), 44u);
    for (const char* name : names)
        EXPECT_EQ(window->findChildren<QObject*>(QLatin1String(name)).size(), 1) << name;
    EXPECT_EQ(fmMain, window.get());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quelmo"));
}

TEST_F(MainWindow, ShowsEveryTextAsDesigned) {
    const std::pair<QWidget*, const char*> labels[] = {
        {window->lbRed, "赤(R)"},       {window->lbGreen, "緑(G)"},
        {window->lbBlue, "青(B)"},      {window->lbMojiSize, "文字サイズ"},
        {window->lbHtmlColor, "COLOR"}, {window->lbBgColor, "BGCOLOR"},
        {window->lbHtmlFont, "HTML"},
    };
    for (const auto& [widget, text] : labels)
        EXPECT_EQ(static_cast<QLabel*>(widget)->text(), QString::fromUtf8(text));
    EXPECT_EQ(window->gbRGBGroup->title(), QStringLiteral("RGB10進数表示"));
    EXPECT_EQ(window->GroupBoxTextInput->title(), QStringLiteral("文字入力"));
    EXPECT_EQ(window->GroupBoxHTMLOut->title(), QStringLiteral("HTMLOUT"));
    EXPECT_EQ(window->btnRgbColor->text(), QStringLiteral("RGB->"));
    EXPECT_EQ(window->edtMoji->toolTip(), QStringLiteral("[Ctrl] + [Enter]で変換されます。"));

    QStringList sizes;
    for (int i = 0; i < window->edtSize->count(); ++i)
        sizes << window->edtSize->itemText(i);
    EXPECT_EQ(sizes, QStringList({"+1", "+2", "+3", "+4", "1", "2", "3", "4", "5", "6", "-1", "-2",
                                  "-3", "-4"}));

    const std::pair<QAction*, const char*> actions[] = {
        {window->actHaikeishokuHenkou, "背景色変更"},
        {window->actMojishokuHenkou, "文字色変更"},
        {window->actHomepage, "ホームページへ"},
        {window->actHelp, "ヘルプ"},
        {window->actAbout, "バージョン情報"},
        {window->atrRGBToVandrel, "RGB->"},
        {window->actOutHtml, "OUTHTML"},
        {window->N1, "文字取消"},
        {window->HTML1, "タグ生成"},
    };
    for (const auto& [action, text] : actions) {
        EXPECT_EQ(action->text(), QString::fromUtf8(text));
        EXPECT_TRUE(action->shortcut().isEmpty());
    }
    EXPECT_EQ(window->PopupMenuMoji->actions(), QList<QAction*>({window->N1, window->HTML1}));
    EXPECT_EQ(window->ImageListMain->Images.size(), 3);
}

TEST_F(MainWindow, UsesTheDesignFontWithAJapaneseFallback) {
    const QFont font = window->edtMoji->font();
    ASSERT_GE(font.families().size(), 2);
    EXPECT_EQ(font.families().first(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_TRUE(font.families().contains(QStringLiteral("Noto Sans CJK JP")));
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(window->lbRed->font(), window->font());
}

TEST_F(MainWindow, MenuRowHoldsTheColourCommandsAndTheHelpSubmenu) {
    const QList<QAction*> row = window->ActionMainMenuBar1->actions();
    ASSERT_EQ(row.size(), 3);
    EXPECT_EQ(row[0], window->actHaikeishokuHenkou);
    EXPECT_EQ(row[1], window->actMojishokuHenkou);
    auto* help = window->findChild<QToolButton*>(QStringLiteral("HelpButton"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), QStringLiteral("ヘルプ"));
    EXPECT_FALSE(help->icon().isNull());
    EXPECT_FALSE(window->actHaikeishokuHenkou->icon().isNull());
    EXPECT_FALSE(window->actMojishokuHenkou->icon().isNull());
    QMenu* menu = help->defaultAction()->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions(),
              QList<QAction*>({window->actHomepage, window->actHelp, window->actAbout}));

    // However the help action was left, opening the submenu shows it unavailable.
    window->actHelp->setEnabled(true);
    emit menu->aboutToShow();
    EXPECT_FALSE(window->actHelp->isEnabled());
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

TEST_F(MainWindow, StartsEmptyWithTheHomePageInTheHistory) {
    for (QLineEdit* edit :
         {window->edtRed, window->edtGreen, window->edtBlue, window->edtColor, window->edtBgColor})
        EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
    EXPECT_TRUE(window->edtSize->currentText().isEmpty());
    EXPECT_TRUE(window->edtUrl->currentText().isEmpty());
    EXPECT_TRUE(window->edtMoji->toPlainText().isEmpty());
    EXPECT_TRUE(window->edtOutHtml->toPlainText().isEmpty());
    EXPECT_EQ(window->UrlHistory(), std::vector<std::string>{std::string(kHomePageAddress)});
    EXPECT_EQ(window->PreviewFontColor(), clWindowText);
    EXPECT_EQ(window->PreviewBackColor(), clWindow);
    EXPECT_TRUE(window->StatusText().isEmpty());
    EXPECT_FALSE(window->Timer1->Enabled());
    EXPECT_EQ(window->Timer1->Interval(), 3000);
}

TEST_F(MainWindow, HasNoMaximiseButton) {
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
}

TEST_F(MainWindow, LaysOutAtDesignSize) {
    Show();
    EXPECT_EQ(window->size(), QSize(354, 272));
    const std::pair<QWidget*, QRect> places[] = {
        {window->CoolBar1, QRect(0, 0, 354, 49)},
        {window->ActionMainMenuBar1, QRect(9, 0, 337, 23)},
        {window->edtUrl, QRect(9, 25, 337, 20)},
        {window->gbRGBGroup, QRect(0, 49, 105, 204)},
        {window->Panelright, QRect(105, 49, 249, 204)},
        {window->StatusBar1, QRect(0, 253, 354, 19)},
        {window->edtRed, QRect(48, 16, 49, 20)},
        {window->edtGreen, QRect(48, 40, 49, 20)},
        {window->edtBlue, QRect(48, 64, 49, 20)},
        {window->btnRgbColor, QRect(8, 88, 75, 25)},
        {window->edtSize, QRect(72, 15, 73, 20)},
        {window->edtColor, QRect(72, 39, 73, 20)},
        {window->edtBgColor, QRect(72, 63, 73, 20)},
        {window->edtOutHtml, QRect(72, 88, 164, 51)},
    };
    for (const auto& [widget, rect] : places)
        EXPECT_EQ(Geometry(widget), rect) << widget->objectName().toStdString();
    EXPECT_EQ(InWindow(window->GroupBoxTextInput), QRect(106, 50, 247, 56));
    EXPECT_EQ(InWindow(window->GroupBoxHTMLOut), QRect(106, 109, 247, 143));
    EXPECT_EQ(window->InputGroupHeight(), 56);
}

TEST_F(MainWindow, ResizingGrowsTheFlexibleControlsOnly) {
    Show();
    window->resize(354 + 100, 272 + 50);
    QApplication::processEvents();
    EXPECT_EQ(window->edtUrl->width(), 337 + 100);
    EXPECT_EQ(window->StatusBar1->width(), 354 + 100);
    EXPECT_EQ(window->gbRGBGroup->size(), QSize(105, 204 + 50));
    EXPECT_EQ(window->GroupBoxTextInput->size(), QSize(247 + 100, 56));
    EXPECT_EQ(window->GroupBoxHTMLOut->size(), QSize(247 + 100, 143 + 50));
    EXPECT_EQ(Geometry(window->edtOutHtml), QRect(72, 88, 164 + 100, 51 + 50));
    for (QWidget* fixed :
         {static_cast<QWidget*>(window->edtRed), static_cast<QWidget*>(window->edtSize),
          static_cast<QWidget*>(window->edtColor), static_cast<QWidget*>(window->edtBgColor)})
        EXPECT_EQ(fixed->width(), fixed == window->edtRed ? 49 : 73);
    auto* line = window->StatusBar1->findChild<QLabel*>(QStringLiteral("StatusPanel1"));
    auto* first = window->StatusBar1->findChild<QLabel*>(QStringLiteral("StatusPanel0"));
    EXPECT_EQ(first->width(), 50);
    EXPECT_GT(line->width(), 354 + 100 - 50 - 40); // the rest, less the size grip
}

// Drags the splitter handle, the way a user does, so that it is released where the input group
// would be `height` pixels high: the group ends where the handle's top edge is let go.
void DragInputGroupTo(TfmMain& window, int height) {
    QSplitter* splitter = window.Splitter2;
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
    const int inner = window->Splitter2->height(); // both groups and the 3-pixel handle
    DragInputGroupTo(*window, 76);
    EXPECT_EQ(window->InputGroupHeight(), 76);
    DragInputGroupTo(*window, 31);
    EXPECT_EQ(window->InputGroupHeight(), 31);
    DragInputGroupTo(*window, 30);
    EXPECT_EQ(window->InputGroupHeight(), 0);
    EXPECT_EQ(window->GroupBoxHTMLOut->height(), inner - 3);

    DragInputGroupTo(*window, 60); // dragging down opens it again
    EXPECT_EQ(window->InputGroupHeight(), 60);
    DragInputGroupTo(*window, inner + 100); // the output group keeps 30 pixels
    EXPECT_EQ(window->GroupBoxHTMLOut->height(), 30);
}

TEST_F(MainWindow, TabVisitsTheFieldsInDesignOrder) {
    window->atrRGBToVandrel->setEnabled(true); // a greyed button would be passed over
    Show();
    EXPECT_EQ(QApplication::focusWidget(), window->edtRed);
    const QList<QWidget*> expected = {
        window->edtGreen, window->edtBlue,    window->btnRgbColor, window->edtUrl,  window->edtSize,
        window->edtColor, window->edtBgColor, window->edtOutHtml,  window->edtMoji, window->edtRed};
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
    auto* first = window->StatusBar1->findChild<QLabel*>(QStringLiteral("StatusPanel0"));
    const QString contrast = first->text();

    // A second message replaces the first at once and runs for its own time.
    window->ShowStatus(QStringLiteral("接続開始しました。"), 200);
    QTest::qWait(50);
    window->ShowStatus(QStringLiteral("クリップボードに書き込みました。"), 600);
    EXPECT_EQ(window->StatusText(), QStringLiteral("クリップボードに書き込みました。"));
    QTest::qWait(300);
    EXPECT_EQ(window->StatusText(), QStringLiteral("クリップボードに書き込みました。"));
    QTRY_VERIFY_WITH_TIMEOUT(window->StatusText().isEmpty(), 2000);
    EXPECT_FALSE(window->Timer1->Enabled());
    EXPECT_EQ(window->Timer1->Interval(), 600); // the interval keeps its last value

    // Two messages of the same time: the count of the first one goes on.
    QElapsedTimer clock;
    clock.start();
    window->ShowStatus(QStringLiteral("a"), 1000);
    QTest::qWait(600);
    window->ShowStatus(QStringLiteral("b"), 1000);
    EXPECT_EQ(window->StatusText(), QStringLiteral("b"));
    QTRY_VERIFY_WITH_TIMEOUT(window->StatusText().isEmpty(), 4000);
    const qint64 sinceSecond = clock.elapsed() - 600;
    EXPECT_LT(sinceSecond, 1000) << "the second message restarted the count";

    // Messages go to the second panel only; the first keeps the preview's contrast.
    EXPECT_EQ(first->text(), contrast);
}

} // namespace
