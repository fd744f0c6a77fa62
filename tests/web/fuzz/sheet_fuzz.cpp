// The stylesheet scan on any bytes: every kernel hands on what the portable one does, and the
// sheet fed in pieces cut where its own bytes say equals the sheet fed whole; the same for the
// input decoded from an encoding (tests/web/fuzz/decoding.h).
#include "core/web/csssheetscanner.h"
#include "tests/web/fuzz/decoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Answers that depend on the text only, so that every run asks the same.
class FixedConditions : public quelmo::CssConditions {
public:
    bool MediaMatches(std::string_view list) const override { return list.size() % 2 == 0; }
    bool SupportsMatches(std::string_view condition) const override {
        return condition.size() % 3 != 0;
    }
};

class Recorder : public quelmo::CssSheetSink {
public:
    void OnImport(std::string_view href, std::optional<std::string_view> layer) override {
        out += "I" + std::string(href) + "|" + (layer ? std::string(*layer) : "-") + "\n";
    }
    void OnLayer(std::string_view name) override { out += "L" + std::string(name) + "\n"; }
    void OnDeclaration(const quelmo::CssRule& rule, std::string_view property,
                       std::string_view value, bool important) override {
        out += "D" + std::to_string(rule.id) + "|" + std::string(rule.layer) + "|";
        for (const quelmo::CssRule* r = &rule; r != nullptr; r = r->parent)
            out += std::string(r->selectorText) + "<";
        out += std::string(property) + ":" + std::string(value) + (important ? "!" : "") + "\n";
    }
    std::string out;
};

std::string Run(std::string_view css, bool attribute, quelmo::ScanKernel kernel,
                const std::vector<std::size_t>& cuts) {
    static const FixedConditions conditions;
    Recorder recorder;
    quelmo::CssSheetScanner scanner(recorder, kernel, &conditions);
    scanner.Begin(attribute ? quelmo::CssSheetScanner::Start::StyleAttribute
                            : quelmo::CssSheetScanner::Start::Sheet);
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        scanner.Feed(css.substr(at, cut - at));
        at = cut;
    }
    scanner.Feed(css.substr(at));
    scanner.End();
    return recorder.out;
}

void Check(std::string_view css) {
    const std::size_t size = css.size();
    if (size == 0)
        return;
    const bool attribute = static_cast<unsigned char>(css[0]) % 7 == 0;
    const std::string whole = Run(css, attribute, quelmo::ScanKernel::Portable, {});
    for (quelmo::ScanKernel kernel : {quelmo::ScanKernel::Best, quelmo::ScanKernel::Sse2,
                                      quelmo::ScanKernel::Avx2, quelmo::ScanKernel::Avx512}) {
        if (quelmo::ScanKernelAvailable(kernel) && Run(css, attribute, kernel, {}) != whole)
            std::abort();
    }
    // Cut points taken from the input's own bytes, in order.
    std::vector<std::size_t> cuts;
    std::size_t at = 0;
    for (std::size_t k = 1; k < size && cuts.size() < 64; k += 7) {
        at += static_cast<unsigned char>(css[k]) % 13;
        if (at >= size)
            break;
        cuts.push_back(at);
    }
    if (Run(css, attribute, quelmo::ScanKernel::Portable, cuts) != whole)
        std::abort();
    if (Run(css, attribute, quelmo::ScanKernel::Best, cuts) != whole)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view css(reinterpret_cast<const char*>(data), size);
    Check(css);
    Check(quelmo::fuzzing::Decoded(css, true));
    return 0;
}
