// HTTPS and redirects against a real nginx on loopback, with certificates the test makes and
// trusts in this process only; scripted servers for what nginx never sends.
#include "net/cookiestore.h"
#include "net/httpclient.h"
#include "tests/net/local_nginx.h"
#include "tests/net/scripted_server.h"
#include "tests/net/test_certificates.h"
#include "ui/errortexts.h"

#include <gtest/gtest.h>

#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

using namespace quelmo;
using namespace quelmo::testing;
using Events = std::vector<std::string>;
using Kind = net::FetchError::Kind;

namespace {

const QByteArray kPage =
    "<html><body text=\"#336699\" bgcolor=\"#FFFFCC\">Hello over TLS</body></html>\n";

enum Server { Good = 0, Expired = 1, WrongHost = 2, SelfSigned = 3 };

class Tls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs = new TestCertificates;
        if (!certs->Make()) {
            error = certs->error();
            return;
        }
        certs->TrustCaInThisProcess();
        server = new LocalNginx(QStringLiteral(R"(
        absolute_redirect off;
        location = /r/301 { return 301 /page.html?from=301; }
        location = /r/302 { return 302 ./../page.html?from=302; }
        location = /r/303 { return 303 ../page.html?from=303#part; }
        location = /r/307 { return 307 /page.html?from=307; }
        location = /r/308 { return 308 /page.html?from=308; }
        location = /r/300 { add_header Location /page.html always; return 300 ""; }
        location = /r/305 { add_header Location /page.html always; return 305 ""; }
        location = /r/200 { add_header Location /page.html; return 200 "with location"; }
        location = /r/201 { add_header Location /page.html; return 201 "created"; }
        location = /r/ftp { return 302 ftp://127.0.0.1/page.html; }
        location = /to-https { return 302 https://localhost:@TLSPORT0@/page.html?from=http; }
        location = /to-http { return 302 http://127.0.0.1:@PORT@/page.html?from=https; }
        location = /abs { return 301 https://127.0.0.1:@TLSPORT0@/page.html?from=abs; }
        location = /loop { return 302 /loop; }
        location ~ ^/count/x(x*)$ { return 302 /count/$1; }
        location = /count/ { return 200 "arrived"; }
        location = /cookie/redirect { add_header Set-Cookie "hop=1; Path=/cookie"; return 302 /cookie/echo; }
        location = /cookie/echo { return 200 "[$http_cookie]"; }
)"));
        for (const char* name : {"good", "expired", "wronghost", "self"})
            server->AddTlsServer(certs->pem(QString::fromLatin1(name)),
                                 certs->key(QString::fromLatin1(name)));
        server->WriteFile(QStringLiteral("page.html"), kPage);
        if (!server->Start())
            error = server->error();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        delete certs;
        certs = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(error.isEmpty()) << error.toStdString(); }

    static std::string Https(Server s, const std::string& path,
                             const std::string& host = "localhost") {
        return server->tlsUrl(s, path, host);
    }
    // The nginx connection serial of every request whose line holds `path`.
    static std::vector<QByteArray> ConnectionsOf(const QByteArray& path) {
        Settle();
        std::vector<QByteArray> serials;
        for (const QByteArray& line : server->AccessLog())
            if (line.contains(" " + path + " "))
                serials.push_back(line.left(line.indexOf(' ')));
        return serials;
    }

    static TestCertificates* certs;
    static LocalNginx* server;
    static QString error;
};
TestCertificates* Tls::certs = nullptr;
LocalNginx* Tls::server = nullptr;
QString Tls::error;

} // namespace

TEST_F(Tls, QtsOpenSslBackendIsLoaded) {
    EXPECT_TRUE(QSslSocket::supportsSsl());
    EXPECT_TRUE(QSslSocket::availableBackends().contains(QStringLiteral("openssl")))
        << QSslSocket::availableBackends().join(QLatin1Char(',')).toStdString();
}

TEST_F(Tls, FetchesAPageOverHttpsByNameAndByAddress) {
    net::HttpClient client;
    const FetchLog byName = Fetch(client, Https(Good, "/page.html?name"));
    ASSERT_TRUE(byName.ok) << client.lastResult().error().detail;
    EXPECT_EQ(byName.body, kPage.toStdString());
    EXPECT_EQ(byName.events, (Events{"Disconnecting", "Disconnected", "Resolving", "Connecting",
                                     "Connected", "connected()"}));
    EXPECT_EQ(client.finalAddress(), Https(Good, "/page.html?name"));

    // The IP address is checked against the certificate's IP entries (a certificate that
    // names only a host fails it, below).
    net::HttpClient other;
    const FetchLog byAddress = Fetch(other, Https(Good, "/page.html?ip", "127.0.0.1"));
    EXPECT_TRUE(byAddress.ok) << other.lastResult().error().detail;
    EXPECT_EQ(byAddress.events,
              (Events{"Disconnecting", "Disconnected", "Connecting", "Connected", "connected()"}));
}

TEST_F(Tls, EveryCertificateThatFailsACheckFailsTheFetchBeforeAnyRequest) {
    struct Case {
        Server server;
        std::string host;
        QSslError::SslError error;
    };
    const Case cases[] = {
        {Expired, "localhost", QSslError::CertificateExpired},
        {WrongHost, "localhost", QSslError::HostNameMismatch},
        {WrongHost, "127.0.0.1", QSslError::HostNameMismatch},
        {SelfSigned, "localhost", QSslError::SelfSignedCertificate},
    };
    for (const Case& c : cases) {
        net::HttpClient client;
        const std::string url =
            Https(c.server, "/page.html?bad" + std::to_string(c.server), c.host);
        const FetchLog log = Fetch(client, url);
        ASSERT_TRUE(log.finished) << url;
        EXPECT_FALSE(log.ok) << url;
        EXPECT_EQ(client.lastResult().error().kind, Kind::Certificate)
            << url << client.lastResult().error().detail;
        EXPECT_EQ(client.lastResult().error().certificate, c.error)
            << url << client.lastResult().error().detail;
        EXPECT_FALSE(ErrorText(client.lastResult().error()).isEmpty());
        EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "connected()"), 0) << url;
        EXPECT_TRUE(ConnectionsOf("/page.html?bad" + QByteArray::number(c.server)).empty()) << url;
    }
}

TEST_F(Tls, FollowsEveryRedirectKindRelativeAndAbsoluteOnTheSameConnection) {
    for (const char* code : {"301", "302", "303", "307", "308"}) {
        for (bool tls : {false, true}) {
            net::HttpClient client;
            const std::string path = std::string("/r/") + code;
            const std::string url = tls ? Https(Good, path) : server->url(path);
            const FetchLog log = Fetch(client, url);
            ASSERT_TRUE(log.ok) << url << " " << client.lastResult().error().detail;
            EXPECT_EQ(log.body, kPage.toStdString()) << url;
            EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "connected()"), 1) << url;
            const std::string query = std::string("/page.html?from=") + code;
            EXPECT_EQ(client.finalAddress(), tls ? Https(Good, query) : server->url(query)) << url;
        }
        // Both hops of each fetch went over one connection: the hop reused it.
        const auto hops = ConnectionsOf(QByteArray("/r/") + code);
        const auto pages = ConnectionsOf(QByteArray("/page.html?from=") + code);
        ASSERT_EQ(hops.size(), 2u) << code;
        ASSERT_EQ(pages.size(), 2u) << code;
        EXPECT_EQ(hops[0], pages[0]) << code;
        EXPECT_EQ(hops[1], pages[1]) << code;
    }
}

