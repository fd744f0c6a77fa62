/*
 * Turns error values into the sentences the user reads, with one ErrorText overload for each error
 * type, so a caller passes its error and the type picks the wording. A fetch error may carry
 * details that go into the text: the certificate error, the HTTP status and its reason.
 * WithFullStop is a separate last step that the overloads do not apply themselves.
 */
#include "ui/errortexts.h"

namespace quelmo {

namespace {

QString CertificateText(QSslError::SslError e) {
    switch (e) {
    case QSslError::CertificateExpired:
        return QStringLiteral("証明書の有効期限が切れています。");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("証明書の有効期間がまだ始まっていません。");
    case QSslError::HostNameMismatch:
        return QStringLiteral("証明書がこのホスト名のものではありません。");
    case QSslError::SelfSignedCertificate:
        return QStringLiteral("証明書が自己署名で、信頼できません。");
    // These five codes share one text: in each the chain does not lead to an issuer that is
    // trusted here.
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return QStringLiteral("証明書の発行元が信頼できません。");
    case QSslError::CertificateRevoked:
        return QStringLiteral("証明書は失効しています。");
    // QSslError has many more codes; the rest get this general text, so a certificate failure is
    // never shown blank.
    default:
        return QStringLiteral("証明書の確認に失敗しました。");
    }
}

} // namespace

QString ErrorText(ClipboardError error) {
    // The single kind breaks out to the text below. With no default, a compiler that warns about
    // unhandled enumerators points here when a kind is added.
    switch (error) {
    case ClipboardError::Refused:
        break;
    }
    return QStringLiteral("クリップボードを開くことができません");
}

QString ErrorText(const SettingsError& error) {
    switch (error.kind) {
    case SettingsError::Kind::NotWritable:
        break;
    }
    // The path goes in as the error holds it, so an empty path leaves only the second half of the
    // sentence.
    return QString::fromStdString(error.path) + QStringLiteral(" に書き込めません");
}

QString ErrorText(const PortalError& error) {
    switch (error.kind) {
    case PortalError::Kind::NotOffered:
        return QStringLiteral("デスクトップが色の取得を受け付けません");
    case PortalError::Kind::CallFailed:
        // The D-Bus error text is passed on untranslated, so it may be in another language than
        // the other texts.
        return error.detail;
    case PortalError::Kind::NoColour:
        return QStringLiteral("デスクトップが色を返しませんでした");
    case PortalError::Kind::Ended:
        return QStringLiteral("デスクトップが色の取得を終えました");
    }
    // Reached only by a value outside the enumerators; the text is then empty.
    return {};
}

QString ErrorText(const net::FetchError& error) {
    using Kind = net::FetchError::Kind;
    switch (error.kind) {
    case Kind::BadAddress:
        return QStringLiteral("取得できないアドレスです。");
    case Kind::HostNotFound:
        return QStringLiteral("ホストが見つかりません。");
    case Kind::Refused:
        return QStringLiteral("接続を拒否されました。");
    case Kind::ConnectTimeout:
        return QStringLiteral("接続が時間切れになりました。");
    case Kind::IdleTimeout:
        return QStringLiteral("応答が時間切れになりました。");
    case Kind::Certificate:
        // `certificate` is read for this kind only, just as `code` and `reason` matter only to the
        // HTTP status and the proxy tunnel.
        return CertificateText(error.certificate);
    case Kind::Tls:
        return QStringLiteral("暗号化した接続を確立できませんでした。");
    case Kind::ConnectionLost:
        return QStringLiteral("応答の途中で接続が切れました。");
    case Kind::BadAnswer:
        return QStringLiteral("サーバーの応答を読めませんでした。");
    case Kind::LineTooLong:
        return QStringLiteral("サーバーの応答の行が長すぎます。");
    case Kind::HttpStatus: {
        // Code 404 with the reason "Not Found" gives "HTTP 404 Not Found"; with no reason it stays
        // "HTTP 404", without a trailing blank. The reason is appended after arg has filled in the
        // code, so a "%1" inside it is not taken for a placeholder.
        QString text = QStringLiteral("HTTP %1").arg(error.code);
        if (!error.reason.empty())
            text += QLatin1Char(' ') +
                    QString::fromUtf8(error.reason.data(), qsizetype(error.reason.size()));
        return QStringLiteral("サーバーの応答: %1").arg(text);
    }
    case Kind::TooManyRedirects:
        return QStringLiteral("リダイレクトが多すぎます。");
    case Kind::BadRedirect:
        return QStringLiteral("リダイレクト先のアドレスを読めません。");
    case Kind::Abandoned:
        return QStringLiteral("Esc で中止しました。");
    case Kind::PageNotTaken:
        return QStringLiteral("ページを読み取れませんでした。");
    case Kind::PageTimeout:
        return QStringLiteral("ページの読み込みが時間切れになりました。");
    case Kind::ProxyUnusable:
        return QStringLiteral("プロキシの設定を使えません。");
    case Kind::ProxyNotFound:
        return QStringLiteral("プロキシのホストが見つかりません。");
    case Kind::ProxyRefused:
        return QStringLiteral("プロキシに接続を拒否されました。");
    case Kind::ProxyAuthRequired:
        return QStringLiteral("プロキシが認証を求めています。");
    case Kind::ProxyTunnelDenied:
        return QStringLiteral("プロキシが HTTPS の中継 (CONNECT) を拒否しました (HTTP %1)。")
            .arg(error.code);
    }
    return {};
}

QString WithFullStop(QString text) {
    // The empty check comes first because back() needs at least one character. A text ending in
    // "ん" gets a '.', one ending in '!' (0x21, below 0x2E) stays as it is.
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += QLatin1Char('.');
    return text;
}

} // namespace quelmo
