#pragma once

#include "net/address.h"

#include <string>

namespace quelmo::net {

// The request of every fetch and every hop, byte for byte: GET, the safe target and HTTP/1.1,
// then Content-Type, Host, Accept, User-Agent and, when the store holds matching cookies,
// Cookie; no other header and no body. Over TLS the same bytes go inside the encryption.
std::string RequestBytes(const Address& address, const std::string& cookieHeader);

// The same request sent to an HTTP proxy for a plain http:// address: the absolute address in
// the request line, the same headers, and Proxy-Authorization last when `proxyAuthorization`
// is not empty.
std::string ProxyRequestBytes(const Address& address, const std::string& cookieHeader,
                              const std::string& proxyAuthorization);

// The tunnel request for an https:// address: "CONNECT host:port HTTP/1.1", Host with the same
// value, and Proxy-Authorization when `proxyAuthorization` is not empty.
std::string ConnectRequestBytes(const Address& address, const std::string& proxyAuthorization);

} // namespace quelmo::net
