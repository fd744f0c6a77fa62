// Feeds Set-Cookie field values from the input to the client's cookie store, as answers from a
// few addresses, and holds its promises after every answer: no domain holds more than its bound
// of cookies, the store no more than its total, no cookie more than its bytes, and the Cookie
// header sent back to any of the addresses never carries a byte that could end the line.
//
// Input: answers separated by NUL bytes; an answer's first byte picks the address it came from,
// the rest is its Set-Cookie values, one a line.
#include "net/cookiestore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QUrl>

#include <cstdint>
#include <cstdlib>
#include <string>

using quelmo::net::CookieStore;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

const QList<QUrl>& Urls() {
    static const QList<QUrl> urls = {
        QUrl(QStringLiteral("http://example.com/")),
        QUrl(QStringLiteral("https://www.example.com/a/b")),
        QUrl(QStringLiteral("http://sub.www.example.com:8080/a/")),
        QUrl(QStringLiteral("http://127.0.0.1/")),
        QUrl(QStringLiteral("https://other.example.org/x?y")),
        QUrl(QStringLiteral("http://[::1]/")),
        QUrl(QStringLiteral("http://co.uk/")),
        QUrl(QStringLiteral("http://xn--nxasmq6b.example/")),
    };
    return urls;
}

void CheckBounds(const CookieStore& store) {
    const QList<QNetworkCookie> all = store.all();
    Check(all.size() <= CookieStore::kTotal);
    QHash<QString, qsizetype> perDomain;
    for (const QNetworkCookie& c : all) {
        Check(c.name().size() + c.value().size() <= CookieStore::kMaxCookieBytes);
        QString d = c.domain();
        if (d.startsWith(QLatin1Char('.')))
            d.remove(0, 1);
        Check(++perDomain[d.toLower()] <= CookieStore::kPerDomain);
    }
    for (const QUrl& url : Urls()) {
        const std::string header = store.HeaderFor(url);
        for (unsigned char c : header)
            Check(c >= 0x20 && c != 0x7F);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    CookieStore store;
    for (const QByteArray& answer : input.split('\0')) {
        if (answer.isEmpty())
            continue;
        const QUrl& url = Urls()[static_cast<unsigned char>(answer[0]) % Urls().size()];
        store.StoreFromAnswer(answer.mid(1).split('\n'), url);
        CheckBounds(store);
    }
    return 0;
}
