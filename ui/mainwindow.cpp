/*
 * Builds the main window and joins its parts. Widgets come first, then the actions, the menus and
 * the layout; only after that are they handed as plain pointers to the areas that do the work,
 * which call back into the window. The window itself holds the preview's two colours and pushes
 * them into the output box's palette and the contrast panel. Loading runs once at the end of
 * construction. Both an ordinary close and the session's end trim the address history and save,
 * and only an ordinary close can be held back by a failed save.
 */
#include "ui/mainwindow.h"
#include "ui/text.h"

#include "core/settings/history.h"
#include "ui/boxtext.h"
#include "ui/colours.h"
#include "ui/contrastpanel.h"
#include "ui/defaultsettingslocation.h"
#include "ui/grouptitlestyle.h"
#include "ui/images.h"
#include "ui/infoarea.h"
#include "ui/partnames.h"
#include "ui/statusline.h"
#include "ui/tagarea.h"
#include "ui/unwrappedtextbox.h"
#include "ui/widgetvalues.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSessionManager>
#include <QSplitter>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quelmo {

namespace {

// The size the window gets before the settings are loaded. Of the 354 pixels in width the left
// group takes a fixed 105, and the right panel has the remaining 249.
constexpr int kDesignClientWidth = 354;
constexpr int kDesignClientHeight = 272;
constexpr int kInputGroupDesignHeight = 56;
constexpr int kFoldLimit = 30; // an input group this high or lower folds away
// The splitter may not collapse the output group, so this is the least height that dragging the
// handle can leave it.
constexpr int kOutputGroupMinimum = 30;

// Hands back the pointer it was given, with its own type, so that a widget can be created, named
// and stored in one expression. Ownership stays with the parent passed to the constructor.
template <class W> W* Named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// The text is UTF-8. The position is fixed within the parent and no layout touches it afterwards;
// FitLabelToText may still enlarge the box.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int x, int y, int w, int h) {
    auto* label = Named(new QLabel(QString::fromUtf8(text), parent), name);
    label->setGeometry(x, y, w, h);
    return label;
}

// Grows a fixed-place label until one line of its text, drawn at the screen's device pixel
// ratio, fits whole: hinted glyphs at 1.25 or 2 x are not the 1 x widths multiplied, and the
// window's CJK face draws brackets below a 12-pixel box. The left edge stays; the label grows
// down and up about its centre, and right no further than `rightLimit`.
void FitLabelToText(QLabel* label, int rightLimit) {
    // The text is measured in a font enlarged by this ratio, and every result is divided by it
    // again to give logical pixels. Below 1 it is held at 1, so the font is never measured smaller
    // than it is.
    const qreal dpr = std::max<qreal>(1.0, qGuiApp->devicePixelRatio());
    QFont font = label->font();
    // A font set in points reports a pixel size of -1, so the size has to be scaled in the unit it
    // was given in.
    if (font.pixelSize() > 0)
        font.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * dpr)));
    else
        font.setPointSizeF(font.pointSizeF() * dpr);
    const QFontMetricsF fm(font);
    const QRectF ink = fm.tightBoundingRect(label->text());
    // The ink of the last glyph may reach past the advance width, so the larger of the two counts.
    const qreal width = std::max(fm.horizontalAdvance(label->text()), ink.right()) / dpr;
    // Centred in a box of height h, the ink spans h/2 + offset - above .. h/2 + offset + below.
    const qreal centreToBaseline = (fm.ascent() - fm.height() / 2) / dpr;
    // The ink's top is negative above the baseline. With ratio 1, ascent 11, height 14 and ink
    // from -10 to 2, the baseline lies 4 below the centre, so the ink reaches 6 up and 6 down.
    const qreal up = -ink.top() / dpr - centreToBaseline;
    const qreal down = ink.bottom() / dpr + centreToBaseline;
    QRect g = label->geometry();
    const int needWidth = static_cast<int>(std::ceil(width)) + 1;
    // A label is only widened, never narrowed. With its left edge at 8 and a limit of 44 it stops
    // at 36 pixels, even if the text needs more.
    if (g.width() < needWidth)
        g.setWidth(std::min(needWidth, rightLimit - g.left()));
    const int needHalf = static_cast<int>(std::ceil(std::max(up, down))) + 1;
    // Half the height must hold the larger reach plus one spare pixel. With a reach of 6 that is
    // 7, so a label at top 21 and height 12 has its centre at 27 and becomes top 20, height 14.
    if (g.height() < 2 * needHalf) {
        const int centre = g.top() + g.height() / 2;
        // setTop keeps the bottom edge and so changes the height; the height must therefore be set
        // after it.
        g.setTop(centre - needHalf);
        g.setHeight(2 * needHalf);
    }
    label->setGeometry(g);
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setGeometry(x, y, w, h);
    return edit;
}

