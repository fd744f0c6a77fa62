// Scan rate of the markup scan over a 256 MB page next to memchr over the same bytes, for each
// kernel, and of the whole page scan the fetch runs (markup, <style> text) on the same page.
#include "core/web/pagemarkupscanner.h"
#include "core/web/pagestyle.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

constexpr std::size_t kSize = 256u << 20;
constexpr std::size_t kPiece = 64u << 10; // what one socket read typically hands over

std::string Repeat(const std::string& unit, std::size_t size) {
    std::string p;
    p.reserve(size);
    while (p.size() + unit.size() <= size)
        p += unit;
    p.resize(size, ' ');
    return p;
}

// HTML-like text full of attributes, '=' and the keys' letters, without either key, so that
// the whole page is scanned.
const std::string& Page() {
    static const std::string page =
        Repeat("<TR><TD class=\"cell\" width=\"120\"><A HREF=\"/items/list.html?sort=date&t=1\">"
               "Text of the entry</A></TD><TD style=\"color:#335577\" height=20 alt=\"bg\">"
               "context bgcolour next</TD></TR>\r\n",
               kSize);
    return page;
}

// The same with every attribute name beginning as a colour key does (title, type, border,
// tabindex, bgcolour, textx): each is a place where the search must look whether a key begins.
const std::string& NearMissPage() {
    static const std::string page =
        Repeat("<TR><TD title=\"cell\" tabindex=\"120\"><A TYPE=x HREF=\"/items/list.html?t=1\" "
               "bgcolour=#fff>Text of the entry</A></TD><TD border=1 textx=20 Bgcolor-x=\"bg\">"
               "context bgcolour next</TD></TR>\r\n",
               kSize / 4);
    return page;
}

// The markup scan alone, with a sink that keeps nothing: the colour attributes, tags and
// <style> text.
class NullSink : public quelmo::PageMarkupSink {
public:
    std::size_t calls = 0;
    void OnColourAttribute(quelmo::PageColourKey, std::string_view) override { ++calls; }
    void OnRootElement(const quelmo::ElementData&) override { ++calls; }
    void OnBodyElement(const quelmo::ElementData&) override { ++calls; }
    void OnStyleStart(const quelmo::ElementData&) override { ++calls; }
    void OnStyleText(std::string_view) override { ++calls; }
    void OnStyleEnd() override { ++calls; }
    void OnLink(const quelmo::ElementData&) override { ++calls; }
    void OnBase(const quelmo::ElementData&) override { ++calls; }
};

void MarkupScan(benchmark::State& state, const std::string& page) {
    const auto kernel = static_cast<quelmo::ScanKernel>(state.range(0));
    if (!quelmo::ScanKernelAvailable(kernel)) {
        state.SkipWithError("this processor lacks the kernel");
        return;
    }
    for (auto _ : state) {
        NullSink sink;
        quelmo::PageMarkupScanner scanner(sink, kernel);
        for (std::size_t at = 0; at < page.size(); at += kPiece)
            scanner.Feed(std::string_view(page).substr(at, kPiece));
        scanner.End();
        benchmark::DoNotOptimize(sink.calls);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(page.size()));
}

void BM_MarkupScan(benchmark::State& state) {
    MarkupScan(state, Page());
}

void BM_MarkupScanNearMisses(benchmark::State& state) {
    MarkupScan(state, NearMissPage());
}

// What the fetch feeds each piece of the page to: the markup scan and the CSS of its <style>s.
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
BENCHMARK(BM_MarkupScan)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Arg(int(quelmo::ScanKernel::Best))
    ->Arg(int(quelmo::ScanKernel::Portable))
    ->Arg(int(quelmo::ScanKernel::Sse2))
    ->Arg(int(quelmo::ScanKernel::Avx2))
    ->Arg(int(quelmo::ScanKernel::Avx512));
BENCHMARK(BM_MarkupScanNearMisses)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Arg(int(quelmo::ScanKernel::Best));
BENCHMARK(BM_PageStyleScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
