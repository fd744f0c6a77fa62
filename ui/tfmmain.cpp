#include "ui/tfmmain.h"
#include "ui/text.h"

#include "core/contrast.h"
#include "core/errortext.h"
#include "core/history.h"
#include "ui/colours.h"
#include "ui/grouptitlestyle.h"
#include "ui/images.h"
#include "ui/trichedit.h"

#include <QAction>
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
#include <QSplitter>
#include <QStatusBar>
#include <QStyleOptionToolButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quelmo {

TfmMain* fmMain = nullptr;

SettingsLocation DefaultSettingsLocation(); // tfmmain_settings.cpp

namespace {

constexpr int kDesignClientWidth = 354;
constexpr int kDesignClientHeight = 272;
constexpr int kInputGroupDesignHeight = 56;
constexpr int kFoldLimit = 30; // an input group this high or lower folds away
constexpr int kOutputGroupMinimum = 30;

// Boxes hold line breaks as '\n'; the rules and the settings file speak CR LF. Takes a box's raw
// text: lines end in U+2029 between blocks and U+2028 within one (Shift+Enter). toPlainText()
// would map those too, but it also turns no-break spaces into plain ones, which changes the text.
std::string ToCrLf(QString text) {
    for (QChar& ch : text) {
        if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator)
            ch = u'\n';
    }
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    out.reserve(static_cast<std::size_t>(utf8.size()) + static_cast<std::size_t>(utf8.count('\n')));
    // Copies whole lines at a time: the boxes may hold megabytes and the tag is rebuilt on every
    // keystroke in the size box.
    const char* p = utf8.constData();
    const char* const end = p + utf8.size();
    while (p != end) {
        const auto* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!nl) {
            out.append(p, end);
            break;
        }
        out.append(p, nl);
        out += "\r\n";
        p = nl + 1;
    }
    return out;
}

// One decoding pass, then the CR of each CR LF is squeezed out in place: no second copy of a
// box that may hold megabytes.
QString FromCrLf(const std::string& text) {
    QString out = Utf8(text);
    const qsizetype first = out.indexOf(u'\r');
    if (first < 0)
        return out;
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    const char16_t* const end = begin + out.size();
    char16_t* to = begin + first;
    for (const char16_t* from = to; from != end; ++from) {
        if (*from == u'\r' && from + 1 != end && from[1] == u'\n')
            continue;
        *to++ = *from;
    }
    out.truncate(to - begin);
    return out;
}

// Fills a box the way setPlainText does, minus its second pass that gives every character of
// the new text the cursor's format again (a plain box only ever has the one format). The
// document turns undo off while it fills, so the old text's undo steps go with it.
void ReplaceBoxText(QPlainTextEdit* box, const std::string& crlfText) {
    QTextDocument* doc = box->document();
    doc->setPlainText(FromCrLf(crlfText));
    doc->setModified(false);
    box->setTextCursor(QTextCursor(doc));
}

template <class W> W* Named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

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
    const qreal dpr = std::max<qreal>(1.0, qGuiApp->devicePixelRatio());
    QFont font = label->font();
    if (font.pixelSize() > 0)
        font.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * dpr)));
    else
        font.setPointSizeF(font.pointSizeF() * dpr);
    const QFontMetricsF fm(font);
    const QRectF ink = fm.tightBoundingRect(label->text());
    const qreal width = std::max(fm.horizontalAdvance(label->text()), ink.right()) / dpr;
    // Centred in a box of height h, the ink spans h/2 + offset - above .. h/2 + offset + below.
    const qreal centreToBaseline = (fm.ascent() - fm.height() / 2) / dpr;
    const qreal up = -ink.top() / dpr - centreToBaseline;
    const qreal down = ink.bottom() / dpr + centreToBaseline;
    QRect g = label->geometry();
    const int needWidth = static_cast<int>(std::ceil(width)) + 1;
    if (g.width() < needWidth)
        g.setWidth(std::min(needWidth, rightLimit - g.left()));
    const int needHalf = static_cast<int>(std::ceil(std::max(up, down))) + 1;
    if (g.height() < 2 * needHalf) {
        const int centre = g.top() + g.height() / 2;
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

QPlainTextEdit* MakeBox(QWidget* parent, const char* name) {
    auto* box = Named(new TRichEdit(parent), name);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    box->setTabChangesFocus(true);
    return box;
}

QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                      QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                      QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic")});
    font.setPixelSize(12);
    return font;
}

