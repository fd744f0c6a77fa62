#include "net/pagecolourfetch.h"

#include "net/address.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThreadPool>

#include <algorithm>
#include <mutex>
#include <utility>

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

// The worker that runs the cascade hands its result to the fetch through this, and only while
// the fetch exists.
struct PageColourFetch::Mailbox {
    std::mutex mutex;
    PageColourFetch* owner = nullptr;
};

PageColourFetch::PageColourFetch(HttpClient* client, QObject* parent)
    : QObject(parent), client_(client), pool_(client), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->owner = this;
    pageTimer_.setSingleShot(true);
    connect(&pageTimer_, &QTimer::timeout, this, [this] {
        if (phase_ == Phase::Page && !pageArrived_) {
            pageTimedOut_ = true;
            client_->abort(); // ends in ClientFinished with a failure
        }
    });
    connect(client_, &HttpClient::finished, this,
            [this](const FetchResult& result) { ClientFinished(result); });
    connect(client_, &HttpClient::reached, this, [this] {
        if (phase_ == Phase::Page && !pageArrived_)
            emit pageReached();
    });
}

PageColourFetch::~PageColourFetch() {
    {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->owner = nullptr;
    }
    // The client outlives nothing of ours: a consumer it still holds must not reach style_.
    if (phase_ == Phase::Page && !pageArrived_)
        client_->abort();
    pool_.abort();
}

void PageColourFetch::setTimeLimits(int pageMs, int sheetMs) {
    pageLimitMs_ = pageMs;
    sheetLimitMs_ = sheetMs;
}

bool PageColourFetch::start(const std::string& url) {
    if (phase_ != Phase::Idle || client_->isBusy())
        return false;
    style_ = std::make_unique<PageStyle>();
    sheets_.clear();
    copied_ = 0;
    held_.clear();
    work_.clear();
    queuedBytes_ = 0;
    sliceScheduled_ = false;
    sheetsRequested_ = 0;
    cascadeRuns_ = 0;
    abandoned_ = false;
    pageArrived_ = false;
    endingPage_ = false;
    pageTimedOut_ = false;
    pageAddress_.clear();
    ++generation_;
    if (!client_->get(url, [this, typed = false](std::string_view piece) mutable {
            if (!typed) { // the answer's charset, before the page style reads its first byte
                typed = true;
                style_->SetPageContentType(client_->contentType());
            }
            return Queue(PageStyle::kPage, piece);
        }))
        return false;
    phase_ = Phase::Page;
    pageTimer_.start(pageLimitMs_);
    // A stylesheet on the page's host need not wait for a handshake of its own.
    pool_.open(url, kSpareConnections);
    return true;
}

void PageColourFetch::abort() {
    if (phase_ == Phase::Idle || abandoned_)
        return;
    abandoned_ = true;
    pool_.abort();
    if (phase_ == Phase::Page && !pageArrived_) {
        client_->abort(); // ends in ClientFinished with a failure
        return;
    }
    const quint64 gen = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, gen] {
            if (gen == generation_ && phase_ != Phase::Idle)
                Finish(Failure(FetchError(FetchError::Kind::Abandoned)));
        },
        Qt::QueuedConnection);
}

void PageColourFetch::ClientFinished(const FetchResult& result) {
    if (phase_ != Phase::Page || pageArrived_)
        return; // a stylesheet's, answered through the pool, or someone else's
    pageTimer_.stop();
    if (pageTimedOut_) {
        Finish(Failure(
            FetchError(FetchError::Kind::PageTimeout,
                       "The page did not end within " + std::to_string(pageLimitMs_) + " ms")));
        return;
    }
    if (!result) {
        Finish(result);
        return;
    }
    if (abandoned_) { // the page had ended when abort() came, its end not yet delivered
        Finish(Failure(FetchError(FetchError::Kind::Abandoned)));
        return;
    }
    pageArrived_ = true;
    pageAddress_ = client_->finalAddress();
    Enqueue(Work::PageEnd());
    // A page read but for its last slice ends in this turn (at once, when its attributes give
    // both colours).
    if (queuedBytes_ <= kSliceBytes)
        Slice();
}

