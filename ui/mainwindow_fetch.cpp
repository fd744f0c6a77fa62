// Page colours: the fetch on Enter in the address box and the address history it feeds.
#include "ui/errortexts.h"
#include "ui/mainwindow.h"
#include "ui/statusline.h"
#include "ui/tagarea.h"
#include "ui/text.h"

#include "core/web/pagecolor.h"
#include "net/address.h"
#include "net/pagecolourfetch.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextDocument>
#include <QTimer>

namespace quelmo {

namespace {

constexpr int kPauseMs = 200;

} // namespace

// One fetch from Enter to its end: the pause, the page scanned as it arrives, the stylesheets
// it names. Enter while one runs is ignored; Escape in the address box or the window's close
// abandons all of it.
struct MainWindow::FetchRun : QObject {
    explicit FetchRun(MainWindow* window) : w(window), colours(window->http_) {
        pause.setSingleShot(true);
        connect(&pause, &QTimer::timeout, this, [this] { Start(); });
        connect(&colours, &net::PageColourFetch::finished, this,
                [this](bool ok, const net::FetchError& error) { Finished(ok, error); });
        w->installEventFilter(this);
    }

    bool Running() const { return pausing || fetching; }

    void Begin() {
        pausing = true;
        // The pause runs on the event loop; the Enter that started it cannot start a second
        // fetch, as Enter is ignored until this one has ended.
        pause.start(kPauseMs);
    }

    void Start() {
        pausing = false;
        fetching = colours.start(w->addressBox_->currentText().toStdString());
        if (!fetching)
            w->ShowFetchFailure({});
    }

    void Finished(bool ok, const net::FetchError& error) {
        if (!fetching)
            return;
        fetching = false;
        if (!ok) {
            w->ShowFetchFailure(ErrorText(error));
            return;
        }
        const PageStyle::Colour text = colours.text();
        const PageStyle::Colour background = colours.background();
        w->textColourField_->setText(Utf8(text.value));
        w->backgroundColourField_->setText(Utf8(background.value));
        w->SetPreviewBackgroundColour(
            HtmlCodeToColour(w->colourWork_, w->backgroundColourField_->text().toStdString()));
        w->SetPreviewTextColour(
            HtmlCodeToColour(w->colourWork_, w->textColourField_->text().toStdString()));
        w->colourCommands_->ShowDecimal(w->PreviewTextColour());
        // The fetch fails as a whole when the tag rebuild cannot reach the clipboard.
        if (!w->tagArea_->Rebuild()) {
            w->ShowStatus(QStringLiteral("接続失敗！！"), 5000);
            return;
        }
        // A selector or address from the page may look like markup to a tool tip: then the
        // note goes as rich text that shows it verbatim.
        const QString note = colours.originText();
        w->status_->SetToolTip(Qt::mightBeRichText(note) ? Qt::convertFromPlainText(note) : note);
    }

    void Abandon() {
        if (pausing) {
            pause.stop();
            pausing = false;
            net::FetchError abandoned;
            abandoned.kind = net::FetchError::Kind::Abandoned;
            w->ShowFetchFailure(ErrorText(abandoned));
        } else if (fetching) {
            colours.abort(); // ends in Finished(false)
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A window that is closed (not merely minimised) leaves nothing running behind it.
        if (watched == w && event->type() == QEvent::Hide && !w->isVisible())
            Abandon();
        return false;
    }

    MainWindow* w;
    QTimer pause;
    bool pausing = false;
    bool fetching = false;
    net::PageColourFetch colours;
};

void MainWindow::WireFetch() {
    fetchRun_ = std::make_shared<FetchRun>(this);
    connect(http_, &net::HttpClient::status, this,
            [this](net::HttpStatus s, const QString& t) { Guarded([&] { FetchStatus(s, t); }); });
    // Only the page's connection goes into the address history, not its stylesheets'.
    connect(&fetchRun_->colours, &net::PageColourFetch::pageConnected, this,
            [this] { Guarded([&] { PageConnected(); }); });
}

void MainWindow::AddressBoxKey(QKeyEvent* key) {
    if (key->key() == Qt::Key_Escape) {
        fetchRun_->Abandon();
        return;
    }
    // Either Enter key, whatever modifiers are held with it.
    if (!IsEnterKey(key))
        return;
    if (fetchRun_->Running())
        return;
    const std::string typed = addressBox_->currentText().toStdString();
    if (typed.empty())
        return;
    const std::string address = net::AddressFromTyped(typed);
    if (address != typed)
        addressBox_->setEditText(Utf8(address));
    fetchRun_->Begin();
}

// The status line says that the fetch failed; its tooltip says why, until the next message.
void MainWindow::ShowFetchFailure(const QString& why) {
    ShowStatus(QStringLiteral("接続失敗！！"), 5000);
    status_->SetToolTip(why);
}

void MainWindow::PageConnected() {
    std::vector<std::string> history = AddressHistory();
    history.push_back(addressBox_->currentText().toStdString());
    SetAddressHistory(history);
}

void MainWindow::FetchStatus(net::HttpStatus, const QString&) {
    ShowStatus(QStringLiteral("接続開始しました。"), 200);
}

} // namespace quelmo
