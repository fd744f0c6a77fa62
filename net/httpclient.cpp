#include "net/httpclient.h"

#include "net/fetchmachine.h"

namespace quelmo::net {

HttpClient::HttpClient(QObject* parent)
    : QObject(parent), d_(std::make_unique<FetchMachine>(this)) {}

HttpClient::~HttpClient() = default;

bool HttpClient::get(const std::string& url, BodySink sink) {
    if (busy_)
        return false;
    d_->Start(url, std::move(sink));
    return true;
}

void HttpClient::abort() {
    d_->Abort();
}

const FetchError& HttpClient::lastError() const {
    return d_->error();
}

const std::string& HttpClient::finalAddress() const {
    return d_->finalAddress();
}

void HttpClient::setProxySources(ProxySources sources) {
    d_->setProxySources(std::move(sources));
}

const CookieStore* HttpClient::cookies() const {
    return d_->cookies();
}

} // namespace quelmo::net
