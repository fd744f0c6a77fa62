#pragma once
// A loopback server that answers each request with whatever the test scripts, and records what
// it received on which connection.

#include "net/httpclient.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quelmo::testing {

class ScriptedServer : public QObject {
public:
    struct Peer {
        QPointer<QTcpSocket> socket;
        QByteArray pending;
        int index = 0;
        bool closedByClient = false;
    };
    struct Request {
        int connection;
        QByteArray bytes;
    };
    // Called for every complete request head; the script answers through peer.socket.
    using Script = std::function<void(Peer& peer, const Request& request)>;

    ScriptedServer() {
        server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                auto peer = std::make_shared<Peer>();
                peer->socket = s;
                peer->index = static_cast<int>(peers_.size());
                peers_.push_back(peer);
                connect(s, &QTcpSocket::readyRead, this, [this, peer] { Read(*peer); });
                connect(s, &QTcpSocket::disconnected, this,
                        [peer] { peer->closedByClient = true; });
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }
    void setScript(Script s) { script_ = std::move(s); }
    // Answers every request with the same bytes, then does `after` (nothing, or close).
    void answer(const QByteArray& bytes, bool closeAfter = false) {
        setScript([bytes, closeAfter](Peer& p, const Request&) {
            p.socket->write(bytes);
            if (closeAfter)
                p.socket->disconnectFromHost();
        });
    }

    int connections() const { return static_cast<int>(peers_.size()); }
    const std::vector<Request>& requests() const { return requests_; }
    Peer& peer(int i) { return *peers_.at(static_cast<std::size_t>(i)); }

private:
    void Read(Peer& peer) {
        peer.pending += peer.socket->readAll();
        for (;;) {
            const qsizetype end = peer.pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request r{peer.index, peer.pending.left(end + 4)};
            peer.pending.remove(0, end + 4);
            requests_.push_back(r);
            if (script_)
                script_(peer, r);
        }
    }

    QTcpServer server_;
    std::vector<std::shared_ptr<Peer>> peers_;
    std::vector<Request> requests_;
    Script script_;
};

// Everything a fetch reported, in order, and what it delivered.
struct FetchLog {
    std::vector<std::string> events;
    std::string body;
    bool finished = false;
    bool ok = false;
};

inline const char* Name(net::HttpStatus s) {
    switch (s) {
    case net::HttpStatus::Resolving:
        return "Resolving";
    case net::HttpStatus::Connecting:
        return "Connecting";
    case net::HttpStatus::Connected:
        return "Connected";
    case net::HttpStatus::Disconnecting:
        return "Disconnecting";
    case net::HttpStatus::Disconnected:
        return "Disconnected";
    case net::HttpStatus::StatusText:
        return "StatusText";
    }
    return "?";
}

// Runs one fetch on the event loop until it ends or `limitMs` passes.
inline FetchLog Fetch(net::HttpClient& client, const std::string& url, int limitMs = 5000,
                      std::function<void(FetchLog&)> onConnected = {}) {
    FetchLog log;
    QEventLoop loop;
    QObject context;
    QObject::connect(&client, &net::HttpClient::status, &context,
                     [&](net::HttpStatus s, const QString&) { log.events.push_back(Name(s)); });
    QObject::connect(&client, &net::HttpClient::connected, &context, [&] {
        log.events.push_back("connected()");
        if (onConnected)
            onConnected(log);
    });
    QObject::connect(&client, &net::HttpClient::finished, &context,
                     [&](const net::FetchResult& result) {
                         log.finished = true;
                         log.ok = result.has_value();
                         loop.quit();
                     });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (!client.get(url, [&](std::string_view piece) {
            log.body.append(piece);
            return net::BodyReading::Continue;
        }))
        return log;
    if (!log.finished)
        loop.exec();
    return log;
}

// Lets queued socket work on both sides run.
inline void Settle(int ms = 50) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace quelmo::testing
