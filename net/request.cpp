/*
 * Writes the GET and CONNECT requests as plain strings. Both GET forms go through one builder and
 * differ in the request target and in the proxy credential; CONNECT is put together separately,
 * because it carries nothing but Host and that credential.
 */
#include "net/request.h"

namespace quelmo::net {

namespace {

constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Vandrel2)";
constexpr char kAccept[] = "text/html, */*";
constexpr char kContentType[] = "text/html";

std::string Request(const std::string& requestTarget, const Address& address,
                    const std::string& cookieHeader, const std::string& proxyAuthorization) {
    std::string r;
    // Only a size hint: the host and the proxy credential are not counted, and a longer request
    // just makes the string grow.
    r.reserve(256 + requestTarget.size() + cookieHeader.size());
    r += "GET " + requestTarget + " HTTP/1.1\r\n";
    r += "Content-Type: ";
    r += kContentType;
    r += "\r\nHost: " + address.hostHeader + "\r\n";
    r += "Accept: ";
    r += kAccept;
    r += "\r\nUser-Agent: ";
    r += kUserAgent;
    r += "\r\n";
    if (!cookieHeader.empty())
        r += "Cookie: " + cookieHeader + "\r\n";
    if (!proxyAuthorization.empty())
        r += "Proxy-Authorization: " + proxyAuthorization + "\r\n";
    // The blank line ends the headers and, as there is no body, the whole request.
    r += "\r\n";
    return r;
}

// host:port, bracketed for IPv6, the port always present.
std::string Authority(const Address& address) {
    // A colon marks an IPv6 literal, which is expected without brackets: "::1" with port 443 gives
    // "[::1]:443", "example.org" gives "example.org:443".
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ':' + std::to_string(address.port);
}

} // namespace

std::string RequestBytes(const Address& address, const std::string& cookieHeader) {
    return Request(address.target, address, cookieHeader, {});
}

std::string ProxyRequestBytes(const Address& address, const std::string& cookieHeader,
                              const std::string& proxyAuthorization) {
    return Request(address.Text(), address, cookieHeader, proxyAuthorization);
}

std::string ConnectRequestBytes(const Address& address, const std::string& proxyAuthorization) {
    const std::string authority = Authority(address);
    std::string r = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!proxyAuthorization.empty())
        r += "Proxy-Authorization: " + proxyAuthorization + "\r\n";
    r += "\r\n";
    return r;
}

} // namespace quelmo::net
