// Page colours: the fetch on Enter in the address box and the address history it feeds.
#include "ui/pagefetcharea.h"

#include "net/address.h"
#include "net/fetcherror.h"
#include "net/httpclient.h"
#include "ui/errorreport.h"
#include "ui/errortexts.h"
#include "ui/statusline.h"
#include "ui/text.h"
#include "ui/widgetvalues.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QTextDocument>
#include <QWidget>

namespace quelmo {

namespace {

constexpr int kPauseMs = 200;

} // namespace

PageFetchArea::PageFetchArea(const PageFetchParts& parts, net::HttpClient& http, StatusLine& status,
                             PageColoursTarget& target, ErrorReport& errors, QObject* parent)
    : QObject(parent), parts_(parts), status_(status), target_(target), errors_(errors),
      colours_(&http, this) {
    // Found by this name where the time limits are shortened (tests).
    colours_.setObjectName(QStringLiteral("PageColourFetch"));
    pause_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, [this] { Start(); });
    connect(&colours_, &net::PageColourFetch::finished, this,
            [this](const net::FetchResult& result) { Finished(result); });
    connect(&http, &net::HttpClient::status, this, [this] {
        errors_.Guarded([this] { status_.Show(QStringLiteral("接続開始しました。"), 200); });
    });
    // Every page whose server was reached goes into the address history, once a fetch, however
    // its connection came (new, kept, through a proxy); its stylesheets do not.
    connect(&colours_, &net::PageColourFetch::pageReached, this,
            [this] { errors_.Guarded([this] { RememberAddress(); }); });
    // Keys reach the editable box itself, which hands them to its line edit without events.
    parts_.address->installEventFilter(this);
    parts_.window->installEventFilter(this);
}

bool PageFetchArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parts_.address && event->type() == QEvent::KeyPress) {
        // The key is looked at and never consumed: it goes on to the box.
        auto* key = static_cast<QKeyEvent*>(event);
        errors_.Guarded([&] { AddressKey(key); });
    } else if (watched == parts_.window && event->type() == QEvent::Hide &&
               !parts_.window->isVisible()) {
        // A window that is closed (not merely minimised) leaves nothing running behind it.
        Abandon();
    }
    return false;
}

void PageFetchArea::AddressKey(const QKeyEvent* key) {
    if (key->key() == Qt::Key_Escape) {
        Abandon();
        return;
    }
    // Either Enter key, whatever modifiers are held with it.
    if (!IsEnterKey(key) || Running())
        return;
    const std::string typed = parts_.address->currentText().toStdString();
    if (typed.empty())
        return;
    // The user information is never sent, and nothing keeps it: the box drops it at once.
    const std::string address = net::WithoutUserInfo(net::AddressFromTyped(typed));
    if (address != typed)
        parts_.address->setEditText(Utf8(address));
    pausing_ = true;
    // The pause runs on the event loop; the Enter that started it cannot start a second fetch,
    // as Enter is ignored until this one has ended.
    pause_.start(kPauseMs);
}

void PageFetchArea::Start() {
    pausing_ = false;
    const std::string typed = parts_.address->currentText().toStdString();
    const std::string address = net::WithoutUserInfo(typed);
    if (address != typed) // typed again during the pause
        parts_.address->setEditText(Utf8(address));
    fetching_ = colours_.start(address);
    if (!fetching_)
        ShowFailure({});
}

void PageFetchArea::Finished(const net::FetchResult& result) {
    if (!fetching_)
        return;
    fetching_ = false;
    if (!result) {
        ShowFailure(ErrorText(result.error()));
        return;
    }
    // The fetch fails as a whole when the tag rebuild cannot reach the clipboard.
    if (!target_.TakePageColours(colours_.text().value, colours_.background().value)) {
        status_.Show(QStringLiteral("接続失敗！！"), 5000);
        return;
    }
    // A selector or address from the page may look like markup to a tool tip: then the note
    // goes as rich text that shows it verbatim.
    const QString note = colours_.originText();
    status_.SetToolTip(Qt::mightBeRichText(note) ? Qt::convertFromPlainText(note) : note);
}

void PageFetchArea::Abandon() {
    if (pausing_) {
        pause_.stop();
        pausing_ = false;
        ShowFailure(ErrorText(net::FetchError(net::FetchError::Kind::Abandoned)));
    } else if (fetching_) {
        colours_.abort(); // ends in Finished with a failure
    }
}

// The status line says that the fetch failed; its tooltip says why, until the next message.
void PageFetchArea::ShowFailure(const QString& why) {
    status_.Show(QStringLiteral("接続失敗！！"), 5000);
    status_.SetToolTip(why);
}

void PageFetchArea::RememberAddress() {
    std::vector<std::string> history = ListItems(parts_.address);
    history.push_back(net::WithoutUserInfo(parts_.address->currentText().toStdString()));
    SetListItems(parts_.address, history);
}

} // namespace quelmo