// A piece of the page or of a sheet, handed over while the client reads: it waits for the next
// slice, unless too much waits already. Nothing here starts or ends a GET.
BodyReading PageColourFetch::Queue(int id, std::string_view piece) {
    if (id != PageStyle::kPage && sheets_[std::size_t(id)].stopped)
        return BodyReading::Stop; // past the CSS limit, or passed over for its time
    if (id == PageStyle::kPage && endingPage_)
        return BodyReading::Continue; // the page's GET is about to end
    if (work_.empty()) {
        // Nothing waits: as much as a turn allows is read at once, without a copy, and the
        // sheets it names start on the next turn.
        QElapsedTimer clock;
        clock.start();
        std::size_t at = 0;
        while (at < piece.size() && clock.elapsed() < kSliceMs) {
            const std::string_view part = piece.substr(at, kSliceBytes);
            at += part.size();
            ReadPart(id, part);
        }
        if (at < piece.size())
            Enqueue(Work::Piece(id, std::string(piece.substr(at))));
        else
            ScheduleSlice();
    } else {
        Enqueue(Work::Piece(id, std::string(piece)));
        while (queuedBytes_ > kMaxQueuedBytes && work_.front().kind == Work::Kind::Piece) {
            Work& front = work_.front();
            Read(front, front.bytes.size() - front.offset);
            work_.pop_front();
        }
    }
    return id != PageStyle::kPage && sheets_[std::size_t(id)].stopped ? BodyReading::Stop
                                                                      : BodyReading::Continue;
}

void PageColourFetch::Enqueue(Work work) {
    queuedBytes_ += work.bytes.size();
    work_.push_back(std::move(work));
    ScheduleSlice();
}

void PageColourFetch::ScheduleSlice() {
    if (sliceScheduled_)
        return;
    sliceScheduled_ = true;
    const quint64 gen = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, gen] {
            if (gen != generation_)
                return;
            sliceScheduled_ = false;
            Slice();
        },
        Qt::QueuedConnection);
}

// One turn of reading: what arrived, in order, until the turn's time is up; the rest waits for
// the next turn, behind whatever the event loop has meanwhile.
void PageColourFetch::Slice() {
    if (phase_ != Phase::Page && phase_ != Phase::Sheets)
        return;
    const quint64 gen = generation_;
    QElapsedTimer clock;
    clock.start();
    while (!work_.empty() && clock.elapsed() < kSliceMs) {
        Work& front = work_.front();
        if (front.kind == Work::Kind::Piece) {
            Read(front, kSliceBytes);
            if (front.offset == front.bytes.size())
                work_.pop_front();
        } else {
            const Work end = std::move(front);
            work_.pop_front();
            if (end.kind == Work::Kind::PageEnd)
                PageEnded();
            else
                SheetEnded(end.id, end.ok, end.address);
        }
        if (gen != generation_ || (phase_ != Phase::Page && phase_ != Phase::Sheets))
            return;
    }
    StartSheets();
    FinishIfDone();
    if (gen == generation_ && !work_.empty() && (phase_ == Phase::Page || phase_ == Phase::Sheets))
        ScheduleSlice();
}

// Reads up to `limit` bytes of a waiting piece.
void PageColourFetch::Read(Work& work, std::size_t limit) {
    const std::string_view piece =
        std::string_view(work.bytes)
            .substr(work.offset, std::min(limit, work.bytes.size() - work.offset));
    work.offset += piece.size();
    queuedBytes_ -= piece.size();
    ReadPart(work.id, piece);
}

void PageColourFetch::ReadPart(int id, std::string_view piece) {
    if (id != PageStyle::kPage) {
        FeedSheet(id, piece);
        return;
    }
    style_->FeedPage(piece);
    if (style_->HasBothAttributes() && !endingPage_ && !pageArrived_) {
        // The colours are final: the rest of the page is not read.
        endingPage_ = true;
        const quint64 gen = generation_;
        QMetaObject::invokeMethod(
            this,
            [this, gen] {
                if (gen == generation_ && phase_ == Phase::Page && !pageArrived_)
                    client_->endBody();
            },
            Qt::QueuedConnection);
    }
}

void PageColourFetch::FeedSheet(int id, std::string_view piece) {
    SheetState& sheet = sheets_[std::size_t(id)];
    if (sheet.ended)
        return;
    // Past the CSS limit the sheet's GET ends, which is what an endless sheet needs.
    if (!style_->FeedSheet(id, piece))
        sheet.stopped = true;
    if (sheet.source != -1 || !sheet.copied)
        return; // read from another's copy, or too large to keep
    if (copied_ + piece.size() <= kMaxCopiedBytes) {
        sheet.copy.append(piece);
        copied_ += piece.size();
    } else {
        copied_ -= sheet.copy.size();
        std::string().swap(sheet.copy);
        sheet.copied = false; // a later import of its address asks for it again
    }
}

