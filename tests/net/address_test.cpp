// The address rules on their own: no socket, no event loop.
#include "net/address.h"
#include "net/statusline.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace quelmo::net;

namespace {

struct Parsed {
    const char* text;
    Scheme scheme;
    const char* host;
    bool ipLiteral;
    int port;
    const char* hostHeader;
    const char* target;
};

} // namespace

TEST(Address, ReadsSchemesPortsHostsAndTargets) {
    const Parsed cases[] = {
        {"http://example.com", Scheme::Http, "example.com", false, 80, "example.com", "/"},
        {"https://example.com", Scheme::Https, "example.com", false, 443, "example.com", "/"},
        {"HTTPS://Example.COM/A?B#C", Scheme::Https, "Example.COM", false, 443, "Example.COM",
         "/A?B"},
        {"https://example.com:443/", Scheme::Https, "example.com", false, 443, "example.com", "/"},
        {"https://example.com:80/", Scheme::Https, "example.com", false, 80, "example.com:80", "/"},
        {"http://example.com:443/", Scheme::Http, "example.com", false, 443, "example.com:443",
         "/"},
        {"http://example.com:8080?q", Scheme::Http, "example.com", false, 8080, "example.com:8080",
         "/?q"},
        {"http://example.com:/x", Scheme::Http, "example.com", false, 80, "example.com", "/x"},
        {"https://user:pw@example.com/", Scheme::Https, "example.com", false, 443, "example.com",
         "/"},
        {"http://127.0.0.1:81/", Scheme::Http, "127.0.0.1", true, 81, "127.0.0.1:81", "/"},
        {"https://[::1]/", Scheme::Https, "::1", true, 443, "[::1]", "/"},
        {"https://[2001:db8::7]:8443/p", Scheme::Https, "2001:db8::7", true, 8443,
         "[2001:db8::7]:8443", "/p"},
        // IDN: looked up, verified and sent in ACE form.
        {"https://b\xC3\xBC"
         "cher.example/",
         Scheme::Https, "xn--bcher-kva.example", false, 443, "xn--bcher-kva.example", "/"},
        {"http://\xE4\xBE\x8B\xE3\x81\x88.jp:8080/", Scheme::Http, "xn--r8jz45g.jp", false, 8080,
         "xn--r8jz45g.jp:8080", "/"},
        // Nothing typed can end the request line or add a header.
        {"http://h/a b\r\nX: 1", Scheme::Http, "h", false, 80, "h", "/a%20b%0D%0AX:%201"},
        {"http://h/\xE3\x81\x82", Scheme::Http, "h", false, 80, "h", "/%E3%81%82"},
    };
    for (const Parsed& c : cases) {
        const auto a = ParseAddress(c.text);
        ASSERT_TRUE(a.has_value()) << c.text;
        EXPECT_EQ(a->scheme, c.scheme) << c.text;
        EXPECT_EQ(a->host, c.host) << c.text;
        EXPECT_EQ(a->ipLiteral, c.ipLiteral) << c.text;
        EXPECT_EQ(a->port, c.port) << c.text;
        EXPECT_EQ(a->hostHeader, c.hostHeader) << c.text;
        EXPECT_EQ(a->target, c.target) << c.text;
    }
}

TEST(Address, RefusesWhatCannotBeFetchedSafelyAndSaysWhy) {
    using E = AddressError;
    const struct {
        const char* text;
        AddressError error;
    } cases[] = {
        {"ftp://example.com/", E::NotHttp},
        {"example.com", E::NotHttp},
        {"http:/example.com", E::NotHttp},
        {"https//example.com", E::NotHttp},
        {"http://", E::NoHost},
        {"https:///path", E::NoHost},
        {"http://:80/", E::NoHost},
        {"http://h:0/", E::BadPort},
        {"http://h:65536/", E::BadPort},
        {"http://h:8x/", E::BadPort},
        {"http://[::1/", E::BadHost},
        {"http://[::1]x/", E::BadHost},
        {"http://h\r\nX: y/", E::UnsafeHost},
        {"http://h o/", E::UnsafeHost},
        {"http://h\x7F/", E::UnsafeHost},
        {"http://a:b:80/", E::BadHost},
        {"http://http:=x/", E::BadPort},
        {"http://::1/", E::BadHost},
    };
    for (const auto& c : cases) {
        const auto a = ParseAddress(c.text);
        ASSERT_FALSE(a.has_value()) << c.text;
        EXPECT_EQ(AddressErrorName(a.error()), std::string(AddressErrorName(c.error))) << c.text;
    }
}

TEST(Address, KeepsConnectionsApartByScheme) {
    const auto key = [](const char* t) { return ParseAddress(t)->ConnectionKey(); };
    EXPECT_EQ(key("http://Example.com/a"), key("http://example.COM:80/b"));
    EXPECT_NE(key("http://example.com:443/"), key("https://example.com/"));
    EXPECT_NE(key("https://example.com/"), key("https://example.com:8443/"));
    EXPECT_EQ(ParseAddress("https://h:8443/p?q")->Text(), "https://h:8443/p?q");
    EXPECT_EQ(ParseAddress("HTTP://h:80")->Text(), "http://h/");
}

