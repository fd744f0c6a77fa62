// Save and load of the settings file with a large input box, through the real window.
#include "bench/support/window_bench.h"
#include "core/settings/commatext.h"
#include "core/settings/inifile.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace quelmo;

namespace {

// Lines of about 60 bytes: ASCII, blanks, quotes, commas and Japanese, as a pasted page might be.
std::string BoxText(std::size_t bytes) {
    const std::string line = "<p class=\"note\">色を指定して, HTMLカラーを作成 a b c</p>";
    std::string text;
    text.reserve(bytes + line.size() + 2);
    while (text.size() < bytes) {
        text += line;
        text += "\r\n";
    }
    text.resize(bytes);
    return text;
}

struct Fixture : bench::ShownWindow {
    explicit Fixture(std::size_t bytes) { window->SetInputText(BoxText(bytes)); }
};

void BM_SaveSettings(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(f.window->SaveSettings());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_LoadSettings(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    (void)f.window->SaveSettings();
    for (auto _ : state) {
        f.window->LoadSettings();
        // The box lays its text out on the next turn of the event loop; count that too.
        QApplication::processEvents();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Filling the input box alone, the widget's share of a load.
void BM_SetInputBox(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    const std::string text = BoxText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        f.window->SetInputText(text);
        QApplication::processEvents();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The plain rules without the window, to tell their share from the widget's.
void BM_CommaTextRoundTrip(benchmark::State& state) {
    const std::string text = BoxText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        IniDocument ini;
        ini.SetValue("fmMain", "edtMoji_text",
                     LinesToCommaText(ChangeEndMarker(text, MarkerChange::Add)));
        const std::string file = ini.Serialize();
        const IniDocument back = IniDocument::Parse(file);
        const auto value = back.ValueView("fmMain", "edtMoji_text");
        benchmark::DoNotOptimize(ChangeEndMarker(CommaTextToLines(*value), MarkerChange::Remove));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr std::int64_t kMB = 1 << 20;

} // namespace

BENCHMARK(BM_SaveSettings)->Arg(kMB)->Arg(10 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSettings)->Arg(kMB)->Arg(10 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetInputBox)->Arg(kMB)->Arg(10 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommaTextRoundTrip)->Arg(kMB)->Arg(10 * kMB)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::RunWindowBenchmarks(argc, argv);
}
