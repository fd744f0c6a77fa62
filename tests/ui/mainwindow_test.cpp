/*
 * Drives the main window through its named parts and checks names, texts, design geometry,
 * splitter, tab order and status line. The fixture builds a fresh, still hidden window for each of
 * its tests, and the tests reach the parts through the partname constants. Tests that depend on
 * layout or focus call Show first, while those that read texts, flags or starting values work on
 * the hidden window. The status test replaces the fixture's window with one that counts on a
 * manual clock.
 */
#include "core/settings/history.h"
#include "tests/support/manualclock.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_parts.h"
#include "ui/colours.h"
#include "ui/mainwindow.h"
#include "ui/partnames.h"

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

// The fixture shares its name with the class it tests. Inside a TEST_F body the plain name
// MainWindow means this fixture, so the window's own type has to be written quelmo::MainWindow.
class MainWindow : public quelmo::testing::WindowTest {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to use
        // a window that was not built.
        ASSERT_TRUE(dir.isValid());
        window = MakeWindow();
    }
    // Waits for exposure first and then for activation, because keyboard focus, which the tab test
    // reads, belongs to the active window. A failing ASSERT in here leaves this helper only: the
    // calling test continues with its next line.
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
    // Maps through all the parents in between. The two groups sit inside the splitter, so a place
    // relative to their parent would not show where they are in the window.
    QRect InWindow(QWidget* w) const {
        return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
    }

    std::unique_ptr<quelmo::MainWindow> window;
};

TEST_F(MainWindow, HasEveryComponentByName) {
    const char* names[] = {
        partname::statusBar,
        partname::actions,
        partname::decimalGroup,
        partname::redLabel,
        partname::greenLabel,
        partname::blueLabel,
        partname::redField,
        partname::greenField,
        partname::blueField,
        partname::chooseBackgroundColour,
        partname::chooseTextColour,
        partname::openHomePage,
        partname::showAbout,
        partname::help,
        partname::menuRow,
        partname::outputGroup,
        partname::bandBar,
        partname::addressBox,
        partname::sizeLabel,
        partname::textColourLabel,
        partname::backgroundColourLabel,
        partname::outputLabel,
        partname::sizeBox,
        partname::textColourField,
        partname::backgroundColourField,
        partname::decimalButton,
        partname::colourDialog,
        partname::decimalToTextColour,
        partname::rebuildTag,
        partname::statusTimer,
        partname::http,
        partname::menuPictures,
        partname::outputBox,
        partname::rightPanel,
        partname::inputGroup,
        partname::inputBox,
        partname::splitter,
        partname::inputMenu,
        partname::clearInput,
        partname::clearInputItem,
        partname::makeTag,
        partname::makeTagItem,
        partname::fontForm,
        partname::spanForm,
    };
    // The array takes its size from its rows, so this count catches a row that was dropped or
    // added without thought.
    EXPECT_EQ(std::size(names), 44u);
    for (const char* name : names)
        EXPECT_EQ(window->findChildren<QObject*>(QLatin1String(name)).size(), 1) << name;
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quelmo"));
}

