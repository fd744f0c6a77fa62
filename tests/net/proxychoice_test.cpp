// The proxy choice as a pure rule: the environment as curl reads it, no_proxy matching, the
// proxy's address, and the desktop's answer.
#include "net/proxychoice.h"

#include <gtest/gtest.h>

#include <map>

using namespace quelmo::net;
using Env = std::map<std::string, std::string>;
using K = ProxyChoice::Kind;

namespace {

Address At(const std::string& url) {
    const auto a = ParseAddress(url);
    EXPECT_TRUE(a.has_value()) << url;
    return a.value_or(Address{});
}

EnvironmentLookup Lookup(const Env& env) {
    return [env](const char* name) {
        const auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    };
}

// "host:port", "direct", "desktop" or "unusable".
std::string Outcome(const ProxyChoice& c) {
    switch (c.kind) {
    case K::Direct:
        return "direct";
    case K::AskDesktop:
        return "desktop";
    case K::Unusable:
        return "unusable";
    case K::Proxy:
        return c.server.host + ":" + std::to_string(c.server.port);
    }
    return "?";
}

} // namespace

TEST(ProxyChoice, TheEnvironmentIsReadAsCurlReadsIt) {
    struct Case {
        const char* url;
        Env env;
        const char* expected;
    };
    const Case cases[] = {
        {"http://example.com/", {}, "desktop"},
        {"https://example.com/", {{"no_proxy", "example.com"}}, "desktop"},
        {"http://example.com/", {{"http_proxy", "http://p1:3128"}}, "p1:3128"},
        // The upper-case HTTP_PROXY is never read: it may come from a request's "Proxy:" header.
        {"http://example.com/", {{"HTTP_PROXY", "http://p1:3128"}}, "desktop"},
        {"http://example.com/", {{"HTTP_PROXY", "p1:1"}, {"ALL_PROXY", "p2:2"}}, "p2:2"},
        {"https://example.com/", {{"https_proxy", "p1:1"}, {"HTTPS_PROXY", "p2:2"}}, "p1:1"},
        {"https://example.com/", {{"HTTPS_PROXY", "p2:2"}}, "p2:2"},
        {"https://example.com/", {{"https_proxy", ""}, {"HTTPS_PROXY", "p2:2"}}, "p2:2"},
        {"https://example.com/", {{"http_proxy", "p1:1"}, {"all_proxy", "p3:3"}}, "p3:3"},
        {"http://example.com/", {{"all_proxy", "p3:3"}, {"ALL_PROXY", "p4:4"}}, "p3:3"},
        {"http://example.com/", {{"ALL_PROXY", "p4:4"}}, "p4:4"},
        // A proxy named for the other scheme only: the environment is the setting, direct.
        {"https://example.com/", {{"http_proxy", "p1:1"}}, "direct"},
        {"http://example.com/", {{"https_proxy", "p1:1"}}, "direct"},
        // No port: curl's 1080.
        {"http://example.com/", {{"http_proxy", "proxy.example.net"}}, "proxy.example.net:1080"},
        {"http://example.com/", {{"http_proxy", "p1:3128"}, {"no_proxy", "example.com"}}, "direct"},
        {"http://example.com/", {{"http_proxy", "p1:3128"}, {"NO_PROXY", "example.com"}}, "direct"},
        {"http://example.com/",
         {{"http_proxy", "p1:3128"}, {"no_proxy", "other.org"}, {"NO_PROXY", "example.com"}},
         "p1:3128"},
        {"http://example.com/", {{"http_proxy", "socks5://p1:1080"}}, "unusable"},
        {"https://example.com/", {{"https_proxy", "https://p1:443"}}, "unusable"},
        {"http://example.com/", {{"http_proxy", "http://:3128"}}, "unusable"},
        {"http://example.com/", {{"http_proxy", "http://p1:99999"}}, "unusable"},
        {"http://example.com/", {{"http_proxy", "http://p 1:3128"}}, "unusable"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(ChooseProxyFromEnvironment(At(c.url), Lookup(c.env))), c.expected)
            << c.url << " with " << c.env.size() << " variables, first "
            << (c.env.empty() ? "" : c.env.begin()->first + "=" + c.env.begin()->second);
}

TEST(ProxyChoice, NoProxyMatchesHostsSuffixesAddressesAndPorts) {
    struct Case {
        const char* noProxy;
        const char* url;
        bool direct;
    };
    const Case cases[] = {
        {"*", "http://anything.example/", true},
        {" * ", "http://10.1.2.3/", true},
        {"*.example.com", "http://www.example.com/", false}, // a star only alone
        {"example.com", "http://example.com/", true},
        {"example.com", "http://www.example.com/", true},
        {".example.com", "http://www.example.com/", true},
        {".example.com", "http://example.com/", true},
        {"example.com", "http://myexample.com/", false},
        {"example.com", "http://example.com.evil.org/", false},
        {"EXAMPLE.com.", "http://Example.COM/", true},
        {"other.org, example.com", "http://a.b.example.com/", true},
        {"other.org example.com", "http://example.com/", true},
        {"other.org,,\texample.com", "http://example.com/", true},
        {"other.org", "http://example.com/", false},
        {"", "http://example.com/", false},
        {"example.com:8080", "http://example.com:8080/", true},
        {"example.com:8080", "http://example.com/", false},
        {"example.com:443", "https://www.example.com/", true},
        {"127.0.0.1", "http://127.0.0.1:8080/", true},
        {"127.0.0.1", "http://127.0.0.2/", false},
        {"127.0.0.1:81", "http://127.0.0.1:80/", false},
        {"10.0.0.0/8", "http://10.200.3.4/", true},
        {"10.0.0.0/8", "http://11.0.0.1/", false},
        {"192.168.1.0/24", "http://192.168.1.77/", true},
        {"192.168.1.0/33", "http://192.168.1.0/", false},
        {"localhost", "http://127.0.0.1/", false}, // a name never matches an address
        {"0.0.1", "http://10.0.0.1/", false},      // nor a part of one, as text
        {"::1", "http://[::1]/", true},
        {"[::1]:8080", "http://[::1]:8080/", true},
        {"[::1]:8080", "http://[::1]/", false},
        {"fd00::/8", "http://[fd12:3456::1]/", true},
        {"fd00::/8", "http://[fe80::1]/", false},
        {"127.0.0.1", "http://[::1]/", false},
        {"bücher.example", "http://xn--bcher-kva.example/", false},
        {"xn--bcher-kva.example", "http://bücher.example/", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoProxyMatches(c.noProxy, At(c.url)), c.direct)
            << "no_proxy=\"" << c.noProxy << "\" for " << c.url;
}

TEST(ProxyChoice, ReadsTheProxysAddressAndDecodesItsCredentials) {
    struct Case {
        const char* text;
        bool readable;
        ProxyServer server;
    };
    const Case cases[] = {
        {"http://proxy.example:3128", true, {"proxy.example", false, 3128, "", ""}},
        {"HTTP://proxy.example:3128/", true, {"proxy.example", false, 3128, "", ""}},
        {"proxy.example", true, {"proxy.example", false, 1080, "", ""}},
        {" 10.0.0.1:8080 ", true, {"10.0.0.1", true, 8080, "", ""}},
        {"http://[::1]:3128", true, {"::1", true, 3128, "", ""}},
        {"http://al%69ce:p%40ss%3Aword@p:1", true, {"p", false, 1, "alice", "p@ss:word"}},
        {"http://user@p:1", true, {"p", false, 1, "user", ""}},
        {"http://a@b:c@p:1", true, {"p", false, 1, "a@b", "c"}},
        {"http://prøxy.example:1", true, {"xn--prxy-hra.example", false, 1, "", ""}},
        {"socks5h://p:1080", false, {}},
        {"https://p:443", false, {}},
        {"http://", false, {}},
        {"http://p:", false, {}},
        {"http://p:0", false, {}},
        {"http://p:x", false, {}},
        {"http://[::1", false, {}},
        {"http://[nothost]:1", false, {}},
        {"http://p\r\nX: y:1", false, {}},
    };
    for (const Case& c : cases) {
        const std::optional<ProxyServer> p = ParseProxyAddress(c.text);
        ASSERT_EQ(p.has_value(), c.readable) << c.text;
        if (p)
            EXPECT_EQ(*p, c.server) << c.text;
    }
    ProxyServer withUser{"p", false, 1, "Aladdin", "open sesame"};
    EXPECT_EQ(withUser.Authorization(), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST(ProxyChoice, TheDesktopsAnswerBecomesAChoice) {
    using P = QNetworkProxy;
    const P http(P::HttpProxy, QStringLiteral("desk.example"), 8000, QStringLiteral("u"),
                 QStringLiteral("pw"));
    const P caching(P::HttpCachingProxy, QStringLiteral("cache.example"), 3128);
    const P socks(P::Socks5Proxy, QStringLiteral("socks.example"), 1080);
    struct Case {
        const char* url;
        QList<P> desktop;
        const char* noProxy;
        const char* expected;
    };
    const Case cases[] = {
        {"http://example.com/", {}, "", "direct"},
        {"http://example.com/", {P(P::NoProxy)}, "", "direct"},
        {"http://example.com/", {http, P(P::NoProxy)}, "", "desk.example:8000"},
        {"http://example.com/", {socks, http}, "", "desk.example:8000"},
        {"http://example.com/", {caching}, "", "cache.example:3128"},
        {"https://example.com/", {caching, http}, "", "desk.example:8000"},
        {"https://example.com/", {caching}, "", "unusable"},
        {"http://example.com/", {socks}, "", "unusable"},
        {"http://example.com/", {http}, "example.com", "direct"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(ProxyFromDesktop(At(c.url), c.desktop, c.noProxy)), c.expected)
            << c.url << " " << c.desktop.size();
    const ProxyChoice withCredentials = ProxyFromDesktop(At("http://e.example/"), {http}, "");
    EXPECT_EQ(withCredentials.server.user, "u");
    EXPECT_EQ(withCredentials.server.password, "pw");
}
