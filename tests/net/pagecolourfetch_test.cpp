// The page's colours fetched whole, the page and then its stylesheets, against a real nginx on
// loopback (over http and https, with certificates the test makes and trusts in this process).
#include "net/pagecolourfetch.h"
#include "tests/net/local_nginx.h"
#include "tests/net/scripted_server.h"
#include "tests/net/test_certificates.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>

using namespace quelmo;
using namespace quelmo::testing;
using Source = ColourSource;

namespace {

enum Server { Good = 0, SelfSigned = 1 };

struct Outcome {
    bool finished = false;
    bool ok = false;
    std::optional<net::FetchError> error; // why it failed, once it has
    PageStyle::Colour text; // the colour and its kind; which rule gave it is in `note`
    PageStyle::Colour background;
    QString note;

    std::string Why() const { return error ? error->detail : "no failure reported"; }
};

// Runs one fetch on the event loop until it ends or `limitMs` passes.
Outcome FetchColours(net::PageColourFetch& fetch, const std::string& url, int limitMs = 10000) {
    Outcome out;
    QEventLoop loop;
    QObject context;
    QObject::connect(&fetch, &net::PageColourFetch::finished, &context,
                     [&](const net::FetchResult& result) {
                         out.finished = true;
                         out.ok = result.has_value();
                         if (!result)
                             out.error = result.error();
                         loop.quit();
                     });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (!fetch.start(url))
        return out;
    loop.exec();
    out.text = {fetch.text().value, fetch.text().source};
    out.background = {fetch.background().value, fetch.background().source};
    out.note = fetch.originText();
    return out;
}

class PageColours : public ::testing::Test {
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
        location = /r/main.css { return 302 /css/dir/main.css; }
        location = /r/tls.css { return 302 https://localhost:@TLSPORT0@/css/site.css?from=http; }
        location = /cookie.html { add_header Set-Cookie "k=0a0b0c; Path=/"; }
        location = /cookie.css { return 200 "body { color: #$cookie_k }"; }
)"));
        server->AddTlsServer(certs->pem(QStringLiteral("good")),
                             certs->key(QStringLiteral("good")));
        server->AddTlsServer(certs->pem(QStringLiteral("self")),
                             certs->key(QStringLiteral("self")));
        const std::string selfSigned = "https://localhost:@SELF@/css/site.css?self-signed";
        Write("inline.html", "<html><head><style>body { color: rgb(1 2 3) }\n"
                             "html { background: url(x.png) #ABCDEF }</style></head>"
                             "<body style=\"color: #112233\">x</body></html>");
        Write("a/linked.html",
              "<html><head><link rel=\"stylesheet\" href=\"../css/site.css\"></head><body>");
        Write("css/site.css", "body { color: teal; background-color: #FAFAFA }");
        Write("a/imported.html", "<link rel=stylesheet href=\"/r/main.css\"><body>");
        // imp.css is found only beside main.css's final address, not beside /r/main.css.
        Write("css/dir/main.css", "@import \"imp.css\";\nbody { color: #000001 }");
        Write("css/dir/imp.css", "body { color: #FF0000 !important; background: #00FF00 }");
        Write("failing.html", "<link rel=stylesheet href=\"/missing.css\">"
                              "<link rel=stylesheet href=\"javascript:alert(1)\">"
                              "<link rel=stylesheet href=\"file:///etc/passwd\">"
                              "<link rel=stylesheet href=\"SELF\">"
                              "<link rel=stylesheet href=\"/css/site.css?after-failures\">");
        Write("tls.html", "<link rel=stylesheet href=\"css/site.css?over-tls\"><body>");
        Write("to-tls.html", "<link rel=stylesheet href=\"/r/tls.css\"><body>");
        Write("attributes.html", "<body text=\"#102030\" bgcolor=\"#405060\">"
                                 "<link rel=stylesheet href=\"/css/site.css?attributes\">"
                                 "<style>body { color: red; background: blue }</style>");
        Write("half.html", "<link rel=stylesheet href=\"/css/site.css?half\">"
                           "<body text=\"#102030\">");
        Write("empty-attribute.html", "<style>body { color: red; background: blue }</style>"
                                      "<body bgcolor=");
        Write("cookie.html", "<link rel=stylesheet href=\"/cookie.css\"><body>");
        Write("nothing.html", "<html><body>plain</body></html>");
        Write("endless.html", "<link rel=stylesheet href=\"/css/site.css?before-huge\">"
                              "<link rel=stylesheet href=\"/huge.css\"><body>");
        // Themes, utility classes, layers, media and a base, as sites write them.
        Write("theme/dark.html", "<!doctype html><html lang=ja data-theme=\"dark\"><head>"
                                 "<link rel=stylesheet href=\"site.css\"></head>"
                                 "<body class=\"page\">x</body></html>");
        Write("theme/site.css", ":root{--bg:#fff;--fg:#222}\n"
                                "[data-theme=dark]{--bg:#121212;--fg:#e0e0e0}\n"
                                "body{background:var(--bg);color:var(--fg)}");
        Write("theme/util.html", "<html><head><style>.bg-dark{background-color:#212529!important}"
                                 ".text-light{color:#f8f9fa} body{background:#fff;color:#000}"
                                 "</style></head><body class=\"bg-dark text-light\">");
        Write("theme/layers.html", "<link rel=stylesheet href=\"/theme/layered.css\"><body>");
        Write("theme/layered.css", "@import \"reset.css\" layer(reset);\n@layer reset, theme;\n"
                                   "@layer theme{body{color:#101010!important;"
                                   "background:#f0f0f0}}");
        Write("theme/reset.css", "body{color:#aa0000!important;background:#0000ff}");
        Write("theme/media.html",
              "<link rel=stylesheet media=\"screen and (min-width: 1024px)\" href=wide.css>"
              "<link rel=stylesheet media=\"(prefers-color-scheme: dark)\" href=dark.css><body>");
        Write("theme/wide.css", "body{color:#0a0a0a}");
        Write("theme/dark.css", "body{background:#000}");
        Write("b/base.html", "<head><base href=\"/theme/sub/\"><link rel=stylesheet "
                             "href=\"s.css\"></head><body>");
        Write("theme/sub/s.css", "@import \"i.css\"; body{color:#0b0b0b}");
        Write("theme/sub/i.css", "body{background:#0c0c0c}");
        if (!server->Start()) {
            error = server->error();
            return;
        }
        // The failing page names the self-signed server's port, known only now.
        QByteArray failing = ReadWww("failing.html");
        failing.replace("SELF",
                        QByteArray::fromStdString(selfSigned)
                            .replace("@SELF@", QByteArray::number(server->tlsPort(SelfSigned))));
        Write("failing.html", failing);
        // A 64 GB stylesheet (its colour, then holes) that nginx serves at full speed: far more
        // than the fetch could read in the test's time were it not cut at the CSS limit.
        QFile huge(server->www() + QStringLiteral("/huge.css"));
        huge.open(QIODevice::WriteOnly);
        huge.write("body { color: #010203 }\n");
        if (!huge.resize(qint64(1) << 36))
            error = QStringLiteral("cannot make the 64 GB stylesheet: ") + huge.errorString();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        delete certs;
        certs = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(error.isEmpty()) << error.toStdString(); }

