#pragma once

#include <QList>
#include <QSslCertificate>

#include <optional>

namespace quelmo::net {

// The certificates TLS connections trust. Normally the system's (nullopt: Qt loads them on
// demand). When SSL_CERT_FILE or SSL_CERT_DIR is set, those certificates instead, as OpenSSL's
// own tools and curl take them: the usual way to give a program a private or company CA without
// touching the machine's store. Qt 6.4 does not read these variables itself. Read once.
const std::optional<QList<QSslCertificate>>& TrustedCertificatesFromEnvironment();

} // namespace quelmo::net
