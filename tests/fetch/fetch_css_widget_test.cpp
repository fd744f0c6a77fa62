// The window's fetch of a page styled by CSS, driven as a user drives it: typing into the
// address box and pressing Enter or Escape. Widgets are found by their names.
#include "net/httpclient.h"
#include "net/pagecolourfetch.h"
#include "tests/fetch/fetch_window.h"
#include "tests/net/local_nginx.h"
#include "tests/net/scripted_server.h"
#include "tests/support/window_parts.h"
#include "ui/mainwindow.h"
#include "ui/partnames.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace quelmo;
using namespace quelmo::testing;

namespace {

QByteArray Answer(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

// The longest time the window's thread went without a turn of its event loop, measured by a
// timer on that thread from the meter's making to its reading.
class LongestGap {
public:
    LongestGap() {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Turn(); });
        clock_.start();
        timer_.start(2);
    }
    qint64 ms() {
        Turn();
        return longest_;
    }

private:
    void Turn() {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

QByteArray Head(qint64 length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

class CssFetch : public FetchWindow {};

} // namespace

TEST_F(CssFetch, FillsTheFieldsFromStylesheetsAndTellsWhereTheColoursCameFrom) {
    LocalNginx server;
    ASSERT_TRUE(server.Start()) << server.error().toStdString();
    // The stylesheet is on another host name, so its fetch opens a connection of its own.
    const QByteArray sheet = "http://localhost:" + QByteArray::number(server.port()) + "/site.css";
    server.WriteFile(
        QStringLiteral("page.html"),
        "<html><head><link rel=\"stylesheet\" href=\"" + sheet +
            "\"><style>html { background: #FFEEDD }</style></head><body>styled</body>");
    server.WriteFile(QStringLiteral("site.css"), "body { color: rgb(255 0 128) }");
    const std::string page = server.url("/page.html");

    TypeAndEnter(page);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Field(partname::textColourField) == QStringLiteral("#ff0080"); }, 10000))
        << Field(partname::textColourField).toStdString() << " "
        << Status()->toolTip().toStdString();
    EXPECT_EQ(Field(partname::backgroundColourField), QStringLiteral("#ffeedd"));
    EXPECT_FALSE(Client()->isBusy());
    EXPECT_EQ(Status()->toolTip(),
              QStringLiteral("色の出所: 文字色 — スタイルシート %1 の「body」、背景色 — ページの 1 "
                             "番目の style 要素 の「html」")
                  .arg(QString::fromLatin1(sheet)));
    // The page's address is remembered once; the stylesheet's connection adds nothing.
    EXPECT_EQ(Addresses().count(QString::fromStdString(page)), 1)
        << Addresses().join(' ').toStdString();
    for (const QString& item : Addresses())
        EXPECT_FALSE(item.contains(QStringLiteral("site.css"))) << item.toStdString();
    // A page with no colours anywhere empties both fields, as it always has.
    server.WriteFile(QStringLiteral("plain.html"), "<html><body>plain</body></html>");
    TypeAndEnter(server.url("/plain.html"));
    const QString nothing =
        QStringLiteral("色の出所: 文字色 — 見つかりません、背景色 — 見つかりません");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status()->toolTip() == nothing; }, 10000))
        << Status()->toolTip().toStdString();
    EXPECT_EQ(Field(partname::textColourField), QString());
    EXPECT_EQ(Field(partname::backgroundColourField), QString());
}

TEST_F(CssFetch, EscapeAndClosingAbandonAStylesheetThatNeverAnswers) {
    ScriptedServer server;
    server.setScript([](ScriptedServer::Peer& peer, const ScriptedServer::Request& request) {
        if (request.bytes.startsWith("GET /page.html "))
            peer.socket->write(Answer("<link rel=stylesheet href=\"/stall.css\"><body>"));
        // /stall.css: never answered
    });
    const QString before = Field(partname::textColourField);

    TypeAndEnter(server.url("/page.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 2; }, 10000))
        << server.requests().size() << " " << Status()->toolTip().toStdString();
    EXPECT_TRUE(server.requests().back().bytes.startsWith("GET /stall.css "));
    QTest::keyClick(box()->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Status()->text() == QStringLiteral("接続失敗！！"); }, 5000));
    EXPECT_EQ(Status()->toolTip(), QStringLiteral("Esc で中止しました。"));
    EXPECT_FALSE(Client()->isBusy());
    EXPECT_EQ(Field(partname::textColourField), before);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return server.peer(server.requests().back().connection).closedByClient; }, 5000));

    // Enter works again, and closing the window abandons the stylesheet's fetch too.
    TypeAndEnter(server.url("/page.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 4; }, 10000))
        << server.requests().size();
    w->close();
    EXPECT_FALSE(Client()->isBusy());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return server.peer(server.requests().back().connection).closedByClient; }, 5000));
}