// The object names are a contract with tests, inspectors and accessibility tools: every
// constant stays its name byte for byte. This table is the one place a test spells them.
TEST(PartNames, EachConstantIsItsObjectName) {
    const std::pair<const char*, const char*> names[] = {
        {partname::window, "fmMain"},
        {partname::statusBar, "StatusBar1"},
        {partname::contrastPanel, "StatusPanel0"},
        {partname::statusLine, "StatusPanel1"},
        {partname::actions, "ActionManager1"},
        {partname::decimalGroup, "gbRGBGroup"},
        {partname::redLabel, "lbRed"},
        {partname::greenLabel, "lbGreen"},
        {partname::blueLabel, "lbBlue"},
        {partname::redField, "edtRed"},
        {partname::greenField, "edtGreen"},
        {partname::blueField, "edtBlue"},
        {partname::chooseBackgroundColour, "actHaikeishokuHenkou"},
        {partname::chooseTextColour, "actMojishokuHenkou"},
        {partname::openHomePage, "actHomepage"},
        {partname::showAbout, "actAbout"},
        {partname::help, "actHelp"},
        {partname::helpMenu, "HelpMenu"},
        {partname::helpButton, "HelpButton"},
        {partname::menuRow, "ActionMainMenuBar1"},
        {partname::outputGroup, "GroupBoxHTMLOut"},
        {partname::bandBar, "CoolBar1"},
        {partname::addressBox, "edtUrl"},
        {partname::sizeLabel, "lbMojiSize"},
        {partname::textColourLabel, "lbHtmlColor"},
        {partname::backgroundColourLabel, "lbBgColor"},
        {partname::outputLabel, "lbHtmlFont"},
        {partname::sizeBox, "edtSize"},
        {partname::textColourField, "edtColor"},
        {partname::backgroundColourField, "edtBgColor"},
        {partname::decimalButton, "btnRgbColor"},
        {partname::colourDialog, "ColorDialog1"},
        {partname::decimalToTextColour, "atrRGBToVandrel"},
        {partname::rebuildTag, "actOutHtml"},
        {partname::statusTimer, "Timer1"},
        {partname::http, "IdHTTP1"},
        {partname::menuPictures, "ImageListMain"},
        {partname::outputBox, "edtOutHtml"},
        {partname::rightPanel, "Panelright"},
        {partname::inputGroup, "GroupBoxTextInput"},
        {partname::inputBox, "edtMoji"},
        {partname::splitter, "Splitter2"},
        {partname::inputMenu, "PopupMenuMoji"},
        {partname::clearInput, "actMojiClear"},
        {partname::clearInputItem, "N1"},
        {partname::makeTag, "actMojiOutHtmlChange"},
        {partname::makeTagItem, "HTML1"},
        {partname::fontForm, "actFontTagForm"},
        {partname::spanForm, "actSpanTagForm"},
        {partname::contrastMenu, "PopupMenuContrast"},
        {partname::textColourToAa, "actTextColourToAA"},
        {partname::textColourToAaa, "actTextColourToAAA"},
        {partname::backgroundColourToAa, "actBackgroundColourToAA"},
        {partname::backgroundColourToAaa, "actBackgroundColourToAAA"},
    };
    // Ten more than the list in HasEveryComponentByName: the window itself, the two status panels,
    // the help menu and button, and the contrast menu with its four actions. The count covers the
    // rows of this table; a new constant without a row goes unnoticed.
    EXPECT_EQ(std::size(names), 54u);
    for (const auto& [constant, name] : names)
        EXPECT_STREQ(constant, name);
}

