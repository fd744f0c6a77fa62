/*
 * Decides whether a fetch connects straight to its address or through an HTTP proxy, and reads
 * that proxy's host, port and credentials. A choice starts from the environment's variables and
 * moves to the desktop's list only when the first answer is AskDesktop. Both routes apply the
 * no_proxy entries first and then build the server with the same parser, so a host is checked in
 * one way whichever source named it. No state is kept between calls.
 */
#include "net/proxychoice.h"

#include "core/base/asciitext.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QUrl>

namespace quelmo::net {

namespace {

// Applies only when an address names no port. ProxyFromDesktop writes a port into each address it
// builds, so its servers never get this one.
constexpr std::uint16_t kDefaultProxyPort = 1080;

bool IsUnsafeByte(unsigned char c) {
    return c <= 0x20 || c == 0x7F;
}

// Takes one to five digits, which keeps the sum at 99999 or below, so it cannot overflow before
// the range check. `port` is written only on success, which lets callers preset a default.
// EntryMatches reads prefix lengths with it too.
bool ReadPort(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    port = std::uint16_t(value);
    return true;
}

std::string PercentDecoded(std::string_view text) {
    return QByteArray::fromPercentEncoding(QByteArray(text.data(), qsizetype(text.size())))
        .toStdString();
}

std::optional<QHostAddress> NumericAddress(std::string_view text) {
    QHostAddress a;
    if (text.empty() || !a.setAddress(QString::fromLatin1(text.data(), qsizetype(text.size()))))
        return std::nullopt;
    return a;
}

// Removes one dot at most, so "example.com." and "example.com" compare equal.
std::string_view WithoutTrailingDot(std::string_view s) {
    if (!s.empty() && s.back() == '.')
        s.remove_suffix(1);
    return s;
}

// One no_proxy entry against the host, its kind and its port.
bool EntryMatches(std::string_view entry, const Address& address) {
    // The entry's own port, when it names one.
    std::string_view host = entry;
    // Brackets or a single colon mark a port: "example.com:8080" becomes host example.com and port
    // 8080. Two or more colons without brackets, as in "fd00::1", are an IPv6 address and stay
    // whole.
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return false;
        const std::string_view after = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!after.empty()) {
            std::uint16_t port = 0;
            if (after.front() != ':' || !ReadPort(after.substr(1), port) || port != address.port)
                return false;
        }
    } else if (const std::size_t colon = host.find(':');
               colon != std::string_view::npos &&
               host.find(':', colon + 1) == std::string_view::npos) {
        std::uint16_t port = 0;
        if (!ReadPort(host.substr(colon + 1), port) || port != address.port)
            return false;
        host = host.substr(0, colon);
    }
    if (host.empty())
        return false;

    // Only a numeric host gets a target. A name is not looked up here, so an address entry cannot
    // match it.
    const std::optional<QHostAddress> target =
        address.ipLiteral ? NumericAddress(address.host) : std::nullopt;
    if (target) {
        std::string_view network = host;
        int bits = -1;
        if (const std::size_t slash = host.find('/'); slash != std::string_view::npos) {
            network = host.substr(0, slash);
            std::uint16_t value = 0;
            const std::string_view bitsText = host.substr(slash + 1);
            if (bitsText == "0")
                bits = 0;
            else if (ReadPort(bitsText, value))
                bits = value;
            else
                return false;
        }
        const std::optional<QHostAddress> net = NumericAddress(network);
        if (!net || net->protocol() != target->protocol())
            return false;
        const int width = target->protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
        // No length, or 0 as curl reads it: the one address.
        if (bits <= 0)
            bits = width;
        if (bits > width)
            return false;
        return target->isInSubnet(*net, bits);
    }
    if (address.ipLiteral)
        return false;

    std::string_view name = WithoutTrailingDot(address.host);
    std::string_view suffix = WithoutTrailingDot(host);
    if (!suffix.empty() && suffix.front() == '.')
        suffix.remove_prefix(1);
    if (suffix.empty() || suffix.size() > name.size())
        return false;
    if (suffix.size() == name.size())
        return EqualsNoCase(suffix, name);
    return name[name.size() - suffix.size() - 1] == '.' &&
           EqualsNoCase(suffix, name.substr(name.size() - suffix.size()));
}

// Order in the list is precedence, and an empty value falls through to the next name.
std::string FirstSet(const EnvironmentLookup& env, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        std::string value = env(name);
        if (!value.empty())
            return value;
    }
    return {};
}

// An address that could not be read becomes Unusable and not Direct, so a set proxy is never
// silently bypassed.
ProxyChoice Through(std::optional<ProxyServer> server) {
    ProxyChoice c;
    if (!server) {
        c.kind = ProxyChoice::Kind::Unusable;
        return c;
    }
    c.kind = ProxyChoice::Kind::Proxy;
    c.server = std::move(*server);
    return c;
}

} // namespace

// User "a" with password "b" gives "Basic YTpi". HasCredentials() is not consulted here; that is
// left to the caller.
std::string ProxyServer::Authorization() const {
    const QByteArray pair = QByteArray::fromStdString(user + ':' + password);
    return "Basic " + pair.toBase64().toStdString();
}

