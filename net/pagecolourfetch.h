#pragma once

#include "core/web/pagestyle.h"
#include "net/httpclient.h"
#include "net/httpclientpool.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace quelmo::net {

// One fetch of a page's colours: the page, scanned as it arrives, and the stylesheets its scan
// hands out, side by side as soon as each is known (HttpClientPool: up to six connections to a
// host, the page's kept connection first, and a few opened ahead while the page is awaited),
// with the page's cookies, proxy setting, redirect rules, certificate checks and time-outs.
//
// The page's links resolve against its <base href> as known when the link is read (resolved
// against the page's final address), imports against the final address of the sheet that
// imports them, and start once that sheet's answer is complete.
//
// Only the page decides success: a stylesheet that cannot be had (an error answer, a refused
// certificate, a scheme other than http or https, too many redirects, a time-out) is passed
// over and the fetch goes on. A stylesheet that reaches the CSS limit is abandoned there, so
// an endless one ends the fetch in bounded time and memory. Nothing is fetched after the page
// when the page holds both colour attributes.
//
// Every start ends in exactly one finished(), on a later turn of the event loop; abort()
// abandons the whole fetch, stylesheets included, and it ends as a failure.
class PageColourFetch : public QObject {
    Q_OBJECT
public:
    // Connections opened to the page's host while the page is awaited, for its stylesheets.
    static constexpr int kSpareConnections = 3;

    // The client is shared, not owned; it must not run other fetches while this one runs.
    explicit PageColourFetch(HttpClient* client, QObject* parent = nullptr);
    ~PageColourFetch() override;

    // false, and nothing started, while a fetch runs or when the client cannot start one.
    bool start(const std::string& url);
    void abort();
    bool isRunning() const { return phase_ != Phase::Idle; }

    // The result of the last fetch that finished well.
    PageStyle::Colour text() const { return text_; }
    PageStyle::Colour background() const { return background_; }
    // How many stylesheets the last fetch asked for (all of them, whether they came or not).
    int sheetsRequested() const { return sheetsRequested_; }
    // The status line's note on which rule gave each colour of the last fetch, in Japanese.
    QString originText() const;

signals:
    // The page's server has been reached, once a fetch, over a new connection or a kept one
    // (the stylesheets' do not count).
    void pageReached();
    // `error` is the page's failure in Japanese, empty on success.
    void finished(bool ok, const quelmo::net::FetchError& error);

private:
    enum class Phase { Idle, Page, Sheets };

    void ClientFinished(bool ok, const FetchError& error);
    void PageEnded();
    void SheetEnded(int id, bool ok, const std::string& finalAddress);
    void ScheduleSheets();
    void StartSheets();
    void StartSheet(const PageStyle::Sheet& sheet);
    std::string PageBase() const;
    void FinishIfDone();
    void Finish(bool ok, const FetchError& error);

    HttpClient* client_;
    HttpClientPool pool_;
    Phase phase_ = Phase::Idle;
    quint64 generation_ = 0;
    bool sheetsScheduled_ = false;
    std::vector<PageStyle::Sheet> held_; // imports whose importing sheet is still arriving
    std::vector<bool> sheetEnded_;       // by sheet id
    bool abandoned_ = false;
    std::unique_ptr<PageStyle> style_;
    std::string pageAddress_;
    std::vector<std::string> sheetAddresses_; // by sheet id; empty for a sheet never had
    int sheetsRequested_ = 0;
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