TEST_F(MainWindow, ShowsEveryTextAsDesigned) {
    const std::pair<QWidget*, const char*> labels[] = {
        {Part<QLabel>(window, partname::redLabel), "赤(R)"},
        {Part<QLabel>(window, partname::greenLabel), "緑(G)"},
        {Part<QLabel>(window, partname::blueLabel), "青(B)"},
        {Part<QLabel>(window, partname::sizeLabel), "文字サイズ"},
        {Part<QLabel>(window, partname::textColourLabel), "COLOR"},
        {Part<QLabel>(window, partname::backgroundColourLabel), "BGCOLOR"},
        {Part<QLabel>(window, partname::outputLabel), "HTML"},
    };
    // The cast back to QLabel is valid because each row was looked up as a QLabel. A widget of
    // another type must not be added to this table.
    for (const auto& [widget, text] : labels)
        EXPECT_EQ(static_cast<QLabel*>(widget)->text(), QString::fromUtf8(text));
    EXPECT_EQ(Part<QGroupBox>(window, partname::decimalGroup)->title(),
              QStringLiteral("RGB10進数表示"));
    EXPECT_EQ(Part<QGroupBox>(window, partname::inputGroup)->title(), QStringLiteral("文字入力"));
    EXPECT_EQ(Part<QGroupBox>(window, partname::outputGroup)->title(), QStringLiteral("HTMLOUT"));
    EXPECT_EQ(Part<QPushButton>(window, partname::decimalButton)->text(), QStringLiteral("RGB->"));
    EXPECT_EQ(Part<QPlainTextEdit>(window, partname::inputBox)->toolTip(),
              QStringLiteral("[Ctrl] + [Enter]で変換されます。"));

    QStringList sizes;
    for (int i = 0; i < Part<QComboBox>(window, partname::sizeBox)->count(); ++i)
        sizes << Part<QComboBox>(window, partname::sizeBox)->itemText(i);
    // The order counts as well as the content: the list comparison fails if two sizes trade
    // places.
    EXPECT_EQ(sizes, QStringList({"+1", "+2", "+3", "+4", "1", "2", "3", "4", "5", "6", "-1", "-2",
                                  "-3", "-4"}));

    const std::pair<QAction*, const char*> actions[] = {
        {Part<QAction>(window, partname::chooseBackgroundColour), "背景色変更"},
        {Part<QAction>(window, partname::chooseTextColour), "文字色変更"},
        {Part<QAction>(window, partname::openHomePage), "ホームページへ"},
        {Part<QAction>(window, partname::help), "ヘルプ"},
        {Part<QAction>(window, partname::showAbout), "バージョン情報"},
        {Part<QAction>(window, partname::decimalToTextColour), "RGB->"},
        {Part<QAction>(window, partname::rebuildTag), "OUTHTML"},
        {Part<QAction>(window, partname::clearInputItem), "文字取消"},
        {Part<QAction>(window, partname::makeTagItem), "タグ生成"},
    };
    for (const auto& [action, text] : actions) {
        EXPECT_EQ(action->text(), QString::fromUtf8(text));
        // None of the actions listed above may carry a keyboard shortcut, so adding one to them
        // fails here.
        EXPECT_TRUE(action->shortcut().isEmpty());
    }
    const QList<QAction*> items = Part<QMenu>(window, partname::inputMenu)->actions();
    // Fatal on purpose: the lines below index up to items[4], which must not run on a shorter
    // list. The five entries are two commands, a separator and two tag form choices.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items.mid(0, 2), QList<QAction*>({Part<QAction>(window, partname::clearInputItem),
                                                Part<QAction>(window, partname::makeTagItem)}));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items.mid(3), QList<QAction*>({Part<QAction>(window, partname::fontForm),
                                             Part<QAction>(window, partname::spanForm)}));
    EXPECT_EQ(items[3]->text(), QStringLiteral("FONT タグ"));
    EXPECT_EQ(items[4]->text(), QStringLiteral("SPAN タグ（style 属性）"));
    EXPECT_EQ(Part<MenuPictureList>(window, partname::menuPictures)->pictures.size(), 3);
}