// Sets no geometry: the input box is placed by its group's layout, the output box by
// LayoutOutputGroup. Tab moves the focus on instead of entering a tab character, which the ring
// built in SetTabOrder relies on.
QPlainTextEdit* MakeBox(QWidget* parent, const char* name) {
    auto* box = Named(new UnwrappedTextBox(parent), name);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setTabChangesFocus(true);
    return box;
}

// The families are tried in order until one is installed. The size is in pixels, not points,
// because the labels and fields are placed at fixed pixel positions.
QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                      QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                      QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic")});
    font.setPixelSize(12);
    return font;
}

// Used for the menu row alone; everything else inherits WindowFont, apart from the status bar,
// which takes the desktop's font.
QFont MenuFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS UI Gothic"), QStringLiteral("IPAGothic"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL Gothic")});
    font.setPixelSize(12);
    return font;
}

} // namespace

// The order of the steps matters: each one uses pointers that an earlier one set, and the areas
// receive references to areas built before them.
MainWindow::MainWindow(MainWindowOptions options)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      services_(std::move(options.services)), statusClock_(std::move(options.statusClock)),
      previewText_(kWindowTextSystemColour), previewBackground_(kWindowSystemColour) {
    // Must come before CreateComponents, which dereferences the colour chooser; the clipboard, the
    // URL opener and the About box are dereferenced further down.
    services_.FillFromDesktop();

    setObjectName(QLatin1String(partname::window));
    setWindowTitle(QStringLiteral("Quelmo"));
    // Set before any child exists, because CreateComponents measures the labels in the font they
    // inherit from here.
    setFont(WindowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    CreateComponents();
    CreateActions();
    CreateMenus();
    LayoutWindow();
    SetTabOrder();

    // Created ahead of the tag and page areas, which keep working through a reference to it.
    status_ = std::make_unique<StatusLine>(statusLine_, statusTimer_);
    tagArea_ = new TagArea({inputBox_, outputBox_, sizeBox_, textColourField_, rebuildTag_,
                            clearInput_, makeTag_, spanForm_},
                           *services_.clipboard, *status_, *this, this);
    // Takes the tag area by reference and is itself passed to the contrast panel next, so these
    // three can't change places.
    colourCommands_ = new ColourCommands(
        {redField_, greenField_, blueField_, textColourField_, backgroundColourField_,
         chooseTextColour_, chooseBackgroundColour_, decimalToTextColour_},
        remembered_, *colourDialog_, *this, *tagArea_, *this, this);
    contrast_ = new ContrastPanel({contrastPanel_, contrastMenu_, fitContrast_}, *colourCommands_,
                                  *this, this);
    pageFetch_ = new PageFetchArea({addressBox_, this}, *http_, *status_, *this, *this, this);
    WireInfoArea({openHomePage_, showAbout_}, *services_.urlOpener, *services_.aboutBox, this,
                 *this);
    // Receives the address of remembered_, through which loaded colours reach LoadAtStart. Moving
    // the services and the clock out of `options` left its path untouched, so it can still be read
    // here; an empty one selects the default location.
    settings_ = new WindowSettings(
        {this, splitter_, redField_, greenField_, blueField_, inputBox_, outputBox_, sizeBox_,
         textColourField_, backgroundColourField_, addressBox_, &remembered_, fontForm_, spanForm_},
        options.settingsPath.empty() ? DefaultSettingsLocation()
                                     : FixedSettingsLocation(options.settingsPath),
        this);
    WireSessionEnd();

    // Comes before LoadAtStart so that it can't undo anything the settings restore. At 272 high,
    // less 49 for the band bar and 19 for the status bar, 204 remain: the panel's 2 border pixels,
    // groups of 56 and 143, and the 3-pixel handle.
    resize(kDesignClientWidth, kDesignClientHeight);
    ShowContrast(); // the box's system colours, until the settings or a command change them
    LoadAtStart();
}

// The areas go before the widgets they work on.
MainWindow::~MainWindow() {
    // The reverse of the order of construction, so no area outlives one it refers to. status_ is a
    // member and goes only after this body has ended, later than the areas using it.
    delete settings_;
    delete pageFetch_;
    delete contrast_;
    delete colourCommands_;
    delete tagArea_;
}

// Creates the widgets and helper objects, with the window as their direct or indirect parent.
// Needs the services filled in and the window's font set.
void MainWindow::CreateComponents() {
    actions_ = Named(new ActionStore(this), partname::actions);
    menuPictures_ = Named(new MenuPictureList(this), partname::menuPictures);
    menuPictures_->pictures = MenuPictures();
    colourDialog_ = Named(new ColourDialog(*services_.colourChooser, this), partname::colourDialog);
    // The clock is moved on into the timer; statusClock_ is not to be used after this line.
    statusTimer_ = Named(new StatusTimer(this, std::move(statusClock_)), partname::statusTimer);
    statusTimer_->SetEnabled(false);
    statusTimer_->SetInterval(3000);
    http_ = Named(new net::HttpClient(this), partname::http);

    // Band bar: the menu row above the address row.
    bandBar_ = Named(new QFrame(this), partname::bandBar);
    menuRow_ = Named(new MenuRow(bandBar_), partname::menuRow);
    menuRow_->setFont(MenuFont());
    addressBox_ = Named(new QComboBox(bandBar_), partname::addressBox);
    addressBox_->setEditable(true);
    addressBox_->setInsertPolicy(QComboBox::NoInsert);
    // An editable box brings a completer of its own, which would finish typed addresses. It
    // belongs to the line edit, so it can be removed only after setEditable.
    addressBox_->setCompleter(nullptr);
    addressBox_->setDuplicatesEnabled(true);
    // Together with the minimum length of 1 this keeps the box's size hint independent of its
    // items; otherwise a long address in the history would ask for a wider window.
    addressBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    addressBox_->setMinimumContentsLength(1);
    // No label stands beside the address box. The line edit inside an editable box is what holds
    // the focus, so it carries the name as well.
    addressBox_->setAccessibleName(QStringLiteral("アドレス"));
    addressBox_->lineEdit()->setAccessibleName(addressBox_->accessibleName());

    // Left group: decimal R, G, B and the RGB button.
    decimalGroup_ =
        Named(new QGroupBox(QStringLiteral("RGB10進数表示"), this), partname::decimalGroup);
    // The rows of this group are 24 pixels apart, and each label sits 5 pixels below the top of
    // its field, which brings the two nearly level.
    redLabel_ = MakeLabel(decimalGroup_, partname::redLabel, "赤(R)", 8, 21, 28, 12);
    greenLabel_ = MakeLabel(decimalGroup_, partname::greenLabel, "緑(G)", 8, 45, 28, 12);
    blueLabel_ = MakeLabel(decimalGroup_, partname::blueLabel, "青(B)", 8, 69, 28, 12);
    redField_ = MakeEdit(decimalGroup_, partname::redField, 48, 16, 49, 20);
    greenField_ = MakeEdit(decimalGroup_, partname::greenField, 48, 40, 49, 20);
    blueField_ = MakeEdit(decimalGroup_, partname::blueField, 48, 64, 49, 20);
    decimalButton_ = Named(new QPushButton(decimalGroup_), partname::decimalButton);
    decimalButton_->setGeometry(8, 88, 75, 25);
    // A screen reader names each field by the label beside it; untied, it fell back on the
    // group's title for all three.
    redLabel_->setBuddy(redField_);
    greenLabel_->setBuddy(greenField_);
    blueLabel_->setBuddy(blueField_);

    // Right panel: input group, splitter, output group.
    rightPanel_ = Named(new QFrame(this), partname::rightPanel);
    rightPanel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    rightPanel_->setLineWidth(1);
    splitter_ = Named(new QSplitter(Qt::Vertical, rightPanel_), partname::splitter);
    splitter_->setHandleWidth(3);
    splitter_->setChildrenCollapsible(true);
    // The panes are resized when the handle is let go, not during the drag, so the fold is decided
    // once, on the final height.
    splitter_->setOpaqueResize(false);

    inputGroup_ = Named(new QGroupBox(QStringLiteral("文字入力"), splitter_), partname::inputGroup);
    // The fold below is ours; QSplitter must let the group shrink to any height first.
    inputGroup_->setMinimumSize(1, 1);
    inputBox_ = MakeBox(inputGroup_, partname::inputBox);
    inputBox_->setToolTip(QStringLiteral("[Ctrl] + [Enter]で変換されます。"));
    // Replaces the built-in edit menu with a signal, which CreateMenus answers with inputMenu_.
    inputBox_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* inputLayout = new QVBoxLayout(inputGroup_);
    inputLayout->setContentsMargins(2, 0, 2, 2); // the group already keeps its title clear
    inputLayout->addWidget(inputBox_);

    outputGroup_ =
        Named(new QGroupBox(QStringLiteral("HTMLOUT"), splitter_), partname::outputGroup);
    outputGroup_->setMinimumHeight(kOutputGroupMinimum);
    // The output group has no layout. Its labels and fields stay at these positions, and only the
    // output box follows the group's size.
    sizeLabel_ = MakeLabel(outputGroup_, partname::sizeLabel, "文字サイズ", 8, 20, 58, 12);
    textColourLabel_ = MakeLabel(outputGroup_, partname::textColourLabel, "COLOR", 8, 43, 38, 12);
    backgroundColourLabel_ =
        MakeLabel(outputGroup_, partname::backgroundColourLabel, "BGCOLOR", 8, 68, 54, 12);
    outputLabel_ = MakeLabel(outputGroup_, partname::outputLabel, "HTML", 8, 91, 30, 12);
    sizeBox_ = Named(new QComboBox(outputGroup_), partname::sizeBox);
    sizeBox_->setEditable(true);
    sizeBox_->setInsertPolicy(QComboBox::NoInsert);
    sizeBox_->setCompleter(nullptr);
    sizeBox_->addItems({QStringLiteral("+1"), QStringLiteral("+2"), QStringLiteral("+3"),
                        QStringLiteral("+4"), QStringLiteral("1"), QStringLiteral("2"),
                        QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                        QStringLiteral("6"), QStringLiteral("-1"), QStringLiteral("-2"),
                        QStringLiteral("-3"), QStringLiteral("-4")});
    // Adding items to an empty box selects the first, so without this the box would start with
    // "+1" chosen.
    sizeBox_->setCurrentIndex(-1);
    sizeBox_->setEditText(QString());
    sizeBox_->setGeometry(72, 15, 73, 20);
    textColourField_ = MakeEdit(outputGroup_, partname::textColourField, 72, 39, 73, 20);
    backgroundColourField_ =
        MakeEdit(outputGroup_, partname::backgroundColourField, 72, 63, 73, 20);
    outputBox_ = MakeBox(outputGroup_, partname::outputBox);
    // Each label may grow up to a few pixels short of its field.
    for (QLabel* label : {redLabel_, greenLabel_, blueLabel_})
        FitLabelToText(label, 48 - 4);
    // Labels start at 8 and the fields at 72, so a label here can be at most 60 pixels wide; the
    // size label, at 58, has just 2 to gain.
    for (QLabel* label : {sizeLabel_, textColourLabel_, backgroundColourLabel_, outputLabel_})
        FitLabelToText(label, 72 - 4);
    sizeLabel_->setBuddy(sizeBox_);
    sizeBox_->lineEdit()->setAccessibleName(sizeLabel_->text());
    textColourLabel_->setBuddy(textColourField_);
    backgroundColourLabel_->setBuddy(backgroundColourField_);
    outputLabel_->setBuddy(outputBox_);
    // With no layout in the group, its resize events are what keeps the output box fitted.
    // LayoutOutputGroup dereferences outputBox_, so the filter goes in after the box exists.
    outputGroup_->installEventFilter(this);

    // setStyle does not take ownership, so the one style object shared by the three groups is made
    // a child of the window.
    auto* titleStyle = new GroupTitleStyle(QApplication::style()->name());
    titleStyle->setParent(this);
    for (QGroupBox* group : {decimalGroup_, inputGroup_, outputGroup_})
        group->setStyle(titleStyle);

    // Only the input group may be dragged down to nothing. The stretch factors below give extra
    // height to the output group, so enlarging the window leaves the input group as it was.
    splitter_->setCollapsible(0, true);
    splitter_->setCollapsible(1, false);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    // Reacts to the handle being moved; a change of the window's size does not come through here.
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { FoldInputGroupIfSmall(); });

    // Status bar: the contrast of the preview's pair in the first panel, then the status line.
    statusBar_ = Named(new QStatusBar(this), partname::statusBar);
    // Set explicitly because the bar would otherwise inherit the window's font.
    statusBar_->setFont(QApplication::font("QStatusBar"));
    statusBar_->setSizeGripEnabled(true);
    contrastPanel_ = Named(new QLabel(statusBar_), partname::contrastPanel);
    contrastPanel_->setFixedWidth(50);
    contrastPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    contrastPanel_->setAlignment(Qt::AlignCenter);
    statusLine_ = Named(new QLabel(statusBar_), partname::statusLine);
    statusLine_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A label normally asks for the width of its whole text; with an explicit minimum a long
    // message is cut off instead of claiming more room.
    statusLine_->setMinimumWidth(1);
    statusBar_->addWidget(contrastPanel_, 0);
    statusBar_->addWidget(statusLine_, 1);
}