TEST(Address, FromTypedTextKeepsHttpAndHttpsAndPrefixesTheRest) {
    const std::pair<const char*, const char*> cases[] = {
        {"Example.COM/P", "http://example.com/p"},
        {"HTTP://Example.COM/P", "HTTP://Example.COM/P"},
        {"hTTpS://Example.COM/P", "hTTpS://Example.COM/P"},
        {"ftp://X", "http://ftp://x"},
        {"httpsx://X", "http://httpsx://x"},
        {"https:/X", "http://https:/x"},
        {"www.example/https://X", "http://www.example/https://x"},
    };
    for (const auto& [typed, address] : cases)
        EXPECT_EQ(AddressFromTyped(typed), address) << typed;
}

TEST(Address, WithoutUserInfoDropsOnlyWhatStandsBeforeTheHost) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://quser:qsecret-pw@host/page", "http://host/page"},
        {"HTTPS://u:p@Example.COM:8443/P?Q", "HTTPS://Example.COM:8443/P?Q"},
        {"http://a@b:c@host", "http://host"}, // up to the last '@' of the authority
        {"http://u:p@[::1]:81/", "http://[::1]:81/"},
        {"quser:pw@host/page", "host/page"}, // typed without a scheme: the box adds http://
        {"ftp://u:p@files/x", "ftp://files/x"},
        {"http://host/p?mail=a@b#c@d", "http://host/p?mail=a@b#c@d"},
        {"http://host", "http://host"},
        {"http://@host", "http://host"},
        {"", ""},
        {"not an address", "not an address"},
    };
    for (const auto& [text, kept] : cases) {
        EXPECT_EQ(WithoutUserInfo(text), kept) << text;
        // An address the fetch reads is fetched the same with and without it.
        if (const auto address = ParseAddress(text)) {
            EXPECT_EQ(ParseAddress(WithoutUserInfo(text))->Text(), address->Text()) << text;
        }
    }
}

// RFC 3986 section 5.4, from the base http://a/b/c/d;p?q, plus the scheme changes, the
// fragments, ports and the Locations that must fail.
TEST(Address, ResolvesEveryFormOfLocation) {
    const Address base = *ParseAddress("http://a/b/c/d;p?q");
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", nullptr},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g/"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"},
        {"g?y#s", "http://a/b/c/g?y"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        // Absolute, both ways between http and https, with and without ports.
        {"https://a/x", "https://a/x"},
        {"HTTPS://A:443/x#frag", "https://a/x"},
        {"https://a:8443/x", "https://a:8443/x"},
        {"http://other:8080", "http://other:8080/"},
        {"//other:81/x?y", "http://other:81/x?y"},
        {"https://[::1]:8443/v6", "https://[::1]:8443/v6"},
        {"https://b\xC3\xBC"
         "cher.example/",
         "https://xn--bcher-kva.example/"},
        {"/with space", "http://a/with%20space"},
        {"/\xE3\x81\x82", "http://a/%E3%81%82"},
        // Schemes other than http and https, and Locations that cannot be read.
        {"ftp://a/x", nullptr},
        {"javascript:alert(1)", nullptr},
        {"mailto:x@a", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"http://", nullptr},
        {"https://a:99999/", nullptr},
        {"http://[::1/", nullptr},
    };
    for (const auto& [location, expected] : cases) {
        const std::optional<Address> next = ResolveReference(base, location);
        if (expected == nullptr) {
            EXPECT_FALSE(next.has_value()) << "'" << location << "' gave " << next->Text();
            continue;
        }
        ASSERT_TRUE(next.has_value()) << "'" << location << "'";
        EXPECT_EQ(next->Text(), expected) << "'" << location << "'";
    }
    // A relative Location keeps the scheme and port of the address that answered.
    const Address tls = *ParseAddress("https://h:8443/dir/page");
    EXPECT_EQ(ResolveReference(tls, "next")->Text(), "https://h:8443/dir/next");
    EXPECT_EQ(ResolveReference(tls, "//k/x")->Text(), "https://k/x");
}

TEST(StatusLine, MendsOnlyACodeWithoutReason) {
    struct Case {
        QByteArray in;
        StatusLineMend result;
        QByteArray out;
    };
    const Case cases[] = {
        {"HTTP/1.1 200\r\nX: y\r\n\r\n", StatusLineMend::Done, "HTTP/1.1 200 \r\nX: y\r\n\r\n"},
        {"HTTP/1.0 404\nX: y\n\n", StatusLineMend::Done, "HTTP/1.0 404 \nX: y\n\n"},
        {"HTTP/1.1 200 \r\n", StatusLineMend::Done, "HTTP/1.1 200 \r\n"},
        {"HTTP/1.1 200 OK\r\n", StatusLineMend::Done, "HTTP/1.1 200 OK\r\n"},
        {"HTTP/1.1 20\r\n", StatusLineMend::Done, "HTTP/1.1 20\r\n"},
        {"HTTP/1.1 2000\r\n", StatusLineMend::Done, "HTTP/1.1 2000\r\n"},
        {"HTTP/1.1 2x0\r\n", StatusLineMend::Done, "HTTP/1.1 2x0\r\n"},
        {"XTTP/1.1 200\r\n", StatusLineMend::Done, "XTTP/1.1 200\r\n"},
        {"HTTP/1.1 200", StatusLineMend::NeedMore, "HTTP/1.1 200"},
        {"", StatusLineMend::NeedMore, ""},
    };
    for (const Case& c : cases) {
        QByteArray buffer = c.in;
        bool inserted = false;
        EXPECT_EQ(MendStatusLine(buffer, inserted), c.result) << c.in.toStdString();
        EXPECT_EQ(buffer, c.out) << c.in.toStdString();
        EXPECT_EQ(inserted, buffer != c.in) << c.in.toStdString();
    }
}
