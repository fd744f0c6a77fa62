#pragma once

#include "net/httpclient.h"

#include <QObject>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quelmo::net {

// Several GETs side by side, as a browser fetches a page's stylesheets: up to kPerHost
// connections to one scheme, host and port, each fetch on a connection already open to its
// host when one is free, else on a new one while the host has fewer than kPerHost, else queued
// until one is free. Every client shares the first client's cookie store (one store for all),
// proxy setting and time-outs; each fetch keeps the rules and time-outs of HttpClient.
//
//     HttpClientPool pool(&client);          // `client` is one of the pool's; not owned
//     pool.open(pageUrl, 3);                 // optional: connections ready before they're needed
//     pool.get(url, sink, [](bool ok, const std::string& finalAddress) { ... });
//     pool.get(url, sink, done, [](const std::string& contentType) { ... });  // before the
//                                            // answer's first piece reaches `sink`
//     pool.abort();                          // every queued and running fetch of the pool ends
//                                            // unheard: no `done` runs after it
//
// `done` runs exactly once per get() that was not abandoned, on a later turn of the event loop.
// The first client runs pool fetches only while the owner leaves it idle; its signals still go
// to whoever listens to it. An owner's fetch running on it when open() is called counts among
// the connections to open()'s host, and the pool leaves that client alone until its
// finished() has been delivered. Memory: one client (a connection, its buffers) per connection.
class HttpClientPool : public QObject {
    Q_OBJECT
public:
    static constexpr int kPerHost = 6;
    // `address`: the final address on success; on a failure, the address whose body had begun
    // to arrive (HttpClient::answerAddress), else empty.
    using Done = std::function<void(bool ok, const std::string& address)>;
    using Header = std::function<void(const std::string& contentType)>;

    explicit HttpClientPool(HttpClient* first, QObject* parent = nullptr);
    ~HttpClientPool() override;

    void get(const std::string& url, BodySink sink, Done done, Header header = {});
    // Opens connections to url's host until `count` besides the first client's are open or
    // opening there, within kPerHost; a later get() there waits for one of them rather than
    // opening its own.
    void open(const std::string& url, int count);
    void abort();

private:
    struct Member {
        HttpClient* client;
        std::unique_ptr<HttpClient> owned; // all but the first
        std::string host;                  // the connection key of what it does
        std::string url;                   // and an address there
        bool running = false;              // a fetch or an opening of ours runs on it
        bool opening = false;
        bool ownersFetch = false; // the first client runs its owner's fetch, not yet heard ended
        Done done;
    };
    struct Job {
        std::string url;
        std::string host;
        BodySink sink;
        Done done;
        Header header;
    };

    Member& Add(std::unique_ptr<HttpClient> client, HttpClient* first);
    void Finished(Member& member, bool ok);
    void Pump();
    bool Start(Member& member, Job& job);
    int Count(const std::string& url, const std::string& host) const;
    Member* Idle(const Job& job, std::map<std::string, int>& deferred);

    HttpClient* first_;
    std::vector<std::unique_ptr<Member>> members_;
    std::deque<Job> queue_;
    quint64 generation_ = 0;
};

} // namespace quelmo::net
