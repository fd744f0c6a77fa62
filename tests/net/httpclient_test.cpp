/*
 * Drives an HttpClient over loopback sockets against a scripted server and compares four things:
 * the request bytes that arrived, the body passed to the sink, the ordered status reports and the
 * final result. Most tests run one GET at a time through Fetch(), which gathers these in a
 * FetchLog; those on timing and re-entry also call the client and watch its signals directly. A
 * client used for several fetches carries its connection and cookies from one to the next, so in
 * those tests the order of the fetches decides which reports are right. Where a table drives the
 * test with unrelated rows, every row gets a client of its own.
 */
#include "net/httpclient.h"
#include "tests/net/scripted_server.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quelmo;
using namespace quelmo::testing;
using Events = std::vector<std::string>;

namespace {

// Content-Length must match the text: with it the client knows the answer's end without a close,
// which the tests on kept connections rely on.
const QByteArray kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// Reports of a fetch that has to open a connection to a numeric address. The first two come even
// from a new client that had nothing open. A host name adds "Resolving" before "Connecting", and a
// reused connection gives no reports.
const Events kOpen = {"Disconnecting", "Disconnected", "Connecting", "Connected", "connected()"};

// Takes the first list by value, so that appending to it leaves the shared kOpen as it was.
Events Plus(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The tests compare the whole request byte for byte, so the order, spelling and spacing of the
// header lines count. Text in `extra` must consist of full lines, each with its own CR LF, because
// the blank line that ends the head follows it directly.
QByteArray HeadFor(const std::string& target, const std::string& host,
                   const std::string& extra = "") {
    return QByteArray::fromStdString(
        "GET " + target + " HTTP/1.1\r\nContent-Type: text/html\r\nHost: " + host +
        "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Vandrel2)\r\n" + extra +
        "\r\n");
}

QByteArray Head(const std::string& target, quint16 port, const std::string& extra = "") {
    return HeadFor(target, "127.0.0.1:" + std::to_string(port), extra);
}

} // namespace

// The callback holds the client at its connected event for a while and then counts the requests at
// the server, so a request written too early shows up as 1 instead of 0.
TEST(HttpClient, SendsExactlyTheProductsRequestAndReportsInOrder) {
    ScriptedServer server;
    server.answer(kOk);
    net::HttpClient client;
    // Starts at -1 so that the comparison with 0 also fails if the callback never runs.
    int requestsSeenAtConnected = -1;
    const FetchLog log =
        Fetch(client, server.url("/dir/page.html?a=1&b=2#part"), 5000, [&](FetchLog&) {
            // Given time, a request already written would reach the server.
            Settle(100);
            requestsSeenAtConnected = int(server.requests().size());
        });
    ASSERT_TRUE(log.finished);
    EXPECT_TRUE(log.ok);
    EXPECT_EQ(log.body, "hello");
    EXPECT_EQ(log.events, kOpen);
    EXPECT_EQ(requestsSeenAtConnected, 0) << "the request went out before the connected event";
    ASSERT_EQ(server.requests().size(), 1u);
    // The query is sent, the fragment "#part" is not.
    EXPECT_EQ(server.requests()[0].bytes, Head("/dir/page.html?a=1&b=2", server.port()));
}

TEST(HttpClient, BuildsTheRequestTargetFromEveryFormOfAddress) {
    ScriptedServer server;
    server.answer(kOk);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    // Each pair is an address as typed and the target the request line must carry. An empty path
    // becomes "/", and a fragment is dropped. So is the user name, which Head() does not expect in
    // the Host line either. Blanks, control bytes and non-ASCII characters are escaped byte by
    // byte: the three UTF-8 bytes E3 81 82 become "%E3%81%82".
    const std::pair<std::string, std::string> cases[] = {
        {base, "/"},
        {base + "/", "/"},
        {base + "?q=1", "/?q=1"},
        {base + "#top", "/"},
        {"HTTP://user@127.0.0.1:" + std::to_string(server.port()) + "/A/B", "/A/B"},
        // Nothing typed can end the request line or add a header.
        {base + "/a b\r\nX-Injected: 1\r\n\r\nGET /",
         "/a%20b%0D%0AX-Injected:%201%0D%0A%0D%0AGET%20/"},
        {base + "/t\tab\x01\x7F", "/t%09ab%01%7F"},
        {base + "/\xE3\x81\x82?k=\xE3\x81\x82", "/%E3%81%82?k=%E3%81%82"},
    };
    for (const auto& [url, target] : cases) {
        // A new client per row, so that no kept connection links the rows; the server is shared,
        // hence the count taken before each fetch.
        net::HttpClient client;
        const std::size_t before = server.requests().size();
        const FetchLog log = Fetch(client, url);
        EXPECT_TRUE(log.ok) << url;
        // Exactly one more request: a line break let through from the address could end the head
        // early and make the rest look like a second GET. It asserts because back() below needs a
        // request to look at.
        ASSERT_EQ(server.requests().size(), before + 1) << url;
        EXPECT_EQ(server.requests().back().bytes, Head(target, server.port())) << url;
    }
}

TEST(HttpClient, RefusesAddressesWhoseHostOrPortCannotBeSentSafely) {
    ScriptedServer server;
    server.answer(kOk);
    const std::string port = std::to_string(server.port());
    // The rows break the address in different ways: a line break or blank in the host, a letter in
    // the port, a port above 65535, no host at all, another scheme, and an IPv6 bracket left open.
    for (const std::string& url : std::vector<std::string>{
             "http://127.0.0.1\r\nX: y:" + port + "/", "http://127.0.0.1 :" + port + "/",
             "http://127.0.0.1:" + port + "x/", "http://127.0.0.1:99999/", "http:///path",
             "ftp://127.0.0.1:" + port + "/", "http://[::1/"}) {
        net::HttpClient client;
        const FetchLog log = Fetch(client, url);
        // A refused address still ends with a finished report, but without any status event: the
        // refusal comes before the client touches a connection.
        EXPECT_TRUE(log.finished) << url;
        EXPECT_FALSE(log.ok) << url;
        EXPECT_TRUE(log.events.empty()) << url;
    }
    // A connection attempt needs a moment to show at the server; without the wait a count of 0
    // would prove little.
    Settle();
    EXPECT_EQ(server.connections(), 0);
}

TEST(HttpClient, SucceedsOnlyOnTwoHundredsWithoutLocation) {
    struct Case {
        // Sent as it stands, status line and all; `body` is what the sink must have received,
        // which stays empty for a failing status even if the answer carries text.
        QByteArray answer;
        bool ok;
        std::string body;
    };
    // An interim 100 is skipped, even twice in a row, while 101 and 103 end the fetch as failures,
    // the latter although a 200 follows. A Location header turns a 201 into a failure. The 301 and
    // 302 rows fail because the server answers the new address with the same redirect, so a 2xx is
    // never reached. A code must be three digits: "20" and "2x0" are refused.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", true, "hi"},
        {"HTTP/1.1 299 Whatever\r\nContent-Length: 2\r\n\r\nhi", true, "hi"},
        {"HTTP/1.1 204 No Content\r\n\r\n", true, ""},
        // No reason phrase, with or without the blank: read by the code, as curl reads it.
        {"HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nhi", true, "hi"},
        {"HTTP/1.1 200 \r\nContent-Length: 2\r\n\r\nhi", true, "hi"},
        {"HTTP/1.1 100\r\n\r\nHTTP/1.1 200\r\nContent-Length: 2\r\n\r\nhi", true, "hi"},
        {"HTTP/1.1 404\r\nContent-Length: 2\r\n\r\nhi", false, ""},
        {"HTTP/1.1 20\r\nContent-Length: 2\r\n\r\nhi", false, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, ""},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nSet-Cookie: a=1\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi",
         true, "hi"},
        {"HTTP/1.1 201 Created\r\nLocation: /x\r\nContent-Length: 2\r\n\r\nhi", false, ""},
        {"HTTP/1.1 101 Switching\r\n\r\n", false, ""},
        {"HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, ""},
        {"HTTP/1.1 301 Moved\r\nLocation: /y\r\nContent-Length: 0\r\n\r\n", false, ""},
        {"HTTP/1.1 302 Found\r\nLocation: /y\r\nContent-Length: 0\r\n\r\n", false, ""},
        {"HTTP/1.1 304 Not Modified\r\n\r\n", false, ""},
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=x\r\nContent-Length: "
         "0\r\n\r\n",
         false, ""},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false, ""},
        {"HTTP/1.1 407 Proxy\r\nContent-Length: 0\r\n\r\n", false, ""},
        {"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", false, ""},
        {"HTTP/1.1 2x0 Odd\r\nContent-Length: 0\r\n\r\n", false, ""},
        {"hello world\r\n\r\n", false, ""},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        // The connection stays open after the answer, so each row has to be decided by its bytes.
        // The 204 and 304 rows give no length and must end at the blank line instead of waiting
        // for a close.
        server.answer(c.answer, false);
        net::HttpClient client;
        const FetchLog log = Fetch(client, server.url());
        ASSERT_TRUE(log.finished) << c.answer.toStdString();
        EXPECT_EQ(log.ok, c.ok) << c.answer.toHex().toStdString() << " "
                                << client.lastResult().error().detail;
        EXPECT_EQ(log.body, c.body) << c.answer.toStdString();
    }
}

