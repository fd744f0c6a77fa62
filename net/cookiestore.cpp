#include "net/cookiestore.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace quelmo::net {

namespace {

QString DomainKey(const QNetworkCookie& c) {
    QString d = c.domain();
    if (d.startsWith(QLatin1Char('.')))
        d.remove(0, 1);
    return d.toLower();
}

} // namespace

void CookieStore::StoreFromAnswer(const QList<QByteArray>& setCookieValues, const QUrl& url) {
    // One answer may carry any number of fields. Only the last kPerDomain distinct cookies of
    // each domain could survive the bounds, so the rest are dropped before the jar sees them:
    // its insert is linear in its size, and a flood must cost no more than the cookies kept.
    // Nor can more than kTotal fields of one answer: the older ones are not even parsed.
    const qsizetype first = std::max<qsizetype>(0, setCookieValues.size() - kTotal);
    QList<QNetworkCookie> parsed;
    for (qsizetype f = first; f < setCookieValues.size(); ++f) {
        const QByteArray& value = setCookieValues[f];
        // Each field on its own: parseCookies would split a joined text on line breaks.
        for (const QNetworkCookie& c : QNetworkCookie::parseCookies(value)) {
            if (c.name().size() + c.value().size() > kMaxCookieBytes)
                continue;
            parsed.push_back(c);
        }
    }
    QHash<QString, qsizetype> perDomain;
    QHash<QByteArray, bool> seen;
    QList<QNetworkCookie> kept;
    for (qsizetype i = parsed.size() - 1; i >= 0 && kept.size() < kTotal; --i) {
        const QNetworkCookie& c = parsed[i];
        // Same name, domain and path: the later field wins, as the jar would have it.
        const QByteArray id = c.name() + '\n' + c.domain().toUtf8() + '\n' + c.path().toUtf8();
        if (seen.contains(id))
            continue;
        seen.insert(id, true);
        qsizetype& n = perDomain[DomainKey(c)];
        if (n >= kPerDomain)
            continue;
        ++n;
        kept.push_back(c);
    }
    std::reverse(kept.begin(), kept.end());
    if (!kept.isEmpty())
        setCookiesFromUrl(kept, url);
    Trim();
}

void CookieStore::Trim() {
    // The jar appends each cookie it sets (a replaced one too), so the list runs from the least
    // recently set to the most recently set.
    QList<QNetworkCookie> cookies = allCookies();
    if (cookies.size() <= kPerDomain)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QHash<QString, qsizetype> perDomain;
    QList<QNetworkCookie> kept;
    qsizetype total = 0;
    for (qsizetype i = cookies.size() - 1; i >= 0; --i) {
        const QNetworkCookie& c = cookies[i];
        if (!c.isSessionCookie() && c.expirationDate() < now)
            continue;
        qsizetype& n = perDomain[DomainKey(c)];
        if (n >= kPerDomain || total >= kTotal)
            continue;
        ++n;
        ++total;
        kept.push_back(c);
    }
    if (kept.size() == cookies.size())
        return;
    std::reverse(kept.begin(), kept.end());
    setAllCookies(kept);
}

std::string CookieStore::HeaderFor(const QUrl& url) const {
    std::string header;
    for (const QNetworkCookie& c : cookiesForUrl(url)) {
        const QByteArray raw = c.toRawForm(QNetworkCookie::NameAndValueOnly);
        // A cookie is the server's text: one that could end the line is not sent back.
        const bool safe = std::none_of(raw.begin(), raw.end(), [](char ch) {
            return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F;
        });
        if (!safe || raw.isEmpty())
            continue;
        if (!header.empty())
            header += "; ";
        header += raw.toStdString();
    }
    return header;
}

} // namespace quelmo::net
