#include "net/httpclient.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <cstring>
#include <optional>

namespace quelmo::net {

namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Vandrel2)";
constexpr char kAccept[] = "text/html, */*";
constexpr char kContentType[] = "text/html";
// Beast needs a bound on the whole header block; its own default (8 KiB) would refuse a single
// line of the length we allow.
constexpr std::uint32_t kHeaderBlockLimit = 1024 * 1024;
constexpr qint64 kSocketReadBuffer = 1024 * 1024;

bool IsUnsafeByte(unsigned char c) {
    return c <= 0x20 || c == 0x7F;
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The body type handed to Beast: bytes go straight to the sink, nothing is kept.
struct SinkBody {
    struct value_type {
        const HttpClient::BodySink* sink = nullptr;
        bool sinkFailed = false;
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
            ec = {};
            std::size_t n = 0;
            for (auto it = boost::asio::buffer_sequence_begin(buffers);
                 it != boost::asio::buffer_sequence_end(buffers); ++it) {
                const boost::asio::const_buffer b = *it;
                if (body_.sink != nullptr && *body_.sink) {
                    // An exception must not unwind through the parser and the event loop.
                    try {
                        (*body_.sink)(std::string_view(static_cast<const char*>(b.data()), b.size()));
                    } catch (...) {
                        body_.sinkFailed = true;
                        ec = boost::system::errc::make_error_code(
                            boost::system::errc::operation_canceled);
                        return n;
                    }
                }
                n += b.size();
            }
            return n;
        }

        void finish(error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

using Parser = http::response_parser<SinkBody>;

// What the typed address becomes on the wire.
struct Target {
    std::string lookupName; // host as resolved: without brackets
    std::string hostHeader; // host, plus ":port" unless the port is 80
    quint16 port = 80;
    std::string requestTarget;
    QUrl url; // for the cookie store
};

// Bytes that could end a line or split the request line never reach the wire: in the path and
// query they are percent-encoded (non-ASCII too, so the target stays a valid one); a host that
// holds them is refused.
bool ParseAddress(const std::string& address, Target& t, QString& why) {
    if (address.size() < 7 || LowerAscii(address.substr(0, 7)) != "http://") {
        why = QStringLiteral("Not an http address");
        return false;
    }
    const std::string rest = address.substr(7);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, authorityEnd);
    std::string remainder = authorityEnd == std::string::npos ? "" : rest.substr(authorityEnd);

    if (const std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);

    std::string host;
    std::string portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            why = QStringLiteral("Bad host");
            return false;
        }
        host = authority.substr(0, close + 1);
        t.lookupName = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                why = QStringLiteral("Bad host");
                return false;
            }
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        t.lookupName = host;
    }
    if (host.empty() || t.lookupName.empty()) {
        why = QStringLiteral("No host");
        return false;
    }
    bool nonAscii = false;
    for (unsigned char c : host) {
        if (IsUnsafeByte(c)) {
            why = QStringLiteral("Bad character in host");
            return false;
        }
        nonAscii = nonAscii || c >= 0x80;
    }
    if (nonAscii) {
        const QByteArray ace = QUrl::toAce(QString::fromUtf8(host.data(), qsizetype(host.size())));
        if (ace.isEmpty()) {
            why = QStringLiteral("Bad host");
            return false;
        }
        host = t.lookupName = ace.toStdString();
    }

    t.port = 80;
    if (hasPort && !portText.empty()) {
        unsigned long value = 0;
        for (char c : portText) {
            if (c < '0' || c > '9' || value > 65535) {
                why = QStringLiteral("Bad port");
                return false;
            }
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        if (value == 0 || value > 65535) {
            why = QStringLiteral("Bad port");
            return false;
        }
        t.port = static_cast<quint16>(value);
    }
    t.hostHeader = host;
    if (t.port != 80) {
        t.hostHeader += ':';
        t.hostHeader += std::to_string(t.port);
    }

    if (const std::size_t hash = remainder.find('#'); hash != std::string::npos)
        remainder.erase(hash);
    if (remainder.empty() || remainder.front() == '?')
        remainder.insert(remainder.begin(), '/');
    static const char hex[] = "0123456789ABCDEF";
    t.requestTarget.clear();
    for (unsigned char c : remainder) {
        if (IsUnsafeByte(c) || c >= 0x80) {
            t.requestTarget += '%';
            t.requestTarget += hex[c >> 4];
            t.requestTarget += hex[c & 15];
        } else {
            t.requestTarget += static_cast<char>(c);
        }
    }
    t.url = QUrl::fromEncoded(QByteArray::fromStdString("http://" + t.hostHeader + t.requestTarget),
                              QUrl::TolerantMode);
    return true;
}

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
            if (LowerAscii(std::string(token)) == "close")
                return true;
            start = comma + 1;
        }
    }
    return false;
}

