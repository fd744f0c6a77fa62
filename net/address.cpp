/*
 * Turns text into an Address and an Address back into text. ParseAddress takes off the scheme,
 * gives ReadAuthority everything up to the first '/', '?' or '#', and passes the remainder through
 * SafeTarget. The scheme has to be set before ReadAuthority runs, because the default port depends
 * on it. ResolveReference lets QUrl combine the two addresses and then goes through ParseAddress
 * again, so a redirect meets the same checks as a first address. AddressFromTyped and
 * WithoutUserInfo only rewrite text and report no errors.
 */
#include "net/address.h"

#include "core/base/asciitext.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <algorithm>

namespace quelmo::net {

namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// Bytes from 0x80 up are left to the callers: the host converts them to ACE, the target
// percent-encodes them.
bool IsUnsafeByte(unsigned char c) {
    return c <= 0x20 || c == 0x7F;
}

// Writes `port` only on success. An empty text counts as 0 and fails, so the caller tests for that
// first.
bool ReadPort(std::string_view text, std::uint16_t& port) {
    unsigned long value = 0;
    for (char c : text) {
        // Testing the value before each digit keeps it at 655359 or less, so a long run of digits
        // cannot overflow. "65536" passes the loop and is refused after it.
        if (c < '0' || c > '9' || value > 65535)
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

Result<void, AddressError> ReadAuthority(std::string authority, Address& a) {
    // The last '@' counts: "a@b@host" leaves "host".
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    std::string host;
    // Views into `authority`, which must not change again until ReadPort has run.
    std::string_view portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos)
            return Failure(AddressError::BadHost);
        host = authority.substr(0, close + 1);
        // "[::1]:8080" gives host "[::1]", a.host "::1" and after ":8080". "[]" leaves a.host
        // empty and ends as NoHost.
        a.host = authority.substr(1, close - 1);
        const std::string_view after = std::string_view(authority).substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return Failure(AddressError::BadHost);
            hasPort = true;
            portText = after.substr(1);
        }
        a.ipLiteral = true;
    } else {
        // Without a colon this is npos and substr takes the whole text.
        const std::size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            portText = std::string_view(authority).substr(colon + 1);
        }
        // A colon left in a name would be read as the port's by the next reader of our text.
        if (host.find(':') != std::string::npos)
            return Failure(AddressError::BadHost);
        a.host = host;
    }
    if (host.empty() || a.host.empty())
        return Failure(AddressError::NoHost);
    bool nonAscii = false;
    for (unsigned char c : host) {
        if (IsUnsafeByte(c))
            return Failure(AddressError::UnsafeHost);
        nonAscii = nonAscii || c >= 0x80;
    }
    // Comes before the digits test below, so that test sees the converted name.
    if (nonAscii) {
        const QByteArray ace = QUrl::toAce(QString::fromUtf8(host.data(), qsizetype(host.size())));
        if (ace.isEmpty())
            return Failure(AddressError::BadHost);
        host = a.host = ace.toStdString();
    }
    if (!a.ipLiteral) {
        // Digits and dots only: a numeric IPv4 address, checked against the certificate's IP
        // entries rather than its names.
        a.ipLiteral = a.host.find_first_not_of("0123456789.") == std::string::npos;
    }
    // The default goes in first: "host:" with nothing after the colon keeps it.
    a.port = DefaultPort(a.scheme);
    if (hasPort && !portText.empty() && !ReadPort(portText, a.port))
        return Failure(AddressError::BadPort);
    // Built from the number, not the typed port: on http, "host:0080" becomes "host" and
    // "host:08080" becomes "host:8080".
    a.hostHeader = host;
    if (a.port != DefaultPort(a.scheme))
        a.hostHeader += ':' + std::to_string(a.port);
    return {};
}

std::string SafeTarget(std::string remainder) {
    if (const std::size_t hash = remainder.find('#'); hash != std::string::npos)
        remainder.erase(hash);
    // "?q=1" becomes "/?q=1", since a request target needs a path.
    if (remainder.empty() || remainder.front() == '?')
        remainder.insert(remainder.begin(), '/');
    static const char hex[] = "0123456789ABCDEF";
    std::string target;
    target.reserve(remainder.size());
    for (unsigned char c : remainder) {
        // A space becomes "%20" and byte 0xC3 "%C3". '%' itself passes, so escapes already present
        // are not encoded twice.
        if (IsUnsafeByte(c) || c >= 0x80) {
            target += '%';
            target += hex[c >> 4];
            target += hex[c & 15];
        } else {
            target += static_cast<char>(c);
        }
    }
    return target;
}

} // namespace