// Creates the commands and ties the RGB button to its action. Needs menuPictures_ and
// decimalButton_ from CreateComponents; the handlers are attached later by the areas.
void MainWindow::CreateActions() {
    auto make = [this](const char* name, const char* caption) {
        auto* action = Named(new QAction(QString::fromUtf8(caption), actions_), name);
        // Until an area wires its handler, its command is shown unavailable.
        action->setEnabled(false);
        return action;
    };
    chooseBackgroundColour_ = make(partname::chooseBackgroundColour, "背景色変更");
    // The indexes follow the order in which MenuPictures builds its list: bars, letters, page.
    // value() yields an empty icon for an index beyond the end.
    chooseBackgroundColour_->setIcon(menuPictures_->pictures.value(0));
    chooseTextColour_ = make(partname::chooseTextColour, "文字色変更");
    chooseTextColour_->setIcon(menuPictures_->pictures.value(1));
    openHomePage_ = make(partname::openHomePage, "ホームページへ");
    showAbout_ = make(partname::showAbout, "バージョン情報");
    help_ = make(partname::help, "ヘルプ");
    help_->setIcon(menuPictures_->pictures.value(2));
    decimalToTextColour_ = make(partname::decimalToTextColour, "RGB->");
    rebuildTag_ = make(partname::rebuildTag, "OUTHTML");
    clearInput_ = make(partname::clearInput, "文字取消");
    makeTag_ = make(partname::makeTag, "タグ生成");
    // The tag's form: a choice, not a command, so both items are always available.
    fontForm_ = make(partname::fontForm, "FONT タグ");
    spanForm_ = make(partname::spanForm, "SPAN タグ（style 属性）");
    // An action group is exclusive by default, so checking one form unchecks the other.
    auto* forms = new QActionGroup(actions_);
    for (QAction* form : {fontForm_, spanForm_}) {
        form->setCheckable(true);
        // Undoes the disabled state that `make` gives each action.
        form->setEnabled(true);
        forms->addAction(form);
    }
    fontForm_->setChecked(true);
    // The contrast panel's commands; their captions and availability follow the preview's pair.
    const char* fitNames[] = {partname::textColourToAa, partname::textColourToAaa,
                              partname::backgroundColourToAa, partname::backgroundColourToAaa};
    // fitContrast_ sets the number of rounds, so it must not hold more entries than there are
    // names. The position carries the meaning: text colour AA and AAA, then background AA and AAA.
    for (std::size_t i = 0; i < fitContrast_.size(); ++i)
        fitContrast_[i] = make(fitNames[i], "");

    // The button shows its action: caption and availability.
    decimalButton_->setText(decimalToTextColour_->text());
    // `changed` reports later changes only, which is why the caption and the disabled state are
    // also set by hand here.
    connect(decimalToTextColour_, &QAction::changed, decimalButton_, [this] {
        decimalButton_->setText(decimalToTextColour_->text());
        decimalButton_->setEnabled(decimalToTextColour_->isEnabled());
    });
    decimalButton_->setEnabled(false);
    // A click goes through the action, so button and command share one handler, and a disabled
    // action ignores the trigger.
    connect(decimalButton_, &QPushButton::clicked, decimalToTextColour_, &QAction::trigger);
}

