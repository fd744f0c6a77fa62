// The markup scan on any bytes: every kernel reports what the portable one reports, the whole
// input equals the input fed in pieces cut where the input's own bytes say and the input fed
// one byte at a time, and the whole-page colour reading equals the streamed one; the same for
// the input decoded from an encoding (tests/web/fuzz/decoding.h).
#include "core/web/pagecolour.h"
#include "core/web/pagemarkupscanner.h"
#include "tests/web/fuzz/decoding.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace quelmo;

struct Found {
    std::vector<std::string> events;
    std::map<int, std::string> colours;
    int colourCalls = 0;
    bool operator==(const Found&) const = default;
};

class Recorder : public PageMarkupSink {
public:
    Found found;

    void OnColourAttribute(PageColourKey key, std::string_view value) override {
        found.colours[static_cast<int>(key)] = value;
        ++found.colourCalls;
    }
    void OnRootElement(const ElementData& e) override { Element("html", e); }
    void OnBodyElement(const ElementData& e) override { Element("body", e); }
    void OnStyleStart(const ElementData& e) override { Element("style", e); }
    void OnStyleText(std::string_view css) override {
        if (found.events.empty() || found.events.back().rfind("css:", 0) != 0)
            found.events.push_back("css:");
        found.events.back() += css;
    }
    void OnStyleEnd() override { found.events.push_back("/style"); }
    void OnLink(const ElementData& e) override { Element("link", e); }
    void OnBase(const ElementData& e) override { Element("base", e); }

private:
    void Element(const char* event, const ElementData& e) {
        if (e.name != event || e.attributes.size() > ElementData::kMaxAttributes)
            __builtin_trap();
        std::size_t bytes = 0;
        std::string line = e.name;
        for (const auto& [name, value] : e.attributes) {
            bytes += name.size() + value.size();
            line += '\0' + name + '\1' + value;
        }
        if (bytes > ElementData::kMaxBytes)
            __builtin_trap();
        found.events.push_back(std::move(line));
    }
};

Found Scan(std::string_view page, ScanKernel kernel, std::string_view cuts) {
    Recorder r;
    PageMarkupScanner scanner(r, kernel);
    if (cuts.empty()) {
        scanner.Feed(page);
    } else {
        // Piece lengths from the input's bytes in turn; a zero feeds an empty piece, then one
        // byte.
        std::size_t at = 0;
        for (std::size_t k = 0; at < page.size(); ++k) {
            std::size_t len = static_cast<unsigned char>(cuts[k % cuts.size()]);
            if (len == 0) {
                scanner.Feed({});
                len = 1;
            }
            scanner.Feed(page.substr(at, len));
            at += std::min(len, page.size() - at);
        }
    }
    scanner.End();
    return r.found;
}

void Check(std::string_view page) {
    const std::size_t size = page.size();
    const Found want = Scan(page, ScanKernel::Portable, {});
    if (want.colourCalls != static_cast<int>(want.colours.size()))
        __builtin_trap();
    // One byte a piece: the byte-by-byte states alone, no block search.
    if (Scan(page, ScanKernel::Portable, "\x01") != want)
        __builtin_trap();
    for (ScanKernel kernel : {ScanKernel::Portable, ScanKernel::Sse2, ScanKernel::Avx2,
                              ScanKernel::Avx512, ScanKernel::Best}) {
        if (!ScanKernelAvailable(kernel))
            continue;
        if (Scan(page, kernel, {}) != want || Scan(page, kernel, page) != want ||
            Scan(page, kernel, page.substr(size / 2)) != want)
            __builtin_trap();
    }
    for (PageColourKey key : {PageColourKey::Text, PageColourKey::Background}) {
        const auto it = want.colours.find(static_cast<int>(key));
        if (ExtractPageColour(page, key) != (it == want.colours.end() ? "" : it->second))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    Check(page);
    Check(quelmo::fuzzing::Decoded(page, false));
    return 0;
}
