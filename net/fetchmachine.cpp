#include "net/fetchmachine.h"

#include "core/base/asciitext.h"

#include "net/httpclient.h"
#include "net/request.h"
#include "net/trust.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <QNetworkProxy>
#include <QPromise>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThreadPool>
#include <QUrl>

#include <memory>

namespace quelmo::net {

namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

static_assert(LineGuard::kLimit == HttpClient::kLineLimit);

// A plain connection is read unbuffered, straight from the kernel into the answer's buffer, at
// most this much a read (measured: Qt's own buffer between the two cost a quarter of a 64 MB
// fetch, its copy and the fresh pages of its chunks).
constexpr qint64 kSocketReadBuffer = 1024 * 1024;
// QSslSocket decrypts a record at a time and slows down sharply once its read buffer may hold
// more than this (measured alone with Qt 6.4: a 64 MB body in ~0.4 s with 64 KiB, ~1.4 s with
// 128 KiB or 1 MiB).
constexpr qint64 kTlsReadBuffer = 64 * 1024;
// The proxy's answer to CONNECT is a header alone.
constexpr std::uint32_t kTunnelHeaderLimit = 64 * 1024;

bool HasCloseToken(const http::fields& fields, std::string_view name) {
    for (auto [it, end] = fields.equal_range(name); it != end; ++it) {
        const std::string_view value = it->value();
        std::size_t start = 0;
        while (start <= value.size()) {
            std::size_t comma = value.find(',', start);
            if (comma == std::string_view::npos)
                comma = value.size();
            std::string_view token = value.substr(start, comma - start);
            while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
                token.remove_prefix(1);
            while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
                token.remove_suffix(1);
            if (EqualsNoCase(token, "close"))
                return true;
            start = comma + 1;
        }
    }
    return false;
}

bool IsFollowedRedirect(unsigned code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

QString StatusTextOf(HttpStatus kind, const std::string& host) {
    switch (kind) {
    case HttpStatus::Resolving:
        return QStringLiteral("Resolving hostname %1.").arg(QString::fromStdString(host));
    case HttpStatus::Connecting:
        return QStringLiteral("Connecting to %1.").arg(QString::fromStdString(host));
    case HttpStatus::Connected:
        return QStringLiteral("Connected.");
    case HttpStatus::Disconnecting:
        return QStringLiteral("Disconnecting.");
    case HttpStatus::Disconnected:
        return QStringLiteral("Disconnected.");
    case HttpStatus::StatusText:
        return QStringLiteral("Chunked body.");
    }
    return {};
}

QUrl CookieUrl(const Address& a) {
    return QUrl::fromEncoded(QByteArray::fromStdString(a.Text()), QUrl::TolerantMode);
}

} // namespace

FetchMachine::FetchMachine(HttpClient* owner) : q(owner), outbox_(owner) {
    connectTimer_.setSingleShot(true);
    idleTimer_.setSingleShot(true);
    QObject::connect(&connectTimer_, &QTimer::timeout, q,
                     [this] { Fail(FetchError::Kind::ConnectTimeout, "Connection timed out"); });
    QObject::connect(&idleTimer_, &QTimer::timeout, q,
                     [this] { Fail(FetchError::Kind::IdleTimeout, "No data received in time"); });
}

FetchMachine::~FetchMachine() {
    // Abandoned silently: the owner is going away.
    if (lookupId_ != -1)
        QHostInfo::abortHostLookup(lookupId_);
    // A desktop lookup still running finishes on its own thread; nobody hears its answer.
    delete desktopLookup_;
    DropSocket();
}

void FetchMachine::Report(HttpStatus kind) {
    const QString text = StatusTextOf(kind, ConnectHost());
    outbox_.Post([this, kind, text] { emit q->status(kind, text); });
}

// Runs `step` after everything posted so far has been delivered, unless the fetch has ended or
// a new one has begun meanwhile.
void FetchMachine::Then(void (FetchMachine::*step)()) {
    const quint64 gen = generation_;
    outbox_.Post([this, gen, step] {
        if (gen == generation_ && running_)
            (this->*step)();
    });
}

void FetchMachine::Start(const std::string& url, BodySink sink, bool connectOnly) {
    ++generation_;
    connectOnly_ = connectOnly;
    answerAddress_.clear();
    contentType_.clear();
    running_ = true;
    q->busy_ = true;
    sink_ = std::move(sink);
    redirects_ = 0;
    connectedRaised_ = connectOnly; // opening ahead is no fetch of the user's address
    reachedRaised_ = connectOnly;
    result_ = {};
    finalAddress_.clear();
    const auto address = ParseAddress(url);
    if (!address) {
        Fail(FetchError::Kind::BadAddress, AddressErrorName(address.error()));
        return;
    }
    StartHop(*address);
}

bool FetchMachine::KeepsConnectionTo(const Address& address) const {
    if (running_ || socket_ == nullptr || keptClosedByServer_ || keptHasStrayBytes_ ||
        socket_->state() != QAbstractSocket::ConnectedState)
        return false;
    const std::string key = address.ConnectionKey();
    return connectionKey_.compare(0, key.size(), key) == 0 &&
           (connectionKey_.size() == key.size() || connectionKey_[key.size()] == ' ');
}

void FetchMachine::Abort() {
    if (running_)
        Fail(FetchError::Kind::Abandoned, "Abandoned");
}

void FetchMachine::EndBody() {
    if (running_ && phase_ == Phase::Waiting && success_ && answer_.parser().is_header_done() &&
        !answer_.parser().is_done())
        AnswerDone(false);
}

void FetchMachine::StartHop(const Address& address) {
    target_ = address;
    proxy_.reset();
    const ProxyChoice choice = ChooseProxyFromEnvironment(target_, proxySources_.environment);
    if (choice.kind != ProxyChoice::Kind::AskDesktop) {
        RouteChosen(choice);
    } else if (proxySources_.desktop) {
        AskDesktop();
    } else {
        RouteChosen({});
    }
}

// The desktop's setting can take long to read (a configuration script to download), so it is
// read on a worker thread while the window goes on.
void FetchMachine::AskDesktop() {
    using Proxies = QList<QNetworkProxy>;
    phase_ = Phase::FindingProxy;
    delete desktopLookup_;
    auto* watcher = new QFutureWatcher<Proxies>();
    desktopLookup_ = watcher;
    const quint64 gen = generation_;
    QObject::connect(watcher, &QFutureWatcherBase::finished, q, [this, watcher, gen] {
        const Proxies proxies = watcher->future().resultCount() > 0 ? watcher->result() : Proxies();
        if (desktopLookup_ == watcher) {
            desktopLookup_ = nullptr;
            watcher->deleteLater();
        }
        if (gen != generation_ || !running_ || phase_ != Phase::FindingProxy)
            return;
        RouteChosen(ProxyFromDesktop(target_, proxies, NoProxyValue(proxySources_.environment)));
    });
    auto promise = std::make_shared<QPromise<Proxies>>();
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, lookup = proxySources_.desktop, url = CookieUrl(target_)] {
            promise->addResult(lookup(url));
            promise->finish();
        });
}