TEST_F(Tls, FollowsRedirectsBetweenHttpAndHttpsBothWays) {
    net::HttpClient client;
    const FetchLog up = Fetch(client, server->url("/to-https"));
    ASSERT_TRUE(up.ok) << client.lastResult().error().detail;
    EXPECT_EQ(up.body, kPage.toStdString());
    EXPECT_EQ(client.finalAddress(), Https(Good, "/page.html?from=http"));
    // A new connection for the other scheme, reported as such, but one connected event.
    EXPECT_EQ(up.events,
              (Events{"Disconnecting", "Disconnected", "Connecting", "Connected", "connected()",
                      "Disconnecting", "Disconnected", "Resolving", "Connecting", "Connected"}));

    const FetchLog down = Fetch(client, Https(Good, "/to-http"));
    ASSERT_TRUE(down.ok) << client.lastResult().error().detail;
    EXPECT_EQ(client.finalAddress(), server->url("/page.html?from=https"));

    const FetchLog absolute = Fetch(client, server->url("/abs"));
    ASSERT_TRUE(absolute.ok) << client.lastResult().error().detail;
    EXPECT_EQ(client.finalAddress(), Https(Good, "/page.html?from=abs", "127.0.0.1"));
}

TEST_F(Tls, StopsAtTheRedirectLimitAndOnRedirectsItMustNotFollow) {
    net::HttpClient client;
    // Eleven TLS handshakes in a row: a wait long enough for a sanitized build on a busy machine.
    constexpr int kWait = 60000;
    ASSERT_TRUE(Fetch(client, Https(Good, "/count/" + std::string(10, 'x')), kWait).ok)
        << "ten redirects are allowed: " << client.lastResult().error().detail;
    const FetchLog eleven = Fetch(client, Https(Good, "/count/" + std::string(11, 'x')), kWait);
    EXPECT_FALSE(eleven.ok);
    EXPECT_EQ(client.lastResult().error().kind, Kind::TooManyRedirects);
    const FetchLog loop = Fetch(client, server->url("/loop"), kWait);
    EXPECT_FALSE(loop.ok);
    EXPECT_EQ(client.lastResult().error().kind, Kind::TooManyRedirects);
    EXPECT_EQ(ConnectionsOf("/loop").size(), 11u);

    const std::pair<const char*, Kind> refused[] = {
        {"/r/200", Kind::HttpStatus}, {"/r/201", Kind::HttpStatus},  {"/r/300", Kind::HttpStatus},
        {"/r/305", Kind::HttpStatus}, {"/r/ftp", Kind::BadRedirect},
    };
    for (const auto& [path, kind] : refused) {
        const FetchLog log = Fetch(client, server->url(path));
        EXPECT_FALSE(log.ok) << path;
        EXPECT_EQ(log.body, "") << path;
        EXPECT_EQ(client.lastResult().error().kind, kind) << path;
    }
    EXPECT_EQ(ConnectionsOf("/page.html").size(), 0u) << "a refused redirect was followed";
}

