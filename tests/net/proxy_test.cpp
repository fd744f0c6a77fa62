// The client through a real HTTP proxy: tinyproxy from the distribution on loopback, with nginx
// as the server behind it (plain and over TLS, with the test's own CA), and a scripted proxy
// where the bytes sent to the proxy are what is checked.
#include "net/httpclient.h"
#include "net/pagecolourfetch.h"
#include "net/request.h"
#include "tests/net/local_nginx.h"
#include "tests/net/local_tinyproxy.h"
#include "tests/net/scripted_server.h"
#include "tests/net/test_certificates.h"
#include "ui/errortexts.h"

#include <gtest/gtest.h>

#include <QTest>

#include <map>

using namespace quelmo;
using namespace quelmo::testing;
using Kind = net::FetchError::Kind;
using Env = std::map<std::string, std::string>;

namespace {

const QByteArray kPage =
    "<html><body text=\"#112233\" bgcolor=\"#445566\">Hello through the proxy</body></html>\n";

enum Server { Good = 0, WrongHost = 1 };

// The environment the client reads, and no desktop setting.
net::ProxySources Sources(const Env& env) {
    net::ProxySources s;
    s.environment = [env](const char* name) {
        const auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    };
    return s;
}

std::string ProxyUrl(quint16 port, const std::string& credentials = {}) {
    return "http://" + credentials + "127.0.0.1:" + std::to_string(port);
}

class Proxy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs = new TestCertificates;
        if (!certs->Make()) {
            error = certs->error();
            return;
        }
        certs->TrustCaInThisProcess();
        server = new LocalNginx(QStringLiteral(R"(
        location = /echo { return 200 "[$http_proxy_authorization][$http_via][$http_host]"; }
)"));
        server->AddTlsServer(certs->pem(QStringLiteral("good")),
                             certs->key(QStringLiteral("good")));
        server->AddTlsServer(certs->pem(QStringLiteral("wronghost")),
                             certs->key(QStringLiteral("wronghost")));
        server->WriteFile(QStringLiteral("page.html"), kPage);
        server->WriteFile(QStringLiteral("sheets.html"),
                          "<link rel=stylesheet href=/s1.css><link rel=stylesheet href=/s2.css>"
                          "<link rel=stylesheet href=/s3.css><body>");
        server->WriteFile(QStringLiteral("s1.css"), "body{color:#0a0a0a}");
        server->WriteFile(QStringLiteral("s2.css"), "p{color:red}");
        server->WriteFile(QStringLiteral("s3.css"), "html{background:#0b0b0b}");
        open = new LocalTinyproxy;
        guarded = new LocalTinyproxy(QStringLiteral("BasicAuth alice p4ss"));
        if (!server->Start())
            error = server->error();
        else if (!open->Start())
            error = open->error();
        else if (!guarded->Start())
            error = guarded->error();
    }
    static void TearDownTestSuite() {
        delete guarded;
        delete open;
        delete server;
        delete certs;
        guarded = open = nullptr;
        server = nullptr;
        certs = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(error.isEmpty()) << error.toStdString(); }

    static std::string Http(const std::string& path) { return server->url(path); }
    static std::string Https(Server s, const std::string& path) { return server->tlsUrl(s, path); }
    // nginx's log lines for `path`, after the server has written them.
    static std::vector<QByteArray> Logged(const QByteArray& path) {
        Settle();
        std::vector<QByteArray> lines;
        for (const QByteArray& line : server->AccessLog())
            if (line.contains(" " + path + " "))
                lines.push_back(line);
        return lines;
    }

    static TestCertificates* certs;
    static LocalNginx* server;
    static LocalTinyproxy* open;
    static LocalTinyproxy* guarded;
    static QString error;
};
TestCertificates* Proxy::certs = nullptr;
LocalNginx* Proxy::server = nullptr;
LocalTinyproxy* Proxy::open = nullptr;
LocalTinyproxy* Proxy::guarded = nullptr;
QString Proxy::error;

} // namespace