// Follows the raw bytes ahead of the parser to hold every status, header, chunk-size and
// trailer line to the line limit; the parser itself only limits the header block as a whole.
class LineGuard {
public:
    enum class Mode { Header, HeaderEnd, ChunkSize, ChunkData, ChunkDataEnd, Trailer, Free };

    void Reset(Mode mode) {
        mode_ = mode;
        lineLen_ = 0;
        lastCr_ = false;
        digitsOk_ = true;
        sawDigit_ = false;
        chunkSize_ = 0;
        chunkOverflow_ = false;
    }
    Mode mode() const { return mode_; }
    void SetMode(Mode m) { Reset(m); }

    // Checks data[from, size) and returns how far it got; -1 for a line that is too long. It
    // stops at the empty line that ends a header block, until told what follows.
    qsizetype Scan(const char* data, qsizetype from, qsizetype size) {
        qsizetype i = from;
        while (i < size) {
            switch (mode_) {
            case Mode::HeaderEnd:
                return i;
            case Mode::Free:
                return size;
            case Mode::ChunkData: {
                const qsizetype take =
                    static_cast<qsizetype>(std::min<std::uint64_t>(chunkSize_, std::uint64_t(size - i)));
                i += take;
                chunkSize_ -= static_cast<std::uint64_t>(take);
                if (chunkSize_ == 0)
                    Reset(Mode::ChunkDataEnd);
                break;
            }
            default: {
                const char* nl = static_cast<const char*>(std::memchr(data + i, '\n', std::size_t(size - i)));
                const qsizetype stop = nl ? nl - data : size;
                if (mode_ == Mode::ChunkSize)
                    ReadHex(data + i, data + stop);
                if (stop > i)
                    lastCr_ = data[stop - 1] == '\r';
                lineLen_ += stop - i;
                if (nl == nullptr) {
                    // Even a CR at the very end cannot bring such a line back under the limit.
                    if (lineLen_ - (lastCr_ ? 1 : 0) > HttpClient::kLineLimit)
                        return -1;
                    return size;
                }
                const qsizetype content = lineLen_ - (lastCr_ ? 1 : 0);
                if (content > HttpClient::kLineLimit)
                    return -1;
                i = stop + 1;
                EndLine(content == 0);
                break;
            }
            }
        }
        return i;
    }

private:
    void ReadHex(const char* p, const char* end) {
        for (; p < end && digitsOk_; ++p) {
            const char c = *p;
            int v = -1;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            if (v < 0) {
                digitsOk_ = false; // the rest of the line is not the size
                break;
            }
            if (chunkSize_ >> 60) {
                sawDigit_ = false; // too big: the parser refuses it
                digitsOk_ = false;
                chunkOverflow_ = true;
                break;
            }
            chunkSize_ = chunkSize_ * 16 + static_cast<std::uint64_t>(v);
            sawDigit_ = true;
        }
    }

    void EndLine(bool empty) {
        switch (mode_) {
        case Mode::Header:
            if (empty)
                Reset(Mode::HeaderEnd);
            else
                Reset(Mode::Header);
            break;
        case Mode::Trailer:
            Reset(empty ? Mode::Free : Mode::Trailer);
            break;
        case Mode::ChunkDataEnd:
            Reset(Mode::ChunkSize);
            break;
        case Mode::ChunkSize: {
            const bool known = sawDigit_ && !chunkOverflow_;
            const std::uint64_t size = chunkSize_;
            if (!known) {
                Reset(Mode::Free); // the parser fails the answer on this line
            } else if (size == 0) {
                Reset(Mode::Trailer);
            } else {
                Reset(Mode::ChunkData);
                chunkSize_ = size;
            }
            break;
        }
        default:
            break;
        }
    }

