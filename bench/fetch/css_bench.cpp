// Scan rate of the stylesheet scanner over a 64 MB stylesheet next to memchr over the same
// bytes.
#include "core/web/csssheetscanner.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <optional>
#include <string>

namespace {

constexpr std::size_t kSize = 64u << 20;
constexpr std::size_t kPiece = 64u << 10; // what one socket read typically hands over

// A stylesheet as sites ship them: class rules with several declarations, url(), rgba(),
// comments, strings, media blocks, and now and then a rule for body.
const std::string& Sheet() {
    static const std::string sheet = [] {
        const std::string unit =
            "/* Navigation */\n"
            ".site-header .nav-item > a:hover, .site-header .nav-item.active > a {\n"
            "  color: rgba(34, 34, 34, 0.85); background: url(\"/img/nav-bg.png\") no-repeat "
            "left center;\n  font: 600 14px/1.4 \"Helvetica Neue\", Arial, sans-serif;\n"
            "  padding: 0.5rem 1rem; border-bottom: 2px solid #e0e0e0; transition: color .2s "
            "ease-in-out;\n}\n"
            "@media screen and (max-width: 768px) { .site-header .nav-item { display: block; "
            "width: 100%; } }\n"
            ".card__title{margin:0 0 .75em;font-size:1.25rem;letter-spacing:-.01em;"
            "color:var(--card-fg,#333)}\n"
            ".icon-search::before{content:\"\\f002\";font-family:'Icons';}\n"
            "body { color: #222; background-color: #fafafa; }\n";
        std::string s;
        s.reserve(kSize);
        while (s.size() + unit.size() <= kSize)
            s += unit;
        s.resize(kSize, ' ');
        return s;
    }();
    return sheet;
}

// The scan hands on every colour declaration of every rule; a sink that does nothing but look
// at the rule's id and the value's size measures the scan alone.
class NullSink : public quelmo::CssSheetSink {
public:
    void OnDeclaration(const quelmo::CssRule& rule, std::string_view, std::string_view value,
                       bool) override {
        seen += value.size() + rule.id;
    }
    void OnImport(std::string_view, std::optional<std::string_view>) override {}
    void OnLayer(std::string_view) override {}
    std::size_t seen = 0;
};

void BM_CssScan(benchmark::State& state) {
    const std::string& sheet = Sheet();
    for (auto _ : state) {
        NullSink sink;
        quelmo::CssSheetScanner scanner(sink);
        scanner.Begin(quelmo::CssSheetScanner::Start::Sheet);
        for (std::size_t at = 0; at < sheet.size(); at += kPiece)
            scanner.Feed(std::string_view(sheet).substr(at, kPiece));
        scanner.End();
        benchmark::DoNotOptimize(sink.seen);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(sheet.size()));
}

// The cost the scan cannot shed, measured alone: finding every byte that may change a
// stylesheet's structure ({ } ; ( " ' / \\) 64 bytes at a time, as the scanner finds them,
// and visiting each with no work at all. A scan that must stop at these bytes runs no faster.
__attribute__((target("avx2"))) std::size_t VisitStops(const std::string& sheet,
                                                       std::uint64_t& sum) {
    const char* p = sheet.data();
    std::size_t stops = 0;
    const char kStops[] = "{};(\"'/\\";
    for (std::size_t at = 0; at + 64 <= sheet.size(); at += 64) {
        std::uint64_t m = 0;
        for (int half = 0; half < 2; ++half) {
            const __m256i v =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 32 * half));
            __m256i hit = _mm256_setzero_si256();
            for (int k = 0; k < 8; ++k)
                hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kStops[k])));
            m |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(hit))) << (32 * half);
        }
        for (; m != 0; m &= m - 1) {
            sum += static_cast<unsigned char>(p[at + static_cast<std::size_t>(__builtin_ctzll(m))]);
            ++stops;
        }
    }
    return stops;
}

void BM_StopVisitsOnly(benchmark::State& state) {
    const std::string& sheet = Sheet();
    std::size_t stops = 0;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        stops = VisitStops(sheet, sum);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["bytes_per_stop"] = double(sheet.size()) / double(stops);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(sheet.size()));
}

void BM_Memchr(benchmark::State& state) {
    const std::string& sheet = Sheet();
    for (auto _ : state) {
        // A byte the sheet does not hold: memchr reads it all.
        const void* hit = std::memchr(sheet.data(), '\x01', sheet.size());
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(sheet.size()));
}

} // namespace

BENCHMARK(BM_Memchr)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CssScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StopVisitsOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