// Fills the menu row and builds the popup menus from the actions, so CreateActions must have run.
void MainWindow::CreateMenus() {
    menuRow_->AddItem(chooseBackgroundColour_);
    menuRow_->AddItem(chooseTextColour_);

    auto* helpMenu = Named(new QMenu(this), partname::helpMenu);
    helpMenu->addAction(openHomePage_);
    helpMenu->addAction(help_);
    helpMenu->addAction(showAbout_);
    // help_ has no handler, so every update of the submenu shows it unavailable.
    connect(helpMenu, &QMenu::aboutToShow, this, [this] { help_->setEnabled(false); });
    auto* helpItem = new QAction(menuPictures_->pictures.value(2), QStringLiteral("ヘルプ"), this);
    helpItem->setMenu(helpMenu);
    Named(menuRow_->AddItem(helpItem), partname::helpButton);

    inputMenu_ = Named(new QMenu(this), partname::inputMenu);
    // The popup's first two entries are actions of their own, with their own object names, that
    // mirror the commands; the two tag forms further down are added directly.
    clearInputItem_ = Named(new QAction(clearInput_->text(), inputMenu_), partname::clearInputItem);
    makeTagItem_ = Named(new QAction(makeTag_->text(), inputMenu_), partname::makeTagItem);
    for (auto [item, action] :
         {std::pair{clearInputItem_, clearInput_}, std::pair{makeTagItem_, makeTag_}}) {
        // Copies the present state, since the connection below only passes on later changes. State
        // flows from command to item and the trigger from item to command, so the two can't set
        // each other off in a loop.
        item->setEnabled(action->isEnabled());
        connect(action, &QAction::changed, item, [item, action] {
            item->setText(action->text());
            item->setEnabled(action->isEnabled());
        });
        connect(item, &QAction::triggered, action, &QAction::trigger);
        inputMenu_->addAction(item);
    }
    inputMenu_->addSeparator();
    inputMenu_->addAction(fontForm_);
    inputMenu_->addAction(spanForm_);
    // Left empty here; the contrast panel receives it in the constructor.
    contrastMenu_ = Named(new QMenu(this), partname::contrastMenu);
    // For a scrolling text box the reported position is relative to the viewport, not to the
    // widget with its frame, so it is mapped through the viewport.
    connect(inputBox_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        inputMenu_->exec(inputBox_->viewport()->mapToGlobal(pos));
    });
}

