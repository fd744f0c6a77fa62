/*
 * Runs a real nginx as a child process for a test: gives it a private folder, writes its
 * configuration and logs there, and ends it with the object. The order of calls matters: TLS
 * servers are added first, Start() then picks the ports, fills the configuration template and
 * waits until the main port answers, and only after that do the URLs hold their final ports. Pages
 * may be written before or after Start(), since nginx reads them from the folder. AccessLog()
 * gives the server's side of what the client did.
 */
#pragma once
// A private nginx on a free loopback port, configured in a temporary folder and run in the
// foreground by the test that owns it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <string>

namespace quelmo::testing {

class LocalNginx {
public:
    // `locations` goes into the server block; "@DIR@" in it stands for the temporary folder.
    explicit LocalNginx(const QString& locations = {}) : locations_(locations) {}
    ~LocalNginx() { Stop(); }

    QString dir() const { return dir_.path(); }
    QString www() const { return dir_.filePath(QStringLiteral("www")); }
    quint16 port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    QString error() const { return error_; }

    // A further server over TLS with the same locations, before Start(); returns its index.
    // "@TLSPORTn@" in the locations stands for the port of the n-th one.
    int AddTlsServer(const QString& certificate, const QString& key) {
        tls_.push_back({certificate, key});
        return int(tls_.size()) - 1;
    }
    // Zero before Start() and for an index that AddTlsServer() did not return, since value() gives
    // the default for a missing entry.
    quint16 tlsPort(int i) const { return tlsPorts_.value(i); }
    std::string tlsUrl(int i, const std::string& path,
                       const std::string& host = "localhost") const {
        return "https://" + host + ":" + std::to_string(tlsPort(i)) + path;
    }

    // Creates www itself but no folder inside it: for a name such as "a/b.html" the caller makes
    // "a" first.
    void WriteFile(const QString& name, const QByteArray& content) const {
        QDir().mkpath(www());
        QFile f(QDir(www()).filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }

    bool Start() {
        const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                                             {QStringLiteral("/usr/sbin"),
                                                              QStringLiteral("/usr/local/sbin"),
                                                              QStringLiteral("/usr/bin")});
        if (nginx.isEmpty()) {
            error_ = QStringLiteral("nginx is not installed");
            return false;
        }
        QDir().mkpath(www());
        // nginx creates the *_temp_path folders at start, but only their last level, so their
        // parent must exist.
        QDir().mkpath(dir_.filePath(QStringLiteral("tmp")));
        // The port is free when picked; another process may take it first, so try a few.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = FreePort();
            tlsPorts_.clear();
            for (qsizetype i = 0; i < tls_.size(); ++i)
                tlsPorts_.push_back(FreePort());
            WriteConfig();
            process_.setProgram(nginx);
            // -e names the log for what goes wrong before the configuration is read; without it
            // nginx would open its built-in path, which the user running the tests may not be able
            // to write.
            process_.setArguments({QStringLiteral("-p"), dir(), QStringLiteral("-c"),
                                   dir_.filePath(QStringLiteral("nginx.conf")),
                                   QStringLiteral("-e"),
                                   dir_.filePath(QStringLiteral("error.log"))});
            process_.setProcessChannelMode(QProcess::MergedChannels);
            process_.start();
            if (!process_.waitForStarted(5000))
                continue;
            // A started process is not yet a listening one, so the port is tried until it accepts.
            // A refusal on loopback comes at once, so 100 tries with 20 ms between them give nginx
            // about 2 s.
            for (int i = 0; i < 100 && process_.state() == QProcess::Running; ++i) {
                QTcpSocket s;
                s.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port_);
                if (s.waitForConnected(100))
                    return true;
                QThread::msleep(20);
            }
            Stop();
        }
        QFile log(dir_.filePath(QStringLiteral("error.log")));
        log.open(QIODevice::ReadOnly);
        error_ = QStringLiteral("nginx did not start: ") + QString::fromUtf8(process_.readAll()) +
                 QString::fromUtf8(log.readAll());
        return false;
    }

    // With the daemon and the master process off, process_ is the server itself, so terminate()
    // reaches it.
    void Stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }

    // The access log: one line per request, "<connection serial> <request line> <status>".
    QList<QByteArray> AccessLog() const {
        QFile f(dir_.filePath(QStringLiteral("access.log")));
        f.open(QIODevice::ReadOnly);
        QList<QByteArray> lines = f.readAll().split('\n');
        // The log ends in a newline, so split() leaves an empty last piece. An empty or absent log
        // gives an empty list.
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    // Port 0 lets the system choose; the probe closes on return, which frees the port for nginx.
    static quint16 FreePort() {
        QTcpServer probe;
        probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        return probe.serverPort();
    }

    void WriteConfig() {
        const QString d = dir();
        QString conf = QStringLiteral(R"(daemon off;
master_process off;
worker_processes 1;
pid @DIR@/nginx.pid;
error_log @DIR@/error.log;
events { worker_connections 64; }
http {
    log_format conn '$connection "$request" $status';
    access_log @DIR@/access.log conn;
    client_body_temp_path @DIR@/tmp/body;
    proxy_temp_path @DIR@/tmp/proxy;
    fastcgi_temp_path @DIR@/tmp/fastcgi;
    uwsgi_temp_path @DIR@/tmp/uwsgi;
    scgi_temp_path @DIR@/tmp/scgi;
    types { text/html html; }
    default_type text/html;
    keepalive_timeout 60s;
    sendfile on;
    server {
        listen 127.0.0.1:@PORT@;
        root @DIR@/www;
@LOCATIONS@
    }
@TLS@}
)");
        QString tlsServers;
        for (qsizetype i = 0; i < tls_.size(); ++i) {
            // The two paths go in by one arg() call, so a % in the certificate's path is not taken
            // for a place marker.
            tlsServers +=
                QStringLiteral("    server {\n        listen 127.0.0.1:%1 ssl;\n"
                               "        ssl_certificate %2;\n        ssl_certificate_key %3;\n"
                               "        root @DIR@/www;\n@LOCATIONS@\n    }\n")
                    .arg(tlsPorts_[i])
                    .arg(tls_[i].first, tls_[i].second);
        }
        // The order counts: @TLS@ brings in blocks that hold @LOCATIONS@ and @DIR@, and the
        // locations may hold @TLSPORTn@ and @DIR@, so each is replaced after the text that can
        // contain it. With 40001 as the first TLS port, @TLSPORT0@ becomes 40001.
        conf.replace(QStringLiteral("@TLS@"), tlsServers);
        conf.replace(QStringLiteral("@LOCATIONS@"), locations_);
        for (qsizetype i = 0; i < tls_.size(); ++i)
            conf.replace(QStringLiteral("@TLSPORT%1@").arg(i), QString::number(tlsPorts_[i]));
        conf.replace(QStringLiteral("@DIR@"), d);
        conf.replace(QStringLiteral("@PORT@"), QString::number(port_));
        QFile f(dir_.filePath(QStringLiteral("nginx.conf")));
        f.open(QIODevice::WriteOnly);
        f.write(conf.toUtf8());
    }

    QString locations_;
    QList<QPair<QString, QString>> tls_;
    QList<quint16> tlsPorts_;
    // Declared before process_ and so destroyed after it: the folder outlives the server.
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString error_;
};

} // namespace quelmo::testing
