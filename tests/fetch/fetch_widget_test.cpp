#include "core/settings/history.h"
#include "net/pagecolourfetch.h"
#include "tests/fetch/fetch_window.h"
#include "tests/net/scripted_server.h"
#include "tests/support/wait.h"
#include "tests/support/window_parts.h"
#include "ui/mainwindow.h"
#include "ui/partnames.h"

#include <gtest/gtest.h>

#include <set>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

using namespace quelmo;
using namespace quelmo::testing;
using List = std::vector<std::string>;

namespace {

// The connections that carried a request: a fetch also opens a few to the page's host ahead of
// its stylesheets, which carry none unless a stylesheet needs them.
int UsedConnections(const ScriptedServer& server) {
    std::set<int> used;
    for (const ScriptedServer::Request& r : server.requests())
        used.insert(r.connection);
    return static_cast<int>(used.size());
}

QByteArray Answer(const char* status, const QByteArray& body) {
    return QByteArray("HTTP/1.1 ") + status +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

const QByteArray kPage =
    Answer("200 OK", "<HTML><BODY TEXT=\"#FF8000\" BGCOLOR=\"#0000Ff\">Hello</BODY></HTML>");

class Fetch : public FetchWindow {};

} // namespace

TEST_F(Fetch, PrefixesAndLowerCasesAnAddressWithoutTheScheme) {
    const std::pair<std::string, std::string> cases[] = {
        {"Example.COM/Path/Page.HTML?Q=A", "http://example.com/path/page.html?q=a"},
        {"HTTP://Example.COM/Path", "HTTP://Example.COM/Path"},
        {"http://Example.COM/Path", "http://Example.COM/Path"},
        {"HTTPS://Example.COM/Path", "HTTPS://Example.COM/Path"},
        {"https://Example.COM:8443/P?Q", "https://Example.COM:8443/P?Q"},
        {"httpS:/Example.COM", "http://https:/example.com"},
        {"www.example/http://X", "http://www.example/http://x"},
        {"FTP://Files.Example/", "http://ftp://files.example/"},
        {"\xC3\x84"
         "Bc.example",
         "http://\xC3\x84"
         "bc.example"}, // A-Z only: the UTF-8 bytes stay
    };
    for (const auto& [typed, shown] : cases) {
        Type(typed);
        QTest::keyClick(box(), Qt::Key_Return);
        EXPECT_EQ(Text(), shown) << typed;
        QTest::keyClick(box(), Qt::Key_Escape); // abandon during the pause: nothing goes out
        EXPECT_EQ(w->StatusText(), QStringLiteral("接続失敗！！"));
        EXPECT_FALSE(Part<net::HttpClient>(w, partname::http)->isBusy());
    }
}

TEST_F(Fetch, EnterWithModifiersFetchesOtherKeysAndAnEmptyBoxDoNothing) {
    ScriptedServer server;
    server.answer(kPage);
    for (auto mods : {Qt::ShiftModifier, Qt::ControlModifier, Qt::KeypadModifier}) {
        Type(server.url());
        ASSERT_TRUE(EnterAndWait(mods));
    }
    EXPECT_EQ(server.requests().size(), 3u);

    QSignalSpy started(Part<net::HttpClient>(w, partname::http), &net::HttpClient::status);
    Type("Lower.Case.Me");
    for (auto key : {Qt::Key_A, Qt::Key_Tab, Qt::Key_Space, Qt::Key_F5})
        QTest::keyClick(box(), key);
    Type("");
    QTest::keyClick(box(), Qt::Key_Return);
    QTest::qWait(300);
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(w->StatusText(), QString());
}

TEST_F(Fetch, ShowsThePagesColoursAfterASuccessAndLeavesTheRememberedOnes) {
    ScriptedServer server;
    server.answer(kPage);
    w->SetRememberedColours(0x123456, 0x654321);
    Type(server.url("/index.html"));
    ASSERT_TRUE(EnterAndWait());

    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), QStringLiteral("#ff8000"));
    EXPECT_EQ(Part<QLineEdit>(w, partname::backgroundColourField)->text(),
              QStringLiteral("#0000ff"));
    EXPECT_EQ(w->PreviewTextColour(), 0x0080FF);
    EXPECT_EQ(w->PreviewBackgroundColour(), 0xFF0000);
    EXPECT_EQ(Part<QLineEdit>(w, partname::redField)->text(), QStringLiteral("255"));
    EXPECT_EQ(Part<QLineEdit>(w, partname::greenField)->text(), QStringLiteral("128"));
    EXPECT_EQ(Part<QLineEdit>(w, partname::blueField)->text(), QStringLiteral("0"));
    EXPECT_EQ(w->RememberedTextColour(), 0x123456);
    EXPECT_EQ(w->RememberedBackgroundColour(), 0x654321);
    // The input box is empty: no tag, no clipboard; the connection message goes after 200 ms.
    EXPECT_TRUE(clipboard.empty());
    EXPECT_EQ(w->StatusText(), QStringLiteral("接続開始しました。"));
    QUELMO_WAIT_EQ(w->StatusText(), QString(), 1000);
    EXPECT_EQ(w->AddressHistory(), HistoryAfterSeed({server.url("/index.html")}));
}

