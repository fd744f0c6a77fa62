// Fetches one page the way the window does (the client, the page's scan as it arrives, the
// stylesheets it names) and prints the two colours, the time and the process's memory.
#include "bench/support/proc_status.h"
#include "net/httpclient.h"
#include "net/pagecolourfetch.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s URL [-q]\n", argv[0]);
        return 2;
    }
    const bool quiet = argc > 2 && std::string(argv[2]) == "-q";
    quelmo::net::HttpClient client;
    quelmo::net::PageColourFetch fetch(&client);
    bool ok = false;
    std::string why;
    QObject::connect(&fetch, &quelmo::net::PageColourFetch::finished, &app,
                     [&](const quelmo::net::FetchResult& result) {
                         ok = result.has_value();
                         if (!ok)
                             why = result.error().detail;
                         app.quit();
                     });
    const long idleKb = quelmo::bench::ProcStatusKb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    if (!fetch.start(argv[1]))
        return 1;
    app.exec();
    const qint64 ms = clock.elapsed();
    if (!quiet)
        std::printf("ok=%d ms=%lld text=%s bgcolor=%s sheets=%d idle_rss_kb=%ld peak_rss_kb=%ld\n",
                    ok ? 1 : 0, static_cast<long long>(ms), fetch.text().value.c_str(),
                    fetch.background().value.c_str(), fetch.sheetsRequested(), idleKb,
                    quelmo::bench::ProcStatusKb("VmHWM:"));
    if (!ok && !quiet)
        std::fprintf(stderr, "%s\n", why.c_str());
    return ok ? 0 : 1;
}
