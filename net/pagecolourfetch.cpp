#include "net/pagecolourfetch.h"

#include "net/address.h"

namespace quelmo::net {

namespace {

// Texts from the page in the note are cut to this many characters.
constexpr int kMaxShown = 160;

QString Shown(const std::string& text) {
    QString shown = QString::fromUtf8(text.data(), qsizetype(text.size())).simplified();
    if (shown.size() > kMaxShown)
        shown = shown.left(kMaxShown - 1) + QChar(0x2026);
    return shown;
}

QString OriginName(const PageStyle::Colour& colour, bool isText,
                   const std::vector<std::string>& sheetAddresses) {
    QString where;
    switch (colour.source) {
    case ColourSource::None:
        return QStringLiteral("見つかりません");
    case ColourSource::Attribute:
        return isText ? QStringLiteral("ページの text 属性")
                      : QStringLiteral("ページの bgcolor 属性");
    case ColourSource::PageCss:
        if (colour.sheet == PageStyle::kStyleAttribute)
            return colour.element == Subject::Html ? QStringLiteral("html 要素の style 属性")
                                                   : QStringLiteral("body 要素の style 属性");
        where = QStringLiteral("ページの %1 番目の style 要素").arg(colour.sheet);
        break;
    case ColourSource::LinkedSheet:
        if (colour.sheet >= 0 && std::size_t(colour.sheet) < sheetAddresses.size() &&
            !sheetAddresses[std::size_t(colour.sheet)].empty())
            where = QStringLiteral("スタイルシート %1")
                        .arg(Shown(sheetAddresses[std::size_t(colour.sheet)]));
        else
            where = QStringLiteral("リンクされたスタイルシート");
        break;
    }
    if (colour.selector.empty())
        return where;
    return QStringLiteral("%1 の「%2」").arg(where, Shown(colour.selector));
}

} // namespace

PageColourFetch::PageColourFetch(HttpClient* client, QObject* parent)
    : QObject(parent), client_(client), pool_(client) {
    connect(client_, &HttpClient::finished, this,
            [this](bool ok, const FetchError& error) { ClientFinished(ok, error); });
    connect(client_, &HttpClient::connected, this, [this] {
        if (phase_ == Phase::Page)
            emit pageConnected();
    });
}

PageColourFetch::~PageColourFetch() {
    // The client outlives nothing of ours: a consumer it still holds must not reach style_.
    if (phase_ == Phase::Page)
        client_->abort();
    pool_.abort();
}

bool PageColourFetch::start(const std::string& url) {
    if (phase_ != Phase::Idle || client_->isBusy())
        return false;
    style_ = std::make_unique<PageStyle>();
    sheetAddresses_.clear();
    sheetEnded_.clear();
    held_.clear();
    sheetsRequested_ = 0;
    abandoned_ = false;
    sheetsScheduled_ = false;
    ++generation_;
    PageStyle* style = style_.get();
    if (!client_->get(url, [this, style, started = false](std::string_view piece) mutable {
            if (!started) {
                started = true;
                style->SetPageContentType(client_->contentType());
            }
            style->FeedPage(piece);
            ScheduleSheets();
            return BodyReading::Continue;
        }))
        return false;
    phase_ = Phase::Page;
    // A stylesheet on the page's host need not wait for a handshake of its own.
    pool_.open(url, kSpareConnections);
    return true;
}

void PageColourFetch::abort() {
    if (phase_ == Phase::Idle || abandoned_)
        return;
    abandoned_ = true;
    pool_.abort();
    if (phase_ == Phase::Page) {
        client_->abort(); // ends in ClientFinished(false)
        return;
    }
    const quint64 gen = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, gen] {
            if (gen == generation_ && phase_ != Phase::Idle) {
                FetchError abandoned;
                abandoned.kind = FetchError::Kind::Abandoned;
                Finish(false, abandoned);
            }
        },
        Qt::QueuedConnection);
}

void PageColourFetch::ClientFinished(bool ok, const FetchError& error) {
    if (phase_ != Phase::Page)
        return; // a stylesheet's, answered through the pool, or someone else's
    if (abandoned_ || !ok) {
        Finish(false, error);
        return;
    }
    pageAddress_ = client_->finalAddress();
    style_->EndPage();
    phase_ = Phase::Sheets;
    StartSheets();
    FinishIfDone();
}

