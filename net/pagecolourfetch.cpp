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
        // The page's sheets resolve against its <base href>, itself resolved against the
        // page's final address; a base that does not resolve to an http or https address is
        // not one, as in a browser.
        sheetBase_ = pageAddress_;
        if (const std::optional<std::string>& href = style_->BaseHref()) {
            const std::optional<Address> page = ParseAddress(pageAddress_);
            if (const std::optional<Address> base =
                    page ? ResolveReference(*page, *href) : std::nullopt)
                sheetBase_ = base->Text();
        }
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
                                      ? sheetBase_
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

QString ColourOriginText(const PageStyle::Colour& text, const PageStyle::Colour& background,
                         const std::vector<std::string>& sheetAddresses) {
    return QStringLiteral("色の出所: 文字色 — %1、背景色 — %2")
        .arg(OriginName(text, true, sheetAddresses), OriginName(background, false, sheetAddresses));
}

QString PageColourFetch::originText() const {
    return ColourOriginText(text_, background_, sheetAddresses_);
}

} // namespace quelmo::net