// A menu-bar item that opens its menu on a press, like the items of a menu bar, without the
// small drop-down arrow a tool button draws when it has a menu. A style sheet could hide the
// arrow too, but the first one in a program builds Qt's style-sheet engine for the whole run,
// which start-up then paid for one arrow.
class TMenuBarButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void initStyleOption(QStyleOptionToolButton* option) const override {
        QToolButton::initStyleOption(option);
        option->features &= ~QStyleOptionToolButton::HasMenu;
    }
};

QFont MenuFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS UI Gothic"), QStringLiteral("IPAGothic"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL Gothic")});
    font.setPixelSize(12);
    return font;
}

} // namespace

TActionMainMenuBar::TActionMainMenuBar(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
}

QToolButton* TActionMainMenuBar::AddItem(QAction* action) {
    auto* button = new TMenuBarButton(this);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    if (action->menu())
        button->setPopupMode(QToolButton::InstantPopup);
    addAction(action);
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->insertWidget(row->count() - 1, button);
    return button;
}

ColourDialog::ColourDialog(IColourChooser& chooser, QWidget* owner)
    : QObject(owner), chooser_(chooser), owner_(owner) {}

bool ColourDialog::Execute() {
    ColourValue chosen = Color;
    if (!chooser_.Execute(owner_, Color, chosen))
        return false;
    Color = chosen;
    return true;
}

