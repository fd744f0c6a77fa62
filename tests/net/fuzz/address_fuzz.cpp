// Reads the input as a typed address, as an address and as a reference resolved against a few
// bases (and against the input's own first line when that is an address), and holds what the
// client relies on: every address that parses has a host, a request target and a Host header
// free of bytes that could end a line or split a field, and its text parses again to the same
// address; the address box's rule always yields an http or https address; a resolved reference
// is always http or https.
#include "net/address.h"

#include "core/base/asciitext.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace quelmo;
using namespace quelmo::net;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

bool Clean(std::string_view text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7F)
            return false;
    return true;
}

bool Same(const Address& a, const Address& b) {
    return a.scheme == b.scheme && a.host == b.host && a.ipLiteral == b.ipLiteral &&
           a.port == b.port && a.hostHeader == b.hostHeader && a.target == b.target;
}

void CheckAddress(const Address& a) {
    Check(!a.host.empty());
    Check(a.port != 0);
    Check(Clean(a.hostHeader));
    Check(Clean(a.target));
    Check(!a.target.empty() && a.target.front() == '/');
    Check(a.target.find('#') == std::string::npos);
    const std::string text = a.Text();
    Check(StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://"));
    const auto again = ParseAddress(text);
    Check(again.has_value());
    Check(Same(a, *again));
}

void CheckParse(std::string_view text) {
    const auto a = ParseAddress(text);
    if (a)
        CheckAddress(*a);
    else
        Check(AddressErrorName(a.error())[0] != '\0');
}

void CheckResolve(const Address& base, std::string_view reference) {
    if (const std::optional<Address> next = ResolveReference(base, reference))
        CheckAddress(*next);
}

const Address& Base(int i) {
    static const Address bases[] = {
        *ParseAddress("http://example.com/"),
        *ParseAddress("https://example.com:8443/a/b/c?q=1"),
        *ParseAddress("http://[::1]:8080/dir/page.html"),
        *ParseAddress("http://127.0.0.1/x/y/"),
        *ParseAddress("https://xn--nxasmq6b.example/%E3%81%82?%20"),
    };
    return bases[i];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string typed = AddressFromTyped(input);
    const std::string lower = LowerAscii(typed);
    Check(lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0);
    CheckParse(typed);
    CheckParse(input);

    for (int i = 0; i < 5; ++i)
        CheckResolve(Base(i), input);

    // The first line as the base, the rest as the reference.
    const std::size_t nl = input.find('\n');
    if (nl != std::string::npos) {
        if (const auto base = ParseAddress(std::string_view(input).substr(0, nl)))
            CheckResolve(*base, std::string_view(input).substr(nl + 1));
    }
    return 0;
}
