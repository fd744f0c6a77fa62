/*
 * Guards the client's public calls with the busy flag and hands them to the state machine, which
 * does the network work and holds the results the getters return.
 */
#include "net/httpclient.h"

#include "net/fetchmachine.h"

namespace quelmo::net {

HttpClient::HttpClient(QObject* parent)
    : QObject(parent), d_(std::make_unique<FetchMachine>(this)) {}

// Defined here because destroying d_ needs the complete FetchMachine type, which the header only
// declares.
HttpClient::~HttpClient() = default;

bool HttpClient::get(const std::string& url, BodySink sink) {
    if (busy_)
        return false;
    d_->Start(url, std::move(sink));
    return true;
}

bool HttpClient::open(const std::string& url) {
    if (busy_)
        return false;
    // No sink is needed, since a connect-only start sends no request.
    d_->Start(url, nullptr, true);
    return true;
}

bool HttpClient::keepsConnectionTo(const std::string& url) const {
    const auto address = ParseAddress(url);
    return !busy_ && address && d_->KeepsConnectionTo(*address);
}

const std::string& HttpClient::answerAddress() const {
    return d_->answerAddress();
}

const std::string& HttpClient::contentType() const {
    return d_->contentType();
}

void HttpClient::shareWith(const HttpClient& other) {
    // Shares the holder, not the store, so cookies first stored later by either client reach both;
    // the time-outs below are copied once and don't follow later changes.
    d_->shareCookies(*other.d_);
    d_->setProxySources(other.d_->proxySources());
    connectTimeoutMs_ = other.connectTimeoutMs_;
    idleTimeoutMs_ = other.idleTimeoutMs_;
}

void HttpClient::abort() {
    d_->Abort();
}

void HttpClient::endBody() {
    d_->EndBody();
}

const FetchResult& HttpClient::lastResult() const {
    return d_->result();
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