// What the page's own links resolve against: its <base href> as far as it is known, itself
// resolved against the page's address; a base that does not resolve to an http or https
// address is not one, as in a browser.
std::string PageColourFetch::PageBase() const {
    const std::string& page = phase_ == Phase::Page ? client_->answerAddress() : pageAddress_;
    if (const std::optional<std::string>& href = style_->BaseHref()) {
        const auto pageAddress = ParseAddress(page);
        if (const std::optional<Address> base =
                pageAddress ? ResolveReference(*pageAddress, *href) : std::nullopt)
            return base->Text();
    }
    return page;
}

// Sheets found while a body streams start on a later turn, outside the client's reading.
void PageColourFetch::ScheduleSheets() {
    if (sheetsScheduled_)
        return;
    sheetsScheduled_ = true;
    const quint64 gen = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, gen] {
            if (gen != generation_)
                return;
            sheetsScheduled_ = false;
            if (phase_ != Phase::Idle && !abandoned_) {
                StartSheets();
                FinishIfDone();
            }
        },
        Qt::QueuedConnection);
}

void PageColourFetch::StartSheets() {
    while (std::optional<PageStyle::Sheet> sheet = style_->NextSheet()) {
        ++sheetsRequested_;
        if (std::size_t(sheet->id) >= sheetAddresses_.size()) {
            sheetAddresses_.resize(std::size_t(sheet->id) + 1);
            sheetEnded_.resize(std::size_t(sheet->id) + 1);
        }
        if (sheet->parent != PageStyle::kPage && !sheetEnded_[std::size_t(sheet->parent)])
            held_.push_back(std::move(*sheet));
        else
            StartSheet(*sheet);
    }
}

void PageColourFetch::StartSheet(const PageStyle::Sheet& sheet) {
    const std::string base =
        sheet.parent == PageStyle::kPage ? PageBase() : sheetAddresses_[std::size_t(sheet.parent)];
    // An import inside a sheet that never came has no base.
    const auto baseAddress = ParseAddress(base); // an empty base is no address either
    const std::optional<Address> target =
        baseAddress ? ResolveReference(*baseAddress, sheet.href) : std::nullopt;
    if (!target) {
        const quint64 gen = generation_;
        QMetaObject::invokeMethod(
            this,
            [this, gen, id = sheet.id] {
                if (gen == generation_ && phase_ != Phase::Idle && !abandoned_)
                    SheetEnded(id, false, {});
            },
            Qt::QueuedConnection);
        return;
    }
    PageStyle* style = style_.get();
    const int id = sheet.id;
    pool_.get(
        target->Text(),
        [this, style, id](std::string_view piece) {
            // Past the CSS limit the sheet's GET ends here, which is what an endless sheet needs.
            if (!style->FeedSheet(id, piece))
                return BodyReading::Stop;
            ScheduleSheets();
            return BodyReading::Continue;
        },
        [this, id](bool ok, const std::string& finalAddress) { SheetEnded(id, ok, finalAddress); },
        [style, id](const std::string& contentType) {
            style->SetSheetContentType(id, contentType);
        });
}

// A failed sheet is passed over; a good one is the base of the sheets it imports.
void PageColourFetch::SheetEnded(int id, bool ok, const std::string& finalAddress) {
    if (ok)
        sheetAddresses_[std::size_t(id)] = finalAddress;
    sheetEnded_[std::size_t(id)] = true;
    style_->EndSheet(id);
    std::vector<PageStyle::Sheet> ready;
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->parent == id) {
            ready.push_back(std::move(*it));
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    for (const PageStyle::Sheet& sheet : ready)
        StartSheet(sheet);
    StartSheets();
    FinishIfDone();
}

// The fetch is done once the page has ended and no sheet is open, or as soon as the page's
// attributes give both colours (no sheet can change them then).
void PageColourFetch::FinishIfDone() {
    if (phase_ != Phase::Sheets)
        return;
    const bool attributes = style_->Text().source == ColourSource::Attribute &&
                            style_->Background().source == ColourSource::Attribute;
    if (!attributes && (style_->OpenSheets() > 0 || !held_.empty()))
        return;
    text_ = style_->Text();
    background_ = style_->Background();
    Finish(true, {});
}

void PageColourFetch::Finish(bool ok, const FetchError& error) {
    ++generation_;
    pool_.abort();
    phase_ = Phase::Idle;
    abandoned_ = false;
    emit finished(ok, error);
}

QString ColourOriginText(const PageStyle::Colour& text, const PageStyle::Colour& background,
                         const std::vector<std::string>& sheetAddresses) {
    return QStringLiteral("色の出所: 文字色 — %1、背景色 — %2")
        .arg(OriginName(text, true, sheetAddresses), OriginName(background, false, sheetAddresses));
}

QString PageColourFetch::originText() const {
    return ColourOriginText(text_, background_, sheetAddresses_);
}

} // namespace quelmo::net
