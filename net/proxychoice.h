#pragma once
// Which HTTP proxy, if any, a fetch goes through: the rules of the user's other programs, as pure
// functions of the address and of what the environment and the desktop say. Nothing here reads
// the process's environment or opens a socket; the caller hands both sources in.
//
// Usage:
//   ProxyChoice c = ChooseProxyFromEnvironment(address, lookup);
//   if (c.kind == ProxyChoice::Kind::AskDesktop)
//       c = ProxyFromDesktop(address, desktopList, noProxyValue);  // the desktop's own answer
//   ... Direct: connect to the address; Proxy: to c.server; Unusable: fail the fetch.
//
// The environment (curl's rules): for http:// the variable http_proxy (lower case only: the
// upper-case name can be set by a web server's client through a "Proxy:" header to a CGI
// program), for https:// https_proxy, else HTTPS_PROXY; for either, when those are unset,
// all_proxy, else ALL_PROXY. An empty variable counts as unset. no_proxy, else NO_PROXY, names
// the hosts that go direct. When no proxy variable is set at all, the desktop's setting decides,
// and no_proxy applies to its answer too.

#include "net/address.h"

#include <QList>
#include <QNetworkProxy>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelmo::net {

struct ProxyServer {
    std::string host; // ACE form, IPv6 without brackets
    bool ipLiteral = false;
    std::uint16_t port = 0;
    // Percent-decoded; sent only to the proxy, as Basic authentication, when `user` is set.
    std::string user;
    std::string password;

    bool HasCredentials() const { return !user.empty(); }
    // The value of the Proxy-Authorization header: "Basic " and base64 of "user:password".
    std::string Authorization() const;
    bool operator==(const ProxyServer&) const = default;
};

struct ProxyChoice {
    enum class Kind {
        Direct,     // straight to the address's host
        Proxy,      // through `server`
        AskDesktop, // the environment names no proxy: the desktop's setting decides
        Unusable,   // a proxy is set but cannot be used (unreadable, or not an HTTP proxy)
    };
    Kind kind = Kind::Direct;
    ProxyServer server;
};

// Returns a variable's value, empty when it is unset.
using EnvironmentLookup = std::function<std::string(const char* name)>;

// Reads a proxy address as curl does: "[http://][user[:password]@]host[:port][/...]", the port
// 1080 when none is given. nullopt for another scheme (https://, socks...), no host, a bad port,
// or a host with bytes that could split a header.
std::optional<ProxyServer> ParseProxyAddress(std::string_view text);

// Whether a no_proxy value sends `address` direct: "*" alone matches every host; otherwise
// entries separated by commas or blanks. A name entry matches the host itself and every name
// below it ("example.com" and ".example.com" both match www.example.com, not myexample.com), in
// any case of letters, trailing dots ignored. An IP address entry, optionally with "/bits"
// (CIDR), matches a numeric host in that network; a name entry never matches a numeric host.
// An entry may end in ":port" ("[v6]:port" for IPv6), and then matches only that port.
bool NoProxyMatches(std::string_view noProxy, const Address& address);

ProxyChoice ChooseProxyFromEnvironment(const Address& address, const EnvironmentLookup& env);

// The desktop's answer (Qt's system proxy lookup for the address) as a choice: its first entry
// that is no proxy or an HTTP proxy; Unusable when it offers only other kinds. `noProxy` is the
// environment's exclusion list, which wins over the desktop's proxy.
ProxyChoice ProxyFromDesktop(const Address& address, const QList<QNetworkProxy>& desktop,
                             std::string_view noProxy);

// The environment's no_proxy, else NO_PROXY.
std::string NoProxyValue(const EnvironmentLookup& env);

} // namespace quelmo::net