TEST_F(Fetch, APageWithoutKeysTurnsBothColoursBlack) {
    ScriptedServer server;
    server.answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    Part<QLineEdit>(w, partname::textColourField)->setText(QStringLiteral("#FFFFFF"));
    Type(server.url());
    ASSERT_TRUE(EnterAndWait());
    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), QString());
    EXPECT_EQ(Part<QLineEdit>(w, partname::backgroundColourField)->text(), QString());
    EXPECT_EQ(w->PreviewTextColour(), 0);
    EXPECT_EQ(w->PreviewBackgroundColour(), 0);
    EXPECT_EQ(Part<QLineEdit>(w, partname::redField)->text(), QStringLiteral("0"));
}

TEST_F(Fetch, AFailureChangesNothingButTheStatusAndTheHistoryOfOpenedConnections) {
    ScriptedServer server;
    server.answer(Answer("404 Not Found", "<body text=\"#ffffff\"></body>"));
    Part<QLineEdit>(w, partname::textColourField)->setText(QStringLiteral("#010203"));
    Part<QLineEdit>(w, partname::backgroundColourField)->setText(QStringLiteral("#040506"));
    Part<QLineEdit>(w, partname::redField)->setText(QStringLiteral("7"));
    const ColourValue font = w->PreviewTextColour();
    const ColourValue back = w->PreviewBackgroundColour();

    Type(server.url("/missing"));
    ASSERT_TRUE(EnterAndWait());
    EXPECT_EQ(w->StatusText(), QStringLiteral("接続失敗！！"));
    EXPECT_EQ(Part<StatusTimer>(w, partname::statusTimer)->Interval(), 5000);
    EXPECT_EQ(ToolTip(), QStringLiteral("サーバーの応答: HTTP 404 Not Found"));
    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), QStringLiteral("#010203"));
    EXPECT_EQ(Part<QLineEdit>(w, partname::backgroundColourField)->text(),
              QStringLiteral("#040506"));
    EXPECT_EQ(Part<QLineEdit>(w, partname::redField)->text(), QStringLiteral("7"));
    EXPECT_EQ(w->PreviewTextColour(), font);
    EXPECT_EQ(w->PreviewBackgroundColour(), back);
    // The connection was made, so the address is recorded although the answer failed.
    EXPECT_EQ(w->AddressHistory(), HistoryAfterSeed({server.url("/missing")}));

    // No connection, no entry.
    quint16 closedPort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        closedPort = probe.serverPort();
    }
    Type("127.0.0.1:" + std::to_string(closedPort) + "/");
    ASSERT_TRUE(EnterAndWait());
    EXPECT_EQ(w->StatusText(), QStringLiteral("接続失敗！！"));
    EXPECT_EQ(Text(), "http://127.0.0.1:" + std::to_string(closedPort) + "/");
    EXPECT_EQ(w->AddressHistory(), HistoryAfterSeed({server.url("/missing")}));
    EXPECT_EQ(ToolTip(), QStringLiteral("接続を拒否されました。"));

    // The reason stays until the next message: after a success, where the colours came from.
    ScriptedServer ok;
    ok.answer(kPage);
    Type(ok.url());
    ASSERT_TRUE(EnterAndWait());
    EXPECT_EQ(
        ToolTip(),
        QStringLiteral("色の出所: 文字色 — ページの text 属性、背景色 — ページの bgcolor 属性"));
}