std::optional<ProxyServer> ParseProxyAddress(std::string_view text) {
    text = TrimWebSpace(text);
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
        if (!EqualsNoCase(text.substr(0, scheme), "http"))
            return std::nullopt;
        text.remove_prefix(scheme + 3);
    }
    // The cut comes before the credentials are split off, so a '/', '?' or '#' in a password must
    // be percent-encoded.
    std::string_view authority = text.substr(0, text.find_first_of("/?#"));
    ProxyServer p;
    // The last '@' ends the credentials and the first ':' divides them: "u:p@q@host:81" gives user
    // u, password p@q and host:81. Decoding follows the split, so an encoded separator stays part
    // of its value.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view info = authority.substr(0, at);
        const std::size_t colon = info.find(':');
        p.user = PercentDecoded(info.substr(0, colon));
        if (colon != std::string_view::npos)
            p.password = PercentDecoded(info.substr(colon + 1));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
        if (!NumericAddress(host))
            return std::nullopt;
        p.ipLiteral = true;
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
        if (portText.empty())
            return std::nullopt;
    }
    if (host.empty())
        return std::nullopt;
    bool nonAscii = false;
    for (unsigned char c : host) {
        // This also refuses IPv6 without brackets: "::1" was split at its last colon, which leaves
        // ":" as the host.
        if (IsUnsafeByte(c) || c == '@' || (!p.ipLiteral && c == ':'))
            return std::nullopt;
        nonAscii = nonAscii || c >= 0x80;
    }
    p.host = std::string(host);
    if (nonAscii) {
        const QByteArray ace = QUrl::toAce(QString::fromUtf8(host.data(), qsizetype(host.size())));
        if (ace.isEmpty())
            return std::nullopt;
        p.host = ace.toStdString();
    }
    if (!p.ipLiteral)
        p.ipLiteral = p.host.find_first_not_of("0123456789.") == std::string::npos;
    p.port = kDefaultProxyPort;
    // A port that is given but unreadable fails the whole address; the default does not replace
    // it.
    if (!portText.empty() && !ReadPort(portText, p.port))
        return std::nullopt;
    return p;
}

bool NoProxyMatches(std::string_view noProxy, const Address& address) {
    noProxy = TrimWebSpace(noProxy);
    if (noProxy == "*")
        return true;
    std::size_t i = 0;
    while (i < noProxy.size()) {
        const std::size_t end = noProxy.find_first_of(", \t", i);
        // Neighbouring separators yield empty entries, which are skipped: in "a.com, b.com" the
        // comma ends the first entry and the blank after it gives an empty one.
        const std::string_view entry =
            noProxy.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        if (!entry.empty() && EntryMatches(entry, address))
            return true;
        if (end == std::string_view::npos)
            break;
        i = end + 1;
    }
    return false;
}

std::string NoProxyValue(const EnvironmentLookup& env) {
    return FirstSet(env, {"no_proxy", "NO_PROXY"});
}

ProxyChoice ChooseProxyFromEnvironment(const Address& address, const EnvironmentLookup& env) {
    std::string value = address.scheme == Scheme::Https
                            ? FirstSet(env, {"https_proxy", "HTTPS_PROXY"})
                            : FirstSet(env, {"http_proxy"});
    if (value.empty())
        value = FirstSet(env, {"all_proxy", "ALL_PROXY"});
    // all_proxy needs no second look below, since both its spellings were just found empty. With
    // only https_proxy set, an http address gets Direct.
    if (value.empty()) {
        // The environment is the whole setting once it names a proxy for any scheme, as it is
        // for curl; only a session without one leaves the choice to the desktop.
        const bool anyProxySet =
            !FirstSet(env, {"http_proxy", "https_proxy", "HTTPS_PROXY"}).empty();
        ProxyChoice c;
        c.kind = anyProxySet ? ProxyChoice::Kind::Direct : ProxyChoice::Kind::AskDesktop;
        return c;
    }
    // Tested before the value is parsed, so an excluded host goes direct even when the proxy
    // address is unreadable.
    if (NoProxyMatches(NoProxyValue(env), address))
        return {};
    return Through(ParseProxyAddress(value));
}

ProxyChoice ProxyFromDesktop(const Address& address, const QList<QNetworkProxy>& desktop,
                             std::string_view noProxy) {
    if (NoProxyMatches(noProxy, address))
        return {};
    // The list is in order of preference: the first entry that says no proxy or can be used
    // decides, and `continue` moves on to the next one.
    for (const QNetworkProxy& p : desktop) {
        switch (p.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::DefaultProxy:
            return {};
        case QNetworkProxy::HttpCachingProxy:
            // Cannot tunnel: good for plain HTTP only.
            if (address.scheme == Scheme::Https)
                continue;
            [[fallthrough]];
        case QNetworkProxy::HttpProxy: {
            // Through the same reading as the environment's, so that both give the same server.
            QString text = QStringLiteral("http://");
            // An IPv6 host name needs brackets, or the parser would take its last colon for the
            // port's.
            const QString host = p.hostName();
            text +=
                host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
            // Port 0 means none was given, and ReadPort would refuse it.
            text += QLatin1Char(':') + QString::number(p.port() != 0 ? p.port() : 8080);
            std::optional<ProxyServer> server = ParseProxyAddress(text.toStdString());
            if (server) {
                // Set after parsing, as they are: they are not percent-encoded, and an '@' or ':'
                // in them cannot disturb the split.
                server->user = p.user().toStdString();
                server->password = p.password().toStdString();
            }
            // The search ends here even if the host was unreadable; that gives Unusable, and later
            // entries are not tried.
            return Through(std::move(server));
        }
        default:
            continue;
        }
    }
    ProxyChoice c;
    // Reached when no entry decided: an empty list means no proxy, while a list of other kinds
    // only, or of caching proxies for https, is Unusable.
    c.kind = desktop.isEmpty() ? ProxyChoice::Kind::Direct : ProxyChoice::Kind::Unusable;
    return c;
}

} // namespace quelmo::net