TEST(HttpClient, ReadsEveryFramingOfTheBody) {
    using Pieces = std::vector<QByteArray>;
    struct Case {
        const char* name;
        // The cuts fall at awkward places, such as inside a header name, inside a chunk or between
        // CR and LF, so the parser has to carry its state from one read to the next.
        Pieces pieces; // written one by one, a moment apart
        // Whether the server closes the connection 30 ms after the last piece.
        bool closeAfter;
        bool ok;
        std::string body;
        // A chunked answer adds "StatusText", and a connection that is not kept adds the two
        // disconnect reports; a body read to its stated length on a kept connection adds nothing.
        Events after; // reports after connected()
    };
    // A close is judged by the framing. With Content-Length 100 and 4 bytes received the fetch
    // still succeeds with "part". A chunk of size "10", hexadecimal for 16, with 3 bytes received
    // fails, though the sink has already seen "abc". Without a length or chunks the close is the
    // regular end of the body.
    const Case cases[] = {
        {"length in pieces",
         {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 10\r\n\r\n01234", "56789"},
         false,
         true,
         "0123456789",
         {}},
        {"chunked",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nab", "cd\r\n3;ext=1\r\nefg\r",
          "\n0\r\nX-Trailer: 1\r\n\r\n"},
         false,
         true,
         "abcdefg",
         {"StatusText"}},
        {"chunked, its end a byte at a time",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n", "\r", "\n"},
         false,
         true,
         "abc",
         {"StatusText"}},
        {"until close",
         {"HTTP/1.1 200 OK\r\n\r\nall ", "of it"},
         true,
         true,
         "all of it",
         {"Disconnecting", "Disconnected"}},
        {"length cut short by close",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart"},
         true,
         true,
         "part",
         {"Disconnecting", "Disconnected"}},
        {"chunked cut short by close",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"},
         true,
         false,
         "abc",
         {"StatusText", "Disconnecting", "Disconnected"}},
        {"header cut short by close",
         {"HTTP/1.1 200 OK\r\nContent-Le"},
         true,
         false,
         "",
         {"Disconnecting", "Disconnected"}},
        {"closed without a byte", {}, true, false, "", {"Disconnecting", "Disconnected"}},
        {"connection: close",
         {"HTTP/1.1 200 OK\r\nConnection: keep-alive, Close\r\nContent-Length: 1\r\n\r\nx"},
         false,
         true,
         "x",
         {"Disconnecting", "Disconnected"}},
        {"proxy-connection: close",
         {"HTTP/1.1 200 OK\r\nProxy-Connection: CLOSE\r\nContent-Length: 1\r\n\r\nx"},
         false,
         true,
         "x",
         {"Disconnecting", "Disconnected"}},
        {"chunked failing answer",
         {"HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
         false,
         false,
         "",
         {"StatusText"}},
        {"failing answer until close",
         {"HTTP/1.1 500 Oops\r\n\r\nbody"},
         true,
         false,
         "",
         {"Disconnecting", "Disconnected"}},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        // The script runs later, from the event loop, so it holds copies of its own instead of
        // references to the row.
        const Pieces pieces = c.pieces;
        const bool closeAfter = c.closeAfter;
        server.setScript(
            [pieces, closeAfter](ScriptedServer::Peer& p, const ScriptedServer::Request&) {
                // Grows by 30 ms per piece: three pieces go out at 30, 60 and 90 ms, and a close
                // follows at 120. With no pieces the close comes at 30.
                int delay = 0;
                for (const QByteArray& piece : pieces) {
                    delay += 30;
                    // The socket is the timer's context object, so a timer still pending when the
                    // socket is destroyed is dropped and does not write through a dangling
                    // pointer.
                    QTimer::singleShot(delay, p.socket, [s = p.socket, piece] {
                        s->write(piece);
                        // Hands the piece to the system at once, which together with the pause
                        // makes it likely to arrive as a read of its own.
                        s->flush();
                    });
                }
                if (closeAfter)
                    QTimer::singleShot(delay + 30, p.socket,
                                       [s = p.socket] { s->disconnectFromHost(); });
            });
        net::HttpClient client;
        const FetchLog log = Fetch(client, server.url());
        ASSERT_TRUE(log.finished) << c.name;
        EXPECT_EQ(log.ok, c.ok) << c.name;
        // The sink sees a body as it streams in, and never one of a failing status.
        EXPECT_EQ(log.body, c.body) << c.name;
        EXPECT_EQ(log.events, Plus(kOpen, c.after)) << c.name;
    }
}

TEST(HttpClient, KeepsTheConnectionForTheSameHostAndPort) {
    ScriptedServer server;
    server.answer(kOk);
    // Same host, different port: this alone must be enough to keep the connection from being
    // reused.
    ScriptedServer other;
    other.answer(kOk);
    net::HttpClient client;

    EXPECT_EQ(Fetch(client, server.url("/1")).events, kOpen);
    const FetchLog again = Fetch(client, server.url("/2"));
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.body, "hello");
    // An empty list is the sign of reuse: nothing is closed, resolved or connected.
    EXPECT_EQ(again.events, Events{});
    EXPECT_EQ(server.connections(), 1);

    // A failing answer read to its end leaves the connection usable too.
    server.answer("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!");
    EXPECT_FALSE(Fetch(client, server.url("/3")).ok);
    server.answer(kOk);
    EXPECT_TRUE(Fetch(client, server.url("/4")).ok);
    EXPECT_EQ(server.connections(), 1);
    // The connection index of every request is compared with 0, which shows that all four, the
    // failing one included, used the first connection.
    ASSERT_EQ(server.requests().size(), 4u);
    for (const auto& r : server.requests())
        EXPECT_EQ(r.connection, 0);

    // Another port: the old connection is closed first.
    EXPECT_EQ(Fetch(client, other.url()).events, kOpen);
    // The close by the client reaches the server's side only after the event loop has run.
    Settle();
    EXPECT_TRUE(server.peer(0).closedByClient);
}