    static void Write(const QString& name, const QByteArray& content) {
        QDir().mkpath(QFileInfo(server->www() + QLatin1Char('/') + name).path());
        server->WriteFile(name, content);
    }
    static QByteArray ReadWww(const QString& name) {
        QFile f(server->www() + QLatin1Char('/') + name);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // The request lines nginx logged whose target holds `path`, with their status.
    static QList<QByteArray> Requests(const QByteArray& path) {
        Settle();
        QList<QByteArray> found;
        for (const QByteArray& line : server->AccessLog())
            if (line.contains(" " + path))
                found.push_back(line.mid(line.indexOf(' ') + 1));
        return found;
    }

    static TestCertificates* certs;
    static LocalNginx* server;
    static QString error;
};
TestCertificates* PageColours::certs = nullptr;
LocalNginx* PageColours::server = nullptr;
QString PageColours::error;

} // namespace

TEST_F(PageColours, ComeFromThePagesCssItsLinkedSheetsAndTheirImports) {
    struct Case {
        std::string url;
        PageStyle::Colour text, background;
        int sheets;
    };
    const Case cases[] = {
        {server->url("/inline.html"),
         {"#112233", Source::PageCss},
         {"#abcdef", Source::PageCss},
         0},
        {server->url("/a/linked.html"),
         {"#008080", Source::LinkedSheet},
         {"#fafafa", Source::LinkedSheet},
         1},
        // Linked through a redirect; the import resolved against the sheet's final address.
        {server->url("/a/imported.html"),
         {"#ff0000", Source::LinkedSheet},
         {"#00ff00", Source::LinkedSheet},
         2},
        {server->tlsUrl(Good, "/tls.html"),
         {"#008080", Source::LinkedSheet},
         {"#fafafa", Source::LinkedSheet},
         1},
        {server->url("/to-tls.html"),
         {"#008080", Source::LinkedSheet},
         {"#fafafa", Source::LinkedSheet},
         1},
        // The stylesheet is fetched with the cookie the page's answer set.
        {server->url("/cookie.html"), {"#0a0b0c", Source::LinkedSheet}, {"", Source::None}, 1},
        {server->url("/nothing.html"), {"", Source::None}, {"", Source::None}, 0},
    };
    for (const Case& c : cases) {
        net::HttpClient client;
        net::PageColourFetch fetch(&client);
        const Outcome out = FetchColours(fetch, c.url);
        ASSERT_TRUE(out.finished) << c.url;
        EXPECT_TRUE(out.ok) << c.url << " " << out.Why();
        EXPECT_EQ(out.text, c.text) << c.url << " " << out.text.value;
        EXPECT_EQ(out.background, c.background) << c.url << " " << out.background.value;
        EXPECT_EQ(fetch.sheetsRequested(), c.sheets) << c.url;
    }
    EXPECT_EQ(Requests("/css/dir/imp.css"),
              QList<QByteArray>{"\"GET /css/dir/imp.css HTTP/1.1\" 200"});
    // The note names the sheet that gave each colour by its final address.
    net::HttpClient client;
    net::PageColourFetch fetch(&client);
    const Outcome imported = FetchColours(fetch, server->url("/a/imported.html"));
    const QString imp = QString::fromStdString(server->url("/css/dir/imp.css"));
    EXPECT_EQ(imported.note,
              QStringLiteral("色の出所: 文字色 — スタイルシート %1 の「body」、背景色 — "
                             "スタイルシート %1 の「body」")
                  .arg(imp));
    EXPECT_EQ(Requests("/css/site.css?over-tls").size(), 1);
    EXPECT_EQ(Requests("/css/site.css?from=http").size(), 1);
}

