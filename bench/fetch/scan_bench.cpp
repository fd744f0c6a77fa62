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

// What the fetch feeds each piece of the page to: the decoding, the markup scan and the CSS of
// its <style>s. The page has no label: it is read as Shift_JIS, whose ASCII passes through.
void PageStyleScan(benchmark::State& state, const char* contentType) {
    const std::string& page = Page();
    for (auto _ : state) {
        quelmo::PageStyle style;
        if (contentType != nullptr)
            style.SetPageContentType(contentType);
        for (std::size_t at = 0; at < page.size(); at += kPiece)
            style.FeedPage(std::string_view(page).substr(at, kPiece));
        style.EndPage();
        benchmark::DoNotOptimize(style.Text());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(page.size()));
}

void BM_PageStyleScan(benchmark::State& state) {
    PageStyleScan(state, nullptr);
}

// The same page labelled UTF-8 by its answer: validated and passed through as it is.
void BM_PageStyleScanUtf8(benchmark::State& state) {
    PageStyleScan(state, "text/html; charset=utf-8");
}

// Japanese text between the tags, in UTF-8 (labelled so by the answer's Content-Type),
// Shift_JIS and EUC-JP (unlabelled, read as a browser with a Japanese locale reads them).
const std::string& JapanesePage(int encoding) {
    static const std::string pages[] = {
        Repeat("<TR><TD class=\x22"
               "cell\x22"
               ">\xE8"
               "\xA1"
               "\xA8"
               "\xE7"
               "\xA4"
               "\xBA"
               "\xE3"
               "\x81"
               "\xAE"
               "\xE8"
               "\xA8"
               "\xAD"
               "\xE5"
               "\xAE"
               "\x9A"
               "\xE3"
               "\x82"
               "\x92"
               "\xE5"
               "\xA4"
               "\x89"
               "\xE6"
               "\x9B"
               "\xB4"
               "\xE3"
               "\x81"
               "\x99"
               "\xE3"
               "\x82"
               "\x8B"
               "</TD><TD style=\x22"
               "color:#335577\x22"
               ">\xE3"
               "\x82"
               "\xBD"
               "\xE3"
               "\x83"
               "\x95"
               "\xE3"
               "\x83"
               "\x88"
               "\xE3"
               "\x82"
               "\xA6"
               "\xE3"
               "\x82"
               "\xA7"
               "\xE3"
               "\x82"
               "\xA2"
               "\xE6"
               "\xA7"
               "\x8B"
               "\xE6"
               "\x88"
               "\x90"
               "\xE3"
               "\x81"
               "\xA8"
               "\xE4"
               "\xBA"
               "\x88"
               "\xE5"
               "\xAE"
               "\x9A"
               "</TD></TR>\x0D"
               "\x0A"
               "",
               kSize / 4),
        Repeat("<TR><TD class=\x22"
               "cell\x22"
               ">\x95"
               "\x5C"
               "\x8E"
               "\xA6"
               "\x82"
               "\xCC"
               "\x90"
               "\xDD"
               "\x92"
               "\xE8"
               "\x82"
               "\xF0"
               "\x95"
               "\xCF"
               "\x8D"
               "X\x82"
               "\xB7"
               "\x82"
               "\xE9"
               "</TD><TD style=\x22"
               "color:#335577\x22"
               ">\x83"
               "\x5C"
               "\x83"
               "t\x83"
               "g\x83"
               "E\x83"
               "F\x83"
               "A\x8D"
               "\x5C"
               "\x90"
               "\xAC"
               "\x82"
               "\xC6"
               "\x97"
               "\x5C"
               "\x92"
               "\xE8"
               "</TD></TR>\x0D"
               "\x0A"
               "",
               kSize / 4),
        Repeat("<TR><TD class=\x22"
               "cell\x22"
               ">\xC9"
               "\xBD"
               "\xBC"
               "\xA8"
               "\xA4"
               "\xCE"
               "\xC0"
               "\xDF"
               "\xC4"
               "\xEA"
               "\xA4"
               "\xF2"
               "\xCA"
               "\xD1"
               "\xB9"
               "\xB9"
               "\xA4"
               "\xB9"
               "\xA4"
               "\xEB"
               "</TD><TD style=\x22"
               "color:#335577\x22"
               ">\xA5"
               "\xBD"
               "\xA5"
               "\xD5"
               "\xA5"
               "\xC8"
               "\xA5"
               "\xA6"
               "\xA5"
               "\xA7"
               "\xA5"
               "\xA2"
               "\xB9"
               "\xBD"
               "\xC0"
               "\xAE"
               "\xA4"
               "\xC8"
               "\xCD"
               "\xBD"
               "\xC4"
               "\xEA"
               "</TD></TR>\x0D"
               "\x0A"
               "",
               kSize / 4),
    };
    return pages[encoding];
}

void BM_PageStyleScanJapanese(benchmark::State& state) {
    const std::string& page = JapanesePage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        quelmo::PageStyle style;
        if (state.range(0) == 0)
            style.SetPageContentType("text/html; charset=utf-8");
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
BENCHMARK(BM_PageStyleScanUtf8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PageStyleScanJapanese)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2);
BENCHMARK_MAIN();