TfmMain::TfmMain(TfmMainOptions options)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      services_(std::move(options.services)), previewText_(kWindowTextSystemColour),
      previewBackground_(kWindowSystemColour) {
    fmMain = this;
    services_.FillFromDesktop();
    settings_ = options.settingsPath.empty() ? DefaultSettingsLocation()
                                             : FixedSettingsLocation(options.settingsPath);

    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Quelmo"));
    setFont(WindowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    CreateComponents();
    CreateActions();
    CreateMenus();
    LayoutWindow();
    SetTabOrder();

    WireTagCommands();
    WireColourCommands();
    WireFetch();
    WireInfoCommands();
    WireSettings();

    resize(kDesignClientWidth, kDesignClientHeight);
    ShowContrast(); // the box's system colours, until the settings or a command change them
    FormCreate();
}

TfmMain::~TfmMain() {
    if (fmMain == this)
        fmMain = nullptr;
}

void TfmMain::CreateComponents() {
    XPManifest1 = Named(new QObject(this), "XPManifest1");
    ActionManager1 = Named(new TActionManager(this), "ActionManager1");
    ImageListMain = Named(new TImageList(this), "ImageListMain");
    ImageListMain->Images = MenuPictures();
    ColorDialog1 = Named(new ColourDialog(*services_.colourChooser, this), "ColorDialog1");
    Timer1 = Named(new TTimer(this), "Timer1");
    Timer1->SetEnabled(false);
    Timer1->SetInterval(3000);
    connect(Timer1, &TTimer::OnTimer, this, &TfmMain::Timer1Timer);
    IdHTTP1 = Named(new net::HttpClient(this), "IdHTTP1");
    // The fetch runs on this window's event loop, so nothing has to pump messages for it; the
    // object stays so that the window keeps every component it is known by.
    IdAntiFreeze1 = Named(new QObject(this), "IdAntiFreeze1");

    // Band bar: the menu row above the address row.
    CoolBar1 = Named(new QFrame(this), "CoolBar1");
    ActionMainMenuBar1 = Named(new TActionMainMenuBar(CoolBar1), "ActionMainMenuBar1");
    ActionMainMenuBar1->setFont(MenuFont());
    edtUrl = Named(new QComboBox(CoolBar1), "edtUrl");
    edtUrl->setEditable(true);
    edtUrl->setInsertPolicy(QComboBox::NoInsert);
    edtUrl->setCompleter(nullptr);
    edtUrl->setDuplicatesEnabled(true);
    edtUrl->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    edtUrl->setMinimumContentsLength(1);
    // No label stands beside the address box. The line edit inside an editable box is what holds
    // the focus, so it carries the name as well.
    edtUrl->setAccessibleName(QStringLiteral("アドレス"));
    edtUrl->lineEdit()->setAccessibleName(edtUrl->accessibleName());

    // Left group: decimal R, G, B and the RGB button.
    gbRGBGroup = Named(new QGroupBox(QStringLiteral("RGB10進数表示"), this), "gbRGBGroup");
    lbRed = MakeLabel(gbRGBGroup, "lbRed", "赤(R)", 8, 21, 28, 12);
    lbGreen = MakeLabel(gbRGBGroup, "lbGreen", "緑(G)", 8, 45, 28, 12);
    lbBlue = MakeLabel(gbRGBGroup, "lbBlue", "青(B)", 8, 69, 28, 12);
    edtRed = MakeEdit(gbRGBGroup, "edtRed", 48, 16, 49, 20);
    edtGreen = MakeEdit(gbRGBGroup, "edtGreen", 48, 40, 49, 20);
    edtBlue = MakeEdit(gbRGBGroup, "edtBlue", 48, 64, 49, 20);
    btnRgbColor = Named(new QPushButton(gbRGBGroup), "btnRgbColor");
    btnRgbColor->setGeometry(8, 88, 75, 25);
    // A screen reader names each field by the label beside it; untied, it fell back on the
    // group's title for all three.
    lbRed->setBuddy(edtRed);
    lbGreen->setBuddy(edtGreen);
    lbBlue->setBuddy(edtBlue);

    // Right panel: input group, splitter, output group.
    Panelright = Named(new QFrame(this), "Panelright");
    Panelright->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panelright->setLineWidth(1);
    Splitter2 = Named(new QSplitter(Qt::Vertical, Panelright), "Splitter2");
    Splitter2->setHandleWidth(3);
    Splitter2->setChildrenCollapsible(true);
    Splitter2->setOpaqueResize(false);

    GroupBoxTextInput =
        Named(new QGroupBox(QStringLiteral("文字入力"), Splitter2), "GroupBoxTextInput");
    // The fold below is ours; QSplitter must let the group shrink to any height first.
    GroupBoxTextInput->setMinimumSize(1, 1);
    edtMoji = MakeBox(GroupBoxTextInput, "edtMoji");
    edtMoji->setToolTip(QStringLiteral("[Ctrl] + [Enter]で変換されます。"));
    edtMoji->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* inputLayout = new QVBoxLayout(GroupBoxTextInput);
    inputLayout->setContentsMargins(2, 0, 2, 2); // the group already keeps its title clear
    inputLayout->addWidget(edtMoji);

    GroupBoxHTMLOut = Named(new QGroupBox(QStringLiteral("HTMLOUT"), Splitter2), "GroupBoxHTMLOut");
    GroupBoxHTMLOut->setMinimumHeight(kOutputGroupMinimum);
    lbMojiSize = MakeLabel(GroupBoxHTMLOut, "lbMojiSize", "文字サイズ", 8, 20, 58, 12);
    lbHtmlColor = MakeLabel(GroupBoxHTMLOut, "lbHtmlColor", "COLOR", 8, 43, 38, 12);
    lbBgColor = MakeLabel(GroupBoxHTMLOut, "lbBgColor", "BGCOLOR", 8, 68, 54, 12);
    lbHtmlFont = MakeLabel(GroupBoxHTMLOut, "lbHtmlFont", "HTML", 8, 91, 30, 12);
    edtSize = Named(new QComboBox(GroupBoxHTMLOut), "edtSize");
    edtSize->setEditable(true);
    edtSize->setInsertPolicy(QComboBox::NoInsert);
    edtSize->setCompleter(nullptr);
    edtSize->addItems({QStringLiteral("+1"), QStringLiteral("+2"), QStringLiteral("+3"),
                       QStringLiteral("+4"), QStringLiteral("1"), QStringLiteral("2"),
                       QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                       QStringLiteral("6"), QStringLiteral("-1"), QStringLiteral("-2"),
                       QStringLiteral("-3"), QStringLiteral("-4")});
    edtSize->setCurrentIndex(-1);
    edtSize->setEditText(QString());
    edtSize->setGeometry(72, 15, 73, 20);
    edtColor = MakeEdit(GroupBoxHTMLOut, "edtColor", 72, 39, 73, 20);
    edtBgColor = MakeEdit(GroupBoxHTMLOut, "edtBgColor", 72, 63, 73, 20);
    edtOutHtml = MakeBox(GroupBoxHTMLOut, "edtOutHtml");
    // Each label may grow up to a few pixels short of its field.
    for (QLabel* label : {lbRed, lbGreen, lbBlue})
        FitLabelToText(label, 48 - 4);
    for (QLabel* label : {lbMojiSize, lbHtmlColor, lbBgColor, lbHtmlFont})
        FitLabelToText(label, 72 - 4);
    lbMojiSize->setBuddy(edtSize);
    edtSize->lineEdit()->setAccessibleName(lbMojiSize->text());
    lbHtmlColor->setBuddy(edtColor);
    lbBgColor->setBuddy(edtBgColor);
    lbHtmlFont->setBuddy(edtOutHtml);
    GroupBoxHTMLOut->installEventFilter(this);

    auto* titleStyle = new GroupTitleStyle(QApplication::style()->name());
    titleStyle->setParent(this);
    for (QGroupBox* group : {gbRGBGroup, GroupBoxTextInput, GroupBoxHTMLOut})
        group->setStyle(titleStyle);

    Splitter2->setCollapsible(0, true);
    Splitter2->setCollapsible(1, false);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    connect(Splitter2, &QSplitter::splitterMoved, this, [this] { FoldInputGroupIfSmall(); });

    // Status bar: the contrast of the preview's pair in the first panel, then the status line.
    StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setFont(QApplication::font("QStatusBar"));
    StatusBar1->setSizeGripEnabled(true);
    contrastPanel_ = Named(new QLabel(StatusBar1), "StatusPanel0");
    contrastPanel_->setFixedWidth(50);
    contrastPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    contrastPanel_->setAlignment(Qt::AlignCenter);
    statusLine_ = Named(new QLabel(StatusBar1), "StatusPanel1");
    statusLine_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusLine_->setMinimumWidth(1);
    StatusBar1->addWidget(contrastPanel_, 0);
    StatusBar1->addWidget(statusLine_, 1);

    edtColor->installEventFilter(this);
    edtBgColor->installEventFilter(this);
    edtMoji->installEventFilter(this);
    // Keys reach the editable box itself, which hands them to its line edit without events.
    edtUrl->installEventFilter(this);
}

void TfmMain::CreateActions() {
    auto make = [this](const char* name, const char* caption) {
        auto* action = Named(new QAction(QString::fromUtf8(caption), ActionManager1), name);
        // Until an area wires its handler, its command is shown unavailable.
        action->setEnabled(false);
        return action;
    };
    actHaikeishokuHenkou = make("actHaikeishokuHenkou", "背景色変更");
    actHaikeishokuHenkou->setIcon(ImageListMain->Images.value(0));
    actMojishokuHenkou = make("actMojishokuHenkou", "文字色変更");
    actMojishokuHenkou->setIcon(ImageListMain->Images.value(1));
    actHomepage = make("actHomepage", "ホームページへ");
    actAbout = make("actAbout", "バージョン情報");
    actHelp = make("actHelp", "ヘルプ");
    actHelp->setIcon(ImageListMain->Images.value(2));
    atrRGBToVandrel = make("atrRGBToVandrel", "RGB->");
    actOutHtml = make("actOutHtml", "OUTHTML");
    actMojiClear = make("actMojiClear", "文字取消");
    actMojiOutHtmlChange = make("actMojiOutHtmlChange", "タグ生成");

    // The button shows its action: caption and availability.
    btnRgbColor->setText(atrRGBToVandrel->text());
    connect(atrRGBToVandrel, &QAction::changed, btnRgbColor, [this] {
        btnRgbColor->setText(atrRGBToVandrel->text());
        btnRgbColor->setEnabled(atrRGBToVandrel->isEnabled());
    });
    btnRgbColor->setEnabled(false);
    connect(btnRgbColor, &QPushButton::clicked, atrRGBToVandrel, &QAction::trigger);
}

void TfmMain::CreateMenus() {
    ActionMainMenuBar1->AddItem(actHaikeishokuHenkou);
    ActionMainMenuBar1->AddItem(actMojishokuHenkou);

    auto* helpMenu = Named(new QMenu(this), "HelpMenu");
    helpMenu->addAction(actHomepage);
    helpMenu->addAction(actHelp);
    helpMenu->addAction(actAbout);
    // actHelp has no handler, so every update of the submenu shows it unavailable.
    connect(helpMenu, &QMenu::aboutToShow, this, [this] { actHelp->setEnabled(false); });
    auto* helpItem = new QAction(ImageListMain->Images.value(2), QStringLiteral("ヘルプ"), this);
    helpItem->setMenu(helpMenu);
    Named(ActionMainMenuBar1->AddItem(helpItem), "HelpButton");

    PopupMenuMoji = Named(new QMenu(this), "PopupMenuMoji");
    N1 = Named(new QAction(actMojiClear->text(), PopupMenuMoji), "N1");
    HTML1 = Named(new QAction(actMojiOutHtmlChange->text(), PopupMenuMoji), "HTML1");
    for (auto [item, action] :
         {std::pair{N1, actMojiClear}, std::pair{HTML1, actMojiOutHtmlChange}}) {
        item->setEnabled(action->isEnabled());
        connect(action, &QAction::changed, item, [item, action] {
            item->setText(action->text());
            item->setEnabled(action->isEnabled());
        });
        connect(item, &QAction::triggered, action, &QAction::trigger);
        PopupMenuMoji->addAction(item);
    }
    connect(edtMoji, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenuMoji->exec(edtMoji->viewport()->mapToGlobal(pos));
    });
}

