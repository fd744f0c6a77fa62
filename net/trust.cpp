/*
 * Loads the bundle named by SSL_CERT_FILE on the first call and returns a reference to that same
 * result from then on.
 */
#include "net/trust.h"

#include <QSslCertificate>

#include <cstdlib>

namespace quelmo::net {

const std::optional<QList<QSslCertificate>>& TrustedCertificatesFromEnvironment() {
    static const std::optional<QList<QSslCertificate>> certificates = [] {
        const char* file = std::getenv("SSL_CERT_FILE");
        if (file == nullptr || *file == '\0')
            return std::optional<QList<QSslCertificate>>();
        // FixedString takes the path literally, wildcards included. A file without a readable
        // certificate gives an empty list, not nullopt.
        return std::optional<QList<QSslCertificate>>(QSslCertificate::fromPath(
            QString::fromLocal8Bit(file), QSsl::Pem, QSslCertificate::PatternSyntax::FixedString));
    }();
    return certificates;
}

} // namespace quelmo::net
