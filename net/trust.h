#pragma once

#include <QList>
#include <QSslCertificate>

#include <optional>

namespace quelmo::net {

// The certificates TLS connections trust. Normally the system's (nullopt: Qt loads them on
// demand, by hash, from the system's folders). When SSL_CERT_FILE names a PEM bundle, the
// certificates in it instead (added to those the process's default TLS configuration names, if
// any), as curl's --cacert takes them: the usual way to give a program a
// private or company CA without touching the machine's store. Qt 6.4 does not read the variable
// itself. SSL_CERT_DIR is left alone: a folder would have to be read whole up front (~0.4 s for
// the system's), where Qt's own lookup reads one file per issuer. Read once.
const std::optional<QList<QSslCertificate>>& TrustedCertificatesFromEnvironment();

} // namespace quelmo::net
