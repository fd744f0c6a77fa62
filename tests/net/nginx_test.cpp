// The client against a real server: nginx from the distribution, on loopback.
#include "net/httpclient.h"
#include "net/pagecolourfetch.h"
#include "tests/net/local_nginx.h"
#include "tests/net/scripted_server.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

using namespace quelmo;
using namespace quelmo::testing;
using Events = std::vector<std::string>;

namespace {

const QByteArray kPage =
    "<html><body text=\"#336699\" bgcolor=\"#FFFFCC\">Hello from nginx</body></html>\n";

// One nginx serves all tests of the suite, so its access log grows from test to test; a test that
// counts log lines needs addresses no other test asks for, such as those with ?first and ?second.
class Nginx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // sub_filter swaps '</body>' for itself: the bytes stay the same, but nginx drops the
        // Content-Length and sends the answer chunked. The cookie's Path covers /cookie/echo and
        // not /elsewhere/echo, whose brackets show an absent cookie as "[]".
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
    // A fatal failure in SetUp() keeps the test body from running, so each test fails with the
    // server's reason when nginx is absent or did not start.
    void SetUp() override { ASSERT_TRUE(started) << server->error().toStdString(); }

    static LocalNginx* server;
    static bool started;
};
LocalNginx* Nginx::server = nullptr;
bool Nginx::started = false;

// What Fetch() records when a fetch opens a connection; one that goes over a kept connection
// records none of it, which is how the tests tell the two apart.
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
    // nginx logs a request once it has dealt with it, which can be after the client has the whole
    // body, so the log is read only after Settle().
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
    // The chunked answer adds one StatusText event to those of the new connection.
    Events expected = kOpen;
    expected.push_back("StatusText");
    EXPECT_EQ(log.events, expected);
}

TEST_F(Nginx, FailsOnNotFoundAndKeepsTheConnection) {
    net::HttpClient client;
    const FetchLog missing = Fetch(client, server->url("/missing.html"));
    EXPECT_TRUE(missing.finished);
    EXPECT_FALSE(missing.ok);
    // nginx sends a page of its own with the 404; its text must not come through as the body.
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
    // The same client has just sent the cookie to /cookie/echo, so "[]" shows that the path kept
    // it back, not that it was lost.
    const FetchLog elsewhere = Fetch(client, server->url("/elsewhere/echo"));
    ASSERT_TRUE(elsewhere.ok);
    EXPECT_EQ(elsewhere.body, "[]");
}

