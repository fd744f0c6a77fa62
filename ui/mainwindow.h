#pragma once

#include "core/colour/colour.h"
#include "core/settings/settingslocation.h"
#include "net/httpclient.h"
#include "ui/actionstore.h"
#include "ui/colourcommands.h"
#include "ui/colourdialog.h"
#include "ui/countdownclock.h"
#include "ui/errorreport.h"
#include "ui/errors.h"
#include "ui/menupicturelist.h"
#include "ui/menurow.h"
#include "ui/pagefetcharea.h"
#include "ui/rememberedcolours.h"
#include "ui/services.h"
#include "ui/statustimer.h"
#include "ui/windowsettings.h"

#include <QIcon>
#include <QList>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class QToolButton;

namespace quelmo {

struct MainWindowOptions {
    Services services;        // empty slots are filled with the desktop's own
    std::string settingsPath; // read and written as it is; empty: DefaultSettingsLocation()
    std::unique_ptr<CountdownClock> statusClock; // what the status line counts on; empty: Qt's
};

class ContrastPanel;
class StatusLine;
class TagArea;

// The main window: it owns the widgets, lays them out and hands each area of the window the
// parts it may read and change.
class MainWindow : public QWidget,
                   private ErrorReport,
                   private PreviewColours,
                   private PageColoursTarget {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowOptions options = {});
    ~MainWindow() override;

    // The two remembered colours: chosen in a colour dialog (or by the RGB button for the text
    // colour), opened on by the next dialog and kept in the settings file.
    ColourValue RememberedTextColour() const { return remembered_.textColour; }
    ColourValue RememberedBackgroundColour() const { return remembered_.backgroundColour; }
    void SetRememberedColours(ColourValue font, ColourValue back) {
        remembered_.textColour = font;
        remembered_.backgroundColour = back;
    }

    // Shows a status message: the text, then the timer's interval, then the timer on.
    void ShowStatus(const QString& text, int ms);
    QString StatusText() const;

    // The preview colours of the output box, as colour values.
    ColourValue PreviewTextColour() const { return previewText_; }
    ColourValue PreviewBackgroundColour() const { return previewBackground_; }
    void SetPreviewTextColour(ColourValue c) override;
    void SetPreviewBackgroundColour(ColourValue c) override;

    // Height of the input group; 0 is the folded group.
    int InputGroupHeight() const;
    void SetInputGroupHeight(int h);

    // The address history (the drop-down items of addressBox_), oldest first.
    std::vector<std::string> AddressHistory() const;
    void SetAddressHistory(const std::vector<std::string>& items);

    // Whole texts of the input and output boxes with CR LF line breaks. The names are the ones
    // the benchmarks in bench/ call.
    std::string InputText() const;
    void SetInputText(const std::string& crlfText);
    std::string TagOutputText() const;
    void SetTagOutputText(const std::string& crlfText);

    // The settings file, read and written as the window does at start and close.
    void LoadSettings();
    Result<void, SettingsError> SaveSettings();

    const SettingsLocation& Settings() const { return settings_->Location(); }