TEST(HttpClient, ReportsDisconnectedAloneWhenTheServerClosedTheKeptConnection) {
    ScriptedServer server;
    server.answer(kOk);
    net::HttpClient client;
    ASSERT_TRUE(Fetch(client, server.url()).ok);
    server.peer(0).socket->disconnectFromHost();
    // Gives the client time to notice the close. Without the wait the next request might be
    // written to the dying connection, which is a different case with a test of its own below.
    Settle();
    const FetchLog log = Fetch(client, server.url());
    EXPECT_TRUE(log.ok);
    // No "Disconnecting" here, since the client did not start the close; it only reports the loss
    // when the next fetch begins.
    EXPECT_EQ(log.events, (Events{"Disconnected", "Connecting", "Connected", "connected()"}));
    EXPECT_EQ(server.connections(), 2);
}

// reached() is what the address history hears: once a fetch whose server answered or took
// the connection, however the connection came; never for open() or a server never reached.
TEST(HttpClient, RaisesReachedOnceAFetchOverNewAndKeptConnections) {
    ScriptedServer kept;
    kept.answer(kOk);
    ScriptedServer closing;
    // Closes after each answer, so three fetches need three connections.
    closing.answer(kOk, true);
    ScriptedServer redirecting; // to `kept`, over a connection of its own
    redirecting.answer(
        "HTTP/1.1 302 Found\r\nLocation: " + QByteArray::fromStdString(kept.url("/after")) +
        "\r\nContent-Length: 0\r\n\r\n");
    // One client serves all the servers in turn, so the table's order matters for which connection
    // is open at each step.
    net::HttpClient client;
    QSignalSpy reached(&client, &net::HttpClient::reached);
    // Each redirected fetch opens two connections: to `redirecting`, then to `kept`.
    const std::pair<ScriptedServer*, int> servers[] = {
        {&kept, 1}, {&closing, 3}, {&redirecting, 3}};
    for (const auto& [server, connections] : servers) {
        for (int i = 0; i < 3; ++i) {
            const int count = int(reached.count());
            ASSERT_TRUE(Fetch(client, server->url("/p" + std::to_string(i))).ok);
            // Exactly one more per fetch, also for a redirected one, where two servers have
            // answered.
            EXPECT_EQ(reached.count(), count + 1) << server->url() << " fetch " << i;
        }
        // Confirms that the fetches took the intended way: `kept` was reached over a single
        // connection, the other two over a new one each time.
        EXPECT_EQ(server->connections(), connections) << server->url();
    }

    // A kept connection the server closed meanwhile: the new one counts, once.
    kept.peer(kept.connections() - 1).socket->disconnectFromHost();
    // The connection just closed is the newest one to `kept`, left over from the last redirected
    // fetch; the client must see its end before the next GET.
    Settle();
    int count = int(reached.count());
    ASSERT_TRUE(Fetch(client, kept.url()).ok);
    EXPECT_EQ(reached.count(), count + 1);

    // Opening ahead, and a server that cannot be reached, raise nothing.
    count = int(reached.count());
    // The finished signal is raised for open() as well, so it can be waited on to know that the
    // opening is over before the count is compared.
    QSignalSpy opened(&client, &net::HttpClient::finished);
    ASSERT_TRUE(client.open(closing.url()));
    ASSERT_TRUE(opened.wait(3000));
    quint16 closedPort;
    {
        // Borrows a free port from the system and gives it back at the end of the block, which
        // leaves a port number where most likely nobody listens.
        QTcpServer probe;
        probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        closedPort = probe.serverPort();
    }
    EXPECT_FALSE(Fetch(client, "http://127.0.0.1:" + std::to_string(closedPort) + "/").ok);
    EXPECT_EQ(reached.count(), count);
}