TEST_F(PageColours, ThemesClassesLayersMediaAndBaseAsABrowserReadsThem) {
    struct Case {
        const char* path;
        PageStyle::Colour text, background;
        QString note; // which rule gave the text colour
    };
    const QString theme = QString::fromStdString(server->url("/theme/"));
    const Case cases[] = {
        {"/theme/dark.html",
         {"#e0e0e0", Source::LinkedSheet},
         {"#121212", Source::LinkedSheet},
         QStringLiteral("スタイルシート %1site.css の「body」").arg(theme)},
        {"/theme/util.html",
         {"#f8f9fa", Source::PageCss},
         {"#212529", Source::PageCss},
         QStringLiteral("ページの 1 番目の style 要素 の「.text-light」")},
        {"/theme/layers.html",
         {"#aa0000", Source::LinkedSheet},
         {"#f0f0f0", Source::LinkedSheet},
         QStringLiteral("スタイルシート %1reset.css の「body」").arg(theme)},
        {"/theme/media.html",
         {"#0a0a0a", Source::LinkedSheet},
         {"", Source::None},
         QStringLiteral("スタイルシート %1wide.css の「body」").arg(theme)},
        {"/b/base.html",
         {"#0b0b0b", Source::LinkedSheet},
         {"#0c0c0c", Source::LinkedSheet},
         QStringLiteral("スタイルシート %1sub/s.css の「body」").arg(theme)},
    };
    for (const Case& c : cases) {
        net::HttpClient client;
        net::PageColourFetch fetch(&client);
        const Outcome out = FetchColours(fetch, server->url(c.path));
        ASSERT_TRUE(out.ok) << c.path << " " << out.Why();
        EXPECT_EQ(out.text, c.text) << c.path << " " << out.text.value;
        EXPECT_EQ(out.background, c.background) << c.path << " " << out.background.value;
        EXPECT_TRUE(out.note.startsWith(QStringLiteral("色の出所: 文字色 — ") + c.note))
            << c.path << " " << out.note.toStdString();
    }
    // A sheet whose media does not apply is not fetched; the base moved the page's sheets,
    // and the import followed its sheet.
    EXPECT_TRUE(Requests("/theme/dark.css").isEmpty());
    EXPECT_EQ(Requests("/theme/sub/i.css").size(), 1);
    EXPECT_TRUE(Requests("/b/s.css").isEmpty());
}

