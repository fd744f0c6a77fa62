#include "net/trust.h"

#include <QDir>
#include <QSslCertificate>

#include <cstdlib>

namespace quelmo::net {

const std::optional<QList<QSslCertificate>>& TrustedCertificatesFromEnvironment() {
    static const std::optional<QList<QSslCertificate>> certificates = [] {
        const char* file = std::getenv("SSL_CERT_FILE");
        const char* dir = std::getenv("SSL_CERT_DIR");
        const bool hasFile = file != nullptr && *file != '\0';
        const bool hasDir = dir != nullptr && *dir != '\0';
        if (!hasFile && !hasDir)
            return std::optional<QList<QSslCertificate>>();
        QList<QSslCertificate> list;
        if (hasFile)
            list += QSslCertificate::fromPath(QString::fromLocal8Bit(file), QSsl::Pem,
                                              QSslCertificate::PatternSyntax::FixedString);
        if (hasDir) {
            // OpenSSL's form: folders separated by colons, each holding PEM files.
            for (const QString& d :
                 QString::fromLocal8Bit(dir).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
                const QDir folder(d);
                for (const QString& name : folder.entryList(QDir::Files))
                    list += QSslCertificate::fromPath(folder.filePath(name), QSsl::Pem,
                                                      QSslCertificate::PatternSyntax::FixedString);
            }
        }
        return std::optional<QList<QSslCertificate>>(list);
    }();
    return certificates;
}

} // namespace quelmo::net