TEST_F(Proxy, PlainAndHttpsPagesComeThroughTheProxy) {
    net::HttpClient client;
    client.setProxySources(
        Sources({{"http_proxy", ProxyUrl(open->port())}, {"https_proxy", ProxyUrl(open->port())}}));
    const FetchLog plain = Fetch(client, Http("/page.html?via=plain"));
    ASSERT_TRUE(plain.ok) << client.lastResult().error().detail;
    EXPECT_EQ(plain.body, kPage.toStdString());

    const FetchLog tls = Fetch(client, Https(Good, "/page.html?via=tunnel"));
    ASSERT_TRUE(tls.ok) << client.lastResult().error().detail;
    EXPECT_EQ(tls.body, kPage.toStdString());
    EXPECT_EQ(client.finalAddress(), Https(Good, "/page.html?via=tunnel"));

    // Both went through the proxy: the plain one by its absolute address, the other by CONNECT.
    Settle();
    const QByteArray log = open->Log();
    EXPECT_TRUE(log.contains("GET " + QByteArray::fromStdString(Http("/page.html?via=plain"))))
        << log.toStdString();
    EXPECT_TRUE(log.contains("CONNECT localhost:" + QByteArray::number(server->tlsPort(Good)) +
                             " HTTP/1.1"))
        << log.toStdString();
    // Inside the tunnel the server got the request as a direct connection sends it.
    const std::vector<QByteArray> lines = Logged("/page.html?via=tunnel");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].contains("\"GET /page.html?via=tunnel HTTP/1.1\" 200"))
        << lines[0].toStdString();
}

TEST_F(Proxy, TheCertificateIsCheckedEndToEndThroughTheTunnel) {
    net::HttpClient client;
    client.setProxySources(Sources({{"https_proxy", ProxyUrl(open->port())}}));
    const FetchLog log = Fetch(client, Https(WrongHost, "/page.html?through=tunnel"));
    EXPECT_FALSE(log.ok);
    EXPECT_EQ(client.lastResult().error().kind, Kind::Certificate);
    EXPECT_EQ(client.lastResult().error().certificate, QSslError::HostNameMismatch);
    EXPECT_TRUE(Logged("/page.html?through=tunnel").empty());
}

TEST_F(Proxy, HostsInNoProxyGoDirect) {
    // The proxy is a closed port: a fetch that used it would fail.
    const std::string closed = ProxyUrl(LocalTinyproxy::FreePort());
    struct Case {
        Env env;
        std::string url;
        bool direct;
    };
    const std::string port = std::to_string(server->port());
    const std::string tlsPort = std::to_string(server->tlsPort(Good));
    const Case cases[] = {
        {{{"http_proxy", closed}, {"no_proxy", "127.0.0.1"}}, Http("/page.html"), true},
        {{{"http_proxy", closed}, {"NO_PROXY", "127.0.0.0/8"}}, Http("/page.html"), true},
        {{{"http_proxy", closed}, {"no_proxy", "127.0.0.1:" + port}}, Http("/page.html"), true},
        {{{"http_proxy", closed}, {"no_proxy", "*"}}, Http("/page.html"), true},
        {{{"https_proxy", closed}, {"no_proxy", "example.org, .localhost"}},
         Https(Good, "/page.html"),
         true},
        {{{"https_proxy", closed}, {"no_proxy", "localhost:" + tlsPort}},
         Https(Good, "/page.html"),
         true},
        {{{"http_proxy", closed}, {"no_proxy", "127.0.0.2,localhost"}}, Http("/page.html"), false},
        {{{"http_proxy", closed}, {"no_proxy", "127.0.0.1:1"}}, Http("/page.html"), false},
        {{{"all_proxy", closed}, {"no_proxy", "other.localhost"}},
         Https(Good, "/page.html"),
         false},
    };
    for (const Case& c : cases) {
        net::HttpClient client;
        client.setProxySources(Sources(c.env));
        const FetchLog log = Fetch(client, c.url);
        EXPECT_EQ(log.ok, c.direct) << c.url << " " << client.lastResult().error().detail;
        if (!c.direct)
            EXPECT_EQ(client.lastResult().error().kind, Kind::ProxyRefused) << c.url;
    }
}