void TfmMain::LayoutWindow() {
    auto* barLayout = new QVBoxLayout(CoolBar1);
    barLayout->setContentsMargins(9, 0, 8, 4);
    barLayout->setSpacing(2);
    ActionMainMenuBar1->setFixedHeight(23);
    edtUrl->setFixedHeight(20);
    barLayout->addWidget(ActionMainMenuBar1);
    barLayout->addWidget(edtUrl);
    CoolBar1->setFixedHeight(49);

    gbRGBGroup->setFixedWidth(105);

    auto* panelLayout = new QVBoxLayout(Panelright);
    panelLayout->setContentsMargins(0, 0, 0, 0); // the raised frame itself is the 1-pixel border
    panelLayout->addWidget(Splitter2);

    StatusBar1->setFixedHeight(19);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(gbRGBGroup);
    middle->addWidget(Panelright, 1);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // No minimum or maximum size of the window's own.
    root->setSizeConstraint(QLayout::SetNoConstraint);
    root->addWidget(CoolBar1);
    root->addLayout(middle, 1);
    root->addWidget(StatusBar1);

    setMinimumSize(0, 0);
    // Splitter2 holds the two groups at their design heights.
    Splitter2->setSizes({kInputGroupDesignHeight, 143});
}

void TfmMain::SetTabOrder() {
    const QList<QWidget*> order = {edtRed,  edtGreen, edtBlue,    btnRgbColor, edtUrl,
                                   edtSize, edtColor, edtBgColor, edtOutHtml,  edtMoji};
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    QWidget::setTabOrder(order.back(), order.front());
    for (QWidget* w : {static_cast<QWidget*>(gbRGBGroup), static_cast<QWidget*>(GroupBoxTextInput),
                       static_cast<QWidget*>(GroupBoxHTMLOut), static_cast<QWidget*>(Panelright),
                       static_cast<QWidget*>(CoolBar1), static_cast<QWidget*>(StatusBar1),
                       static_cast<QWidget*>(Splitter2)})
        w->setFocusPolicy(Qt::NoFocus);
}

