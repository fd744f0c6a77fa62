// The window's fetch of a page styled by CSS, driven as a user drives it: typing into the
// address box and pressing Enter or Escape. Widgets are found by their names.
#include "net/httpclient.h"
#include "tests/net/local_nginx.h"
#include "tests/net/scripted_server.h"
#include "tests/support/window_fixture.h"
#include "ui/mainwindow.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace quelmo;
using namespace quelmo::testing;

namespace {

QByteArray Answer(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

class CssFetch : public WindowTest {
protected:
    void SetUp() override {
        w = MakeWindow();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        address = w->findChild<QComboBox*>(QStringLiteral("edtUrl"));
        ASSERT_NE(address, nullptr);
        ASSERT_NE(address->lineEdit(), nullptr);
    }
    void TearDown() override {
        w.reset();
        EXPECT_TRUE(fakes.errorBox.shown.empty());
    }

    QString Field(const char* name) {
        return w->findChild<QLineEdit*>(QLatin1String(name))->text();
    }
    QLabel* Status() { return w->findChild<QLabel*>(QStringLiteral("StatusPanel1")); }
    net::HttpClient* Client() { return w->findChild<net::HttpClient*>(QStringLiteral("IdHTTP1")); }
    QStringList Addresses() {
        QStringList items;
        for (int i = 0; i < address->count(); ++i)
            items << address->itemText(i);
        return items;
    }

    void TypeAndEnter(const std::string& url) {
        QLineEdit* edit = address->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(url));
        QTest::keyClick(edit, Qt::Key_Return);
    }

    std::unique_ptr<MainWindow> w;
    QComboBox* address = nullptr;
};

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
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Field("edtColor") == QStringLiteral("#ff0080"); }, 10000))
        << Field("edtColor").toStdString() << " " << Status()->toolTip().toStdString();
    EXPECT_EQ(Field("edtBgColor"), QStringLiteral("#ffeedd"));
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
    EXPECT_EQ(Field("edtColor"), QString());
    EXPECT_EQ(Field("edtBgColor"), QString());
}

TEST_F(CssFetch, EscapeAndClosingAbandonAStylesheetThatNeverAnswers) {
    ScriptedServer server;
    server.setScript([](ScriptedServer::Peer& peer, const ScriptedServer::Request& request) {
        if (request.bytes.startsWith("GET /page.html "))
            peer.socket->write(Answer("<link rel=stylesheet href=\"/stall.css\"><body>"));
        // /stall.css: never answered
    });
    const QString before = Field("edtColor");

    TypeAndEnter(server.url("/page.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 2; }, 10000))
        << server.requests().size() << " " << Status()->toolTip().toStdString();
    EXPECT_TRUE(server.requests().back().bytes.startsWith("GET /stall.css "));
    QTest::keyClick(address->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Status()->text() == QStringLiteral("接続失敗！！"); }, 5000));
    EXPECT_EQ(Status()->toolTip(), QStringLiteral("Esc で中止しました。"));
    EXPECT_FALSE(Client()->isBusy());
    EXPECT_EQ(Field("edtColor"), before);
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
