#pragma once

#include "core/web/pagestyle.h"
#include "net/httpclient.h"
#include "net/httpclientpool.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quelmo::net {

// One fetch of a page's colours: the page, scanned as it arrives, and the stylesheets its scan
// hands out, side by side as soon as each is known (HttpClientPool: up to six connections to a
// host, the page's kept connection first, and a few opened ahead while the page is awaited),
// with the page's cookies, proxy setting, redirect rules, certificate checks and time-outs.
//
// The page's links resolve against its <base href> as known when the link is read (resolved
// against the page's final address), imports against the final address of the sheet that
// imports them, and start once that sheet's answer is complete. An address already requested
// in this fetch is not requested again: the sheet is read again from what its first request
// gave, in its own place of the cascade; an import of a sheet that imports it (a cycle) is
// passed over, as browsers do.
//
// Only the page decides success: a stylesheet that cannot be had (an error answer, a refused
// certificate, a scheme other than http or https, too many redirects, a time-out) is passed
// over and the fetch goes on. A stylesheet that reaches the CSS limit is abandoned there, so
// an endless one ends the fetch in bounded time and memory. Every fetch ends:
// - once the page has given both colour attributes, the rest of it is not read (its
//   connection is closed) and nothing is fetched after it: the colours are final;
// - a stylesheet that has not ended sheetTimeLimit() after its request is passed over (the
//   note names it), whatever it still sends;
// - a page that has not ended pageTimeLimit() after its request fails (FetchError::PageTimeout).
//
// The window's thread: the pieces of the page and the sheets are read by the page style as
// they arrive for as long as a turn of the event loop allows (kSliceMs), and what is left
// waits for later turns (slices), so that no page holds the window for long (the work per
// byte is bounded: core/web/pagestyle.h); only while more than kMaxQueuedBytes wait is a
// piece read whole as it arrives. The cascade, which runs
// once per fetch (not at all when the attributes give both colours), runs on a worker thread;
// its result comes back on the window's turn unless the fetch has ended or another has begun
// meanwhile. Memory beyond the page style's: the pieces waiting (kMaxQueuedBytes and one
// piece), and a copy of what each fetched sheet gave, for a second import of its address (in
// all at most kMaxCopiedBytes; a sheet past that is asked for again where it is named again).
//
// Every start ends in exactly one finished(), on a later turn of the event loop; abort()
// abandons the whole fetch, stylesheets included, and it ends as a failure.
class PageColourFetch : public QObject {
    Q_OBJECT
public:
    // Connections opened to the page's host while the page is awaited, for its stylesheets.
    static constexpr int kSpareConnections = 3;
    static constexpr int kPageTimeLimitMs = 120000;
    static constexpr int kSheetTimeLimitMs = 20000;
    // A turn of the page style's reading ends once this much time has passed in it; it reads
    // at most kSliceBytes between two looks at the clock.
    static constexpr int kSliceMs = 10;
    static constexpr std::size_t kSliceBytes = 8 * 1024;
    static constexpr std::size_t kMaxQueuedBytes = 8u << 20;
    // The copies of fetched sheets kept for a later import of the same address, in all.
    static constexpr std::size_t kMaxCopiedBytes = 1u << 20;

    // The client is shared, not owned; it must not run other fetches while this one runs.
    explicit PageColourFetch(HttpClient* client, QObject* parent = nullptr);
    ~PageColourFetch() override;

    // false, and nothing started, while a fetch runs or when the client cannot start one.
    bool start(const std::string& url);
    void abort();
    bool isRunning() const { return phase_ != Phase::Idle; }

    // For tests: the time limits of the next fetches, in milliseconds.
    void setTimeLimits(int pageMs, int sheetMs);
    int pageTimeLimit() const { return pageLimitMs_; }
    int sheetTimeLimit() const { return sheetLimitMs_; }

