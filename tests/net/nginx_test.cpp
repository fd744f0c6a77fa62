// The client against a real server: nginx from the distribution, on loopback.
#include "net/httpclient.h"
#include "tests/net/local_nginx.h"
#include "tests/net/scripted_server.h"

#include <gtest/gtest.h>

using namespace quelmo;
using namespace quelmo::testing;
using Events = std::vector<std::string>;

namespace {

const QByteArray kPage =
    "<html><body text=\"#336699\" bgcolor=\"#FFFFCC\">Hello from nginx</body></html>\n";

class Nginx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new LocalNginx(QStringLiteral(R"(
        location = /chunked.html { sub_filter '</body>' '</body>'; }
        location = /moved { return 301 /page.html; }
        location = /cookie/set { add_header Set-Cookie "flavour=oatmeal; Path=/cookie"; return 200 "set"; }
        location = /cookie/echo { return 200 "$http_cookie"; }
        location = /elsewhere/echo { return 200 "[$http_cookie]"; }
)"));
        server->WriteFile(QStringLiteral("page.html"), kPage);
        server->WriteFile(QStringLiteral("chunked.html"), kPage);
        started = server->Start();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started) << server->error().toStdString(); }

    static LocalNginx* server;
    static bool started;
};
LocalNginx* Nginx::server = nullptr;
bool Nginx::started = false;

const Events kOpen = {"Disconnecting", "Disconnected", "Connecting", "Connected", "connected()"};

// The connection serial nginx logged for each request that names `path`.
std::vector<QByteArray> ConnectionsOf(const LocalNginx& n, const QByteArray& path) {
    std::vector<QByteArray> serials;
    for (const QByteArray& line : n.AccessLog())
        if (line.contains(" " + path + " "))
            serials.push_back(line.left(line.indexOf(' ')));
    return serials;
}

} // namespace

TEST_F(Nginx, KeepsTheConnectionBetweenTwoFetches) {
    net::HttpClient client;
    const FetchLog first = Fetch(client, server->url("/page.html?first"));
    const FetchLog second = Fetch(client, server->url("/page.html?second"));
    ASSERT_TRUE(first.ok);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(first.body, kPage.toStdString());
    EXPECT_EQ(second.body, kPage.toStdString());
    EXPECT_EQ(first.events, kOpen);
    EXPECT_EQ(second.events, Events{});
    Settle();
    const auto a = ConnectionsOf(*server, "/page.html?first");
    const auto b = ConnectionsOf(*server, "/page.html?second");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0], b[0]) << "nginx saw two connections";
}

TEST_F(Nginx, ReadsAChunkedAnswer) {
    net::HttpClient client;
    const FetchLog log = Fetch(client, server->url("/chunked.html"));
    ASSERT_TRUE(log.ok);
    EXPECT_EQ(log.body, kPage.toStdString());
    Events expected = kOpen;
    expected.push_back("StatusText");
    EXPECT_EQ(log.events, expected);
}

TEST_F(Nginx, FailsOnNotFoundAndKeepsTheConnection) {
    net::HttpClient client;
    const FetchLog missing = Fetch(client, server->url("/missing.html"));
    EXPECT_TRUE(missing.finished);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.body, "");
    EXPECT_EQ(client.lastResult().error().code, 404);
    const FetchLog again = Fetch(client, server->url("/missing.html"));
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.events, Events{}) << "the connection survives a failing answer";
}

TEST_F(Nginx, SendsBackACookieItSetWhereItsPathMatches) {
    net::HttpClient client;
    ASSERT_TRUE(Fetch(client, server->url("/cookie/set")).ok);
    const FetchLog echoed = Fetch(client, server->url("/cookie/echo"));
    ASSERT_TRUE(echoed.ok);
    EXPECT_EQ(echoed.body, "flavour=oatmeal");
    const FetchLog elsewhere = Fetch(client, server->url("/elsewhere/echo"));
    ASSERT_TRUE(elsewhere.ok);
    EXPECT_EQ(elsewhere.body, "[]");
}
