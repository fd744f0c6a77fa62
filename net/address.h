#pragma once
// Addresses as the client understands them: what the user typed becomes an address, an address
// becomes what goes on the wire, and a redirect's Location becomes the next address. Pure rules,
// no socket: every function here can be called from a test on its own.
//
// QUrl serves where its rules are ours: RFC 3986 resolution of a relative reference (dot
// segments, network-path and query-only forms) and IDNA for host names. It does not serve for
// the typed address: that is taken as the user's bytes, and anything that could end the request
// line or add a header is percent-encoded in the path and query and refused in the host.

#include "core/base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelmo::net {

enum class Scheme { Http, Https };

std::uint16_t DefaultPort(Scheme scheme);

struct Address {
    Scheme scheme = Scheme::Http;
    std::string host;       // as looked up and verified: ACE form, IPv6 without brackets
    bool ipLiteral = false; // the host is a numeric address (IPv4 or IPv6)
    std::uint16_t port = 80;
    std::string hostHeader; // the host as written, bracketed for IPv6, ":port" unless default
    std::string target;     // path and query, safe to send; "/" when the address has none

    // The absolute form: what cookies are matched against and relative redirects resolve from.
    std::string Text() const;
    // A kept connection serves another address only when this is the same.
    std::string ConnectionKey() const;
};

// Why a text is no address the client fetches.
enum class AddressError {
    NotHttp,    // another scheme, or none
    NoHost,     // nothing between the scheme and the path
    BadHost,    // an IPv6 literal not closed, text after it, a colon too many
    UnsafeHost, // a byte in the host that could end the request line or split a header
    BadPort,    // not 1 to 65535 in decimal digits
};
// In English, for logs and test messages.
const char* AddressErrorName(AddressError error);

// Reads an "http://" or "https://" address (the scheme in any case of letters). Fragments and
// user information are dropped. Fails when the address cannot be fetched safely.
Result<Address, AddressError> ParseAddress(std::string_view text);

// The address box's rule: an address whose lower-case copy begins with "http://" or "https://"
// stays exactly as typed; any other text gets "http://" in front of its lower-case copy.
std::string AddressFromTyped(const std::string& typed);

// `text` without the user information of its address ("user:password@" before the host), for
// what the window shows and keeps: the fetch never sends it, so nothing needs to hold it. The
// address is read as ParseAddress reads one, after any "scheme://" (or from the start, as the
// address box reads text typed without one): the authority runs to the first '/', '?' or '#',
// and everything up to its last '@' goes. Any other text comes back unchanged.
std::string WithoutUserInfo(std::string_view text);

// `reference` (a redirect's Location, an address found in a page) resolved against `base`, the
// address that answered, by RFC 3986, without its fragment. nullopt for an empty or unreadable
// reference and for any scheme other than http and https.
std::optional<Address> ResolveReference(const Address& base, std::string_view reference);

} // namespace quelmo::net