void PageColourFetch::PageEnded() {
    style_->EndPage();
    phase_ = Phase::Sheets;
    StartSheets();
    FinishIfDone();
}

// What the page's own links resolve against: its <base href> as far as it is known, itself
// resolved against the page's address; a base that does not resolve to an http or https
// address is not one, as in a browser.
std::string PageColourFetch::PageBase() const {
    const std::string& page = pageArrived_ ? pageAddress_ : client_->answerAddress();
    if (const std::optional<std::string>& href = style_->BaseHref()) {
        const auto pageAddress = ParseAddress(page);
        if (const std::optional<Address> base =
                pageAddress ? ResolveReference(*pageAddress, *href) : std::nullopt)
            return base->Text();
    }
    return page;
}

void PageColourFetch::StartSheets() {
    while (std::optional<PageStyle::Sheet> sheet = style_->NextSheet()) {
        if (std::size_t(sheet->id) >= sheets_.size())
            sheets_.resize(std::size_t(sheet->id) + 1);
        sheets_[std::size_t(sheet->id)].parent = sheet->parent;
        if (sheet->parent != PageStyle::kPage && !sheets_[std::size_t(sheet->parent)].ended)
            held_.push_back(std::move(*sheet));
        else
            StartSheet(*sheet);
    }
}

void PageColourFetch::StartSheet(const PageStyle::Sheet& sheet) {
    const int id = sheet.id;
    const std::string base =
        sheet.parent == PageStyle::kPage ? PageBase() : sheets_[std::size_t(sheet.parent)].address;
    // An import inside a sheet that never came has no base.
    const auto baseAddress = ParseAddress(base); // an empty base is no address either
    const std::optional<Address> target =
        baseAddress ? ResolveReference(*baseAddress, sheet.href) : std::nullopt;
    if (!target) {
        ++sheetsRequested_;
        PassOver(id);
        return;
    }
    const std::string requested = target->Text();
    sheets_[std::size_t(id)].requested = requested;
    // A sheet that imports itself, or a sheet importing it: the import would never end.
    for (int p = sheet.parent; p != PageStyle::kPage; p = sheets_[std::size_t(p)].parent) {
        if (sheets_[std::size_t(p)].requested == requested) {
            PassOver(id);
            return;
        }
    }
    // An address asked for already is read again from what that request gives.
    for (int other = 0; other < id; ++other) {
        SheetState& first = sheets_[std::size_t(other)];
        if (first.source != -1 || first.requested != requested || (first.ended && !first.copied))
            continue;
        sheets_[std::size_t(id)].source = other;
        if (first.ended)
            ReadAgain(id, first);
        else
            first.followers.push_back(id); // read once the first has ended
        return;
    }
    Request(id);
}

// Sheet `id` reads what `first`, of the same address, gave: in its turn, as if it had come.
void PageColourFetch::ReadAgain(int id, const SheetState& first) {
    if (!first.copied) { // too large to keep: asked for again
        sheets_[std::size_t(id)].source = -1;
        Request(id);
        return;
    }
    sheets_[std::size_t(id)].contentType = first.contentType;
    style_->SetSheetContentType(id, first.contentType);
    Enqueue(Work::Piece(id, first.copy));
    Enqueue(Work::SheetEnd(id, first.ok, first.address));
}

void PageColourFetch::Request(int id) {
    const std::string& requested = sheets_[std::size_t(id)].requested;
    ++sheetsRequested_;
    const quint64 gen = generation_;
    pool_.get(
        requested,
        [this, gen, id](std::string_view piece) {
            return gen == generation_ ? Queue(id, piece) : BodyReading::Stop;
        },
        [this, gen, id](bool ok, const std::string& address) {
            if (gen == generation_)
                Enqueue(Work::SheetEnd(id, ok, address));
        },
        [this, gen, id](const std::string& contentType) {
            if (gen != generation_)
                return;
            sheets_[std::size_t(id)].contentType = contentType;
            style_->SetSheetContentType(id, contentType);
        });
    QTimer::singleShot(sheetLimitMs_, this, [this, gen, id] {
        if (gen == generation_)
            SheetTimedOut(id);
    });
}