TEST_F(MainWindow, UsesTheDesignFontWithAJapaneseFallback) {
    const QFont font = Part<QPlainTextEdit>(window, partname::inputBox)->font();
    // The first family is the design font and a later one takes over where it is not installed, so
    // a list of one family would have no fallback.
    ASSERT_GE(font.families().size(), 2);
    EXPECT_EQ(font.families().first(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_TRUE(font.families().contains(QStringLiteral("Noto Sans CJK JP")));
    // pixelSize is -1 for a font that was set in points, so this also proves that the size is
    // given in pixels. The fixed pixel layout relies on that.
    EXPECT_EQ(font.pixelSize(), 12);
    // A label without a font of its own inherits the window's, so equality here shows that the
    // design font is set once at the top.
    EXPECT_EQ(Part<QLabel>(window, partname::redLabel)->font(), window->font());
}

TEST_F(MainWindow, MenuRowHoldsTheColourCommandsAndTheHelpSubmenu) {
    const QList<QAction*> row = Part<MenuRow>(window, partname::menuRow)->actions();
    // The row's third entry is the help item, which is checked through its button below. The size
    // is asserted first because row is indexed afterwards.
    ASSERT_EQ(row.size(), 3);
    EXPECT_EQ(row[0], Part<QAction>(window, partname::chooseBackgroundColour));
    EXPECT_EQ(row[1], Part<QAction>(window, partname::chooseTextColour));
    auto* help = window->findChild<QToolButton*>(QLatin1String(partname::helpButton));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), QStringLiteral("ヘルプ"));
    EXPECT_FALSE(help->icon().isNull());
    EXPECT_FALSE(Part<QAction>(window, partname::chooseBackgroundColour)->icon().isNull());
    EXPECT_FALSE(Part<QAction>(window, partname::chooseTextColour)->icon().isNull());
    QMenu* menu = help->defaultAction()->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions(), QList<QAction*>({Part<QAction>(window, partname::openHomePage),
                                                Part<QAction>(window, partname::help),
                                                Part<QAction>(window, partname::showAbout)}));

    // However the help action was left, opening the submenu shows it unavailable.
    Part<QAction>(window, partname::help)->setEnabled(true);
    emit menu->aboutToShow();
    EXPECT_FALSE(Part<QAction>(window, partname::help)->isEnabled());
}

TEST_F(MainWindow, StartsEmptyWithTheHomePageInTheHistory) {
    for (QLineEdit* edit : {Part<QLineEdit>(window, partname::redField),
                            Part<QLineEdit>(window, partname::greenField),
                            Part<QLineEdit>(window, partname::blueField),
                            Part<QLineEdit>(window, partname::textColourField),
                            Part<QLineEdit>(window, partname::backgroundColourField)})
        EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
    EXPECT_TRUE(Part<QComboBox>(window, partname::sizeBox)->currentText().isEmpty());
    EXPECT_TRUE(Part<QComboBox>(window, partname::addressBox)->currentText().isEmpty());
    EXPECT_TRUE(Part<QPlainTextEdit>(window, partname::inputBox)->toPlainText().isEmpty());
    EXPECT_TRUE(Part<QPlainTextEdit>(window, partname::outputBox)->toPlainText().isEmpty());
    EXPECT_EQ(window->AddressHistory(), std::vector<std::string>{std::string(kHomePageAddress)});
    // The preview starts on the system colour constants. Fixed colours here would stop it from
    // following a later palette change, which the dark palette test relies on.
    EXPECT_EQ(window->PreviewTextColour(), kWindowTextSystemColour);
    EXPECT_EQ(window->PreviewBackgroundColour(), kWindowSystemColour);
    EXPECT_TRUE(window->StatusText().isEmpty());
    // No message is pending at the start. The interval is a starting value that ShowStatus
    // replaces, as StatusMessagesFollowTheTimerRules shows.
    EXPECT_FALSE(Part<StatusTimer>(window, partname::statusTimer)->Enabled());
    EXPECT_EQ(Part<StatusTimer>(window, partname::statusTimer)->Interval(), 3000);
}

TEST_F(MainWindow, HasNoMaximiseButton) {
    const Qt::WindowFlags flags = window->windowFlags();
    // Reads the flags the window asks for; what a window manager makes of them is not checked.
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
}

TEST_F(MainWindow, HelpButtonShowsNoMenuArrow) {
    // The help item looks like its neighbours in the menu row: having a menu adds no arrow.
    window->show();
    auto* help = window->findChild<QToolButton*>(QLatin1String(partname::helpButton));
    ASSERT_NE(help, nullptr);
    QAction* item = help->defaultAction();
    QMenu* menu = item->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(help->popupMode(), QToolButton::InstantPopup);
    // The button is painted twice, with the menu and without it, and the pictures must match pixel
    // for pixel. An arrow drawn for the menu would appear in the first picture alone.
    const QImage withMenu = help->grab().toImage();
    item->setMenu(nullptr);
    const QImage withoutMenu = help->grab().toImage();
    // The action does not own its menu, so taking it off did not delete it and the same pointer
    // can be put back.
    item->setMenu(menu);
    EXPECT_EQ(withMenu, withoutMenu);
}