TEST_F(Tls, ACookieSetByARedirectGoesWithTheNextHop) {
    for (bool tls : {false, true}) {
        net::HttpClient client;
        const FetchLog log =
            Fetch(client, tls ? Https(Good, "/cookie/redirect") : server->url("/cookie/redirect"));
        ASSERT_TRUE(log.ok) << client.lastResult().error().detail;
        EXPECT_EQ(log.body, "[hop=1]");
    }
}

TEST_F(Tls, KeepsTheTlsConnectionForTheNextFetchToTheSameHostAndPort) {
    net::HttpClient client;
    ASSERT_TRUE(Fetch(client, Https(Good, "/page.html?keep1")).ok);
    const FetchLog second = Fetch(client, Https(Good, "/page.html?keep2"));
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.events, Events{});
    const auto a = ConnectionsOf("/page.html?keep1");
    const auto b = ConnectionsOf("/page.html?keep2");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0], b[0]) << "nginx saw two TLS connections";

    // Same host and port, other scheme: never the kept connection. (nginx answers plain HTTP
    // on its TLS port with 400: a new plain connection was opened and used.)
    const FetchLog plain = Fetch(
        client, "http://localhost:" + std::to_string(server->tlsPort(Good)) + "/page.html?keep3");
    EXPECT_FALSE(plain.ok);
    EXPECT_EQ(client.lastResult().error().code, 400);
    EXPECT_EQ(plain.events, (Events{"Disconnecting", "Disconnected", "Resolving", "Connecting",
                                    "Connected", "connected()", "Disconnecting", "Disconnected"}));
}

namespace {

// A TLS server that answers each request head with scripted bytes and records the decrypted
// request.
class TlsScriptedServer : public QTcpServer {
public:
    TlsScriptedServer(const TestCertificates& certs, QByteArray answer)
        : answer_(std::move(answer)) {
        QFile c(certs.pem(QStringLiteral("good"))), k(certs.key(QStringLiteral("good")));
        c.open(QIODevice::ReadOnly);
        k.open(QIODevice::ReadOnly);
        cert_ = QSslCertificate(c.readAll());
        key_ = QSslKey(k.readAll(), QSsl::Ec);
        listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    }
    std::string url(const std::string& path) const {
        return "https://localhost:" + std::to_string(serverPort()) + path;
    }
    QByteArray received;

protected:
    void incomingConnection(qintptr fd) override {
        auto* s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        s->setLocalCertificate(cert_);
        s->setPrivateKey(key_);
        connect(s, &QSslSocket::readyRead, this, [this, s] {
            received += s->readAll();
            if (received.contains("\r\n\r\n"))
                s->write(answer_);
        });
        s->startServerEncryption();
    }

private:
    QByteArray answer_;
    QSslCertificate cert_;
    QSslKey key_;
};

} // namespace

TEST_F(Tls, SendsExactlyTheProductsRequestInsideTls) {
    TlsScriptedServer tls(*certs, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
    net::HttpClient client;
    const FetchLog log = Fetch(client, tls.url("/a/b?c=d#frag"));
    ASSERT_TRUE(log.ok) << client.lastResult().error().detail;
    EXPECT_EQ(log.body, "hi");
    EXPECT_EQ(tls.received,
              QByteArray::fromStdString(
                  "GET /a/b?c=d HTTP/1.1\r\nContent-Type: text/html\r\nHost: localhost:" +
                  std::to_string(tls.serverPort()) +
                  "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; "
                  "Vandrel2)\r\n\r\n"));
}

TEST_F(Tls, ReadsAStatusLineWithoutReasonPhraseByItsCode) {
    const std::pair<QByteArray, bool> cases[] = {
        {"HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nhi", true},
        {"HTTP/1.1 200 \r\nContent-Length: 2\r\n\r\nhi", true},
        {"HTTP/1.1 404\r\nContent-Length: 2\r\n\r\nhi", false},
    };
    for (const auto& [answer, ok] : cases) {
        TlsScriptedServer tls(*certs, answer);
        net::HttpClient client;
        const FetchLog log = Fetch(client, tls.url("/"));
        EXPECT_EQ(log.ok, ok) << answer.toStdString() << client.lastResult().error().detail;
        EXPECT_EQ(log.body, ok ? "hi" : "") << answer.toStdString();
        if (!ok) {
            EXPECT_EQ(client.lastResult().error().code, 404);
        }
    }
}
