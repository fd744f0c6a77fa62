/*
 * Spreads GETs over several HttpClients and holds back the jobs for which no client may start yet.
 * get() queues a job, and Pump() walks the queue, asking Idle() for a client and handing the job
 * to Start(). When a client reports finished(), Finished() answers the caller and pumps again.
 * open() sets clients connecting ahead of the jobs, and Idle() makes later jobs wait for those
 * connections. abort() raises generation_, which pending callbacks compare with the value they saw
 * to learn that their work was given up.
 */
#include "net/httpclientpool.h"

#include "net/address.h"

#include <QMetaObject>
#include <QPointer>

namespace quelmo::net {

namespace {

// Gives an empty key for a URL that does not parse: open() then does nothing, while get() queues
// the job all the same.
std::string HostKey(const std::string& url) {
    const auto address = ParseAddress(url);
    return address ? address->ConnectionKey() : std::string();
}

} // namespace

HttpClientPool::HttpClientPool(HttpClient* first, QObject* parent)
    : QObject(parent), first_(first) {
    Add(nullptr, first);
}

HttpClientPool::~HttpClientPool() {
    abort();
}

HttpClientPool::Member& HttpClientPool::Add(std::unique_ptr<HttpClient> client, HttpClient* first) {
    auto member = std::make_unique<Member>();
    member->client = client ? client.get() : first;
    member->owned = std::move(client);
    if (member->owned)
        member->owned->shareWith(*first_);
    // The slot keeps this raw pointer: each Member has its own heap block, so it stays put when
    // members_ grows.
    Member* m = member.get();
    connect(m->client, &HttpClient::finished, this,
            [this, m](const FetchResult& result) { Finished(*m, result.has_value()); });
    members_.push_back(std::move(member));
    return *m;
}

int HttpClientPool::Count(const std::string& url, const std::string& host) const {
    int n = 0;
    for (const auto& m : members_) {
        // A busy member counts by the host it was given, one not running by the connection it
        // keeps; a member for which both hold still counts once.
        if (((m->running || m->ownersFetch) && m->host == host) ||
            (!m->running && m->client->keepsConnectionTo(url)))
            ++n;
    }
    return n;
}

void HttpClientPool::get(const std::string& url, BodySink sink, Done done, Header header) {
    queue_.push_back({url, HostKey(url), std::move(sink), std::move(done), std::move(header)});
    Pump();
}

void HttpClientPool::open(const std::string& url, int count) {
    const std::string host = HostKey(url);
    if (host.empty())
        return;
    if (first_->isBusy() && !members_.front()->running) {
        members_.front()->ownersFetch = true;
        members_.front()->host = host;
        members_.front()->url = url;
    }
    for (const auto& m : members_)
        if (m->client != first_ &&
            ((m->opening && m->host == host) || (!m->running && m->client->keepsConnectionTo(url))))
            --count;
    // Count() is asked anew each round because each opening adds one: at five of six connections,
    // one more is opened and the loop ends.
    for (int i = 0; i < count && Count(url, host) < kPerHost; ++i) {
        Member* m = nullptr;
        for (const auto& candidate : members_)
            if (!candidate->running && !candidate->ownersFetch && !candidate->client->isBusy() &&
                !candidate->client->keepsConnectionTo(url) && candidate->client != first_) {
                m = candidate.get();
                break;
            }
        if (m == nullptr)
            m = &Add(std::make_unique<HttpClient>(), first_);
        if (m->owned)
            m->owned->shareWith(*first_); // the proxy setting as it is now
        if (!m->client->open(url))
            return;
        m->running = true;
        m->opening = true;
        m->host = host;
        m->url = url;
    }
}

void HttpClientPool::abort() {
    // Voids the failure answers Pump() has queued, and stops a Finished() that is in the middle of
    // calling `done` from pumping.
    ++generation_;
    queue_.clear();
    for (const auto& m : members_) {
        if (!m->running)
            continue;
        m->running = false;
        m->opening = false;
        m->done = nullptr;
        m->client->abort(); // its finished() comes later and is not ours any more
    }
}

void HttpClientPool::Finished(Member& member, bool ok) {
    if (!member.running)
        member.ownersFetch = false;
    if (member.running) {
        member.running = false;
        member.opening = false;
        // An opening has no `done` and goes straight on to Pump(). The callback is moved out first
        // because it may call get(), which can start a new job on this same member and set
        // member.done.
        if (Done done = std::move(member.done)) {
            member.done = nullptr;
            const std::string address =
                ok ? member.client->finalAddress() : member.client->answerAddress();
            const quint64 gen = generation_;
            const QPointer<HttpClientPool> self(this);
            done(ok, address);
            if (!self || gen != generation_)
                return; // abandoned from inside `done`
        }
    }
    Pump();
}

// An idle client for `job`: one holding a connection to its host first; else, while the host
// has fewer than kPerHost, none when a connection being opened there can take it, else one that
// holds none or another host's, else a new one.
HttpClientPool::Member* HttpClientPool::Idle(const Job& job, std::map<std::string, int>& deferred) {
    auto free = [](const Member& m) { return !m.running && !m.ownersFetch && !m.client->isBusy(); };
    for (const auto& m : members_)
        if (free(*m) && m->client->keepsConnectionTo(job.url))
            return m.get();
    // So does the first client once its owner's fetch there is over and about to be heard.
    int opening = 0;
    for (const auto& m : members_)
        opening += m->host == job.host &&
                   (m->opening || (m->ownersFetch && m->client->keepsConnectionTo(job.url)));
    // With two connections opening to a host and three jobs waiting, the first two jobs are left
    // for them and the third goes on to look for a client. `deferred` starts empty on each pass of
    // Pump().
    if (deferred[job.host] < opening) {
        ++deferred[job.host];
        return nullptr;
    }
    if (Count(job.url, job.host) >= kPerHost)
        return nullptr;
    for (const auto& m : members_)
        if (free(*m) && !m->client->keepsConnectionTo(job.url))
            return m.get();
    return &Add(std::make_unique<HttpClient>(), first_);
}

void HttpClientPool::Pump() {
    std::map<std::string, int> deferred;
    for (auto it = queue_.begin(); it != queue_.end();) {
        Member* m = Idle(*it, deferred);
        if (m == nullptr) {
            ++it;
            continue;
        }
        Job job = std::move(*it);
        it = queue_.erase(it);
        if (!Start(*m, job)) {
            // Cannot happen for an idle client; answered as a failure all the same, unless the
            // pool has been abandoned by then.
            QMetaObject::invokeMethod(
                this,
                [this, gen = generation_, done = std::move(job.done)] {
                    if (gen == generation_)
                        done(false, {});
                },
                Qt::QueuedConnection);
        }
    }
}

bool HttpClientPool::Start(Member& member, Job& job) {
    if (member.owned)
        member.owned->shareWith(*first_); // the proxy setting as it is now
    // The header callback runs once, ahead of the first piece; an answer that brings no piece
    // never calls it.
    if (job.header)
        job.sink = [client = member.client, header = std::move(job.header),
                    sink = std::move(job.sink), told = false](std::string_view piece) mutable {
            if (!told) {
                told = true;
                header(client->contentType());
            }
            return sink(piece);
        };
    // job.done is moved only after this succeeds, as Pump() needs it to answer a refused start.
    if (!member.client->get(job.url, std::move(job.sink)))
        return false;
    member.running = true;
    member.opening = false;
    member.host = job.host;
    member.url = job.url;
    member.done = std::move(job.done);
    return true;
}

} // namespace quelmo::net