void MainWindow::LayoutWindow() {
    auto* barLayout = new QVBoxLayout(bandBar_);
    barLayout->setContentsMargins(9, 0, 8, 4);
    barLayout->setSpacing(2);
    menuRow_->setFixedHeight(23);
    addressBox_->setFixedHeight(20);
    barLayout->addWidget(menuRow_);
    barLayout->addWidget(addressBox_);
    // The sum of the parts above: menu row 23, spacing 2, address box 20 and bottom margin 4.
    // Changing one of them means changing this.
    bandBar_->setFixedHeight(49);

    // The fields end at 48 + 49 = 97, which leaves 8 pixels on the right to match the labels' 8 on
    // the left.
    decimalGroup_->setFixedWidth(105);

    auto* panelLayout = new QVBoxLayout(rightPanel_);
    panelLayout->setContentsMargins(0, 0, 0, 0); // the raised frame itself is the 1-pixel border
    panelLayout->addWidget(splitter_);

    statusBar_->setFixedHeight(19);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(decimalGroup_);
    middle->addWidget(rightPanel_, 1);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // No minimum or maximum size of the window's own.
    root->setSizeConstraint(QLayout::SetNoConstraint);
    root->addWidget(bandBar_);
    root->addLayout(middle, 1);
    root->addWidget(statusBar_);

    setMinimumSize(0, 0);
    // splitter_ holds the two groups at their design heights.
    splitter_->setSizes({kInputGroupDesignHeight, 143});
}

