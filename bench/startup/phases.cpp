// Where Quelmo's start-up time goes, step by step, inside one process, in the same order as the
// program's own entry point: run it on an X server (or offscreen) a few times and compare the
// steps. A diagnostic beside startup_driver; the font database step is paid by any window that
// shows text and lands on the window's first text box when it is not taken here first.
#include "app/heap.h"
#include "app/instance.h"
#include "app/qt_japanese.h"
#include "app/session_instance.h"
#include "ui/images.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QWindow>

#include <cstdio>

int main(int argc, char** argv) {
    QElapsedTimer t;
    t.start();
    qint64 last = 0;
    const auto step = [&](const char* what) {
        const qint64 now = t.nsecsElapsed();
        std::printf("%-28s %7.2f ms\n", what, (now - last) / 1e6);
        last = now;
    };
    quelmo::SessionInstance session = quelmo::SessionInstance::Claim(quelmo::LaunchTokens());
    step("session lock");
    quelmo::HandOverToRunningCopy();
    step("window search");
    quelmo::KeepLargeAllocationsInHeap();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quelmo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quelmo"));
    step("QApplication");
    QApplication::setWindowIcon(quelmo::ApplicationIcon());
    step("application icon");
    quelmo::InstallQtJapanese(app);
    step("Qt's Japanese texts");
    QFontDatabase::families();
    step("font database");
    quelmo::MainWindow window;
    step("MainWindow constructor");
    window.show();
    step("show");
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    step("exposed");
    app.processEvents();
    step("first paint");
    return 0;
}
