#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quelmo::net {

// The kinds of progress report the client gives while it works.
enum class HttpStatus { Resolving, Connecting, Connected, Disconnecting, Disconnected, StatusText };

// One GET at a time on the owner's event loop: the caller is never blocked; progress, the
// connected event and the end of the fetch arrive as signals.
//
// The request carries exactly the product's header set; only a 2xx answer without Location is
// a success and its body goes to the sink piece by piece, never held whole. Cookies live in
// memory for the client's lifetime. The connection stays open for the next fetch to the same
// host and port unless the answer or the server closed it.
class HttpClient : public QObject {
    Q_OBJECT
public:
    using BodySink = std::function<void(std::string_view)>;

    // Longest status, header or chunk-size line, without its CR LF.
    static constexpr int kLineLimit = 16384;

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // Starts a GET of `url` ("http://host[:port][/path][?query]"); the body goes to `sink` piece
    // by piece as it arrives. Every start ends in exactly one finished(), never from inside get().
    // One fetch at a time: false, and nothing started, while one runs.
    bool get(const std::string& url, BodySink sink);
    bool isBusy() const { return busy_; }
    // Abandons a running fetch; it ends as a failure.
    void abort();

    // How long resolving and connecting may take, and how long a fetch may wait without
    // receiving a byte, in milliseconds.
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    void setIdleTimeout(int ms) { idleTimeoutMs_ = ms; }
    int connectTimeout() const { return connectTimeoutMs_; }
    int idleTimeout() const { return idleTimeoutMs_; }

signals:
    void status(quelmo::net::HttpStatus kind, const QString& text);
    void connected();
    void finished(bool ok, const QString& error);

private:
    struct Impl;
    friend struct Impl;
    std::unique_ptr<Impl> d_;
    bool busy_ = false;
    int connectTimeoutMs_ = 120000;
    int idleTimeoutMs_ = 60000;
};

} // namespace quelmo::net