    // The desktop session is ending (logout, shutdown, SIGTERM, SIGHUP). Every close from now on
    // still trims the history and saves, but a save that fails no longer shows the error box or
    // keeps the window open: nobody is there to answer the box, and a refused close would hold
    // the session's end forever.
    void SessionEnding() { sessionEnding_ = true; }
    // Closes the window for the session's end; true when it closed.
    bool CloseForSessionEnd();
    // What logging out or the end of the session does: exactly what a close request does (trim
    // the history, save), with no error box. True when the save succeeded. The window is marked
    // as ending with the session, so the close that follows never waits for a save that failed.
    bool SaveForSessionEnd();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The window's components, by the names the rest of the program knows them by; each is
    // also its object's objectName.
    QStatusBar* statusBar_ = nullptr;
    ActionStore* actions_ = nullptr;
    QGroupBox* decimalGroup_ = nullptr;
    QLabel* redLabel_ = nullptr;
    QLabel* greenLabel_ = nullptr;
    QLabel* blueLabel_ = nullptr;
    QLineEdit* redField_ = nullptr;
    QLineEdit* greenField_ = nullptr;
    QLineEdit* blueField_ = nullptr;
    QAction* chooseBackgroundColour_ = nullptr;
    QAction* chooseTextColour_ = nullptr;
    QAction* openHomePage_ = nullptr;
    QAction* showAbout_ = nullptr;
    QAction* help_ = nullptr;
    MenuRow* menuRow_ = nullptr;
    QGroupBox* outputGroup_ = nullptr;
    QFrame* bandBar_ = nullptr;
    QComboBox* addressBox_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QLabel* textColourLabel_ = nullptr;
    QLabel* backgroundColourLabel_ = nullptr;
    QLabel* outputLabel_ = nullptr;
    QComboBox* sizeBox_ = nullptr;
    QLineEdit* textColourField_ = nullptr;
    QLineEdit* backgroundColourField_ = nullptr;
    QPushButton* decimalButton_ = nullptr;
    ColourDialog* colourDialog_ = nullptr;
    QAction* decimalToTextColour_ = nullptr;
    QAction* rebuildTag_ = nullptr;
    StatusTimer* statusTimer_ = nullptr;
    net::HttpClient* http_ = nullptr;
    MenuPictureList* menuPictures_ = nullptr;
    QPlainTextEdit* outputBox_ = nullptr;
    QFrame* rightPanel_ = nullptr;
    QGroupBox* inputGroup_ = nullptr;
    QPlainTextEdit* inputBox_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QMenu* inputMenu_ = nullptr;
    QAction* clearInput_ = nullptr;
    QAction* clearInputItem_ = nullptr;
    QAction* makeTag_ = nullptr;
    QAction* makeTagItem_ = nullptr;
    QAction* fontForm_ = nullptr;
    QAction* spanForm_ = nullptr;
    QMenu* contrastMenu_ = nullptr;
    std::array<QAction*, 4> fitContrast_{}; // text AA, text AAA, background AA, background AAA

    RememberedColours remembered_;

    // Event handlers.
    void LoadAtStart();
    void CloseQuery(bool& canClose);

    // Routines of the window.
    // What every close does first: keeps the newest five addresses and saves.
    Result<void, SettingsError> TrimAndSave();
    void TrimAddressHistory(int keep);

    // The standard error box: every error the user is told of in a box goes through here.
    void ShowError(const QString& text) override;
    // A fetched page's colours: the code fields, the preview and the tag follow them.
    Result<void, ClipboardError> TakePageColours(const std::string& text,
                                                 const std::string& background) override;

    void CreateComponents();
    void CreateActions();
    void CreateMenus();
    void LayoutWindow();
    void SetTabOrder();
    void LayoutOutputGroup();
    void ApplyPreviewColours();
    // The first status panel: the contrast of the colours the preview draws.
    void ShowContrast();
    void FoldInputGroupIfSmall();

    // The session's end saves as a close does.
    void WireSessionEnd();

    // The status bar's two panels: the preview's contrast, then the status line.
    QLabel* contrastPanel_ = nullptr;
    QLabel* statusLine_ = nullptr;

    // The areas, made after the widgets they work on.
    std::unique_ptr<StatusLine> status_;
    TagArea* tagArea_ = nullptr;
    ColourCommands* colourCommands_ = nullptr;
    ContrastPanel* contrast_ = nullptr;
    PageFetchArea* pageFetch_ = nullptr;
    WindowSettings* settings_ = nullptr;

    Services services_;
    std::unique_ptr<CountdownClock> statusClock_; // handed to the status timer when it is made
    ColourValue previewText_;
    ColourValue previewBackground_;
    bool shownOnce_ = false;
    bool sessionEnding_ = false;
};

} // namespace quelmo
