#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace quelmo::net {

// The kinds of progress report the client gives while it works.
enum class HttpStatus { Resolving, Connecting, Connected, Disconnecting, Disconnected, StatusText };

// One GET at a time on the owner's event loop: the caller is never blocked; progress, the
// connected event and the end of the fetch arrive as signals.
class HttpClient : public QObject {
    Q_OBJECT
public:
    using BodySink = std::function<void(std::string_view)>;

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // Starts a GET of `url`; the body goes to `sink` piece by piece as it arrives.
    void get(const std::string& url, BodySink sink);
    bool isBusy() const { return busy_; }
    // Abandons a running fetch; it ends as a failure.
    void abort();

signals:
    void status(quelmo::net::HttpStatus kind, const QString& text);
    void connected();
    void finished(bool ok, const QString& error);

private:
    bool busy_ = false;
};

} // namespace quelmo::net
