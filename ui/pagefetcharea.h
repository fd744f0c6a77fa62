#pragma once

#include "core/base/result.h"
#include "net/pagecolourfetch.h"
#include "ui/errors.h"

#include <QObject>
#include <QTimer>

#include <string>

class QComboBox;
class QEvent;
class QKeyEvent;
class QWidget;

namespace quelmo {

class ErrorReport;
class StatusLine;

namespace net {
class HttpClient;
} // namespace net

// Where a page's colours go when a fetch has them: the window shows the two codes in its fields
// and its preview and rebuilds the tag. A clipboard that refuses the rebuilt tag fails the fetch.
class PageColoursTarget {
public:
    virtual ~PageColoursTarget() = default;
    // The text and background colour codes as the page gave them (empty for one it lacks).
    virtual Result<void, ClipboardError> TakePageColours(const std::string& text,
                                                         const std::string& background) = 0;
};

// The parts of the window the page fetch works on.
struct PageFetchParts {
    QComboBox* address = nullptr; // Enter fetches what it holds, Escape abandons; its history
    QWidget* window = nullptr;    // closing it abandons the fetch
};

// The page fetch: Enter in the address box, a short pause, the page's colours (and those of the
// stylesheets it names) handed to the target, every connection to a page kept in the address
// history, and the outcome on the status line, the reason for a failure in its tooltip.
//
// Usage: the window makes one after its widgets and hands it the parts above, its HTTP client,
// the status line, the target and its error report, all of which outlive the area; the window
// deletes it before the status line. The area watches the address box's keys and the window's
// Hide. Enter while a fetch runs is ignored; Escape, or a window that closes, abandons it. Holds
// one fetch's state: the page scan's own bounds are those of net::PageColourFetch.
class PageFetchArea final : public QObject {
public:
    PageFetchArea(const PageFetchParts& parts, net::HttpClient& http, StatusLine& status,
                  PageColoursTarget& target, ErrorReport& errors, QObject* parent);

    bool Running() const { return pausing_ || fetching_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddressKey(const QKeyEvent* key);
    void Start();
    void Finished(const net::FetchResult& result);
    void Abandon();
    void ShowFailure(const QString& why);
    void RememberAddress();

    PageFetchParts parts_;
    StatusLine& status_;
    PageColoursTarget& target_;
    ErrorReport& errors_;
    QTimer pause_;
    bool pausing_ = false;
    bool fetching_ = false;
    net::PageColourFetch colours_;
};

} // namespace quelmo