TEST_F(MainWindow, LaysOutAtDesignSize) {
    Show();
    EXPECT_EQ(window->size(), QSize(354, 272));
    // The places tile the window: 49 for the bands, 204 for the middle and 19 for the status bar
    // make 272 high, and 105 plus 249 make 354 wide. A change to one part has to be made good in
    // its neighbours.
    const std::pair<QWidget*, QRect> places[] = {
        {Part<QFrame>(window, partname::bandBar), QRect(0, 0, 354, 49)},
        {Part<MenuRow>(window, partname::menuRow), QRect(9, 0, 337, 23)},
        {Part<QComboBox>(window, partname::addressBox), QRect(9, 25, 337, 20)},
        {Part<QGroupBox>(window, partname::decimalGroup), QRect(0, 49, 105, 204)},
        {Part<QFrame>(window, partname::rightPanel), QRect(105, 49, 249, 204)},
        {Part<QStatusBar>(window, partname::statusBar), QRect(0, 253, 354, 19)},
        {Part<QLineEdit>(window, partname::redField), QRect(48, 16, 49, 20)},
        {Part<QLineEdit>(window, partname::greenField), QRect(48, 40, 49, 20)},
        {Part<QLineEdit>(window, partname::blueField), QRect(48, 64, 49, 20)},
        {Part<QPushButton>(window, partname::decimalButton), QRect(8, 88, 75, 25)},
        {Part<QComboBox>(window, partname::sizeBox), QRect(72, 15, 73, 20)},
        {Part<QLineEdit>(window, partname::textColourField), QRect(72, 39, 73, 20)},
        {Part<QLineEdit>(window, partname::backgroundColourField), QRect(72, 63, 73, 20)},
        {Part<QPlainTextEdit>(window, partname::outputBox), QRect(72, 88, 164, 51)},
    };
    for (const auto& [widget, rect] : places)
        EXPECT_EQ(Geometry(widget), rect) << widget->objectName().toStdString();
    // The right panel starts at (105, 49), so the groups lie one pixel inside it. The input group
    // ends at 50 + 56 = 106, and the output group starts at 109, which leaves 3 pixels for the
    // splitter handle. It ends at 109 + 143 = 252, one pixel above the panel's end at 253.
    EXPECT_EQ(InWindow(Part<QGroupBox>(window, partname::inputGroup)), QRect(106, 50, 247, 56));
    EXPECT_EQ(InWindow(Part<QGroupBox>(window, partname::outputGroup)), QRect(106, 109, 247, 143));
    EXPECT_EQ(window->InputGroupHeight(), 56);
}

TEST_F(MainWindow, ResizingGrowsTheFlexibleControlsOnly) {
    Show();
    // The growth is kept apart from the design size, so the sums below show which part takes it.
    // All 50 extra pixels of height go to the output group, while the input group stays at 56.
    window->resize(354 + 100, 272 + 50);
    QApplication::processEvents();
    EXPECT_EQ(Part<QComboBox>(window, partname::addressBox)->width(), 337 + 100);
    EXPECT_EQ(Part<QStatusBar>(window, partname::statusBar)->width(), 354 + 100);
    EXPECT_EQ(Part<QGroupBox>(window, partname::decimalGroup)->size(), QSize(105, 204 + 50));
    EXPECT_EQ(Part<QGroupBox>(window, partname::inputGroup)->size(), QSize(247 + 100, 56));
    EXPECT_EQ(Part<QGroupBox>(window, partname::outputGroup)->size(), QSize(247 + 100, 143 + 50));
    EXPECT_EQ(Geometry(Part<QPlainTextEdit>(window, partname::outputBox)),
              QRect(72, 88, 164 + 100, 51 + 50));
    // The casts give the list one element type, which the range loop needs to mix line edits with
    // a combo box. The red field keeps its 49 pixels and the other three their 73.
    for (QWidget* fixed :
         {static_cast<QWidget*>(Part<QLineEdit>(window, partname::redField)),
          static_cast<QWidget*>(Part<QComboBox>(window, partname::sizeBox)),
          static_cast<QWidget*>(Part<QLineEdit>(window, partname::textColourField)),
          static_cast<QWidget*>(Part<QLineEdit>(window, partname::backgroundColourField))})
        EXPECT_EQ(fixed->width(), fixed == Part<QLineEdit>(window, partname::redField) ? 49 : 73);
    auto* line = Part<QStatusBar>(window, partname::statusBar)
                     ->findChild<QLabel*>(QLatin1String(partname::statusLine));
    auto* first = Part<QStatusBar>(window, partname::statusBar)
                      ->findChild<QLabel*>(QLatin1String(partname::contrastPanel));
    EXPECT_EQ(first->width(), 50);
    // A lower bound, because the size grip's width depends on the style: 454 - 50 - 40 means that
    // the line must be wider than 364 pixels.
    EXPECT_GT(line->width(), 354 + 100 - 50 - 40); // the rest, less the size grip
}