std::string FetchMachine::RouteKey() const {
    std::string key = target_.ConnectionKey();
    if (proxy_)
        key += " via " + LowerAscii(proxy_->host) + ' ' + std::to_string(proxy_->port);
    return key;
}

// The host the socket connects to: the proxy's, or the address's own.
const std::string& FetchMachine::ConnectHost() const {
    return proxy_ ? proxy_->host : target_.host;
}

void FetchMachine::RouteChosen(const ProxyChoice& choice) {
    if (choice.kind == ProxyChoice::Kind::Unusable) {
        Fail(FetchError::Kind::ProxyUnusable, "The proxy setting cannot be used");
        return;
    }
    if (choice.kind == ProxyChoice::Kind::Proxy)
        proxy_ = choice.server;
    if (connectOnly_ && socket_ != nullptr && !keptClosedByServer_ && !keptHasStrayBytes_ &&
        socket_->state() == QAbstractSocket::ConnectedState && connectionKey_ == RouteKey() &&
        connectionProxy_ == proxy_) {
        Finish(true); // already open
        return;
    }
    if (socket_ != nullptr && !keptClosedByServer_ && !keptHasStrayBytes_ &&
        socket_->state() == QAbstractSocket::ConnectedState && connectionKey_ == RouteKey() &&
        connectionProxy_ == proxy_) {
        reusedThisHop_ = true;
        phase_ = Phase::Sending;
        Then(&FetchMachine::SendRequest);
        return;
    }
    reusedThisHop_ = false;
    if (socket_ != nullptr && keptClosedByServer_) {
        DropSocket();
        Report(HttpStatus::Disconnected);
    } else {
        Report(HttpStatus::Disconnecting);
        DropSocket();
        Report(HttpStatus::Disconnected);
    }
    Open();
}

