// Peak memory of the stylesheet scanner over a 1 GB stylesheet that is never held: the sheet
// is made piece by piece, as it would arrive, and the peak resident size (VmHWM) is read
// before and after. Kinds: ordinary (a realistic sheet), nested (one endless run of '{'),
// item (one prelude that never ends), vars (endless custom properties on :root), and page (a
// page of endless <style> elements and body tags through the whole page colour scan).
#include "bench/support/proc_status.h"
#include "core/web/csssheetscanner.h"
#include "core/web/pagestyle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace {

class CountingSink : public quelmo::CssSheetSink {
public:
    void OnDeclaration(const quelmo::CssRule&, std::string_view, std::string_view, bool) override {
        ++declarations;
    }
    void OnImport(std::string_view, std::optional<std::string_view>) override {}
    void OnLayer(std::string_view) override {}
    std::size_t declarations = 0;
};

std::string Unit(const std::string& kind, std::size_t n) {
    if (kind == "nested")
        return std::string(256, '{');
    if (kind == "item")
        return "a b c d e f g h ";
    if (kind == "page")
        return "<style>:root{--v" + std::to_string(n) + ":#123}body{color:var(--v" +
               std::to_string(n) + ")}</style><body style=\"background:#fff\"><p>text</p>\n";
    if (kind == "vars")
        return ":root{--v" + std::to_string(n) + ":#" + std::to_string(n % 1000000) + "}";
    return ".nav-item > a:hover{color:rgba(34,34,34,.85);background:url(\"/img/x.png\") "
           "no-repeat}/* c */ body{color:#222;background-color:#fafafa}\n";
}

} // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "ordinary";
    const std::size_t total = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024) << 20;
    constexpr std::size_t kPiece = 64u << 10;

    CountingSink sink;
    quelmo::CssSheetScanner scanner(sink);
    std::string piece;
    piece.reserve(kPiece + 4096);
    const long idle = quelmo::bench::ProcStatusKb("VmHWM:");

    quelmo::PageStyle page;
    scanner.Begin(quelmo::CssSheetScanner::Start::Sheet);
    std::size_t fed = 0, n = 0;
    while (fed < total) {
        piece.clear();
        while (piece.size() < kPiece)
            piece += Unit(kind, n++);
        if (kind == "page")
            page.FeedPage(piece);
        else
            scanner.Feed(piece);
        fed += piece.size();
    }
    scanner.End();
    page.EndPage();
    if (kind == "page")
        std::printf("page colours: %s %s\n", page.Text().value.c_str(),
                    page.Background().value.c_str());
    const long peak = quelmo::bench::ProcStatusKb("VmHWM:");
    std::printf("%s: %zu MB fed, %zu declarations, peak %ld kB, idle %ld kB, above idle %ld kB\n",
                kind.c_str(), fed >> 20, sink.declarations, peak, idle, peak - idle);
    return 0;
}