TEST_F(PageColours, AttributesWinAndNothingIsFetchedWhenThePageHasBoth) {
    struct Case {
        const char* path;
        PageStyle::Colour text, background;
        int sheets;
    };
    const Case cases[] = {
        {"/attributes.html", {"#102030", Source::Attribute}, {"#405060", Source::Attribute}, 0},
        {"/half.html", {"#102030", Source::Attribute}, {"#fafafa", Source::LinkedSheet}, 1},
        // A key with no value empties the field, as it always has, whatever the CSS says.
        {"/empty-attribute.html", {"#ff0000", Source::PageCss}, {"", Source::Attribute}, 0},
    };
    for (const Case& c : cases) {
        net::HttpClient client;
        net::PageColourFetch fetch(&client);
        const Outcome out = FetchColours(fetch, server->url(c.path));
        ASSERT_TRUE(out.ok) << c.path << " " << out.Why();
        EXPECT_EQ(out.text, c.text) << c.path << " " << out.text.value;
        EXPECT_EQ(out.background, c.background) << c.path << " " << out.background.value;
        EXPECT_EQ(fetch.sheetsRequested(), c.sheets) << c.path;
    }
    EXPECT_TRUE(Requests("/css/site.css?attributes").isEmpty());
    EXPECT_EQ(Requests("/css/site.css?half").size(), 1);
}

TEST_F(PageColours, SheetsThatFailArePassedOverAndTheFetchGoesOn) {
    net::HttpClient client;
    net::PageColourFetch fetch(&client);
    const Outcome out = FetchColours(fetch, server->url("/failing.html"));
    ASSERT_TRUE(out.ok) << out.Why();
    EXPECT_EQ(out.text, (PageStyle::Colour{"#008080", Source::LinkedSheet}));
    EXPECT_EQ(out.background, (PageStyle::Colour{"#fafafa", Source::LinkedSheet}));
    EXPECT_EQ(fetch.sheetsRequested(), 5);
    EXPECT_EQ(Requests("/missing.css"), QList<QByteArray>{"\"GET /missing.css HTTP/1.1\" 404"});
    EXPECT_EQ(Requests("/css/site.css?after-failures").size(), 1);
    // The self-signed server was refused before any request; nothing else left the machine.
    EXPECT_TRUE(Requests("?self-signed").isEmpty());
    EXPECT_TRUE(Requests("/SELF").isEmpty());
    EXPECT_TRUE(Requests("/etc/passwd").isEmpty());
    EXPECT_TRUE(Requests("alert").isEmpty());

    // A page that fails is the fetch's failure, with its reason.
    const Outcome missing = FetchColours(fetch, server->url("/no-such-page.html"));
    ASSERT_TRUE(missing.finished);
    EXPECT_FALSE(missing.ok);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->kind, net::FetchError::Kind::HttpStatus) << missing.Why();
    EXPECT_EQ(missing.error->code, 404);
}

TEST_F(PageColours, AnEndlessSheetStopsAtTheCssLimitAndTheClientServesAgain) {
    net::HttpClient client;
    net::PageColourFetch fetch(&client);
    // The sheet never ends and never pauses, so no timeout can end this fetch: ending at all,
    // with the colour read before the limit, is the CSS limit's doing.
    const Outcome out = FetchColours(fetch, server->url("/endless.html"), 20000);
    ASSERT_TRUE(out.finished) << "the fetch did not end";
    ASSERT_TRUE(out.ok) << out.Why();
    // The endless sheet comes last in the cascade; the sheet before it, fetched beside it, may
    // or may not have come before the limit.
    EXPECT_EQ(out.text, (PageStyle::Colour{"#010203", Source::LinkedSheet}));
    EXPECT_EQ(Requests("/css/site.css?before-huge").size(), 1);
    // The note names the sheet that was cut.
    EXPECT_TRUE(out.note.contains(QString::fromStdString(server->url("/huge.css"))))
        << out.note.toStdString();
    EXPECT_FALSE(client.isBusy());
    const Outcome again = FetchColours(fetch, server->url("/a/linked.html"));
    EXPECT_TRUE(again.ok) << again.Why();
}

