#pragma once
// Throw-away certificates made with the openssl tool in a temporary folder: a CA that only this
// test process trusts (added to Qt's default TLS configuration, never to the machine's store),
// and server certificates that pass or fail each check.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

namespace quelmo::testing {

class TestCertificates {
public:
    // good: localhost, 127.0.0.1 and ::1, signed by the CA, valid now. expired: the same names,
    // valid only in 2020. wronghost: wrong.example only. self: localhost, signed by itself.
    bool Make() {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("bash"), {QStringLiteral("-c"), QString::fromLatin1(kScript),
                                         QStringLiteral("make-certs"), dir_.path()});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            error_ = QString::fromUtf8(p.readAll());
            return false;
        }
        return true;
    }
    QString error() const { return error_; }
    QString pem(const QString& name) const { return dir_.filePath(name + QStringLiteral(".pem")); }
    QString key(const QString& name) const { return dir_.filePath(name + QStringLiteral(".key")); }

    // This process, and only it, trusts the test CA from now on.
    void TrustCaInThisProcess() const {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.addCaCertificates(QSslCertificate::fromPath(pem(QStringLiteral("ca"))));
        QSslConfiguration::setDefaultConfiguration(c);
    }

private:
    static constexpr const char* kScript = R"SH(
set -eu
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1"; }
stamp() { date -u -d "$1" +%Y%m%d%H%M%SZ; }
key ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 30 -subj "/CN=Quelmo Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
printf '%s\n' '[ ca ]' 'default_ca = testca' '[ testca ]' 'database = index.txt' \
  'new_certs_dir = .' 'certificate = ca.pem' 'private_key = ca.key' 'serial = serial' \
  'default_md = sha256' 'policy = anything' 'copy_extensions = copy' 'unique_subject = no' \
  '[ anything ]' 'commonName = supplied' > ca.cnf
: > index.txt
echo 1000 > serial
sign() { # name, names, first day, last day, common name
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$5" -addext "subjectAltName=$2" -out "$1.csr"
  openssl ca -batch -config ca.cnf -in "$1.csr" -out "$1.pem" -startdate "$3" -enddate "$4" -notext
}
sign good "DNS:localhost,IP:127.0.0.1,IP:::1" "$(stamp '-1 day')" "$(stamp '+30 days')" localhost
sign expired "DNS:localhost,IP:127.0.0.1" 20200101000000Z 20210101000000Z localhost
sign wronghost "DNS:wrong.example" "$(stamp '-1 day')" "$(stamp '+30 days')" wrong.example
key self.key
openssl req -x509 -new -key self.key -out self.pem -days 30 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
)SH";

    QTemporaryDir dir_;
    QString error_;
};

} // namespace quelmo::testing