TEST_F(Proxy, ProxyFailuresAreNamedWithoutCredentials) {
    const std::string closed = ProxyUrl(LocalTinyproxy::FreePort(), "alice:s3cret@");
    const std::string guard = ProxyUrl(guarded->port());
    struct Case {
        Env env;
        std::string url;
        Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {{{"http_proxy", closed}},
         Http("/page.html"),
         Kind::ProxyRefused,
         "プロキシに接続を拒否されました。"},
        {{{"https_proxy", closed}},
         Https(Good, "/page.html"),
         Kind::ProxyRefused,
         "プロキシに接続を拒否されました。"},
        {{{"http_proxy", guard}},
         Http("/page.html"),
         Kind::ProxyAuthRequired,
         "プロキシが認証を求めています。"},
        {{{"https_proxy", guard}},
         Https(Good, "/page.html"),
         Kind::ProxyAuthRequired,
         "プロキシが認証を求めています。"},
        // tinyproxy refuses wrong credentials with 401: for a plain request that cannot be told
        // from the server's own answer, for CONNECT it can.
        {{{"http_proxy", ProxyUrl(guarded->port(), "alice:wrong@")}},
         Http("/page.html"),
         Kind::HttpStatus,
         "サーバーの応答: HTTP 401 Unauthorized"},
        {{{"https_proxy", ProxyUrl(guarded->port(), "alice:wrong@")}},
         Https(Good, "/page.html"),
         Kind::ProxyAuthRequired,
         "プロキシが認証を求めています。"},
        {{{"http_proxy", "socks5://alice:s3cret@127.0.0.1:1080"}},
         Http("/page.html"),
         Kind::ProxyUnusable,
         "プロキシの設定を使えません。"},
        {{{"http_proxy", "http://alice:s3cret@proxy.invalid:3128"}},
         Http("/page.html"),
         Kind::ProxyNotFound,
         "プロキシのホストが見つかりません。"},
    };
    for (const Case& c : cases) {
        net::HttpClient client;
        client.setProxySources(Sources(c.env));
        std::string shown;
        QObject::connect(
            &client, &net::HttpClient::status, &client,
            [&](net::HttpStatus, const QString& text) { shown += text.toStdString(); });
        QObject::connect(&client, &net::HttpClient::finished, &client,
                         [&](const net::FetchResult& result) {
                             if (!result)
                                 shown += ErrorText(result.error()).toStdString();
                         });
        const FetchLog log = Fetch(client, c.url, 15000);
        EXPECT_FALSE(log.ok) << c.url;
        EXPECT_EQ(client.lastResult().error().kind, c.kind)
            << c.url << " " << client.lastResult().error().detail;
        EXPECT_EQ(ErrorText(client.lastResult().error()).toStdString(), c.text) << c.url;
        shown += client.lastResult().error().detail + client.finalAddress();
        for (const char* secret : {"s3cret", "alice", "wrong"})
            EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in " << shown;
    }
}

TEST_F(Proxy, CredentialsInTheProxysAddressAreSentToItDecoded) {
    // "al%69ce" is "alice": the address's user and password are percent-decoded.
    net::HttpClient client;
    client.setProxySources(Sources({{"http_proxy", ProxyUrl(guarded->port(), "al%69ce:p4ss@")},
                                    {"HTTPS_PROXY", ProxyUrl(guarded->port(), "alice:p%34ss@")}}));
    const FetchLog plain = Fetch(client, Http("/echo"));
    ASSERT_TRUE(plain.ok) << client.lastResult().error().detail;
    // The proxy took the credentials for itself: nothing of them reached the server.
    EXPECT_EQ(plain.body, "[][][127.0.0.1:" + std::to_string(server->port()) + "]");
    const FetchLog tls = Fetch(client, Https(Good, "/page.html?authorised"));
    ASSERT_TRUE(tls.ok) << client.lastResult().error().detail;
    EXPECT_EQ(tls.body, kPage.toStdString());
}