TEST_F(PageColours, AbortAbandonsTheSheetBeingFetched) {
    net::HttpClient client;
    net::PageColourFetch fetch(&client);
    // Connected after the fetch's own handler: the page has ended and the sheets have started.
    bool abortedInSheet = false;
    QObject::connect(&client, &net::HttpClient::finished, &fetch,
                     [&](const net::FetchResult& result) {
                         if (result && fetch.isRunning() && !abortedInSheet) {
                             abortedInSheet = true;
                             fetch.abort();
                         }
                     });
    const Outcome out = FetchColours(fetch, server->url("/endless.html"));
    ASSERT_TRUE(out.finished);
    EXPECT_TRUE(abortedInSheet);
    EXPECT_FALSE(out.ok);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind, net::FetchError::Kind::Abandoned);
    EXPECT_FALSE(fetch.isRunning());
    EXPECT_FALSE(client.isBusy());
}

namespace {

// A page linking `sheets` stylesheets on its own host (one more that answers 404), served by a
// scripted server that answers each sheet `delayMs` after its request (never, when negative),
// and counts the sheets' requests waiting for an answer at once.
struct SlowSheets {
    ScriptedServer server;
    int waiting = 0;
    int peakWaiting = 0;

    SlowSheets(int sheets, int delayMs) {
        server.setScript(
            [this, sheets, delayMs](ScriptedServer::Peer& p, const ScriptedServer::Request& r) {
                const QByteArray line = r.bytes.left(r.bytes.indexOf("\r\n"));
                if (line.startsWith("GET /page ")) {
                    QByteArray page = "<html><head>";
                    for (int i = 0; i < sheets; ++i)
                        page += "<link rel=stylesheet href=/s" + QByteArray::number(i) + ".css>";
                    page += "<link rel=stylesheet href=/missing.css></head><body>x</body></html>";
                    p.socket->write("HTTP/1.1 200 OK\r\nSet-Cookie: k=v1; Path=/\r\n"
                                    "Content-Length: " +
                                    QByteArray::number(page.size()) + "\r\n\r\n" + page);
                    return;
                }
                peakWaiting = std::max(peakWaiting, ++waiting);
                if (delayMs < 0)
                    return;
                QPointer<QTcpSocket> socket = p.socket;
                QTimer::singleShot(delayMs, &server, [this, socket, line] {
                    --waiting;
                    if (!socket)
                        return;
                    QByteArray css;
                    if (line.startsWith("GET /missing.css ")) {
                        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                        return;
                    }
                    if (line.startsWith("GET /s1.css "))
                        css = "body{color:#0a0b0c}";
                    if (line.startsWith("GET /s6.css "))
                        css = "html{background:#0d0e0f} body{color:#010101 !important}";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                                  QByteArray::number(css.size()) + "\r\n\r\n" + css);
                });
            });
    }
};

} // namespace

TEST(PageColoursSideBySide, SheetsOverlapOnAtMostSixConnectionsToTheirHost) {
    SlowSheets slow(8, 200);
    net::HttpClient client;
    net::PageColourFetch fetch(&client);
    const Outcome out = FetchColours(fetch, slow.server.url("/page"));
    ASSERT_TRUE(out.ok) << out.Why();
    EXPECT_EQ(out.text, (PageStyle::Colour{"#010101", Source::LinkedSheet}));
    EXPECT_EQ(out.background, (PageStyle::Colour{"#0d0e0f", Source::LinkedSheet}));
    EXPECT_EQ(fetch.sheetsRequested(), 9);
    // Nine sheets: six at once (the page's kept connection, those opened while the page was
    // awaited, new ones), the rest on connections already open.
    EXPECT_EQ(slow.peakWaiting, net::HttpClientPool::kPerHost);
    EXPECT_EQ(slow.server.connections(), net::HttpClientPool::kPerHost);
    EXPECT_EQ(slow.server.requests().size(), 10u);
    // Every connection sent the cookie the page's answer set: one store for all of them.
    for (const ScriptedServer::Request& r : slow.server.requests()) {
        if (!r.bytes.startsWith("GET /page ")) {
            EXPECT_TRUE(r.bytes.contains("\r\nCookie: k=v1\r\n")) << r.bytes.toStdString();
        }
    }
}

