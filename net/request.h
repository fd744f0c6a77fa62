#pragma once

#include "net/address.h"

#include <string>

namespace quelmo::net {

// The request of every fetch and every hop, byte for byte: GET, the safe target and HTTP/1.1,
// then Content-Type, Host, Accept, User-Agent and, when the store holds matching cookies,
// Cookie; no other header and no body. Over TLS the same bytes go inside the encryption.
std::string RequestBytes(const Address& address, const std::string& cookieHeader);

} // namespace quelmo::net