// A consumer that has all it needs ends the GET as a success with the body so far; the
// connection is closed with its reports, and the client serves again.
TEST(HttpClient, EndBodyEndsTheFetchWellWithWhatHasArrived) {
    ScriptedServer server;
    // Promises a million bytes and sends nine, so the fetch stays open until the client itself
    // ends it.
    server.answer("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nthe start");
    net::HttpClient client;
    client.endBody(); // nothing runs: nothing happens
    // Fetch() gives up waiting after 500 ms; the body it saw is all the server sends.
    const FetchLog log = Fetch(client, server.url("/long"), 500);
    EXPECT_FALSE(log.finished) << "the body never ends by itself";
    // Fetch() giving up does not stop the client: the GET is still running and can be ended from
    // here.
    ASSERT_TRUE(client.isBusy());
    EXPECT_EQ(log.body, "the start");
    client.endBody();
    // Attaching the spy after endBody() is early enough only because the end is reported on a
    // later turn of the event loop.
    QSignalSpy finished(&client, &net::HttpClient::finished);
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_TRUE(finished.front().at(0).value<net::FetchResult>().has_value());
    EXPECT_EQ(client.finalAddress(), server.url("/long"));
    // The rest of the promised body would still be due on this connection, so it cannot serve
    // another request and has to be closed.
    QUELMO_WAIT_TRUE(server.peer(0).closedByClient, 2000);
    server.answer(kOk);
    EXPECT_TRUE(Fetch(client, server.url()).ok);
}