// Pages made to hold a reader: the window keeps answering while they are read, and the fetch
// ends with their colours.
TEST_F(CssFetch, TheWindowAnswersWhileHostilePagesAreRead) {
    // 100 style elements whose media lists nest 8,000 parentheses deep, then the colour.
    QByteArray deep;
    for (int i = 0; i < 100; ++i)
        deep += "<style media=\"" + QByteArray(8000, '(') + "min-width:1px" +
                QByteArray(8000, ')') + "\">body{color:#0000ff}</style>";
    deep += "<style>body{color:#ff0000}</style><body>";
    // 13 levels of doubled color-mix(), and a sheet that arrives a byte every 20 ms.
    QByteArray mix = ":root{--c0:#102030;";
    for (int i = 1; i <= 13; ++i)
        mix += "--c" + QByteArray::number(i) + ":color-mix(in srgb,var(--c" +
               QByteArray::number(i - 1) + "),var(--c" + QByteArray::number(i - 1) + "));";
    const QByteArray mixed =
        "<style>" + mix +
        "}body{color:var(--c13)}</style><link rel=stylesheet href=/drip.css><body>";
    ScriptedServer server;
    server.setScript([&](ScriptedServer::Peer& peer, const ScriptedServer::Request& request) {
        if (request.bytes.startsWith("GET /deep "))
            peer.socket->write(Head(deep.size()) + deep);
        else if (request.bytes.startsWith("GET /mixed "))
            peer.socket->write(Head(mixed.size()) + mixed);
        else if (request.bytes.startsWith("GET /drip.css ")) {
            peer.socket->write(Head(50));
            auto* timer = new QTimer(peer.socket);
            auto left = std::make_shared<int>(50);
            QObject::connect(timer, &QTimer::timeout, peer.socket, [socket = peer.socket, left] {
                if ((*left)-- > 0)
                    socket->write(" ");
            });
            timer->start(20);
        }
    });
    const struct {
        const char* path;
        QString colour;
    } cases[] = {{"/deep", QStringLiteral("#ff0000")}, {"/mixed", QStringLiteral("#102030")}};
    for (const auto& c : cases) {
        box()->setEditText(QString());
        LongestGap gap;
        TypeAndEnter(server.url(c.path));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Field(partname::textColourField) == c.colour; }, 20000))
            << c.path << " " << Status()->toolTip().toStdString();
        const qint64 longest = gap.ms();
        std::printf("%s: the window's longest gap %lld ms\n", c.path, (long long)longest);
        // The target is 100 ms; a loaded test machine is given room, a frozen window is not.
        EXPECT_LT(longest, 400) << c.path;
        EXPECT_EQ(Part<net::PageColourFetch>(w, "PageColourFetch")->cascadeRuns(), 1u) << c.path;
    }
}

// The reasons a fetch that did not end in time gives: the page's failure, a sheet passed over.
TEST_F(CssFetch, TimeLimitsEndTheFetchAndTheTooltipSaysWhy) {
    ScriptedServer server;
    server.setScript([](ScriptedServer::Peer& peer, const ScriptedServer::Request& request) {
        if (request.bytes.startsWith("GET /endless "))
            peer.socket->write(Head(1 << 20) + "<html>"); // and nothing more
        else if (request.bytes.startsWith("GET /page "))
            peer.socket->write(Answer("<link rel=stylesheet href=/stall.css><body>"));
        else
            peer.socket->write(Head(1 << 20) + "body{color:#0a0b0c}"); // never ends
    });
    Part<net::PageColourFetch>(w, "PageColourFetch")->setTimeLimits(600, 300);
    Client()->setIdleTimeout(60000);

    TypeAndEnter(server.url("/endless"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Status()->toolTip() ==
                   QStringLiteral("ページの読み込みが時間切れになりました。");
        },
        5000))
        << Status()->toolTip().toStdString();
    EXPECT_EQ(Status()->text(), QStringLiteral("接続失敗！！"));

    TypeAndEnter(server.url("/page"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Field(partname::textColourField) == QStringLiteral("#0a0b0c"); }, 5000))
        << Status()->toolTip().toStdString();
    EXPECT_TRUE(
        Status()->toolTip().contains(QStringLiteral("時間切れで読み終えなかったスタイルシート: ") +
                                     QString::fromStdString(server.url("/stall.css"))))
        << Status()->toolTip().toStdString();
}