    Mode mode_ = Mode::Header;
    qsizetype lineLen_ = 0;
    bool lastCr_ = false;
    bool digitsOk_ = true;
    bool sawDigit_ = false;
    bool chunkOverflow_ = false;
    std::uint64_t chunkSize_ = 0;
};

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

} // namespace

struct HttpClient::Impl {
    enum class Phase { Idle, Resolving, Connecting, Waiting };

    explicit Impl(HttpClient* owner) : q(owner) {
        connectTimer.setSingleShot(true);
        idleTimer.setSingleShot(true);
        QObject::connect(&connectTimer, &QTimer::timeout, q,
                         [this] { Fail(QStringLiteral("Connection timed out")); });
        QObject::connect(&idleTimer, &QTimer::timeout, q,
                         [this] { Fail(QStringLiteral("No data received in time")); });
    }

    ~Impl() { DropSocket(); }

    HttpClient* q;
    Phase phase = Phase::Idle;
    quint64 generation = 0; // a new value for every fetch; stale callbacks compare it

    Target target;
    BodySink sink;

    // The connection: open during a fetch, or kept from the last one.
    QTcpSocket* socket = nullptr;
    std::string connectedName;
    quint16 connectedPort = 0;
    bool keptClosedByServer = false;
    bool keptHasStrayBytes = false;
    bool reusedThisFetch = false;

    int lookupId = -1;
    QList<QHostAddress> addresses;
    qsizetype nextAddress = 0;
    QTimer connectTimer;
    QTimer idleTimer;

    std::optional<Parser> parser;
    QByteArray buffer;       // received and not yet consumed by the parser
    qsizetype checked = 0;   // the part of `buffer` the line guard has passed
    LineGuard guard;
    bool headerHandled = false;
    bool success = false;
    qint64 receivedThisFetch = 0;

    std::unique_ptr<QNetworkCookieJar> jar;

    // Emits a report; false when the fetch ended or changed meanwhile (a slot may abort it).
    bool Report(HttpStatus kind) {
        const quint64 gen = generation;
        QPointer<HttpClient> alive(q);
        emit q->status(kind, StatusTextOf(kind, target.lookupName));
        return alive && gen == generation && q->busy_;
    }

    void Start(const std::string& url, BodySink newSink) {
        ++generation;
        q->busy_ = true;
        sink = std::move(newSink);
        QString why;
        Target t;
        if (!ParseAddress(url, t, why)) {
            // The address touched nothing; end on the next turn so get() never re-enters.
            const quint64 gen = generation;
            QTimer::singleShot(0, q, [this, gen, why] {
                if (gen == generation && q->busy_)
                    End(false, why);
            });
            return;
        }
        target = std::move(t);

        const bool sameEnd = LowerAscii(target.lookupName) == connectedName &&
                             target.port == connectedPort;
        if (socket != nullptr && !keptClosedByServer && !keptHasStrayBytes &&
            socket->state() == QAbstractSocket::ConnectedState && sameEnd) {
            reusedThisFetch = true;
            SendRequest();
            return;
        }
        reusedThisFetch = false;
        if (socket != nullptr && keptClosedByServer) {
            DropSocket();
            if (!Report(HttpStatus::Disconnected))
                return;
        } else {
            if (!Report(HttpStatus::Disconnecting))
                return;
            DropSocket();
            if (!Report(HttpStatus::Disconnected))
                return;
        }
        Open();
    }

    void Open() {
        connectTimer.start(q->connectTimeoutMs_);
        QHostAddress numeric;
        if (numeric.setAddress(QString::fromStdString(target.lookupName))) {
            addresses = {numeric};
            nextAddress = 0;
            phase = Phase::Connecting;
            if (!Report(HttpStatus::Connecting))
                return;
            ConnectNext();
            return;
        }
        phase = Phase::Resolving;
        if (!Report(HttpStatus::Resolving))
            return;
        const quint64 gen = generation;
        lookupId = QHostInfo::lookupHost(QString::fromStdString(target.lookupName), q,
                                         [this, gen](const QHostInfo& info) {
                                             if (gen != generation || phase != Phase::Resolving)
                                                 return;
                                             lookupId = -1;
                                             Resolved(info);
                                         });
    }