TEST(PageColoursSideBySide, TheResultDoesNotDependOnWhichSheetArrivesFirst) {
    // The later sheet's rule wins by document order, whichever answer comes first.
    for (const bool laterFirst : {false, true}) {
        ScriptedServer server;
        server.setScript([laterFirst](ScriptedServer::Peer& p, const ScriptedServer::Request& r) {
            QByteArray body;
            int delay = 0;
            if (r.bytes.startsWith("GET /page "))
                body = "<link rel=stylesheet href=/early.css><link rel=stylesheet href=/late.css>";
            else if (r.bytes.startsWith("GET /early.css "))
                body = "body{color:#111111}", delay = laterFirst ? 300 : 0;
            else
                body = "body{color:#222222}", delay = laterFirst ? 0 : 300;
            QPointer<QTcpSocket> socket = p.socket;
            QTimer::singleShot(delay, socket, [socket, body] {
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
            });
        });
        net::HttpClient client;
        net::PageColourFetch fetch(&client);
        const Outcome out = FetchColours(fetch, server.url("/page"));
        ASSERT_TRUE(out.ok) << out.Why();
        EXPECT_EQ(out.text, (PageStyle::Colour{"#222222", Source::LinkedSheet})) << laterFirst;
    }
}

TEST(PageColoursSideBySide, AbortAbandonsEverySheetAtOnce) {
    SlowSheets silent(4, -1);
    net::HttpClient client;
    net::PageColourFetch fetch(&client);
    Outcome out;
    QObject::connect(&fetch, &net::PageColourFetch::finished, &fetch,
                     [&](const net::FetchResult& result) {
                         out.finished = true;
                         out.ok = result.has_value();
                         if (!result)
                             out.error = result.error();
                     });
    ASSERT_TRUE(fetch.start(silent.server.url("/page")));
    QUELMO_WAIT_EQ(silent.waiting, 5, 5000);
    fetch.abort();
    QUELMO_WAIT_TRUE(out.finished, 2000);
    EXPECT_FALSE(out.ok);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind, net::FetchError::Kind::Abandoned);
    EXPECT_FALSE(fetch.isRunning());
    EXPECT_FALSE(client.isBusy());
    // Every connection that carried a sheet's request is closed.
    for (const ScriptedServer::Request& r : silent.server.requests()) {
        if (!r.bytes.startsWith("GET /page ")) {
            QUELMO_WAIT_TRUE(silent.server.peer(r.connection).closedByClient, 2000);
        }
    }
    // The client serves again.
    SlowSheets quick(2, 0);
    EXPECT_TRUE(FetchColours(fetch, quick.server.url("/page")).ok);
}

namespace {

// Answers with `head` and `body` at once, then sends `drip` a byte at a time, one every
// `everyMs`, and ends the answer after `times` of them (never, when negative).
void Dribble(QTcpSocket* socket, const QByteArray& head, const QByteArray& body,
             const QByteArray& drip, int everyMs, int times) {
    socket->write(head + body);
    auto* timer = new QTimer(socket);
    auto left = std::make_shared<int>(times);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, drip, left] {
        if (*left == 0) {
            timer->stop();
            return;
        }
        if (*left > 0)
            --*left;
        socket->write(drip);
    });
    timer->start(everyMs);
}

QByteArray Head(qint64 length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// 13 levels of custom properties, each mixing the one below with itself.
QByteArray DoubledColourMix() {
    QByteArray css = ":root{--c0:#102030;";
    for (int i = 1; i <= 13; ++i)
        css += "--c" + QByteArray::number(i) + ":color-mix(in srgb,var(--c" +
               QByteArray::number(i - 1) + "),var(--c" + QByteArray::number(i - 1) + "));";
    return css + "}body{color:var(--c13)}";
}

} // namespace