void FetchMachine::Open() {
    connectTimer_.start(q->connectTimeoutMs_);
    QHostAddress numeric;
    const bool ipLiteral = proxy_ ? proxy_->ipLiteral : target_.ipLiteral;
    if (ipLiteral && numeric.setAddress(QString::fromStdString(ConnectHost()))) {
        addresses_ = {numeric};
        nextAddress_ = 0;
        phase_ = Phase::Connecting;
        Report(HttpStatus::Connecting);
        Then(&FetchMachine::ConnectNext);
        return;
    }
    phase_ = Phase::Resolving;
    Report(HttpStatus::Resolving);
    const quint64 gen = generation_;
    lookupId_ = QHostInfo::lookupHost(QString::fromStdString(ConnectHost()), q,
                                      [this, gen](const QHostInfo& info) {
                                          if (gen != generation_ || phase_ != Phase::Resolving)
                                              return;
                                          lookupId_ = -1;
                                          Resolved(info);
                                      });
}

void FetchMachine::Resolved(const QHostInfo& info) {
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        if (proxy_)
            Fail(FetchError::Kind::ProxyNotFound, "Proxy host not found");
        else
            Fail(FetchError::Kind::HostNotFound, "Host not found");
        return;
    }
    addresses_ = info.addresses();
    nextAddress_ = 0;
    phase_ = Phase::Connecting;
    Report(HttpStatus::Connecting);
    Then(&FetchMachine::ConnectNext);
}

QTcpSocket* FetchMachine::NewSocket() {
    if (target_.scheme == Scheme::Http)
        return new QTcpSocket(q);
    auto* s = new QSslSocket(q);
    // The name the user typed is what the certificate must carry, although the connection goes
    // to an address we resolved; it is also the name sent for SNI. Peer verification is Qt's
    // default and stays on: no error is ever ignored.
    s->setPeerVerifyName(QString::fromStdString(target_.host));
    s->setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (const auto& trusted = TrustedCertificatesFromEnvironment()) {
        QSslConfiguration c = s->sslConfiguration();
        c.addCaCertificates(*trusted);
        s->setSslConfiguration(c);
    }
    QObject::connect(s, &QSslSocket::encrypted, q, [this, s] {
        if (s == socket_ && phase_ == Phase::Connecting)
            Connected();
    });
    QObject::connect(s, &QSslSocket::sslErrors, q, [this, s](const QList<QSslError>& errors) {
        // Only noted: the handshake then fails by itself and errorOccurred ends the fetch.
        if (s == socket_)
            sslErrors_ = errors;
    });
    return s;
}