    void Resolved(const QHostInfo& info) {
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            Fail(QStringLiteral("Host not found"));
            return;
        }
        addresses = info.addresses();
        nextAddress = 0;
        phase = Phase::Connecting;
        if (!Report(HttpStatus::Connecting))
            return;
        ConnectNext();
    }

    void ConnectNext() {
        DropSocket();
        if (nextAddress >= addresses.size()) {
            Fail(QStringLiteral("Connection refused"));
            return;
        }
        const QHostAddress address = addresses[nextAddress++];
        auto* s = new QTcpSocket(q);
        socket = s;
        s->setProxy(QNetworkProxy::NoProxy);
        s->setReadBufferSize(kSocketReadBuffer);
        QObject::connect(s, &QTcpSocket::connected, q, [this, s] {
            if (s == socket && phase == Phase::Connecting)
                Connected();
        });
        QObject::connect(s, &QTcpSocket::readyRead, q, [this, s] {
            if (s != socket)
                return;
            if (phase == Phase::Waiting)
                Receive();
            else if (phase == Phase::Idle)
                keptHasStrayBytes = true;
        });
        QObject::connect(s, &QTcpSocket::disconnected, q, [this, s] {
            if (s != socket)
                return;
            if (phase == Phase::Waiting)
                ServerClosed();
            else if (phase == Phase::Idle)
                keptClosedByServer = true;
        });
        QObject::connect(s, &QTcpSocket::errorOccurred, q, [this, s](QAbstractSocket::SocketError e) {
            if (s != socket)
                return;
            if (phase == Phase::Connecting) {
                ConnectNext();
            } else if (phase == Phase::Waiting) {
                // A close arrives as disconnected(); anything else breaks the answer.
                if (e != QAbstractSocket::RemoteHostClosedError)
                    Fail(QStringLiteral("Connection lost"));
            } else if (phase == Phase::Idle) {
                keptClosedByServer = true;
            }
        });
        s->connectToHost(address, target.port);
    }

    void Connected() {
        connectTimer.stop();
        connectedName = LowerAscii(target.lookupName);
        connectedPort = target.port;
        keptClosedByServer = false;
        keptHasStrayBytes = false;
        phase = Phase::Waiting; // reports from here on close the connection on failure
        if (!Report(HttpStatus::Connected))
            return;
        const quint64 gen = generation;
        QPointer<HttpClient> alive(q);
        emit q->connected();
        if (!alive || gen != generation || !q->busy_)
            return;
        SendRequest();
    }

    std::string RequestBytes() const {
        std::string r;
        r.reserve(256);
        r += "GET " + target.requestTarget + " HTTP/1.1\r\n";
        r += "Content-Type: ";
        r += kContentType;
        r += "\r\nHost: " + target.hostHeader + "\r\n";
        r += "Accept: ";
        r += kAccept;
        r += "\r\nUser-Agent: ";
        r += kUserAgent;
        r += "\r\n";
        if (jar) {
            std::string cookies;
            for (const QNetworkCookie& c : jar->cookiesForUrl(target.url)) {
                const QByteArray raw = c.toRawForm(QNetworkCookie::NameAndValueOnly);
                // A cookie is the server's text: one that could end the line is not sent back.
                bool safe = true;
                for (char ch : raw)
                    safe = safe && !(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F);
                if (!safe || raw.isEmpty())
                    continue;
                if (!cookies.empty())
                    cookies += "; ";
                cookies += raw.toStdString();
            }
            if (!cookies.empty())
                r += "Cookie: " + cookies + "\r\n";
        }
        r += "\r\n";
        return r;
    }

    void NewParser() {
        parser.emplace();
        parser->header_limit(kHeaderBlockLimit);
        parser->body_limit(boost::none);
        guard.Reset(LineGuard::Mode::Header);
        headerHandled = false;
    }

    void SendRequest() {
        phase = Phase::Waiting;
        buffer.clear();
        checked = 0;
        success = false;
        receivedThisFetch = 0;
        NewParser();
        const std::string bytes = RequestBytes();
        socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
        idleTimer.start(q->idleTimeoutMs_);
    }

    void Receive() {
        const qint64 available = socket->bytesAvailable();
        if (available <= 0)
            return;
        // Straight into the tail of our buffer, whose storage is reused from read to read.
        const qsizetype old = buffer.size();
        buffer.resize(old + qsizetype(available));
        const qint64 got = socket->read(buffer.data() + old, available);
        buffer.resize(old + qsizetype(std::max<qint64>(got, 0)));
        if (got <= 0)
            return;
        receivedThisFetch += got;
        idleTimer.start(q->idleTimeoutMs_);
        Process();
    }

    // Runs the bytes in `buffer` through the guard and the parser; ends the fetch when the
    // answer is complete or broken.
    void Process() {
        const quint64 gen = generation;
        for (;;) {
            const qsizetype reach = guard.Scan(buffer.constData(), checked, buffer.size());
            if (reach < 0) {
                Fail(QStringLiteral("Line too long"));
                return;
            }
            checked = reach;
            while (checked > 0 && !parser->is_done()) {
                error_code ec;
                const std::size_t used = parser->put(
                    boost::asio::const_buffer(buffer.constData(), std::size_t(checked)), ec);
                if (used > 0) {
                    buffer.remove(0, qsizetype(used));
                    checked -= qsizetype(used);
                }
                if (ec == http::error::need_more)
                    break;
                if (ec) {
                    Fail(QStringLiteral("Bad answer: %1").arg(QString::fromStdString(ec.message())));
                    return;
                }
                if (parser->is_header_done() && !headerHandled) {
                    if (!HeaderDone() || gen != generation)
                        return;
                }
                if (used == 0)
                    break;
            }
            if (parser->is_done()) {
                if (!MessageDone(false))
                    return;
                continue; // an interim answer: the next one may already be here
            }
            if (guard.mode() == LineGuard::Mode::HeaderEnd && !parser->is_header_done()) {
                // The parser wants more than the guard took for the end of the header.
                guard.SetMode(LineGuard::Mode::Header);
            }
            // The guard stopped at the end of a header that is now handled: go on past it.
            if (checked < buffer.size() && guard.mode() != LineGuard::Mode::HeaderEnd)
                continue;
            return;
        }
    }

    // false: the fetch has ended.
    bool HeaderDone() {
        headerHandled = true;
        auto& msg = parser->get();
        StoreCookies(msg);
        const unsigned code = msg.result_int();
        if (code == 100) {
            guard.SetMode(LineGuard::Mode::Free);
            return true;
        }
        if (code < 200) {
            Fail(QStringLiteral("Unexpected interim answer %1").arg(code));
            return false;
        }
        success = code >= 200 && code <= 299 && msg.find(http::field::location) == msg.end();
        // A failing answer is read to its end all the same, so the connection can serve again.
        msg.body().sink = success ? &sink : nullptr;
        guard.SetMode(parser->chunked() ? LineGuard::Mode::ChunkSize : LineGuard::Mode::Free);
        if (parser->chunked() && !Report(HttpStatus::StatusText))
            return false;
        return true;
    }

    void StoreCookies(const http::response_header<>& msg) {
        if (!jar)
            jar = std::make_unique<QNetworkCookieJar>();
        for (std::string_view name : {std::string_view("Set-Cookie"), std::string_view("Set-Cookie2")}) {
            for (auto [it, end] = msg.equal_range(name); it != end; ++it) {
                const std::string_view v = it->value();
                // Each field on its own: parseCookies would split a joined text on line breaks.
                const QList<QNetworkCookie> cookies =
                    QNetworkCookie::parseCookies(QByteArray(v.data(), qsizetype(v.size())));
                if (!cookies.isEmpty())
                    jar->setCookiesFromUrl(cookies, target.url);
            }
        }
    }

    // The parser holds a whole answer. false: the fetch has ended.
    bool MessageDone(bool serverClosed) {
        auto& msg = parser->get();
        if (msg.body().sinkFailed) {
            Fail(QStringLiteral("The page could not be taken"));
            return false;
        }
        if (msg.result_int() == 100) {
            NewParser();
            return true;
        }
        const bool keep = !serverClosed && !HasCloseToken(msg, "Connection") &&
                          !HasCloseToken(msg, "Proxy-Connection") && buffer.isEmpty() &&
                          socket != nullptr && socket->state() == QAbstractSocket::ConnectedState;
        Finish(success, keep, success ? QString() : QStringLiteral("HTTP %1").arg(msg.result_int()));
        return false;
    }

    void ServerClosed() {
        // Whatever is still in the socket is the last of the answer.
        if (socket->bytesAvailable() > 0) {
            const quint64 gen = generation;
            Receive();
            if (gen != generation || !q->busy_ || phase != Phase::Waiting)
                return;
        }
        if (!parser->got_some() && buffer.isEmpty()) {
            if (reusedThisFetch && receivedThisFetch == 0) {
                // The kept connection was closed by the server before we noticed: open anew.
                reusedThisFetch = false;
                DropSocket();
                phase = Phase::Idle;
                if (!Report(HttpStatus::Disconnected))
                    return;
                Open();
                return;
            }
            Fail(QStringLiteral("Connection closed before the answer"));
            return;
        }
        if (!parser->got_some() || !parser->is_header_done()) {
            Fail(QStringLiteral("Connection closed before the answer was complete"));
            return;
        }
        error_code ec;
        parser->put_eof(ec);
        if (!ec) {
            MessageDone(true);
            return;
        }
        auto& msg = parser->get();
        if (ec == http::error::partial_message && !parser->chunked() &&
            parser->content_length().has_value() && !msg.body().sinkFailed) {
            // A body cut short by the close is used as far as it arrived.
            Finish(success, false,
                   success ? QString() : QStringLiteral("HTTP %1").arg(msg.result_int()));
            return;
        }
        Fail(QStringLiteral("Connection closed before the answer was complete"));
    }

    // Ends the fetch. The connection is closed, with its reports, unless it is to be kept.
    void Finish(bool ok, bool keep, const QString& why) {
        connectTimer.stop();
        idleTimer.stop();
        const bool wasOpen = phase == Phase::Waiting;
        phase = Phase::Idle;
        ++generation; // from here on, callbacks of this fetch are stale
        if (!keep) {
            if (wasOpen) {
                QPointer<HttpClient> alive(q);
                emit q->status(HttpStatus::Disconnecting, StatusTextOf(HttpStatus::Disconnecting, {}));
                if (!alive)
                    return;
                DropSocket();
                emit q->status(HttpStatus::Disconnected, StatusTextOf(HttpStatus::Disconnected, {}));
                if (!alive)
                    return;
            } else {
                DropSocket();
            }
        }
        parser.reset();
        buffer.clear();
        checked = 0;
        End(ok, why);
    }

    void End(bool ok, const QString& why) {
        sink = nullptr;
        q->busy_ = false;
        emit q->finished(ok, why);
    }

    void Fail(const QString& why) {
        if (!q->busy_)
            return;
        if (phase == Phase::Resolving && lookupId != -1) {
            QHostInfo::abortHostLookup(lookupId);
            lookupId = -1;
        }
        Finish(false, false, why);
    }

    void DropSocket() {
        if (socket == nullptr)
            return;
        QTcpSocket* s = socket;
        socket = nullptr;
        connectedName.clear();
        connectedPort = 0;
        keptClosedByServer = false;
        keptHasStrayBytes = false;
        s->disconnect(q);
        s->abort();
        s->deleteLater();
    }
};

HttpClient::HttpClient(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>(this)) {}

HttpClient::~HttpClient() {
    // Abandoned silently: the owner is going away.
    if (d_->lookupId != -1)
        QHostInfo::abortHostLookup(d_->lookupId);
    d_->DropSocket();
}

bool HttpClient::get(const std::string& url, BodySink sink) {
    if (busy_)
        return false;
    d_->Start(url, std::move(sink));
    return true;
}

void HttpClient::abort() {
    if (busy_)
        d_->Fail(QStringLiteral("Abandoned"));
}

} // namespace quelmo::net