void TfmMain::LayoutOutputGroup() {
    // The output box keeps 72, 88, 11 and 4 pixels to the group's left, top, right and bottom.
    const QSize size = GroupBoxHTMLOut->size();
    edtOutHtml->setGeometry(72, 88, std::max(0, size.width() - 72 - 11),
                            std::max(0, size.height() - 88 - 4));
}

int TfmMain::InputGroupHeight() const {
    return Splitter2->sizes().value(0);
}

void TfmMain::SetInputGroupHeight(int h) {
    const QList<int> sizes = Splitter2->sizes();
    const int total = std::max(0, sizes.value(0) + sizes.value(1));
    h = std::max(0, h);
    Splitter2->setSizes({h, std::max(0, total - h)});
}

void TfmMain::FoldInputGroupIfSmall() {
    if (InputGroupHeight() <= kFoldLimit)
        SetInputGroupHeight(0);
}

void TfmMain::ShowStatus(const QString& text, int ms) {
    statusLine_->setText(text);
    statusLine_->setToolTip({});
    Timer1->SetInterval(ms);
    Timer1->SetEnabled(true);
}

void TfmMain::SetStatusToolTip(const QString& text) {
    statusLine_->setToolTip(text);
}

QString TfmMain::StatusText() const {
    return statusLine_->text();
}