// Chains each widget to the next, from the red field to the input box; each call builds on the
// link made before it, so the calls must run in list order.
void MainWindow::SetTabOrder() {
    const QList<QWidget*> order = {
        redField_,   greenField_, blueField_,       decimalButton_,
        addressBox_, sizeBox_,    textColourField_, backgroundColourField_,
        outputBox_,  inputBox_};
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    // Closes the ring: Tab in the input box leads back to the red field.
    QWidget::setTabOrder(order.back(), order.front());
    for (QWidget* w : {static_cast<QWidget*>(decimalGroup_), static_cast<QWidget*>(inputGroup_),
                       static_cast<QWidget*>(outputGroup_), static_cast<QWidget*>(rightPanel_),
                       static_cast<QWidget*>(bandBar_), static_cast<QWidget*>(statusBar_),
                       static_cast<QWidget*>(splitter_)})
        w->setFocusPolicy(Qt::NoFocus);
}

void MainWindow::LayoutOutputGroup() {
    // The output box keeps 72, 88, 11 and 4 pixels to the group's left, top, right and bottom.
    const QSize size = outputGroup_->size();
    // A group of 247 by 143 gives a box of 164 by 51. At the minimum height of 30 the difference
    // would be -62, so it is held at 0.
    outputBox_->setGeometry(72, 88, std::max(0, size.width() - 72 - 11),
                            std::max(0, size.height() - 88 - 4));
}

