// The tag rebuild on large input boxes: read the input box, build the tag, copy it to the
// clipboard, put it into the output box and let the window repaint. Typing in the size box runs
// this once per keystroke, so it has to fit in a frame.
#include "bench/support/window_bench.h"
#include "core/colour/fonttag.h"
#include "tests/support/window_parts.h"
#include "ui/services.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using quelmo::testing::Part;

namespace {

using namespace quelmo;

class SilentErrorBox final : public IErrorBox {
public:
    void ShowError(QWidget*, const QString&, const QString&) override {}
};

// Lines of hand-written HTML with some Japanese, CR LF between lines, about `bytes` long.
std::string InputOf(std::size_t bytes) {
    const std::string line =
        "<P>今日の天気は晴れです。 <A HREF=\"index.html\">Home</A> lorem ipsum dolor sit</P>\r\n";
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text;
}

Services Quiet() {
    Services s;
    s.errorBox = std::make_unique<SilentErrorBox>();
    return s;
}

struct Window : bench::ShownWindow {
    explicit Window(std::size_t bytes) : ShownWindow(Quiet()) {
        window->SetInputText(InputOf(bytes));
        Part<QComboBox>(window, "edtSize")->setEditText(QStringLiteral("+1"));
        Part<QLineEdit>(window, "edtColor")->setText(QStringLiteral("#FF8000"));
        QApplication::processEvents();
    }
};

void BM_TagRebuild(benchmark::State& state) {
    Window win(static_cast<std::size_t>(state.range(0)));
    QAction* outHtml = Part<QAction>(win.window, "actOutHtml");
    for (auto _ : state) {
        outHtml->trigger();
        // The repaint that follows belongs to the user's wait.
        QApplication::processEvents();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TagRebuild)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The same, reached the way a user reaches it: one keystroke in the size box.
void BM_SizeBoxKeystroke(benchmark::State& state) {
    Window win(static_cast<std::size_t>(state.range(0)));
    QLineEdit* size = Part<QComboBox>(win.window, "edtSize")->lineEdit();
    bool plus = false;
    for (auto _ : state) {
        size->setText(plus ? QStringLiteral("+1") : QStringLiteral("-1"));
        emit size->textEdited(size->text());
        QApplication::processEvents();
        plus = !plus;
    }
}
BENCHMARK(BM_SizeBoxKeystroke)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The parts on their own.
void BM_ReadInputBox(benchmark::State& state) {
    Window win(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(win.window->InputText());
}
BENCHMARK(BM_ReadInputBox)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_BuildTagText(benchmark::State& state) {
    const std::string body = InputOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(FontTagText(body, "+1", "#FF8000"));
}
BENCHMARK(BM_BuildTagText)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_CopyToClipboard(benchmark::State& state) {
    Services s = Services::Desktop();
    const std::string tag =
        FontTagText(InputOf(static_cast<std::size_t>(state.range(0))), "+1", "#FF8000");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.clipboard->SetText(tag));
}
BENCHMARK(BM_CopyToClipboard)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_FillOutputBox(benchmark::State& state) {
    Window win(static_cast<std::size_t>(state.range(0)));
    const std::string tag =
        FontTagText(InputOf(static_cast<std::size_t>(state.range(0))), "+1", "#FF8000");
    for (auto _ : state) {
        win.window->SetTagOutputText(tag);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_FillOutputBox)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWindowBenchmarks(argc, argv);
}