TEST_F(Proxy, OnlyTheRequestLineAndTheProxysOwnHeaderDifferFromADirectRequest) {
    ScriptedServer proxy;
    proxy.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    net::HttpClient client;
    client.setProxySources(Sources({{"http_proxy", "http://Aladdin:open%20sesame@127.0.0.1:" +
                                                       std::to_string(proxy.port())}}));
    const std::string url = "http://example.test:8080/a%20b?q=1";
    ASSERT_TRUE(Fetch(client, url).ok) << client.lastResult().error().detail;
    ASSERT_TRUE(Fetch(client, "http://example.test:8080/again").ok);
    ASSERT_EQ(proxy.requests().size(), 2u);

    const std::string direct = net::RequestBytes(*net::ParseAddress(url), "");
    const std::string line = "GET /a%20b?q=1 HTTP/1.1\r\n";
    ASSERT_EQ(direct.rfind(line, 0), 0u);
    const std::string expected = "GET " + url + " HTTP/1.1\r\n" +
                                 direct.substr(line.size(), direct.size() - line.size() - 2) +
                                 "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n";
    EXPECT_EQ(proxy.requests()[0].bytes.toStdString(), expected);
    // A kept connection to the proxy serves the next fetch to the same host and port.
    EXPECT_EQ(proxy.requests()[1].connection, 0);

    // The tunnel request: CONNECT with the host and port, Host, and the proxy's credentials.
    ScriptedServer tunnel;
    tunnel.answer("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    net::HttpClient other;
    other.setProxySources(
        Sources({{"https_proxy", "http://u:p@127.0.0.1:" + std::to_string(tunnel.port())}}));
    EXPECT_FALSE(Fetch(other, "https://Example.TEST/page").ok);
    EXPECT_EQ(other.lastResult().error().kind, Kind::ProxyTunnelDenied);
    EXPECT_EQ(other.lastResult().error().code, 403);
    EXPECT_EQ(ErrorText(other.lastResult().error()).toStdString(),
              "プロキシが HTTPS の中継 (CONNECT) を拒否しました (HTTP 403)。");
    ASSERT_EQ(tunnel.requests().size(), 1u);
    EXPECT_EQ(tunnel.requests()[0].bytes.toStdString(),
              "CONNECT Example.TEST:443 HTTP/1.1\r\nHost: Example.TEST:443\r\n"
              "Proxy-Authorization: Basic dTpw\r\n\r\n");
}

TEST_F(Proxy, APagesStylesheetsComeThroughTheProxyAsThePageDoes) {
    for (const bool tls : {false, true}) {
        net::HttpClient client;
        client.setProxySources(Sources(
            {{"http_proxy", ProxyUrl(open->port())}, {"https_proxy", ProxyUrl(open->port())}}));
        net::PageColourFetch fetch(&client);
        bool finished = false, ok = false;
        QObject::connect(
            &fetch, &net::PageColourFetch::finished, &fetch,
            [&](const net::FetchResult& result) { finished = true, ok = result.has_value(); });
        const std::string page = tls ? Https(Good, "/sheets.html?tunnel") : Http("/sheets.html");
        ASSERT_TRUE(fetch.start(page));
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
        ASSERT_TRUE(ok) << tls;
        EXPECT_EQ(fetch.text().value, "#0a0a0a") << tls;
        EXPECT_EQ(fetch.background().value, "#0b0b0b") << tls;
        Settle();
        const QByteArray log = open->Log();
        if (tls) {
            // Through tunnels to the server, each with its certificate checked.
            EXPECT_GE(log.count("CONNECT localhost:" + QByteArray::number(server->tlsPort(Good))),
                      2)
                << log.toStdString();
        } else {
            for (const char* sheet : {"/s1.css", "/s2.css", "/s3.css"})
                EXPECT_TRUE(log.contains("GET " + QByteArray::fromStdString(Http(sheet))))
                    << sheet << log.toStdString();
        }
    }
}

// The address history hears of every page fetched through the proxy, once each, whether the
// connection to the proxy is new or kept from the page before.
TEST_F(Proxy, EveryPageThroughTheProxyIsReachedOnce) {
    for (const bool tls : {false, true}) {
        net::HttpClient client;
        client.setProxySources(Sources(
            {{"http_proxy", ProxyUrl(open->port())}, {"https_proxy", ProxyUrl(open->port())}}));
        net::PageColourFetch fetch(&client);
        int reached = 0;
        bool finished = false, ok = false;
        QObject::connect(&fetch, &net::PageColourFetch::pageReached, &fetch, [&] { ++reached; });
        QObject::connect(
            &fetch, &net::PageColourFetch::finished, &fetch,
            [&](const net::FetchResult& result) { finished = true, ok = result.has_value(); });
        for (int i = 0; i < 3; ++i) {
            finished = false;
            const std::string path = "/page.html?n=" + std::to_string(i);
            ASSERT_TRUE(fetch.start(tls ? Https(Good, path) : Http(path)));
            ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
            ASSERT_TRUE(ok) << tls << " " << i;
            EXPECT_EQ(reached, i + 1) << tls;
        }
    }
}