namespace {

// Pages and sheets in the Japanese web's encodings and UTF-16, each with one kind of label: the
// answer's charset, <meta charset>, http-equiv, a byte-order mark, @charset, <link charset>, the
// page's or the importing sheet's encoding, none. Each holds bytes that a wrong reading turns
// into CSS or markup of another meaning, so only the right encoding gives the colour.
class NginxEncodings : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The empty types block drops the inherited html mapping, so default_type with its charset
        // applies to each file in the folder. Files outside these folders, sheets among them, go
        // out as text/html without a charset, which leaves the labelling to the files themselves.
        server = new LocalNginx(QStringLiteral(R"(
        location /http-sjis/ { types { } default_type "text/html; charset=Shift_JIS"; }
        location /http-euc/ { types { } default_type "text/html; charset=EUC-JP"; }
        location /http-jis/ { types { } default_type "text/html; charset=ISO-2022-JP"; }
        location /http-utf16be/ { types { } default_type "text/html; charset=UTF-16BE"; }
        location /css-sjis/ { types { } default_type "text/css; charset=Shift_JIS"; }
        location /css-utf16be/ { types { } default_type "text/css; charset=utf-16be"; }
)"));
        // 表 and ソ end in '\' in Shift_JIS; EUC-JP ン read as Shift_JIS swallows the '}' after
        // it; ISO-2022-JP characters are ASCII pairs ("*/" here).
        const QByteArray sjisStyle = "<style>p{content:\"\x95\x5C\"}body{color:#ff0000}</style>";
        const QByteArray eucStyle = "<style>p{font-family:\xA5\xF3}body{color:#0000ff}</style>";
        const QByteArray jisStyle = "<style>/*\x1B$B*/\x1B(B*/body{color:#00ff00}</style>";
        const QByteArray sjisCss = "p{content:\"\x83\x5C\"}body{color:#ff0000}";
        // Widens ASCII to UTF-16 by putting a zero byte before each character (big-endian) or
        // after it (little-endian): 'b' becomes 00 62 or 62 00. With `mark` the byte-order mark
        // comes first, FE FF or FF FE.
        const auto utf16 = [](const QByteArray& ascii, bool bigEndian, bool mark) {
            QByteArray out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
            for (char c : ascii)
                out += bigEndian ? QByteArray(1, '\0') + c : QByteArray(1, c) + '\0';
            return out;
        };
        // Where two labels disagree, the answer's charset must win: http-sjis/page.html says utf-8
        // in its meta and http-euc/page.html says shift_jis. The -none pages carry no label, so
        // their bytes alone must tell. euc-import.css passes its encoding on to plain-euc.css,
        // which has no label and sets the background rather than the text, so that colour can only
        // have come through the import.
        const QList<std::pair<QString, QByteArray>> files = {
            {"http-sjis/page.html", "<meta charset=utf-8>" + sjisStyle},
            {"sjis-meta.html", "<meta charset=\"Shift_JIS\">" + sjisStyle},
            {"sjis-equiv.html",
             "<meta http-equiv=Content-Type content=\"text/html; charset=x-sjis\">" + sjisStyle},
            {"sjis-none.html", "<title>x</title>" + sjisStyle},
            {"http-euc/page.html", "<meta charset=shift_jis>" + eucStyle},
            {"euc-meta.html", "<meta charset=EUC-JP>" + eucStyle},
            {"euc-none.html", "<title>\xA4\xB3\xA4\xF3\xA4\xCB\xA4\xC1\xA4\xCF</title>" + eucStyle},
            {"http-jis/page.html", jisStyle},
            {"jis-meta.html", "<meta charset=iso-2022-jp>" + jisStyle},
            {"utf16-mark.html", utf16("<body text=\"#123456\">" + jisStyle, false, true)},
            {"http-utf16be/page.html", utf16("<style>body{color:#654321}</style>", true, false)},
            // sheets, from pages labelled UTF-8 unless the page's encoding is what is tested
            {"css-sjis/a.css", sjisCss},
            {"sjis-rule.css", "@charset \"Shift_JIS\";" + sjisCss},
            {"plain-sjis.css", sjisCss},
            {"euc-rule.css", "@charset \"EUC-JP\";p{font-family:\xA5\xF3}body{color:#0000ff}"},
            {"euc-import.css", "@charset \"EUC-JP\";@import \"plain-euc.css\";"},
            {"plain-euc.css", "p{font-family:\xA5\xF3}body{background:#0000ff}"},
            {"jis-rule.css", "@charset \"ISO-2022-JP\";/*\x1B$B*/\x1B(B*/body{color:#00ff00}"},
            {"utf16-mark.css", utf16("body{color:#00ff00}", false, true)},
            {"css-utf16be/a.css", utf16("body{color:#00ff00}", true, false)},
            {"sheet-http.html", "<meta charset=utf-8><link rel=stylesheet href=/css-sjis/a.css>"},
            {"sheet-rule.html", "<meta charset=utf-8><link rel=stylesheet href=sjis-rule.css>"},
            {"sheet-link.html",
             "<meta charset=utf-8><link rel=stylesheet href=plain-sjis.css charset=Shift_JIS>"},
            {"sheet-page.html",
             "<meta charset=shift_jis><link rel=stylesheet href=plain-sjis.css>"},
            {"sheet-euc.html", "<meta charset=utf-8><link rel=stylesheet href=euc-rule.css>"},
            {"sheet-import.html", "<meta charset=utf-8><link rel=stylesheet href=euc-import.css>"},
            {"sheet-jis.html", "<meta charset=utf-8><link rel=stylesheet href=jis-rule.css>"},
            {"sheet-utf16.html", "<link rel=stylesheet href=utf16-mark.css>"},
            {"sheet-utf16be.html", "<link rel=stylesheet href=/css-utf16be/a.css>"},
        };
        for (const auto& [name, bytes] : files) {
            // WriteFile() makes only www, so folders such as http-sjis are made here. This works
            // before Start(), since the temporary folder exists from construction.
            QDir().mkpath(QFileInfo(server->www() + QLatin1Char('/') + name).path());
            server->WriteFile(name, bytes);
        }
        started = server->Start();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started) << server->error().toStdString(); }

    // The text and background colours the fetch reports for a page.
    static std::pair<std::string, std::string> Colours(const std::string& path) {
        net::HttpClient client;
        net::PageColourFetch fetch(&client);
        QEventLoop loop;
        bool ok = false;
        // The loop is the connection's context and is destroyed before `fetch`, so a late signal
        // cannot reach a handler whose locals are gone.
        QObject::connect(&fetch, &net::PageColourFetch::finished, &loop,
                         [&](const net::FetchResult& result) {
                             ok = bool(result);
                             loop.quit();
                         });
        // Ends the wait after 10 s if the fetch never finishes; `ok` is then still false and the
        // result reads "failed", which no case expects.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!fetch.start(server->url(path)))
            return {"not started", ""};
        loop.exec();
        if (!ok)
            return {"failed", ""};
        return {fetch.text().value, fetch.background().value};
    }

    static LocalNginx* server;
    static bool started;
};
LocalNginx* NginxEncodings::server = nullptr;
bool NginxEncodings::started = false;

} // namespace

TEST_F(NginxEncodings, PagesAndSheetsAreReadInTheEncodingTheirLabelsName) {
    // Each path is paired with its text and background colour; an empty string means that none was
    // found. /utf16-mark.html expects the #123456 of its text attribute, not the #00ff00 in its
    // style element, and /sheet-import.html is the only case with a background.
    const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
        {"/http-sjis/page.html", {"#ff0000", ""}},    {"/sjis-meta.html", {"#ff0000", ""}},
        {"/sjis-equiv.html", {"#ff0000", ""}},        {"/sjis-none.html", {"#ff0000", ""}},
        {"/http-euc/page.html", {"#0000ff", ""}},     {"/euc-meta.html", {"#0000ff", ""}},
        {"/euc-none.html", {"#0000ff", ""}},          {"/http-jis/page.html", {"#00ff00", ""}},
        {"/jis-meta.html", {"#00ff00", ""}},          {"/utf16-mark.html", {"#123456", ""}},
        {"/http-utf16be/page.html", {"#654321", ""}}, {"/sheet-http.html", {"#ff0000", ""}},
        {"/sheet-rule.html", {"#ff0000", ""}},        {"/sheet-link.html", {"#ff0000", ""}},
        {"/sheet-page.html", {"#ff0000", ""}},        {"/sheet-euc.html", {"#0000ff", ""}},
        {"/sheet-import.html", {"", "#0000ff"}},      {"/sheet-jis.html", {"#00ff00", ""}},
        {"/sheet-utf16.html", {"#00ff00", ""}},       {"/sheet-utf16be.html", {"#00ff00", ""}},
    };
    for (const auto& [path, colours] : cases)
        EXPECT_EQ(Colours(path), colours) << path;
}