TEST(HttpClient, OpensAnewWhenTheKeptConnectionDiesUnderTheRequest) {
    // The server closes right after reading the next request: the close was on its way when
    // the request went out, so it is sent once more over a new connection.
    ScriptedServer server;
    int answered = 0;
    server.setScript([&](ScriptedServer::Peer& p, const ScriptedServer::Request&) {
        // True for the second request alone. The first is answered normally to get a kept
        // connection, and the third, the client's repeat, finds the counter at 2 and is answered
        // again.
        if (answered++ == 1) {
            p.socket->abort();
            return;
        }
        p.socket->write(kOk);
    });
    net::HttpClient client;
    ASSERT_TRUE(Fetch(client, server.url()).ok);
    const FetchLog log = Fetch(client, server.url());
    EXPECT_TRUE(log.ok);
    // The lost first try leaves no trace but "Disconnected": to the caller it looks as if the
    // server had closed the connection before the fetch.
    EXPECT_EQ(log.events, (Events{"Disconnected", "Connecting", "Connected", "connected()"}));
    EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClient, ResolvesNamesAndFailsOnHostsItCannotReach) {
    ScriptedServer server;
    server.answer(kOk);
    net::HttpClient client;
    const FetchLog named = Fetch(client, "http://localhost:" + std::to_string(server.port()) + "/");
    EXPECT_TRUE(named.ok);
    EXPECT_EQ(named.events, (Events{"Disconnecting", "Disconnected", "Resolving", "Connecting",
                                    "Connected", "connected()"}));
    // The Host line carries the name from the address, not the number it resolved to.
    EXPECT_EQ(server.requests().back().bytes,
              HeadFor("/", "localhost:" + std::to_string(server.port())));

    // The top-level name "invalid" is reserved and does not resolve, so the fetch stops after
    // "Resolving" and never gets to "Connecting".
    const FetchLog unknown = Fetch(client, "http://no-such-host.invalid/");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.events, (Events{"Disconnecting", "Disconnected", "Resolving"}));

    quint16 closedPort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        closedPort = probe.serverPort();
    }
    const FetchLog refused = Fetch(client, "http://127.0.0.1:" + std::to_string(closedPort) + "/");
    EXPECT_FALSE(refused.ok);
    // No further disconnect reports follow "Connecting", because a refused attempt never had a
    // connection to close.
    EXPECT_EQ(refused.events, (Events{"Disconnecting", "Disconnected", "Connecting"}));
}

