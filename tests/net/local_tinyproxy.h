/*
 * Runs tinyproxy as a child process for a test, which reaches it through port() once Start() has
 * returned true. Each attempt in Start() takes a new free port, rewrites the configuration for it
 * and polls until the proxy accepts a connection; the destructor stops the process before the
 * temporary folder goes. Log() reads the proxy's own log file, so a test can see what passed
 * through it.
 */
#pragma once
// A private tinyproxy on a free loopback port, configured in a temporary folder and run in the
// foreground by the test that owns it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace quelmo::testing {

class LocalTinyproxy {
public:
    // `extra` goes at the end of the configuration (a BasicAuth line, say).
    explicit LocalTinyproxy(const QString& extra = {}) : extra_(extra) {}
    ~LocalTinyproxy() { Stop(); }

    quint16 port() const { return port_; }
    QString error() const { return error_; }

    bool Start() {
        const QString tinyproxy = QStandardPaths::findExecutable(
            QStringLiteral("tinyproxy"), {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")});
        if (tinyproxy.isEmpty()) {
            error_ = QStringLiteral("tinyproxy is not installed");
            return false;
        }
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = FreePort();
            QFile conf(dir_.filePath(QStringLiteral("tinyproxy.conf")));
            conf.open(QIODevice::WriteOnly | QIODevice::Truncate);
            // The log path and `extra_` are filled in by one arg() call, so a % inside either, say
            // in a password, stays as it is.
            conf.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nLogFile \"%2\"\n"
                                      "LogLevel Info\nMaxClients 20\nDisableViaHeader Yes\n%3\n")
                           .arg(port_)
                           .arg(dir_.filePath(QStringLiteral("tinyproxy.log")), extra_)
                           .toUtf8());
            // `conf` is still in scope when the proxy starts, so it is closed here: the text could
            // otherwise sit in the buffer while tinyproxy reads the file.
            conf.close();
            process_.setProgram(tinyproxy);
            // -d keeps tinyproxy in the foreground, so process_ is the proxy itself and Stop() can
            // end it.
            process_.setArguments({QStringLiteral("-d"), QStringLiteral("-c"), conf.fileName()});
            process_.setProcessChannelMode(QProcess::MergedChannels);
            process_.start();
            if (!process_.waitForStarted(5000))
                continue;
            for (int i = 0; i < 100 && process_.state() == QProcess::Running; ++i) {
                QTcpSocket s;
                s.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port_);
                if (s.waitForConnected(100))
                    return true;
                QThread::msleep(20);
            }
            Stop();
        }
        error_ =
            QStringLiteral("tinyproxy did not start: ") + QString::fromUtf8(process_.readAll());
        return false;
    }

    // Asks first and kills after 3 s, so it can block for up to 6 s; it does nothing when no
    // process runs.
    void Stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }

    // What the proxy logged: its request lines among them.
    QByteArray Log() const {
        QFile f(dir_.filePath(QStringLiteral("tinyproxy.log")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    static quint16 FreePort() {
        QTcpServer probe;
        probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        return probe.serverPort();
    }

private:
    QString extra_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString error_;
};

} // namespace quelmo::testing