// A sheet that is not fetched ends as one that failed, in its turn.
void PageColourFetch::PassOver(int id) {
    Enqueue(Work::SheetEnd(id, false, {}));
}

// A sheet still arriving at its time limit is read as far as it came, and passed over.
void PageColourFetch::SheetTimedOut(int id) {
    SheetState& sheet = sheets_[std::size_t(id)];
    if ((phase_ != Phase::Page && phase_ != Phase::Sheets) || sheet.ended)
        return;
    sheet.timedOut = true;
    sheet.stopped = true;
    Enqueue(Work::SheetEnd(id, false, {}));
}

// A failed sheet is passed over; a good one is the base of the sheets it imports. The sheets
// of the same address waiting for it read what it gave.
void PageColourFetch::SheetEnded(int id, bool ok, const std::string& address) {
    SheetState& sheet = sheets_[std::size_t(id)];
    if (sheet.ended)
        return;
    sheet.ended = true;
    sheet.ok = ok && !sheet.timedOut;
    if (!address.empty())
        sheet.address = address;
    style_->EndSheet(id);
    for (const int follower : std::exchange(sheet.followers, {}))
        ReadAgain(follower, sheets_[std::size_t(id)]);
    std::vector<PageStyle::Sheet> ready;
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->parent == id) {
            ready.push_back(std::move(*it));
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    for (const PageStyle::Sheet& next : ready)
        StartSheet(next);
    StartSheets();
    FinishIfDone();
}

// The fetch is done once the page has ended and no sheet is open, or as soon as the page's
// attributes give both colours (no sheet can change them then).
void PageColourFetch::FinishIfDone() {
    if (phase_ != Phase::Sheets)
        return;
    if (!style_->HasBothAttributes() && (style_->OpenSheets() > 0 || !held_.empty()))
        return;
    Conclude();
}

// The colours: the attributes at once, else one run of the cascade on a worker thread.
void PageColourFetch::Conclude() {
    pool_.abort();
    work_.clear();
    queuedBytes_ = 0;
    if (style_->HasBothAttributes()) {
        const PageStyle::Colours colours = style_->Result();
        text_ = colours.text;
        background_ = colours.background;
        cascadeRuns_ = style_->CascadeRuns();
        Finish({});
        return;
    }
    phase_ = Phase::Cascade;
    std::shared_ptr<const PageStyle> style(std::move(style_));
    QThreadPool::globalInstance()->start([style, mailbox = mailbox_, gen = generation_] {
        const PageStyle::Colours colours = style->Result();
        const std::size_t runs = style->CascadeRuns();
        const std::lock_guard lock(mailbox->mutex);
        PageColourFetch* owner = mailbox->owner;
        if (owner == nullptr)
            return;
        QMetaObject::invokeMethod(
            owner,
            [owner, colours, runs, gen] {
                if (gen != owner->generation_ || owner->phase_ != Phase::Cascade)
                    return; // abandoned meanwhile
                owner->text_ = colours.text;
                owner->background_ = colours.background;
                owner->cascadeRuns_ = runs;
                owner->Finish({});
            },
            Qt::QueuedConnection);
    });
}

void PageColourFetch::Finish(const FetchResult& result) {
    ++generation_;
    pool_.abort();
    pageTimer_.stop();
    work_.clear();
    queuedBytes_ = 0;
    sliceScheduled_ = false;
    held_.clear();
    style_.reset();
    phase_ = Phase::Idle;
    abandoned_ = false;
    emit finished(result);
}

QString ColourOriginText(const PageStyle::Colour& text, const PageStyle::Colour& background,
                         const std::vector<std::string>& sheetAddresses) {
    return QStringLiteral("色の出所: 文字色 — %1、背景色 — %2")
        .arg(OriginName(text, true, sheetAddresses), OriginName(background, false, sheetAddresses));
}

QString PageColourFetch::originText() const {
    std::vector<std::string> addresses(sheets_.size());
    for (std::size_t i = 0; i < sheets_.size(); ++i)
        addresses[i] = sheets_[i].address.empty() ? sheets_[i].requested : sheets_[i].address;
    QString note = ColourOriginText(text_, background_, addresses);
    for (const SheetState& sheet : sheets_)
        if (sheet.timedOut && sheet.source == -1)
            note += QStringLiteral("\n時間切れで読み終えなかったスタイルシート: %1")
                        .arg(Shown(sheet.requested));
    return note;
}

} // namespace quelmo::net