TEST_F(Fetch, ARedirectedFetchRecordsTheTypedAddressOnceAndShowsTheFinalPage) {
    ScriptedServer target;
    target.answer(kPage);
    ScriptedServer first; // redirects to the other server: a second connection
    first.answer("HTTP/1.1 302 Found\r\nLocation: " +
                 QByteArray::fromStdString(target.url("/page")) + "\r\nContent-Length: 0\r\n\r\n");
    Type(first.url("/start"));
    ASSERT_TRUE(EnterAndWait());
    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), QStringLiteral("#ff8000"));
    EXPECT_EQ(Text(), first.url("/start")) << "the box keeps what the user typed";
    EXPECT_EQ(w->AddressHistory(), HistoryAfterSeed({first.url("/start")}));
    EXPECT_EQ(target.requests().size(), 1u);
}

// One site's pages one after another, as a new user reads them: each fetch is remembered once,
// whether it opened a connection or went over the one the page before left open.
TEST_F(Fetch, RecordsEveryFetchOnceOverNewAndKeptConnections) {
    ScriptedServer kept;
    kept.answer(kPage);
    ScriptedServer closing;
    closing.answer(kPage, true);
    List expected;
    for (const ScriptedServer* server : {&kept, &closing}) {
        for (const char* path : {"/b/one", "/b/two", "/b/three"}) {
            Type(server->url(path));
            ASSERT_TRUE(EnterAndWait());
            expected.push_back(server->url(path));
        }
    }
    EXPECT_EQ(UsedConnections(kept), 1);
    EXPECT_EQ(UsedConnections(closing), 3);
    EXPECT_EQ(w->AddressHistory(), HistoryAfterSeed(expected));

    // Two pages, and the window closed: both are in the file (the newest five are kept).
    ScriptedServer two;
    two.answer(kPage);
    for (const char* path : {"/one", "/two"}) {
        Type(two.url(path));
        ASSERT_TRUE(EnterAndWait());
    }
    ASSERT_TRUE(w->close());
    QFile file(SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray stored;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("edtUrl_CommaText="))
            stored = line.trimmed();
    EXPECT_EQ(stored.toStdString(), "edtUrl_CommaText=" + closing.url("/b/one") + "," +
                                        closing.url("/b/two") + "," + closing.url("/b/three") +
                                        "," + two.url("/one") + "," + two.url("/two"));
}

TEST_F(Fetch, NoPasswordIsKeptInTheBoxTheHistoryOrTheSettingsFile) {
    ScriptedServer server;
    server.answer(kPage);
    const std::string hostAndPort = "127.0.0.1:" + std::to_string(server.port());
    quint16 closedPort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        closedPort = probe.serverPort();
    }
    const std::string refused = "127.0.0.1:" + std::to_string(closedPort);
    // A success, the same typed without a scheme, a failure, and one abandoned in the pause.
    const std::pair<std::string, std::string> cases[] = {
        {"http://quser:qsecret-pw@" + hostAndPort + "/page", "http://" + hostAndPort + "/page"},
        {"quser:qsecret-pw@" + hostAndPort + "/two", "http://" + hostAndPort + "/two"},
        {"http://quser:qsecret-pw@" + refused + "/", "http://" + refused + "/"},
    };
    for (const auto& [typed, kept] : cases) {
        Type(typed);
        ASSERT_TRUE(EnterAndWait());
        EXPECT_EQ(Text(), kept);
    }
    EXPECT_EQ(w->AddressHistory(), HistoryAfterSeed({cases[0].second, cases[1].second}));
    ASSERT_EQ(server.requests().size(), 2u);
    for (const ScriptedServer::Request& r : server.requests())
        EXPECT_FALSE(r.bytes.contains("qsecret-pw")) << r.bytes.toStdString();

    Type("https://quser:qsecret-pw@" + refused + "/later");
    QTest::keyClick(box(), Qt::Key_Return);
    EXPECT_EQ(Text(), "https://" + refused + "/later");
    QTest::keyClick(box(), Qt::Key_Escape);
    // An entry loaded from an older file, and text typed but never fetched, are stored without
    // it too.
    w->SetAddressHistory({"http://old:qsecret-pw@example.test/"});
    Type("http://quser:qsecret-pw@" + hostAndPort + "/typed");
    ASSERT_TRUE(w->close());

    QFile file(SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_FALSE(saved.contains("qsecret-pw")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("quser")) << saved.toStdString();
    EXPECT_TRUE(
        saved.contains(QByteArray::fromStdString("edtUrl_Text=http://" + hostAndPort + "/typed")))
        << saved.toStdString();
    EXPECT_TRUE(saved.contains("edtUrl_CommaText=http://example.test/")) << saved.toStdString();
}