TEST(HttpClient, HoldsLinesToTheLimit) {
    const int limit = net::HttpClient::kLineLimit;
    // Each pad fills its line to exactly the limit, not counting CR LF. "HTTP/1.1 200 " takes 13
    // characters, so the pad has limit - 13; one more letter in the "over it" rows passes the
    // limit by one.
    const QByteArray statusPad(limit - int(strlen("HTTP/1.1 200 ")), 'x');
    const QByteArray headerPad(limit - int(strlen("X-Pad: ")), 'y');
    const QByteArray chunkPad(limit - int(strlen("1;")), 'z');
    struct Case {
        const char* name;
        QByteArray answer;
        bool ok;
    };
    const Case cases[] = {
        {"status line at the limit", "HTTP/1.1 200 " + statusPad + "\r\nContent-Length: 0\r\n\r\n",
         true},
        {"status line over it", "HTTP/1.1 200 " + statusPad + "x\r\nContent-Length: 0\r\n\r\n",
         false},
        {"header line at the limit",
         "HTTP/1.1 200 OK\r\nX-Pad: " + headerPad + "\r\nContent-Length: 0\r\n\r\n", true},
        {"header line over it",
         "HTTP/1.1 200 OK\r\nX-Pad: " + headerPad + "y\r\nContent-Length: 0\r\n\r\n", false},
        {"chunk-size line at the limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + chunkPad +
             "\r\nq\r\n0\r\n\r\n",
         true},
        {"chunk-size line over it",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + chunkPad +
             "z\r\nq\r\n0\r\n\r\n",
         false},
        // A line that never ends is refused as soon as it passes the limit.
        {"endless header line", "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(4 * limit, 'w'), false},
        {"endless chunk-size line",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(4 * limit, '0'),
         false},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        server.answer(c.answer);
        net::HttpClient client;
        // An endless line that was merely waited out would end as IdleTimeout after this time, and
        // the check of the error kind below would tell the two apart.
        client.setIdleTimeout(3000);
        const FetchLog log = Fetch(client, server.url());
        ASSERT_TRUE(log.finished) << c.name;
        EXPECT_EQ(log.ok, c.ok) << c.name;
        // Decided by the bytes, not by the idle time: the server keeps the connection open.
        if (!c.ok)
            EXPECT_EQ(client.lastResult().error().kind, net::FetchError::Kind::LineTooLong)
                << c.name;
    }
}

TEST(HttpClient, GivesUpOnASilentServerAndOnAnAbandonedFetch) {
    ScriptedServer server; // reads the request, never answers
    net::HttpClient client;
    client.setIdleTimeout(300);
    QElapsedTimer clock;
    clock.start();
    const FetchLog silent = Fetch(client, server.url());
    EXPECT_TRUE(silent.finished);
    EXPECT_FALSE(silent.ok);
    EXPECT_EQ(client.lastResult().error().kind, net::FetchError::Kind::IdleTimeout);
    // The bound is a little under the 300 ms set above, since timers may fire slightly early.
    EXPECT_GE(clock.elapsed(), 250); // a lower bound: a busy machine only makes it longer
    EXPECT_EQ(silent.events, Plus(kOpen, {"Disconnecting", "Disconnected"}));

    // Data that keeps trickling in keeps the fetch alive past the idle time.
    server.setScript([](ScriptedServer::Peer& p, const ScriptedServer::Request&) {
        p.socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
        // The dots go out at 150, 300, 450 and 600 ms. The whole answer takes twice the idle time
        // of 300 ms, but no pause reaches it, so this passes only if arriving data restarts the
        // clock.
        for (int i = 1; i <= 4; ++i)
            QTimer::singleShot(i * 150, p.socket, [s = p.socket] { s->write("."); });
    });
    const FetchLog slow = Fetch(client, server.url());
    EXPECT_TRUE(slow.ok);
    EXPECT_EQ(slow.body, "....");

    server.setScript({});
    // Far longer than the test runs, so that the abort and not the idle time ends the next fetch.
    client.setIdleTimeout(60000);
    // Scheduled beforehand because Fetch() does not return until the fetch has ended or its wait
    // is over.
    QTimer::singleShot(100, &client, [&] { client.abort(); });
    const FetchLog abandoned = Fetch(client, server.url());
    EXPECT_TRUE(abandoned.finished);
    EXPECT_FALSE(abandoned.ok);
    // It went out over the connection kept from the slow fetch, which is closed on abandon.
    EXPECT_EQ(abandoned.events, (Events{"Disconnecting", "Disconnected"}));
    // The silent fetch used the first connection and closed it; the slow and the abandoned one
    // shared the second.
    EXPECT_EQ(server.connections(), 2);
    EXPECT_FALSE(client.isBusy());
}

TEST(HttpClient, GivesUpConnectingAfterTheConnectTime) {
    // A listening socket whose accept queue is full: the kernel drops further SYNs, so the
    // connection attempt neither succeeds nor is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at zero, so the system picks a free one; getsockname() below reads back
    // which, for the fillers and the client to use.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // The fillers are non-blocking because connect() would otherwise hang this thread as soon
        // as the queue is full.
        const int c = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(c, F_SETFL, O_NONBLOCK);
        ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // They stay open until the client has given up: closing one earlier could change the state
        // of the queue and let the client's attempt through.
        fillers.push_back(c);
    }
    Settle(100);

    net::HttpClient client;
    client.setConnectTimeout(400);
    QElapsedTimer clock;
    clock.start();
    const FetchLog log =
        Fetch(client, "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
    // Taken before the sockets are closed, so that the cleanup does not count towards the time.
    const qint64 took = clock.elapsed();
    for (int c : fillers)
        ::close(c);
    ::close(fd);
    EXPECT_TRUE(log.finished);
    EXPECT_FALSE(log.ok);
    EXPECT_EQ(client.lastResult().error().kind, net::FetchError::Kind::ConnectTimeout);
    EXPECT_GE(took, 350); // a lower bound: a busy machine only makes it longer
    EXPECT_EQ(log.events, (Events{"Disconnecting", "Disconnected", "Connecting"}));
}

TEST(HttpClient, KeepsCookiesInMemoryAndSendsThemWhereTheyMatch) {
    ScriptedServer server;
    server.setScript([](ScriptedServer::Peer& p, const ScriptedServer::Request& r) {
        // The blank after the path makes the match exact; a longer path starting with "/set" would
        // get the plain answer.
        if (r.bytes.startsWith("GET /set ")) {
            // Only three of these may come back. `foreign` names a domain the server does not
            // belong to, `gone` has expired on arrival and `sec` must not travel over plain http.
            // `deep` is limited to paths under /a, and the old Set-Cookie2 form is taken like the
            // others.
            p.socket->write("HTTP/1.1 404 Not Found\r\n"
                            "Set-Cookie: top=1\r\n"
                            "Set-Cookie: deep=2; Path=/a\r\n"
                            "Set-Cookie: foreign=3; Domain=other.example\r\n"
                            "Set-Cookie: gone=4; Max-Age=0\r\n"
                            "Set-Cookie: sec=5; Secure\r\n"
                            "Set-Cookie2: two=6\r\n"
                            "Content-Length: 0\r\n\r\n");
        } else {
            p.socket->write(kOk);
        }
    });
    net::HttpClient client;
    EXPECT_FALSE(Fetch(client, server.url("/set")).ok); // cookies count on any answer
    ASSERT_TRUE(Fetch(client, server.url("/a/b")).ok);
    ASSERT_TRUE(Fetch(client, server.url("/other")).ok);
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[0].bytes, Head("/set", server.port()));
    // The cookie with the longer path comes first, then the rest in the order they arrived. For
    // /other the path /a does not match, so `deep` is left out.
    EXPECT_EQ(server.requests()[1].bytes,
              Head("/a/b", server.port(), "Cookie: deep=2; top=1; two=6\r\n"));
    EXPECT_EQ(server.requests()[2].bytes,
              Head("/other", server.port(), "Cookie: top=1; two=6\r\n"));

    net::HttpClient fresh; // another client has a store of its own
    ASSERT_TRUE(Fetch(fresh, server.url("/a/b")).ok);
    EXPECT_EQ(server.requests().back().bytes, Head("/a/b", server.port()));
}