int MainWindow::InputGroupHeight() const {
    return FirstPaneHeight(splitter_);
}

void MainWindow::SetInputGroupHeight(int h) {
    SetFirstPaneHeight(splitter_, h);
}

// A group 30 pixels high is folded to 0, while one of 31 stays as it is.
void MainWindow::FoldInputGroupIfSmall() {
    if (InputGroupHeight() <= kFoldLimit)
        SetInputGroupHeight(0);
}

void MainWindow::ShowStatus(const QString& text, int ms) {
    status_->Show(text, ms);
}

QString MainWindow::StatusText() const {
    return status_->Text();
}

// Keeps the value as given and turns it into a real colour only when applied, so a system colour
// can be resolved anew when the palette changes.
void MainWindow::SetPreviewTextColour(ColourValue c) {
    previewText_ = c;
    ApplyPreviewColours();
}

void MainWindow::SetPreviewBackgroundColour(ColourValue c) {
    previewBackground_ = c;
    ApplyPreviewColours();
}

void MainWindow::ApplyPreviewColours() {
    // System colours are resolved against the window's palette, not the box's, whose Text and Base
    // roles are overwritten below and would return the previous preview colours.
    const QPalette base = palette();
    QPalette p = outputBox_->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Text, ToQColor(previewText_, base));
        p.setColor(group, QPalette::Base, ToQColor(previewBackground_, base));
    }
    outputBox_->setPalette(p);
    ShowContrast();
}

// Resolves both colours just as ApplyPreviewColours does, so the panel measures the pair on
// display. Needs contrast_ to exist.
void MainWindow::ShowContrast() {
    const QPalette base = palette();
    const auto channels = [&base](ColourValue value) {
        const QColor c = ToQColor(value, base);
        return Rgb8{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                    static_cast<std::uint8_t>(c.blue())};
    };
    contrast_->Show(channels(previewText_), channels(previewBackground_));
}

std::vector<std::string> MainWindow::AddressHistory() const {
    return ListItems(addressBox_);
}

void MainWindow::SetAddressHistory(const std::vector<std::string>& items) {
    SetListItems(addressBox_, items);
}

std::string MainWindow::InputText() const {
    return BoxText(inputBox_);
}

void MainWindow::SetInputText(const std::string& crlfText) {
    SetBoxText(inputBox_, crlfText);
}

std::string MainWindow::TagOutputText() const {
    return BoxText(outputBox_);
}

void MainWindow::SetTagOutputText(const std::string& crlfText) {
    SetBoxText(outputBox_, crlfText);
}

