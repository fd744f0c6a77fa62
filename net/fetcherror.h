#pragma once
// Why a fetch failed, as a value the caller can look at, and how a fetch ends: a FetchResult,
// empty on success. The window says the error in Japanese (ui/errortexts.h).

#include "core/base/result.h"

#include <QSslError>

#include <string>

namespace quelmo::net {

struct FetchError {
    enum class Kind {
        BadAddress,        // the address cannot be fetched (scheme, host, port)
        HostNotFound,      // the name did not resolve
        Refused,           // no address of the host took the connection
        ConnectTimeout,    // resolving, connecting and the TLS handshake took too long
        IdleTimeout,       // no byte arrived in time while waiting for the answer
        Certificate,       // the server's certificate failed a check; `certificate` says which
        Tls,               // the TLS handshake failed for another reason, or TLS is unavailable
        ConnectionLost,    // the connection broke or closed before the answer was complete
        BadAnswer,         // not a readable HTTP answer
        LineTooLong,       // a status, header or chunk-size line over the limit
        HttpStatus,        // an answer that is not a success; `code` and `reason`
        TooManyRedirects,  // more than the redirect limit
        BadRedirect,       // a Location that cannot be read or leaves http and https
        Abandoned,         // abort(), Esc in the window
        PageNotTaken,      // the consumer of the body refused it
        PageTimeout,       // the page had not ended within its time limit
        ProxyUnusable,     // the proxy setting cannot be read, or names no HTTP proxy
        ProxyNotFound,     // the proxy's name did not resolve
        ProxyRefused,      // no address of the proxy took the connection
        ProxyAuthRequired, // the proxy answered 407: credentials missing or refused
        ProxyTunnelDenied, // the proxy answered CONNECT with another failure; `code`
    };

    explicit FetchError(Kind kind, std::string detail = {})
        : kind(kind), detail(std::move(detail)) {}

    Kind kind;
    int code = 0;                                         // HttpStatus, ProxyTunnelDenied
    std::string reason;                                   // HttpStatus: the reason phrase
    QSslError::SslError certificate = QSslError::NoError; // Certificate
    std::string detail;                                   // for logs and tests, in English
};

using FetchResult = Result<void, FetchError>;

} // namespace quelmo::net