std::uint16_t DefaultPort(Scheme scheme) {
    return scheme == Scheme::Https ? 443 : 80;
}

std::string Address::Text() const {
    return std::string(scheme == Scheme::Https ? kHttps : kHttp) + hostHeader + target;
}

// FetchMachine appends the proxy after another space and compares by prefix up to a space, so this
// layout must stay unambiguous; ReadAuthority lets no space into a host.
std::string Address::ConnectionKey() const {
    return std::string(scheme == Scheme::Https ? kHttps : kHttp) + LowerAscii(host) + ' ' +
           std::to_string(port);
}

const char* AddressErrorName(AddressError error) {
    switch (error) {
    case AddressError::NotHttp:
        return "Not an http or https address";
    case AddressError::NoHost:
        return "No host";
    case AddressError::BadHost:
        return "Bad host";
    case AddressError::UnsafeHost:
        return "Bad character in host";
    case AddressError::BadPort:
        return "Bad port";
    }
    return "Bad address";
}

Result<Address, AddressError> ParseAddress(std::string_view text) {
    Address a;
    std::string_view rest;
    if (StartsWithNoCase(text, kHttps)) {
        a.scheme = Scheme::Https;
        rest = text.substr(kHttps.size());
    } else if (StartsWithNoCase(text, kHttp)) {
        rest = text.substr(kHttp.size());
    } else {
        return Failure(AddressError::NotHttp);
    }
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    if (auto read = ReadAuthority(std::string(rest.substr(0, authorityEnd)), a); !read)
        return Failure(read.error());
    // The npos case is split off because substr(npos) would throw.
    a.target =
        SafeTarget(authorityEnd == std::string_view::npos ? std::string()
                                                          : std::string(rest.substr(authorityEnd)));
    return a;
}

std::string AddressFromTyped(const std::string& typed) {
    const std::string lower = LowerAscii(typed);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (lower.rfind(kHttp, 0) == 0 || lower.rfind(kHttps, 0) == 0)
        return typed;
    return std::string(kHttp) + lower;
}

std::string WithoutUserInfo(std::string_view text) {
    std::size_t start = 0;
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (const std::size_t colon = text.find("://");
        colon != std::string_view::npos && colon > 0 &&
        kLetters.find(text[0]) != std::string_view::npos &&
        text.substr(0, colon).find_first_not_of("0123456789+-.abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
            std::string_view::npos)
        start = colon + 3;
    // With no delimiter find_first_of gives npos, which min turns into the text's length.
    const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
    const std::size_t at = text.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos)
        return std::string(text);
    return std::string(text.substr(0, start)).append(text.substr(start + at + 1));
}

std::optional<Address> ResolveReference(const Address& base, std::string_view reference) {
    // Surrounding blanks are not part of the reference; anything else unsafe is encoded by QUrl's
    // tolerant reading or refused by the parse below.
    while (!reference.empty() && (reference.front() == ' ' || reference.front() == '\t'))
        reference.remove_prefix(1);
    while (!reference.empty() && (reference.back() == ' ' || reference.back() == '\t'))
        reference.remove_suffix(1);
    // By RFC 3986 an empty reference means the base itself, which would fetch the same address
    // again.
    if (reference.empty())
        return std::nullopt;
    const QUrl relative(QString::fromUtf8(reference.data(), qsizetype(reference.size())),
                        QUrl::TolerantMode);
    if (!relative.isValid())
        return std::nullopt;
    const QUrl from = QUrl::fromEncoded(QByteArray::fromStdString(base.Text()), QUrl::StrictMode);
    if (!from.isValid())
        return std::nullopt;
    QUrl next = from.resolved(relative);
    next.setFragment(QString());
    const QString scheme = next.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (next.host().isEmpty())
        return std::nullopt;
    // Parsing the encoded text fills in port, hostHeader and target by the usual rules.
    auto address = ParseAddress(next.toEncoded(QUrl::FullyEncoded).toStdString());
    if (!address)
        return std::nullopt;
    return *std::move(address);
}

} // namespace quelmo::net