void TfmMain::Timer1Timer() {
    statusLine_->clear();
    Timer1->SetEnabled(false);
}

void TfmMain::SetPreviewTextColour(ColourValue c) {
    previewText_ = c;
    ApplyPreviewColours();
}

void TfmMain::SetPreviewBackgroundColour(ColourValue c) {
    previewBackground_ = c;
    ApplyPreviewColours();
}

void TfmMain::ApplyPreviewColours() {
    const QPalette base = palette();
    QPalette p = edtOutHtml->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Text, ToQColor(previewText_, base));
        p.setColor(group, QPalette::Base, ToQColor(previewBackground_, base));
    }
    edtOutHtml->setPalette(p);
    ShowContrast();
}

void TfmMain::ShowContrast() {
    const QPalette base = palette();
    const auto channels = [&base](ColourValue value) {
        const QColor c = ToQColor(value, base);
        return Rgb8{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                    static_cast<std::uint8_t>(c.blue())};
    };
    const double ratio = ContrastRatio(channels(previewText_), channels(previewBackground_));
    contrastPanel_->setText(Utf8(ContrastRatioText(ratio)));
    const QString verdicts = Utf8(ContrastVerdictText(ratio));
    contrastPanel_->setToolTip(verdicts);
    contrastPanel_->setAccessibleDescription(verdicts);
}

std::vector<std::string> TfmMain::UrlHistory() const {
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(edtUrl->count()));
    for (int i = 0; i < edtUrl->count(); ++i)
        items.push_back(edtUrl->itemText(i).toStdString());
    return items;
}

void TfmMain::SetUrlHistory(const std::vector<std::string>& items) {
    // Changing the items must leave the box's own text alone.
    const QString text = edtUrl->currentText();
    QStringList list;
    list.reserve(static_cast<qsizetype>(items.size()));
    for (const auto& item : items)
        list << Utf8(item);
    edtUrl->clear();
    edtUrl->addItems(list);
    edtUrl->setCurrentIndex(-1);
    edtUrl->setEditText(text);
}