void FetchMachine::ConnectNext() {
    DropSocket();
    if (nextAddress_ >= addresses_.size()) {
        if (proxy_)
            Fail(FetchError::Kind::ProxyRefused, "Proxy refused the connection");
        else
            Fail(FetchError::Kind::Refused, "Connection refused");
        return;
    }
    if (target_.scheme == Scheme::Https && !QSslSocket::supportsSsl()) {
        Fail(FetchError::Kind::Tls, "TLS is not available");
        return;
    }
    const QHostAddress address = addresses_[nextAddress_++];
    QTcpSocket* s = NewSocket();
    socket_ = s;
    sslErrors_.clear();
    s->setProxy(QNetworkProxy::NoProxy);
    if (target_.scheme == Scheme::Https)
        s->setReadBufferSize(kTlsReadBuffer);
    QObject::connect(s, &QTcpSocket::connected, q, [this, s] {
        if (s != socket_ || phase_ != Phase::Connecting)
            return;
        if (proxy_ && target_.scheme == Scheme::Https)
            SendConnect();
        else if (auto* tls = qobject_cast<QSslSocket*>(s))
            tls->startClientEncryption();
        else
            Connected();
    });
    QObject::connect(s, &QTcpSocket::readyRead, q, [this, s] {
        if (s != socket_)
            return;
        if (phase_ == Phase::Waiting)
            Receive();
        else if (phase_ == Phase::Tunnelling)
            ReceiveTunnelAnswer();
        else if (phase_ == Phase::Idle)
            IdleSocketReadable();
    });
    QObject::connect(s, &QTcpSocket::disconnected, q, [this, s] {
        if (s != socket_)
            return;
        if (phase_ == Phase::Waiting)
            ServerClosed();
        else if (phase_ == Phase::Sending)
            Fail(FetchError::Kind::ConnectionLost, "Connection closed before the request");
        else if (phase_ == Phase::Tunnelling)
            Fail(FetchError::Kind::ConnectionLost, "The proxy closed before answering CONNECT");
        else if (phase_ == Phase::Idle)
            keptClosedByServer_ = true;
    });
    QObject::connect(s, &QTcpSocket::errorOccurred, q,
                     [this, s](QAbstractSocket::SocketError e) { SocketError(s, e); });
    // TLS decrypts into the socket's own buffer anyway; a plain connection needs none.
    const QIODevice::OpenMode mode = target_.scheme == Scheme::Http
                                         ? QIODevice::ReadWrite | QIODevice::Unbuffered
                                         : QIODevice::ReadWrite;
    s->connectToHost(address, proxy_ ? proxy_->port : target_.port, mode);
}

// Bytes between answers spoil a kept connection. On an unbuffered socket the server's close,
// too, shows only as the socket turning readable; a read tells the two apart.
void FetchMachine::IdleSocketReadable() {
    if (socket_->openMode().testFlag(QIODevice::Unbuffered) && socket_->bytesAvailable() == 0) {
        char byte = 0;
        const qint64 got = socket_->read(&byte, 1);
        if (got == 0)
            return; // woken for nothing
        if (got < 0) {
            keptClosedByServer_ = true;
            return;
        }
    }
    keptHasStrayBytes_ = true;
}

void FetchMachine::SocketError(QTcpSocket* s, int error) {
    if (s != socket_)
        return;
    const auto e = static_cast<QAbstractSocket::SocketError>(error);
    if (phase_ == Phase::Connecting) {
        if (!sslErrors_.isEmpty()) {
            FetchError f(FetchError::Kind::Certificate,
                         sslErrors_.first().errorString().toStdString());
            f.certificate = sslErrors_.first().error();
            Fail(std::move(f));
        } else if (e == QAbstractSocket::SslHandshakeFailedError ||
                   e == QAbstractSocket::SslInternalError ||
                   e == QAbstractSocket::SslInvalidUserDataError ||
                   (qobject_cast<QSslSocket*>(s) != nullptr &&
                    s->state() == QAbstractSocket::ConnectedState)) {
            Fail(FetchError::Kind::Tls, s->errorString().toStdString());
        } else {
            ConnectNext();
        }
    } else if (phase_ == Phase::Waiting || phase_ == Phase::Sending ||
               phase_ == Phase::Tunnelling) {
        // A close arrives as disconnected(); anything else breaks the answer.
        if (e != QAbstractSocket::RemoteHostClosedError)
            Fail(FetchError::Kind::ConnectionLost, s->errorString().toStdString());
    } else if (phase_ == Phase::Idle) {
        keptClosedByServer_ = true;
    }
}

