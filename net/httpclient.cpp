#include "net/httpclient.h"

#include <QTimer>

namespace quelmo::net {

HttpClient::HttpClient(QObject* parent) : QObject(parent) {}
HttpClient::~HttpClient() = default;

void HttpClient::get(const std::string&, BodySink) {
    busy_ = true;
    QTimer::singleShot(0, this, [this] {
        busy_ = false;
        emit finished(false, QStringLiteral("not implemented"));
    });
}

void HttpClient::abort() {}

} // namespace quelmo::net