    // The result of the last fetch that finished well.
    PageStyle::Colour text() const { return text_; }
    PageStyle::Colour background() const { return background_; }
    // How many stylesheets the last fetch asked for (all of them, whether they came or not).
    int sheetsRequested() const { return sheetsRequested_; }
    // How often the last fetch ran the cascade.
    std::size_t cascadeRuns() const { return cascadeRuns_; }
    // The status line's note on which rule gave each colour of the last fetch, and which
    // stylesheets it passed over for their time, in Japanese.
    QString originText() const;

signals:
    // The page's server has been reached, once a fetch, over a new connection or a kept one
    // (the stylesheets' do not count).
    void pageReached();
    // How the fetch ended: empty on success (the colours are in text() and background()), else
    // why the page failed.
    void finished(const quelmo::net::FetchResult& result);

private:
    // Page: the page is arriving, or what it gave is still being read. Cascade: the worker
    // computes the colours.
    enum class Phase { Idle, Page, Sheets, Cascade };
    // What the page style reads next, in the order it arrived.
    struct Work {
        enum class Kind { Piece, SheetEnd, PageEnd } kind;
        int id = PageStyle::kPage; // the sheet's, or kPage
        std::string bytes;         // Piece
        bool ok = false;           // SheetEnd
        std::string address;       // SheetEnd: the address that answered, if any
        std::size_t offset = 0;    // Piece: how much of it has been read

        static Work Piece(int id, std::string bytes) {
            return {Kind::Piece, id, std::move(bytes), false, {}, 0};
        }
        static Work SheetEnd(int id, bool ok, std::string address) {
            return {Kind::SheetEnd, id, {}, ok, std::move(address), 0};
        }
        static Work PageEnd() { return {Kind::PageEnd, PageStyle::kPage, {}, false, {}, 0}; }
    };
    // A stylesheet handed out by the page style, by its id.
    struct SheetState {
        int parent = PageStyle::kPage;
        std::string requested;   // the resolved address asked for; empty when it had none
        std::string address;     // the address that answered (after redirects), once known
        std::string contentType; // its answer's Content-Type, for a later import of its address
        bool ended = false;
        bool stopped = false; // the style takes no more of it: its GET is to stop
        bool timedOut = false;
        bool ok = false;
        int source = -1;            // the sheet of the same address whose bytes it reads
        std::vector<int> followers; // sheets of its address waiting for it to end
        std::string copy;           // what it gave so far, for a later import of its address
        bool copied = true;         // copy holds all it gave (within kMaxCopiedBytes)
    };
    struct Mailbox;

    void ClientFinished(const FetchResult& result);
    BodyReading Queue(int id, std::string_view piece);
    void Enqueue(Work work);
    void ScheduleSlice();
    void Slice();
    void Read(Work& work, std::size_t limit);
    void ReadPart(int id, std::string_view piece);
    void FeedSheet(int id, std::string_view piece);
    void PageEnded();
    void SheetEnded(int id, bool ok, const std::string& address);
    void SheetTimedOut(int id);
    void StartSheets();
    void StartSheet(const PageStyle::Sheet& sheet);
    void PassOver(int id);
    void ReadAgain(int id, const SheetState& first);
    void Request(int id);
    std::string PageBase() const;
    void FinishIfDone();
    void Conclude();
    void Finish(const FetchResult& result);

    HttpClient* client_;
    HttpClientPool pool_;
    Phase phase_ = Phase::Idle;
    quint64 generation_ = 0;
    std::shared_ptr<Mailbox> mailbox_;
    int pageLimitMs_ = kPageTimeLimitMs;
    int sheetLimitMs_ = kSheetTimeLimitMs;
    QTimer pageTimer_;
    bool pageArrived_ = false; // the page's GET has ended well; its end may still be queued
    bool endingPage_ = false;  // the rest of the page is not wanted
    bool pageTimedOut_ = false;
    std::deque<Work> work_;
    std::size_t queuedBytes_ = 0;
    bool sliceScheduled_ = false;
    std::vector<PageStyle::Sheet> held_; // imports whose importing sheet is still arriving
    std::vector<SheetState> sheets_;     // by sheet id
    std::size_t copied_ = 0;             // bytes in the sheets' copies
    bool abandoned_ = false;
    std::unique_ptr<PageStyle> style_;
    std::string pageAddress_;
    int sheetsRequested_ = 0;
    std::size_t cascadeRuns_ = 0;
    PageStyle::Colour text_;
    PageStyle::Colour background_;
};

// The status line's note on which rule gave each colour, in Japanese: the stylesheet's final
// address (sheetAddresses by sheet id), the page's style element, a style attribute or the
// colour attribute, and the rule's selector. Texts from the page are plain text (a tool tip
// must not take them for markup).
QString ColourOriginText(const PageStyle::Colour& text, const PageStyle::Colour& background,
                         const std::vector<std::string>& sheetAddresses = {});

} // namespace quelmo::net