// The tunnel through the proxy for an https:// address; TLS starts inside it once the proxy
// agrees, checked against the address's host as on a direct connection.
void FetchMachine::SendConnect() {
    phase_ = Phase::Tunnelling;
    answer_.Clear();
    tunnelParser_.emplace();
    tunnelParser_->skip(true); // a 2xx answer to CONNECT has no body; others are not read on
    tunnelParser_->header_limit(kTunnelHeaderLimit);
    const std::string bytes = ConnectRequestBytes(
        target_, proxy_->HasCredentials() ? proxy_->Authorization() : std::string());
    socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void FetchMachine::ReceiveTunnelAnswer() {
    answer_.pending() += socket_->readAll();
    while (!tunnelParser_->is_done() && !answer_.pending().isEmpty()) {
        error_code ec;
        const std::size_t used =
            tunnelParser_->put(boost::asio::const_buffer(answer_.pending().constData(),
                                                         std::size_t(answer_.pending().size())),
                               ec);
        answer_.pending().remove(0, qsizetype(used));
        if (ec == http::error::need_more)
            return;
        if (ec) {
            Fail(FetchError::Kind::BadAnswer, "Bad answer to CONNECT: " + ec.message());
            return;
        }
        if (used == 0)
            return;
    }
    if (!tunnelParser_->is_done())
        return;
    const int code = int(tunnelParser_->get().result_int());
    tunnelParser_.reset();
    if (code < 200 || code > 299) {
        // The answer to CONNECT is always the proxy's own: 401 from it (as tinyproxy gives for
        // wrong credentials) refuses the credentials as much as 407 does.
        FetchError f(code == 407 || code == 401 ? FetchError::Kind::ProxyAuthRequired
                                                : FetchError::Kind::ProxyTunnelDenied,
                     "The proxy answered CONNECT with " + std::to_string(code));
        f.code = code;
        Fail(std::move(f));
        return;
    }
    if (!answer_.pending().isEmpty()) {
        // Nothing may come from the proxy itself once the tunnel stands.
        Fail(FetchError::Kind::BadAnswer, "Bytes after the answer to CONNECT");
        return;
    }
    phase_ = Phase::Connecting;
    static_cast<QSslSocket*>(socket_)->startClientEncryption();
}

void FetchMachine::Connected() {
    connectTimer_.stop();
    connectionKey_ = RouteKey();
    connectionProxy_ = proxy_;
    keptClosedByServer_ = false;
    keptHasStrayBytes_ = false;
    phase_ = Phase::Sending; // from here on a failure closes the connection with its reports
    Report(HttpStatus::Connected);
    // The address is recorded once a fetch, at its first connection, however many hops follow.
    if (!connectedRaised_) {
        connectedRaised_ = true;
        outbox_.Post([this] { emit q->connected(); });
    }
    Reached();
    if (connectOnly_) {
        Finish(true);
        return;
    }
    Then(&FetchMachine::SendRequest);
}

void FetchMachine::Reached() {
    if (reachedRaised_)
        return;
    reachedRaised_ = true;
    outbox_.Post([this] { emit q->reached(); });
}

void FetchMachine::SendRequest() {
    if (socket_ == nullptr || socket_->state() != QAbstractSocket::ConnectedState) {
        Fail(FetchError::Kind::ConnectionLost, "Connection closed before the request");
        return;
    }
    phase_ = Phase::Waiting;
    answer_.Clear();
    success_ = false;
    location_.reset();
    receivedThisHop_ = 0;
    answer_.Begin();
    const std::string cookies = *jar_ ? (*jar_)->HeaderFor(CookieUrl(target_)) : std::string();
    // Only a plain request goes to the proxy itself; through a tunnel the server gets it as is.
    const bool toProxy = proxy_ && target_.scheme == Scheme::Http;
    const std::string bytes =
        toProxy ? ProxyRequestBytes(target_, cookies,
                                    proxy_->HasCredentials() ? proxy_->Authorization() : "")
                : RequestBytes(target_, cookies);
    socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    idleTimer_.start(q->idleTimeoutMs_);
    if (socket_->bytesAvailable() > 0)
        Receive();
}

void FetchMachine::Receive() {
    // An unbuffered socket is read for as much as the kernel holds, up to kSocketReadBuffer; a
    // TLS socket for what it has decrypted.
    const bool unbuffered = socket_->openMode().testFlag(QIODevice::Unbuffered);
    const qint64 wanted = unbuffered ? kSocketReadBuffer : socket_->bytesAvailable();
    if (wanted <= 0)
        return;
    // Straight into the tail of our buffer, whose storage is reused from read to read.
    QByteArray& buffer = answer_.pending();
    const qsizetype old = buffer.size();
    buffer.resize(old + qsizetype(wanted));
    const qint64 got = socket_->read(buffer.data() + old, wanted);
    buffer.resize(old + qsizetype(std::max<qint64>(got, 0)));
    if (got < 0 && unbuffered) {
        // Qt reports the end of an unbuffered connection only to the read that meets it: no
        // disconnected() or errorOccurred() follows.
        if (socket_->error() == QAbstractSocket::RemoteHostClosedError)
            ServerClosed();
        else
            SocketError(socket_, socket_->error());
        return;
    }
    if (got <= 0)
        return;
    receivedThisHop_ += got;
    // Over a kept connection, the answer's first byte is what shows the server was reached.
    Reached();
    idleTimer_.start(q->idleTimeoutMs_);
    Process();
}

// Runs the bytes received through the reader; ends the fetch or the hop when the answer is
// complete or broken.
void FetchMachine::Process() {
    const quint64 gen = generation_;
    for (;;) {
        switch (answer_.Next()) {
        case AnswerReader::Step::NeedMore:
            return;
        case AnswerReader::Step::LineTooLong:
            Fail(FetchError::Kind::LineTooLong, "Line too long");
            return;
        case AnswerReader::Step::BadAnswer:
            Fail(FetchError::Kind::BadAnswer, "Bad answer: " + answer_.error().message());
            return;
        case AnswerReader::Step::Header:
            if (!HeaderDone() || gen != generation_)
                return;
            break;
        case AnswerReader::Step::Message:
            if (!MessageDone(false))
                return;
            break; // an interim answer: the next one may already be here
        }
    }
}

// false: the fetch has ended.
bool FetchMachine::HeaderDone() {
    auto& msg = answer_.parser().get();
    StoreCookies();
    const unsigned code = msg.result_int();
    if (code == 100)
        return true;
    if (code < 200) {
        Fail(FetchError::Kind::BadAnswer, "Unexpected interim answer " + std::to_string(code));
        return false;
    }
    const auto location = msg.find(http::field::location);
    const bool hasLocation = location != msg.end();
    success_ = code >= 200 && code <= 299 && !hasLocation;
    if (IsFollowedRedirect(code) && hasLocation)
        location_ = std::string(location->value());
    // A failing or redirecting answer is read to its end all the same, so the connection can
    // serve again; only the page itself goes to the consumer.
    msg.body().sink = success_ ? &sink_ : nullptr;
    if (success_) {
        answerAddress_ = target_.Text();
        contentType_ = std::string(msg[http::field::content_type]);
    }
    if (answer_.parser().chunked())
        Report(HttpStatus::StatusText);
    return true;
}

void FetchMachine::StoreCookies() {
    const auto& msg = answer_.parser().get();
    QList<QByteArray> values;
    for (std::string_view name : {std::string_view("Set-Cookie"), std::string_view("Set-Cookie2")})
        for (auto [it, end] = msg.equal_range(name); it != end; ++it)
            values.push_back(QByteArray(it->value().data(), qsizetype(it->value().size())));
    if (!*jar_)
        *jar_ = std::make_unique<CookieStore>();
    if (!values.isEmpty())
        (*jar_)->StoreFromAnswer(values, CookieUrl(target_));
}

// The parser holds a whole answer. false: the fetch or the hop has ended.
bool FetchMachine::MessageDone(bool serverClosed) {
    auto& msg = answer_.parser().get();
    if (msg.body().sinkStopped) {
        Fail(FetchError::Kind::PageNotTaken, "The page could not be taken");
        return false;
    }
    if (msg.result_int() == 100) {
        answer_.Begin();
        return true;
    }
    const bool keep = !serverClosed && !HasCloseToken(msg, "Connection") &&
                      !HasCloseToken(msg, "Proxy-Connection") && answer_.pending().isEmpty() &&
                      socket_ != nullptr && socket_->state() == QAbstractSocket::ConnectedState;
    AnswerDone(keep);
    return false;
}

void FetchMachine::AnswerDone(bool keep) {
    idleTimer_.stop();
    if (location_) {
        FollowRedirect(keep);
        return;
    }
    if (!success_) {
        const auto& msg = answer_.parser().get();
        const int code = int(msg.result_int());
        // Through a proxy, 407 is the proxy's own answer to a plain request.
        FetchError error(proxy_ && target_.scheme == Scheme::Http && code == 407
                             ? FetchError::Kind::ProxyAuthRequired
                             : FetchError::Kind::HttpStatus,
                         "HTTP " + std::to_string(code));
        error.code = code;
        error.reason = std::string(msg.reason());
        result_ = Failure(std::move(error));
    } else {
        finalAddress_ = target_.Text();
    }
    Finish(keep);
}

void FetchMachine::FollowRedirect(bool keep) {
    const std::string location = *location_;
    answer_.Clear();
    ++redirects_;
    if (redirects_ > kMaxRedirects) {
        Fail(FetchError::Kind::TooManyRedirects,
             "More than " + std::to_string(kMaxRedirects) + " redirects");
        return;
    }
    const std::optional<Address> next = ResolveReference(target_, location);
    if (!next) {
        Fail(FetchError::Kind::BadRedirect, "Unusable Location: " + location);
        return;
    }
    phase_ = Phase::Idle;
    if (!keep)
        keptClosedByServer_ = true; // not to be reused: the next hop closes it with its reports
    // A fresh generation: nothing still queued for the hop that answered may act on the next.
    ++generation_;
    StartHop(*next);
}

void FetchMachine::ServerClosed() {
    // Whatever is still in the socket is the last of the answer.
    if (socket_->bytesAvailable() > 0) {
        const quint64 gen = generation_;
        Receive();
        if (gen != generation_ || !running_ || phase_ != Phase::Waiting)
            return;
    }
    if (!answer_.parser().got_some() && answer_.pending().isEmpty()) {
        if (reusedThisHop_ && receivedThisHop_ == 0) {
            // The kept connection was closed by the server before we noticed: open anew.
            reusedThisHop_ = false;
            DropSocket();
            phase_ = Phase::Idle;
            Report(HttpStatus::Disconnected);
            Open();
            return;
        }
        Fail(FetchError::Kind::ConnectionLost, "Connection closed before the answer");
        return;
    }
    if (!answer_.statusLineRead() || !answer_.parser().got_some() ||
        !answer_.parser().is_header_done()) {
        Fail(FetchError::Kind::ConnectionLost, "Connection closed before the answer was complete");
        return;
    }
    error_code ec;
    answer_.parser().put_eof(ec);
    if (!ec) {
        MessageDone(true);
        return;
    }
    auto& msg = answer_.parser().get();
    if (ec == http::error::partial_message && !answer_.parser().chunked() &&
        answer_.parser().content_length().has_value() && !msg.body().sinkStopped) {
        // A body cut short by the close is used as far as it arrived.
        AnswerDone(false);
        return;
    }
    Fail(FetchError::Kind::ConnectionLost, "Connection closed before the answer was complete");
}

// Ends the fetch with result_ as it stands. The connection is closed, with its reports, unless it
// is to be kept.
void FetchMachine::Finish(bool keep) {
    connectTimer_.stop();
    idleTimer_.stop();
    const bool wasOpen = phase_ == Phase::Waiting || phase_ == Phase::Sending;
    phase_ = Phase::Idle;
    running_ = false;
    ++generation_; // from here on, steps and callbacks of this fetch are stale
    if (!keep) {
        if (wasOpen)
            Report(HttpStatus::Disconnecting);
        DropSocket();
        if (wasOpen)
            Report(HttpStatus::Disconnected);
    }
    answer_.Clear();
    tunnelParser_.reset();
    sink_ = nullptr;
    // The client is free at once; a new fetch's reports queue behind this one's end.
    q->busy_ = false;
    outbox_.Post([this, result = result_] { emit q->finished(result); });
}

void FetchMachine::Fail(FetchError error) {
    if (!running_)
        return;
    if (phase_ == Phase::Resolving && lookupId_ != -1) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    result_ = Failure(std::move(error));
    Finish(false);
}

void FetchMachine::Fail(FetchError::Kind kind, std::string detail) {
    Fail(FetchError(kind, std::move(detail)));
}

void FetchMachine::DropSocket() {
    if (socket_ == nullptr)
        return;
    QTcpSocket* s = socket_;
    socket_ = nullptr;
    connectionKey_.clear();
    connectionProxy_.reset();
    keptClosedByServer_ = false;
    keptHasStrayBytes_ = false;
    s->disconnect(q);
    s->abort();
    s->deleteLater();
}

} // namespace quelmo::net