std::string TfmMain::BoxText(const QPlainTextEdit* box) {
    return ToCrLf(box->document()->toRawText());
}

void TfmMain::SetBoxText(QPlainTextEdit* box, const std::string& crlfText) {
    ReplaceBoxText(box, crlfText);
}

std::string TfmMain::MojiText() const {
    return BoxText(edtMoji);
}

void TfmMain::SetMojiText(const std::string& crlfText) {
    SetBoxText(edtMoji, crlfText);
}

std::string TfmMain::OutHtmlText() const {
    return BoxText(edtOutHtml);
}

void TfmMain::SetOutHtmlText(const std::string& crlfText) {
    SetBoxText(edtOutHtml, crlfText);
}

void TfmMain::ShowRgbDecimal(ColourValue c) {
    const RgbDecimal d = RgbDecimalOf(c);
    edtRed->setText(Utf8(d.red));
    edtGreen->setText(Utf8(d.green));
    edtBlue->setText(Utf8(d.blue));
}

void TfmMain::TrimUrlHistory(int keep) {
    std::vector<std::string> items = UrlHistory();
    const std::size_t before = items.size();
    TrimHistory(items, keep);
    if (items.size() != before)
        SetUrlHistory(items);
}

void TfmMain::FormCreate() {
    LoadSettings();
    std::vector<std::string> history = UrlHistory();
    const std::size_t before = history.size();
    SeedHistory(history, kHomePageAddress);
    if (history.size() != before)
        SetUrlHistory(history);
    if (colourWork_.textColour != 0)
        SetPreviewTextColour(colourWork_.textColour);
    if (colourWork_.backgroundColour != 0)
        SetPreviewBackgroundColour(colourWork_.backgroundColour);
}

void TfmMain::FormCloseQuery(bool& canClose) {
    const Result saved = TrimAndSave();
    if (saved || sessionEnding_)
        return; // at the session's end what the save could not keep is lost either way
    canClose = false;
    ShowErrorBox(saved.why);
}

void TfmMain::WireAction(QAction* action, void (TfmMain::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded([&] { (this->*handler)(); }); });
    action->setEnabled(true);
}

void TfmMain::ShowErrorBox(const std::string& text) {
    services_.errorBox->ShowError(this, QStringLiteral("Quelmo"), Utf8(WithFullStop(text)));
}

void TfmMain::ShowIfFailed(const Result& result) {
    if (!result)
        ShowErrorBox(result.why);
}

void TfmMain::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    if (!Guarded([&] { FormCloseQuery(canClose); }))
        canClose = sessionEnding_;
    event->setAccepted(canClose);
}

bool TfmMain::CloseForSessionEnd() {
    SessionEnding();
    return close();
}

void TfmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        edtRed->setFocus(Qt::OtherFocusReason);
    }
}

void TfmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A light or dark desktop palette arriving after the start: the preview's system colours
    // follow it, the colours the user chose stay as they are. The window's own set-up changes
    // its palette too, before the preview and the panel exist.
    const bool paletteChanged =
        event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange;
    if (paletteChanged && edtOutHtml && contrastPanel_)
        ApplyPreviewColours();
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == GroupBoxHTMLOut && event->type() == QEvent::Resize) {
        LayoutOutputGroup();
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The handlers look at the key and never consume it: it goes on to the control.
        if (watched == edtColor)
            Guarded([&] { edtColorKeyDown(key); });
        else if (watched == edtBgColor)
            Guarded([&] { edtBgColorKeyDown(key); });
        else if (watched == edtMoji)
            Guarded([&] { edtMojiKeyDown(key); });
        else if (watched == edtUrl)
            Guarded([&] { edtUrlKeyDown(key); });
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quelmo
