#pragma once

#include "net/fetcherror.h"
#include "net/proxysources.h"
#include "net/sinkbody.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

namespace quelmo::net {

class FetchMachine;
class CookieStore;

// The kinds of progress report the client gives while it works.
enum class HttpStatus { Resolving, Connecting, Connected, Disconnecting, Disconnected, StatusText };

// One GET at a time on the owner's event loop: the caller is never blocked; progress, the
// connected event and the end of the fetch arrive as signals, always on a later turn of the
// event loop than the call or the network event that caused them, and in order.
//
// Addresses are http:// or https:// (TLS, fully verified against the system's trusted
// certificates). Redirects (301, 302, 303, 307, 308 with Location) are followed, at most
// FetchMachine::kMaxRedirects in one fetch, each hop with the product's exact request and the
// cookies that match it. Only a 2xx answer without Location is a success; its body, and only
// its body, goes to the sink piece by piece, never held whole. Cookies live in memory for the
// client's lifetime. A connection stays open for the next hop or fetch to the same scheme, host
// and port unless the answer or the server closed it.
//
// Where the user has a proxy (proxychoice.h: the environment's variables as curl reads them,
// else the desktop's setting), each hop goes through it: a plain request with the absolute
// address in its request line, or an HTTPS tunnel through CONNECT with the certificate checked
// end to end. Credentials in the proxy's address go to the proxy only, as Basic authentication;
// no text the client gives out (reports, errors, addresses) carries them.
class HttpClient : public QObject {
    Q_OBJECT
public:
    using BodySink = net::BodySink;

    // Longest status, header or chunk-size line, without its CR LF.
    static constexpr int kLineLimit = 16384;

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // Starts a GET of `url`; the body of the final answer goes to `sink` piece by piece as it
    // arrives. Every start ends in exactly one finished(), never from inside get().
    // One fetch at a time: false, and nothing started, while one runs.
    bool get(const std::string& url, BodySink sink);
    bool isBusy() const { return busy_; }
    // Opens a connection to the scheme, host and port of `url` (through the proxy as a GET
    // would, TLS verified) and keeps it for the next fetch there, sending nothing; true at once
    // when one is kept already. Ends in finished() like a GET, without connected().
    bool open(const std::string& url);
    // Whether the client is idle and holds an open connection to the scheme, host and port of
    // `url`, one the next GET there would use.
    bool keepsConnectionTo(const std::string& url) const;
    // Abandons a running fetch; it ends as a failure.
    void abort();
    // Ends a running fetch whose successful answer's body is arriving as a success, with the
    // body as far as it has arrived: the consumer has all it needs. The connection is closed
    // (with its reports), the rest of the body unread. Does nothing at any other moment.
    void endBody();

    // How the last fetch ended: what its finished() carried.
    const FetchResult& lastResult() const;
    // The address whose answer was the page of the last successful fetch, after every
    // redirect: the base for addresses found in the page.
    const std::string& finalAddress() const;
    // The address whose body is arriving (after every redirect), while it arrives and after.
    const std::string& answerAddress() const;
    // The Content-Type of that answer ("" when it has none), known before its first piece.
    const std::string& contentType() const;
    // The cookies held so far; nullptr before the first answer.
    const CookieStore* cookies() const;
    // From now on this client keeps its cookies in `other`'s store (shared, both ways), and
    // takes its proxy setting and time-outs.
    void shareWith(const HttpClient& other);

    // Where the proxy setting comes from; ProxySources::System() unless set. Takes effect from
    // the next hop on.
    void setProxySources(ProxySources sources);

    // How long resolving, connecting and the TLS handshake may take, and how long a fetch may
    // wait without receiving a byte, in milliseconds.
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    void setIdleTimeout(int ms) { idleTimeoutMs_ = ms; }
    int connectTimeout() const { return connectTimeoutMs_; }
    int idleTimeout() const { return idleTimeoutMs_; }

signals:
    void status(quelmo::net::HttpStatus kind, const QString& text);
    void connected();
    // The server of the fetch's address has been reached, once a fetch: at connected() when
    // the fetch opens a connection (through a proxy, the proxy's), or at the first byte of the
    // answer over a kept one. Not for open().
    void reached();
    // How the fetch ended: empty on success, else why it failed.
    void finished(const quelmo::net::FetchResult& result);

private:
    friend class FetchMachine;
    std::unique_ptr<FetchMachine> d_;
    bool busy_ = false;
    int connectTimeoutMs_ = 120000;
    int idleTimeoutMs_ = 60000;
};

} // namespace quelmo::net