// Every fetch ends: once the body tag has given both attributes, the page is not read on; a
// sheet that does not end in its time is read as far as it came and passed over; a page that
// does not end in its time fails.
TEST(PageColoursInTime, EveryFetchEndsWhateverItsServerDoes) {
    ScriptedServer server;
    std::map<QByteArray, int> requests;
    server.setScript([&](ScriptedServer::Peer& p, const ScriptedServer::Request& r) {
        const QByteArray path = r.bytes.mid(4, r.bytes.indexOf(' ', 4) - 4);
        ++requests[path];
        if (path == "/attributes") // a sheet that never answers, and a page that never ends
            Dribble(p.socket, Head(1 << 20),
                    "<link rel=stylesheet href=/silent.css><body text=\"#ff0000\" "
                    "bgcolor=\"#00ff00\">",
                    "x", 100, -1);
        else if (path == "/sheet")
            Dribble(p.socket, Head(75),
                    "<link rel=stylesheet href=/drip.css><style>html{background:#0000ff}</style>",
                    {}, 1000, 0);
        else if (path == "/drip.css")
            Dribble(p.socket, Head(1 << 20), "body{color:#010203}", " ", 50, -1);
        else if (path == "/endless")
            Dribble(p.socket, Head(1 << 20), "<html>", " ", 50, -1);
    });
    net::HttpClient client;
    net::PageColourFetch fetch(&client);
    fetch.setTimeLimits(1500, 400);

    const Outcome attributes = FetchColours(fetch, server.url("/attributes"), 5000);
    ASSERT_TRUE(attributes.finished);
    ASSERT_TRUE(attributes.ok) << attributes.Why();
    EXPECT_EQ(attributes.text, (PageStyle::Colour{"#ff0000", Source::Attribute}));
    EXPECT_EQ(attributes.background, (PageStyle::Colour{"#00ff00", Source::Attribute}));
    EXPECT_EQ(fetch.cascadeRuns(), 0u);
    EXPECT_EQ(requests["/silent.css"], 0);
    QUELMO_WAIT_TRUE(server.peer(server.requests()[0].connection).closedByClient, 2000);

    const Outcome sheet = FetchColours(fetch, server.url("/sheet"), 5000);
    ASSERT_TRUE(sheet.finished);
    ASSERT_TRUE(sheet.ok) << sheet.Why();
    // What the sheet sent before its time ran out is read, as of a sheet cut short.
    EXPECT_EQ(sheet.text, (PageStyle::Colour{"#010203", Source::LinkedSheet}));
    EXPECT_EQ(sheet.background, (PageStyle::Colour{"#0000ff", Source::PageCss}));
    EXPECT_TRUE(sheet.note.endsWith(QStringLiteral("\n時間切れで読み終えなかったスタイルシート: ") +
                                    QString::fromStdString(server.url("/drip.css"))))
        << sheet.note.toStdString();

    const Outcome endless = FetchColours(fetch, server.url("/endless"), 5000);
    ASSERT_TRUE(endless.finished);
    EXPECT_FALSE(endless.ok);
    ASSERT_TRUE(endless.error);
    EXPECT_EQ(endless.error->kind, net::FetchError::Kind::PageTimeout) << endless.Why();
    EXPECT_FALSE(client.isBusy());
}

// The cascade runs once, at the end, however many pieces the sheets arrive in.
TEST(PageColoursInTime, TheCascadeRunsOnceAfterTheLastSheet) {
    ScriptedServer server;
    server.setScript([](ScriptedServer::Peer& p, const ScriptedServer::Request& r) {
        if (r.bytes.startsWith("GET /page ")) {
            const QByteArray page = "<style>" + DoubledColourMix() +
                                    "</style><link rel=stylesheet href=/slow.css><body>";
            p.socket->write(Head(page.size()) + page);
        } else {
            // 40 pieces, 20 ms apart.
            Dribble(p.socket, Head(40), {}, " ", 20, 40);
        }
    });
    net::HttpClient client;
    net::PageColourFetch fetch(&client);
    const Outcome out = FetchColours(fetch, server.url("/page"), 5000);
    ASSERT_TRUE(out.ok) << out.Why();
    EXPECT_EQ(out.text, (PageStyle::Colour{"#102030", Source::PageCss}));
    EXPECT_EQ(fetch.cascadeRuns(), 1u);
}