TEST_F(Fetch, RecordsTheBoxTextAtTheMomentOfTheConnection) {
    ScriptedServer server;
    server.answer(kPage);
    QObject::connect(Part<net::HttpClient>(w, partname::http), &net::HttpClient::status, w.get(),
                     [this](net::HttpStatus s) {
                         if (s == net::HttpStatus::Connecting)
                             Type("typed meanwhile");
                     });
    Type(server.url());
    ASSERT_TRUE(EnterAndWait());
    EXPECT_EQ(w->AddressHistory(), HistoryAfterSeed({"typed meanwhile"}));
}

TEST_F(Fetch, OneFetchAtATimeAndEscapeAbandonsTheRunningOne) {
    ScriptedServer server; // accepts and never answers
    Type(server.url());
    QSignalSpy done(Part<net::HttpClient>(w, partname::http), &net::HttpClient::finished);
    QTest::keyClick(box(), Qt::Key_Return);
    QTest::qWait(100);
    QTest::keyClick(box(), Qt::Key_Return); // during the pause
    QUELMO_WAIT_EQ(server.requests().size(), std::size_t(1), 3000);
    QTest::keyClick(box(), Qt::Key_Return); // while the answer is awaited
    QTest::qWait(400);
    EXPECT_EQ(UsedConnections(server), 1);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(done.count(), 0);

    QTest::keyClick(box(), Qt::Key_Escape);
    EXPECT_FALSE(Part<net::HttpClient>(w, partname::http)->isBusy());
    EXPECT_EQ(done.count(), 0) << "the end of a fetch is delivered on a later turn";
    QUELMO_WAIT_EQ(done.count(), 1, 1000);
    EXPECT_EQ(w->StatusText(), QStringLiteral("接続失敗！！"));
    EXPECT_EQ(ToolTip(), QStringLiteral("Esc で中止しました。"));

    // A silent server ends the fetch after the idle time.
    Part<net::HttpClient>(w, partname::http)->setIdleTimeout(300);
    ASSERT_TRUE(EnterAndWait());
    EXPECT_EQ(w->StatusText(), QStringLiteral("接続失敗！！"));
}

TEST_F(Fetch, ClosingTheWindowAbandonsTheFetch) {
    ScriptedServer server;
    QPointer<QTcpSocket> peer;
    server.setScript(
        [&](ScriptedServer::Peer& p, const ScriptedServer::Request&) { peer = p.socket; });
    Type(server.url());
    QTest::keyClick(box(), Qt::Key_Return);
    QUELMO_WAIT_TRUE(peer != nullptr, 3000);
    Part<QLineEdit>(w, partname::textColourField)->setText(QStringLiteral("#010203"));
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(Part<net::HttpClient>(w, partname::http)->isBusy());
    QUELMO_WAIT_TRUE(server.peer(server.requests().front().connection).closedByClient, 3000);
    if (peer)
        peer->write(kPage);
    QTest::qWait(100);
    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), QStringLiteral("#010203"));
}

TEST_F(Fetch, ARefusedClipboardInTheTagRebuildFailsTheFetchOnTheStatusLine) {
    ScriptedServer server;
    server.answer(kPage);
    refuseClipboard = true;
    w->SetInputText("Hello");
    Type(server.url());
    ASSERT_TRUE(EnterAndWait());
    // The rebuild tried to copy the tag in the page's text colour and was refused: the output
    // box stays as it was.
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_EQ(clipboard[0], "<FONT COLOR=\"#ff8000\">Hello</FONT>");
    EXPECT_EQ(w->TagOutputText(), "");
    EXPECT_EQ(w->StatusText(), QStringLiteral("接続失敗！！"));
    EXPECT_EQ(Part<StatusTimer>(w, partname::statusTimer)->Interval(), 5000);
    // No error box: the failure belongs to the fetch.
    EXPECT_TRUE(errors.empty());
}
