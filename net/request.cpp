#include "net/request.h"

namespace quelmo::net {

namespace {

constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Vandrel2)";
constexpr char kAccept[] = "text/html, */*";
constexpr char kContentType[] = "text/html";

} // namespace

std::string RequestBytes(const Address& address, const std::string& cookieHeader) {
    std::string r;
    r.reserve(256 + cookieHeader.size());
    r += "GET " + address.target + " HTTP/1.1\r\n";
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
    r += "\r\n";
    return r;
}

} // namespace quelmo::net