// An address asked for once in a fetch is not asked for again: its sheet is read at each place
// that names it (one too large to keep is asked for again); a sheet that imports itself is
// passed over there.
TEST(PageColoursInTime, AnAddressIsRequestedOnceAndReadAtEachPlace) {
    ScriptedServer server;
    std::map<QByteArray, int> requests;
    server.setScript([&](ScriptedServer::Peer& p, const ScriptedServer::Request& r) {
        const QByteArray path = r.bytes.mid(4, r.bytes.indexOf(' ', 4) - 4);
        ++requests[path];
        QByteArray body;
        if (path == "/page")
            body = "<link rel=stylesheet href=/x.css><style>body{color:#ff0000}</style>"
                   "<link rel=stylesheet href=/x.css><link rel=stylesheet href=/self.css>"
                   "<link rel=stylesheet href=/big.css><link rel=stylesheet href=/big.css><body>";
        else if (path == "/x.css")
            body = "body{color:#00ff00}";
        else if (path == "/self.css")
            body = "@import url(/self.css);@import url(/x.css);html{background:#0a0a0a}";
        else if (path == "/big.css") // more than is kept for reading again
            body = "p{margin:0}" + QByteArray(int(net::PageColourFetch::kMaxCopiedBytes), ' ');
        p.socket->write(Head(body.size()) + body);
    });
    net::HttpClient client;
    net::PageColourFetch fetch(&client);
    const Outcome out = FetchColours(fetch, server.url("/page"));
    ASSERT_TRUE(out.ok) << out.Why();
    // The second link to x.css comes after the style element, and wins.
    EXPECT_EQ(out.text, (PageStyle::Colour{"#00ff00", Source::LinkedSheet}));
    EXPECT_EQ(out.background, (PageStyle::Colour{"#0a0a0a", Source::LinkedSheet}));
    EXPECT_TRUE(out.note.contains(QString::fromStdString(server.url("/x.css"))))
        << out.note.toStdString();
    EXPECT_EQ(requests["/x.css"], 1);
    EXPECT_EQ(requests["/self.css"], 1);
    EXPECT_EQ(requests["/big.css"], 2);
    EXPECT_EQ(fetch.sheetsRequested(), 4);
}

TEST(ColourOrigin, NamesTheRuleThatGaveEachColour) {
    using C = PageStyle::Colour;
    const std::vector<std::string> sheets = {"https://example.com/css/site.css", ""};
    struct Case {
        C text, background;
        QString note;
    };
    const Case cases[] = {
        {{"#000000", Source::PageCss, 2, Subject::Body, "html[data-theme=dark] body"},
         {"#ffffff", Source::Attribute},
         QStringLiteral("色の出所: 文字色 — ページの 2 番目の style 要素 の「html[data-theme=dark] "
                        "body」、背景色 — ページの bgcolor 属性")},
        {{"#000000", Source::Attribute},
         {"#ffffff", Source::LinkedSheet, 0, Subject::Body, ":root"},
         QStringLiteral("色の出所: 文字色 — ページの text 属性、背景色 — スタイルシート "
                        "https://example.com/css/site.css の「:root」")},
        {{"#000000", Source::PageCss, PageStyle::kStyleAttribute, Subject::Html, ""},
         {},
         QStringLiteral("色の出所: 文字色 — html 要素の style 属性、背景色 — 見つかりません")},
        {{"#000000", Source::PageCss, PageStyle::kStyleAttribute, Subject::Body, ""},
         {"#ffffff", Source::LinkedSheet, 1, Subject::Body, "body.dark"},
         QStringLiteral("色の出所: 文字色 — body 要素の style 属性、背景色 — "
                        "リンクされたスタイルシート の「body.dark」")},
        {{"#000000", Source::LinkedSheet, 0, Subject::Body,
          "body:is(.a,\n   .b)" + std::string(300, 'x')},
         {},
         QStringLiteral("色の出所: 文字色 — スタイルシート https://example.com/css/site.css の「"
                        "body:is(.a, .b)") +
             QString(159 - 15, QLatin1Char('x')) + QChar(0x2026) +
             QStringLiteral("」、背景色 — 見つかりません")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::ColourOriginText(c.text, c.background, sheets), c.note);
}