// Slots that act on the client while it reports: each acts on a later turn than the client's
// own step, so the client is never re-entered.
TEST(HttpClient, SlotsMayAbortOrStartAnotherFetchWhileItReports) {
    ScriptedServer server;
    server.answer(kOk);
    net::HttpClient client;
    // Receiver for the slots of the first half, so that they can be removed together before the
    // second half.
    QObject context;
    int finishedCount = 0;
    QObject::connect(&client, &net::HttpClient::connected, &context, [&] {
        EXPECT_TRUE(client.isBusy());
        client.abort();
        EXPECT_FALSE(client.isBusy()) << "abandoned at once";
        EXPECT_EQ(finishedCount, 0) << "the end arrives on a later turn";
    });
    QObject::connect(&client, &net::HttpClient::finished, &context,
                     [&](const net::FetchResult&) { ++finishedCount; });
    // The spy sees the same signal as the counting slot and gives the test something to wait on
    // and a stored result to read.
    QSignalSpy done(&client, &net::HttpClient::finished);
    ASSERT_TRUE(client.get(server.url("/abandoned"), {}));
    EXPECT_EQ(done.count(), 0) << "nothing is delivered from inside get()";
    ASSERT_TRUE(done.wait(3000));
    // Leaves time for a second finished signal or a late request to show up before both are ruled
    // out.
    Settle(100);
    EXPECT_EQ(finishedCount, 1);
    EXPECT_FALSE(done.at(0).at(0).value<net::FetchResult>().has_value());
    EXPECT_EQ(client.lastResult().error().kind, net::FetchError::Kind::Abandoned);
    EXPECT_TRUE(server.requests().empty()) << "the request went out after the abort";

    // A new fetch started from the finished() slot runs normally.
    context.disconnect();
    // Takes the first half's slots off the client. The connected() slot among them would otherwise
    // abort the fetches that follow.
    QObject::disconnect(&client, nullptr, &context, nullptr);
    std::string body;
    // The slot hears the end of both fetches; the flag keeps it from starting a third one when the
    // second ends.
    bool second = false;
    QObject::connect(&client, &net::HttpClient::finished, &context,
                     [&](const net::FetchResult& result) {
                         if (second)
                             return;
                         second = true;
                         EXPECT_TRUE(result.has_value());
                         // get() must accept this call, so the client has to count as free by the
                         // time it raises finished().
                         EXPECT_TRUE(client.get(server.url("/second"), [&](std::string_view p) {
                             // A body may arrive in several pieces, so they are appended.
                             body += p;
                             return net::BodyReading::Continue;
                         }));
                     });
    QSignalSpy again(&client, &net::HttpClient::finished);
    ASSERT_TRUE(client.get(server.url("/first"), {}));
    // Waits for both ends: the first starts the second fetch, and only the second has a body sink,
    // so "hello" appears once in `body`.
    QUELMO_WAIT_EQ(again.count(), 2, 3000);
    EXPECT_TRUE(again.at(1).at(0).value<net::FetchResult>().has_value());
    EXPECT_EQ(body, "hello");
}
