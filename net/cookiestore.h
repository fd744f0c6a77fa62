#pragma once
// The client's in-memory cookies: QNetworkCookieJar's RFC 6265 matching, held to the bounds
// browsers keep (RFC 6265 section 6.1) so that no server can grow it without limit or hold the
// window with a flood of Set-Cookie fields: at most kPerDomain cookies a domain, kTotal in all,
// kMaxCookieBytes of name and value a cookie. Beyond a bound the least recently set go first.

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

#include <string>
#include <string_view>

namespace quelmo::net {

class CookieStore : public QNetworkCookieJar {
public:
    static constexpr qsizetype kPerDomain = 50;
    static constexpr qsizetype kTotal = 3000;
    static constexpr qsizetype kMaxCookieBytes = 4096;

    using QNetworkCookieJar::QNetworkCookieJar;

    // Takes the Set-Cookie field values of one answer from `url`, in the order they came.
    void StoreFromAnswer(const QList<QByteArray>& setCookieValues, const QUrl& url);
    // The value of the Cookie header for a request to `url`; empty when none matches.
    std::string HeaderFor(const QUrl& url) const;

    qsizetype size() const { return allCookies().size(); }
    QList<QNetworkCookie> all() const { return allCookies(); }

private:
    void Trim();
};

} // namespace quelmo::net
