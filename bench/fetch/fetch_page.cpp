// Fetches one page the way the window does (the client, the scan as the page arrives) and
// prints the two colours, the size, the time and the process's memory.
#include "core/pagecolor.h"
#include "net/httpclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

// A line of /proc/self/status, in kB.
long StatusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s URL [-q]\n", argv[0]);
        return 2;
    }
    const bool quiet = argc > 2 && std::string(argv[2]) == "-q";
    quelmo::net::HttpClient client;
    quelmo::PageColorScanner scanner;
    unsigned long long bytes = 0;
    bool ok = false;
    QObject::connect(&client, &quelmo::net::HttpClient::finished, &app, [&](bool success, const QString&) {
        ok = success;
        app.quit();
    });
    const long idleKb = StatusKb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    client.get(argv[1], [&](std::string_view piece) {
        bytes += piece.size();
        if (!scanner.Done())
            scanner.Feed(piece);
    });
    app.exec();
    const qint64 ms = clock.elapsed();
    if (!quiet)
        std::printf("ok=%d bytes=%llu ms=%lld text=%s bgcolor=%s idle_rss_kb=%ld peak_rss_kb=%ld\n",
                    ok ? 1 : 0, bytes, static_cast<long long>(ms), scanner.Value('F').c_str(),
                    scanner.Value('B').c_str(), idleKb, StatusKb("VmHWM:"));
    return ok ? 0 : 1;
}
