#include "app/handover_listener.h"
#include "app/heap.h"
#include "app/instance.h"
#include "app/qt_japanese.h"
#include "app/session_instance.h"
#include "app/termination.h"
#include "ui/desktopcolourscheme.h"
#include "ui/images.h"
#include "ui/mainwindow.h"

#include <QApplication>

#include <optional>

int main(int argc, char** argv) {
    // Both searches run before the application object exists, so that a copy that hands over
    // shows nothing and costs next to nothing. The session lock comes first: of any number of
    // copies started together it lets exactly one through, on every display system.
    quelmo::SessionInstance session = quelmo::SessionInstance::Claim(quelmo::LaunchTokens());
    if (session.Result() == quelmo::SessionInstance::Outcome::HandedOver) {
        // On X11 the window manager is also asked to bring the running window forward, as a
        // pager would; this needs no cooperation from the running copy.
        quelmo::HandOverToRunningCopy();
        return 0;
    }
    // Any top-level window titled "Quelmo" still keeps this copy from starting.
    if (quelmo::HandOverToRunningCopy())
        return 0;

    quelmo::KeepLargeAllocationsInHeap();
    QApplication app(argc, argv);
    // The name Qt derives the window class from; the title is set by the window itself.
    QApplication::setApplicationName(QStringLiteral("quelmo"));
    // On Wayland the window is matched to its desktop entry (icon, single-window launcher) by
    // this name instead of the X11 window class.
    QGuiApplication::setDesktopFileName(QStringLiteral("quelmo"));
    QApplication::setWindowIcon(quelmo::ApplicationIcon());
    quelmo::InstallQtJapanese(app);
    // Before the window, so that the desktop's answer usually comes before its first paint.
    quelmo::DesktopColourScheme colourScheme;

    quelmo::MainWindow window;
    quelmo::TerminationRequests terminationRequests(&window);
    std::optional<quelmo::HandOverListener> handOvers;
    if (const int fd = session.TakeListeningSocket(); fd >= 0)
        handOvers.emplace(fd, &window);
    window.show();
    const int rc = app.exec();
    (void)rc;
    return 0;
}
