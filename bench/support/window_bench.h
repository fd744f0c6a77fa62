#pragma once

// What the benchmarks of the real window share: the window itself, shown, with its settings
// file in a folder of its own, and a main that runs them on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.

#include "app/heap.h"
#include "ui/mainwindow.h"
#include "ui/services.h"

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace quelmo::bench {

// Empty service slots get the desktop's own.
struct ShownWindow {
    explicit ShownWindow(Services services = {}) {
        window = std::make_unique<MainWindow>(MainWindowOptions{
            std::move(services), dir.filePath(QStringLiteral("quelmo.ini")).toStdString(), {}});
        window->show();
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

inline int RunWindowBenchmarks(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    KeepLargeAllocationsInHeap(); // as the program does
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace quelmo::bench
