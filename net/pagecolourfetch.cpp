#include "net/pagecolourfetch.h"

#include "net/address.h"

#include <exception>

namespace quelmo::net {

namespace {

// Thrown from a stylesheet's body consumer once the CSS limit is reached: the client turns a
// throwing consumer into the end of that GET, which is what an endless sheet needs.
struct CssLimitReached : std::exception {
    const char* what() const noexcept override { return "CSS limit reached"; }
};

QString OriginName(ColourSource source) {
    switch (source) {
    case ColourSource::Attribute:
        return QStringLiteral("属性");
    case ColourSource::PageCss:
        return QStringLiteral("ページの CSS");
    case ColourSource::LinkedSheet:
        return QStringLiteral("リンクされたスタイルシート");
    case ColourSource::None:
        break;
    }
    return QStringLiteral("見つかりません");
}

} // namespace

PageColourFetch::PageColourFetch(HttpClient* client, QObject* parent)
    : QObject(parent), client_(client) {
    connect(client_, &HttpClient::finished, this,
            [this](bool ok, const QString& why) { ClientFinished(ok, why); });
    connect(client_, &HttpClient::connected, this, [this] {
        if (phase_ == Phase::Page)
            emit pageConnected();
    });
}

PageColourFetch::~PageColourFetch() {
    // The client outlives nothing of ours: a consumer it still holds must not reach style_.
    if (phase_ != Phase::Idle)
        client_->abort();
}

bool PageColourFetch::start(const std::string& url) {
    if (phase_ != Phase::Idle || client_->isBusy())
        return false;
    style_ = std::make_unique<PageStyle>();
    sheetAddresses_.clear();
    sheetsRequested_ = 0;
    abandoned_ = false;
    PageStyle* style = style_.get();
    if (!client_->get(url, [style](std::string_view piece) { style->FeedPage(piece); }))
        return false;
    phase_ = Phase::Page;
    return true;
}

void PageColourFetch::abort() {
    if (phase_ == Phase::Idle)
        return;
    abandoned_ = true;
    client_->abort(); // ends in ClientFinished(false)
}

void PageColourFetch::ClientFinished(bool ok, const QString& why) {
    if (phase_ == Phase::Idle)
        return; // a fetch of someone else's
    if (abandoned_) {
        Finish(false, why);
        return;
    }
    if (phase_ == Phase::Page) {
        if (!ok) {
            Finish(false, why);
            return;
        }
        pageAddress_ = client_->finalAddress();
        style_->EndPage();
    } else {
        // A failed sheet is passed over; a good one is the base of the sheets it imports.
        if (ok)
            sheetAddresses_[std::size_t(sheet_)] = client_->finalAddress();
        style_->EndSheet();
    }
    FetchNextSheet();
}

// Starts the next stylesheet that can be fetched; sheets whose address cannot be used end at
// once. Finishes the whole fetch when none is left.
void PageColourFetch::FetchNextSheet() {
    while (std::optional<PageStyle::Sheet> sheet = style_->NextSheet()) {
        ++sheetsRequested_;
        if (std::size_t(sheet->id) >= sheetAddresses_.size())
            sheetAddresses_.resize(std::size_t(sheet->id) + 1);
        const std::string& base = sheet->parent == PageStyle::kPage
                                      ? pageAddress_
                                      : sheetAddresses_[std::size_t(sheet->parent)];
        // An import inside a sheet that never came has no base (and is not handed out).
        const std::optional<Address> baseAddress = base.empty() ? std::nullopt : ParseAddress(base);
        const std::optional<Address> target =
            baseAddress ? ResolveReference(*baseAddress, sheet->href) : std::nullopt;
        if (!target) {
            style_->EndSheet();
            continue;
        }
        PageStyle* style = style_.get();
        const bool started = client_->get(target->Text(), [style](std::string_view piece) {
            if (!style->FeedSheet(piece))
                throw CssLimitReached();
        });
        if (!started) {
            style_->EndSheet();
            continue;
        }
        sheet_ = sheet->id;
        phase_ = Phase::Sheet;
        return;
    }
    text_ = style_->Text();
    background_ = style_->Background();
    Finish(true, {});
}

void PageColourFetch::Finish(bool ok, const QString& why) {
    phase_ = Phase::Idle;
    abandoned_ = false;
    emit finished(ok, why);
}

QString ColourOriginText(ColourSource text, ColourSource background) {
    return QStringLiteral("色の出所: 文字色 — %1、背景色 — %2")
        .arg(OriginName(text), OriginName(background));
}

} // namespace quelmo::net
