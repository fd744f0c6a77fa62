// Scan rate of the page colour scanner over a 256 MB page next to memchr over the same bytes,
// and of the whole page scan the fetch runs (attributes, markup, <style> text) on the same page.
#include "core/web/pagecolor.h"
#include "core/web/pagestyle.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

constexpr std::size_t kSize = 256u << 20;
constexpr std::size_t kPiece = 64u << 10; // what one socket read typically hands over

// HTML-like text full of attributes, '=' and the keys' letters, without either key, so that
// the whole page is scanned.
const std::string& Page() {
    static const std::string page = [] {
        const std::string unit =
            "<TR><TD class=\"cell\" width=\"120\"><A HREF=\"/items/list.html?sort=date&t=1\">"
            "Text of the entry</A></TD><TD style=\"color:#335577\" height=20 alt=\"bg\">"
            "context bgcolour next</TD></TR>\r\n";
        std::string p;
        p.reserve(kSize);
        while (p.size() + unit.size() <= kSize)
            p += unit;
        p.resize(kSize, ' ');
        return p;
    }();
    return page;
}

void BM_PageColorScan(benchmark::State& state) {
    const std::string& page = Page();
    for (auto _ : state) {
        quelmo::PageColorScanner scanner;
        for (std::size_t at = 0; at < page.size(); at += kPiece)
            scanner.Feed(std::string_view(page).substr(at, kPiece));
        benchmark::DoNotOptimize(scanner.Value('F'));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(page.size()));
}

// What the fetch feeds each piece of the page to: the attribute scan and the markup scan.
void BM_PageStyleScan(benchmark::State& state) {
    const std::string& page = Page();
    for (auto _ : state) {
        quelmo::PageStyle style;
        for (std::size_t at = 0; at < page.size(); at += kPiece)
            style.FeedPage(std::string_view(page).substr(at, kPiece));
        style.EndPage();
        benchmark::DoNotOptimize(style.Text());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(page.size()));
}

void BM_Memchr(benchmark::State& state) {
    const std::string& page = Page();
    for (auto _ : state) {
        // A byte the page does not hold: memchr reads it all.
        const void* hit = std::memchr(page.data(), '\x01', page.size());
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(page.size()));
}

} // namespace

BENCHMARK(BM_Memchr)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PageColorScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PageStyleScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