void MainWindow::WireSessionEnd() {
#ifndef QT_NO_SESSIONMANAGER
    // The application is the sender and the window the context, so the connection ends with the
    // window.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The session's end is never refused: a save that fails there is not worth a logout
        // that cannot finish.
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { (void)SaveForSessionEnd(); });
    }
#endif
}

// Saves without going through CloseQuery, so a failure is returned as false and no error box
// appears while the session is ending.
bool MainWindow::SaveForSessionEnd() {
    SessionEnding();
    return TrimAndSave().has_value();
}

Result<void, SettingsError> MainWindow::TrimAndSave() {
    // Shortens the list in the address box itself, not just the saved copy, so the shorter list
    // stays visible if the save fails and the window remains open.
    TrimAddressHistory(5);
    return SaveSettings();
}

void MainWindow::LoadSettings() {
    settings_->Load();
}

Result<void, SettingsError> MainWindow::SaveSettings() {
    return settings_->Save();
}

void MainWindow::TrimAddressHistory(int keep) {
    std::vector<std::string> items = AddressHistory();
    const std::size_t before = items.size();
    TrimHistory(items, keep);
    // Trimming can only change the number of entries, so equal counts mean nothing to write back
    // and the box is left alone.
    if (items.size() != before)
        SetAddressHistory(items);
}

// Runs last in the constructor, since it uses the settings, the address box and the contrast
// panel.
void MainWindow::LoadAtStart() {
    LoadSettings();
    std::vector<std::string> history = AddressHistory();
    const std::size_t before = history.size();
    // Done after loading, so the home page is added to the stored history; the box is rewritten
    // only if the count changed.
    SeedHistory(history, kHomePageAddress);
    if (history.size() != before)
        SetAddressHistory(history);
    // A remembered 0 leaves the preview on the system colour it was constructed with.
    if (remembered_.textColour != 0)
        SetPreviewTextColour(remembered_.textColour);
    if (remembered_.backgroundColour != 0)
        SetPreviewBackgroundColour(remembered_.backgroundColour);
}

// `canClose` must come in as true, because this only ever sets it to false. That happens when the
// save fails outside the session's end; the user then sees the error and the window stays open.
void MainWindow::CloseQuery(bool& canClose) {
    const auto saved = TrimAndSave();
    if (saved || sessionEnding_)
        return; // at the session's end what the save could not keep is lost either way
    canClose = false;
    ShowError(ErrorText(saved.error()));
}

void MainWindow::ShowError(const QString& text) {
    services_.errorBox->ShowError(this, QStringLiteral("Quelmo"), WithFullStop(text));
}

// The page's colours are taken over first and the tag is rebuilt after that; the caller gets the
// rebuild's result.
Result<void, ClipboardError> MainWindow::TakePageColours(const std::string& text,
                                                         const std::string& background) {
    colourCommands_->ShowPageColours(text, background);
    return tagArea_->Rebuild();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    // If the guarded call reports failure, `canClose` can't be relied on. An ordinary close is
    // then refused, while one at the session's end goes ahead.
    if (!Guarded([&] { CloseQuery(canClose); }))
        canClose = sessionEnding_;
    event->setAccepted(canClose);
}

// SessionEnding must come first: close() delivers closeEvent before it returns, and the handler
// reads sessionEnding_.
bool MainWindow::CloseForSessionEnd() {
    SessionEnding();
    return close();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing sets the focus; when the window is hidden and shown again, the focus
    // stays where the user left it.
    if (!shownOnce_) {
        shownOnce_ = true;
        redField_->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A light or dark desktop palette arriving after the start: the preview's system colours
    // follow it, the colours the user chose stay as they are. The window's own set-up changes
    // its palette too, before the preview and the panel exist.
    const bool paletteChanged =
        event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange;
    // Both pointers are needed because ApplyPreviewColours ends in the contrast panel. It changes
    // the box's palette, not the window's, so it does not lead back here.
    if (paletteChanged && outputBox_ && contrast_)
        ApplyPreviewColours();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == outputGroup_ && event->type() == QEvent::Resize)
        LayoutOutputGroup();
    // The event is watched, not consumed: the group still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace quelmo
