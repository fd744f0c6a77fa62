#pragma once
// The client's state machine: one fetch from the address to its end, hop by hop through
// redirects, over a plain or TLS connection that may be kept for the next fetch. Driven by the
// sockets' and timers' signals; everything it tells the owner goes through the outbox.

#include "net/address.h"
#include "net/answerreader.h"
#include "net/cookiestore.h"
#include "net/fetcherror.h"
#include "net/outbox.h"
#include "net/proxychoice.h"
#include "net/proxysources.h"
#include "net/sinkbody.h"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <QByteArray>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QNetworkProxy>
#include <QSslError>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

class QTcpSocket;

namespace quelmo::net {

class HttpClient;
enum class HttpStatus;

class FetchMachine {
public:
    static constexpr int kMaxRedirects = 10;

    explicit FetchMachine(HttpClient* owner);
    ~FetchMachine();
    FetchMachine(const FetchMachine&) = delete;
    FetchMachine& operator=(const FetchMachine&) = delete;

    // `connectOnly`: open the connection (tunnel and TLS included), send nothing, keep it.
    void Start(const std::string& url, BodySink sink, bool connectOnly = false);
    void Abort();
    void EndBody();

    const FetchResult& result() const { return result_; }
    const std::string& finalAddress() const { return finalAddress_; }
    const CookieStore* cookies() const { return jar_ ? jar_->get() : nullptr; }
    void shareCookies(const FetchMachine& other) { jar_ = other.jar_; }
    void setProxySources(ProxySources sources) { proxySources_ = std::move(sources); }
    const ProxySources& proxySources() const { return proxySources_; }
    const std::string& answerAddress() const { return answerAddress_; }
    const std::string& contentType() const { return contentType_; }
    bool KeepsConnectionTo(const Address& address) const;

private:
    // FindingProxy: the desktop's setting is being read. Tunnelling: CONNECT sent to the proxy,
    // its answer awaited; TLS starts after it.
    enum class Phase { Idle, FindingProxy, Resolving, Connecting, Tunnelling, Sending, Waiting };
    using TunnelParser = boost::beast::http::response_parser<boost::beast::http::empty_body>;

    void Report(HttpStatus kind);
    void Then(void (FetchMachine::*step)());

    void StartHop(const Address& address);
    void AskDesktop();
    void RouteChosen(const ProxyChoice& choice);
    std::string RouteKey() const;
    const std::string& ConnectHost() const;
    void SendConnect();
    void ReceiveTunnelAnswer();
    void Open();
    void Resolved(const QHostInfo& info);
    void ConnectNext();
    QTcpSocket* NewSocket();
    void SocketError(QTcpSocket* s, int error);
    void Connected();
    void Reached();
    void SendRequest();
    void Receive();
    void IdleSocketReadable();
    void Process();
    bool HeaderDone();
    void StoreCookies();
    bool MessageDone(bool serverClosed);
    void AnswerDone(bool keep);
    void FollowRedirect(bool keep);
    void ServerClosed();
    void Finish(bool keep);
    void Fail(FetchError error);
    void Fail(FetchError::Kind kind, std::string detail = {});
    void DropSocket();

    HttpClient* q;
    Outbox outbox_;
    Phase phase_ = Phase::Idle;
    bool running_ = false;
    quint64 generation_ = 0; // a new value for every fetch; stale steps compare it

    Address target_;
    ProxySources proxySources_ = ProxySources::System();
    std::optional<ProxyServer> proxy_; // this hop goes through it
    QFutureWatcher<QList<QNetworkProxy>>* desktopLookup_ = nullptr;
    std::optional<TunnelParser> tunnelParser_;
    BodySink sink_;
    int redirects_ = 0;
    bool connectedRaised_ = false;
    bool reachedRaised_ = false;
    FetchResult result_;
    std::string finalAddress_;
    std::string answerAddress_;
    std::string contentType_;
    bool connectOnly_ = false;

    // The connection: open during a fetch, or kept from the last one.
    QTcpSocket* socket_ = nullptr;
    std::string connectionKey_;
    std::optional<ProxyServer> connectionProxy_;
    bool keptClosedByServer_ = false;
    bool keptHasStrayBytes_ = false;
    bool reusedThisHop_ = false;
    QList<QSslError> sslErrors_;

    int lookupId_ = -1;
    QList<QHostAddress> addresses_;
    qsizetype nextAddress_ = 0;
    QTimer connectTimer_;
    QTimer idleTimer_;

    AnswerReader answer_; // the bytes received on this hop, on their way into an answer
    bool success_ = false;
    std::optional<std::string> location_; // the answer redirects there
    qint64 receivedThisHop_ = 0;

    // Made by the first answer; shared with the clients of a pool, whichever answers first.
    std::shared_ptr<std::unique_ptr<CookieStore>> jar_ =
        std::make_shared<std::unique_ptr<CookieStore>>();
};

} // namespace quelmo::net