// Drags the splitter handle, the way a user does, so that it is released where the input group
// would be `height` pixels high: the group ends where the handle's top edge is let go.
void DragInputGroupTo(quelmo::MainWindow& window, int height) {
    QSplitter* splitter = Part<QSplitter>(window, partname::splitter);
    // Handle 0 of a QSplitter is never shown; handle 1 is the one between the first and the second
    // widget.
    QWidget* handle = splitter->handle(1);
    // Grabbed at its top edge, so the distance moved equals the change in the group's height. With
    // the handle at 56 and a target of 76, the pointer moves down by 20. From a folded group the
    // handle starts at 0 and the offset is the full height.
    const QPoint start(handle->width() / 2, 0);
    const QPoint end = start + QPoint(0, height - handle->y());
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // Built by hand so that the event reports the left button as held. Qt's splitter handle
    // ignores a move without it, and the drag would have no effect.
    QMouseEvent move(QEvent::MouseMove, QPointF(end), QPointF(handle->mapToGlobal(end)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, end);
    QApplication::processEvents();
}

TEST_F(MainWindow, SplitterFoldsASmallInputGroupAndKeepsTheOutputGroup) {
    Show();
    // At the design size this is 56 + 3 + 143 = 202.
    const int inner =
        Part<QSplitter>(window, partname::splitter)->height(); // both groups and the 3-pixel handle
    DragInputGroupTo(*window, 76);
    EXPECT_EQ(window->InputGroupHeight(), 76);
    // 31 and 30 lie on the two sides of the folding limit: a group released at 31 keeps that
    // height, and one released at 30 closes to 0.
    DragInputGroupTo(*window, 31);
    EXPECT_EQ(window->InputGroupHeight(), 31);
    DragInputGroupTo(*window, 30);
    EXPECT_EQ(window->InputGroupHeight(), 0);
    // With the input group folded, the output group takes the whole splitter except the handle:
    // 202 - 3 = 199 at the design size.
    EXPECT_EQ(Part<QGroupBox>(window, partname::outputGroup)->height(), inner - 3);

    DragInputGroupTo(*window, 60); // dragging down opens it again
    EXPECT_EQ(window->InputGroupHeight(), 60);
    // The target lies below the splitter's end, so the drag has to stop early. The input group can
    // then reach at most 202 - 3 - 30 = 169.
    DragInputGroupTo(*window, inner + 100); // the output group keeps 30 pixels
    EXPECT_EQ(Part<QGroupBox>(window, partname::outputGroup)->height(), 30);
}

TEST_F(MainWindow, TabVisitsTheFieldsInDesignOrder) {
    Part<QAction>(window, partname::decimalToTextColour)
        ->setEnabled(true); // a greyed button would be passed over
    Show();
    EXPECT_EQ(QApplication::focusWidget(), Part<QLineEdit>(window, partname::redField));
    // The list ends with the red field again, which proves that the order is a closed ring. Both
    // text boxes have to pass Tab on: an editable QPlainTextEdit would otherwise insert a tab
    // character and keep the focus.
    const QList<QWidget*> expected = {Part<QLineEdit>(window, partname::greenField),
                                      Part<QLineEdit>(window, partname::blueField),
                                      Part<QPushButton>(window, partname::decimalButton),
                                      Part<QComboBox>(window, partname::addressBox),
                                      Part<QComboBox>(window, partname::sizeBox),
                                      Part<QLineEdit>(window, partname::textColourField),
                                      Part<QLineEdit>(window, partname::backgroundColourField),
                                      Part<QPlainTextEdit>(window, partname::outputBox),
                                      Part<QPlainTextEdit>(window, partname::inputBox),
                                      Part<QLineEdit>(window, partname::redField)};
    for (QWidget* next : expected) {
        // The key goes to whatever has the focus now, so each step continues from where the last
        // one ended. A mismatch below is fatal because the steps after it would all be compared
        // with the wrong neighbour.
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
    // The status line counts on a clock the test moves, so no wait decides the verdicts.
    auto owned = std::make_unique<quelmo::testing::ManualClock>();
    // The window takes ownership of the clock below, so the plain pointer is kept to move it. It
    // is valid as long as that window lives.
    quelmo::testing::ManualClock* clock = owned.get();
    // The fixture's window is destroyed before its replacement is built, so two windows never
    // exist side by side on the same test directory.
    window.reset();
    MainWindowOptions options = Options();
    options.statusClock = std::move(owned);
    window = std::make_unique<quelmo::MainWindow>(std::move(options));

    auto* first = Part<QStatusBar>(window, partname::statusBar)
                      ->findChild<QLabel*>(QLatin1String(partname::contrastPanel));
    // Read before any message is shown, so that the last check of the test can compare the first
    // panel with its starting text.
    const QString contrast = first->text();
    const QString copied = QStringLiteral("クリップボードに書き込みました。");

    // A second message replaces the first at once and runs for its own time.
    window->ShowStatus(QStringLiteral("接続開始しました。"), 200);
    // The first message would end at 200. The second one starts at 50, and after 300 more the
    // clock stands at 350, past the first deadline, yet the text is still there. Another 299 makes
    // 599 of its 600, and the last step of 1 clears it.
    clock->Advance(50);
    window->ShowStatus(copied, 600);
    EXPECT_EQ(window->StatusText(), copied);
    clock->Advance(300);
    EXPECT_EQ(window->StatusText(), copied);
    clock->Advance(299);
    EXPECT_EQ(window->StatusText(), copied);
    clock->Advance(1);
    EXPECT_TRUE(window->StatusText().isEmpty());
    EXPECT_FALSE(Part<StatusTimer>(window, partname::statusTimer)->Enabled());
    EXPECT_EQ(Part<StatusTimer>(window, partname::statusTimer)->Interval(),
              600); // the interval keeps its last value

    // Two messages of the same time: the count of the first one goes on.
    window->ShowStatus(QStringLiteral("a"), 1000);
    // The second message comes at 600 of 1000, with the same interval, so the running count is
    // kept: 400 remain, and "b" is shown for 400 instead of 1000. A restart would leave 1000. In
    // the case above the interval changed from 200 to 600, and there the count did start again.
    clock->Advance(600);
    window->ShowStatus(QStringLiteral("b"), 1000);
    EXPECT_EQ(window->StatusText(), QStringLiteral("b"));
    EXPECT_EQ(Part<StatusTimer>(window, partname::statusTimer)->RemainingTime(), 1000 - 600)
        << "the second message restarted the count";
    clock->Advance(1000 - 600);
    EXPECT_TRUE(window->StatusText().isEmpty());

    // Messages go to the second panel only; the first keeps the preview's contrast.
    EXPECT_EQ(first->text(), contrast);
}

} // namespace
