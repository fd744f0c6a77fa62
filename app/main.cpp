#include "app/instance.h"
#include "app/termination.h"
#include "ui/images.h"
#include "ui/tfmmain.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The search runs before the application object exists, so that a copy that hands over
    // shows nothing and costs next to nothing.
    if (quelmo::HandOverToRunningCopy())
        return 0;

    quelmo::KeepLargeAllocationsInHeap();
    QApplication app(argc, argv);
    // The name Qt derives the window class from; the title is set by the window itself.
    QApplication::setApplicationName(QStringLiteral("quelmo"));
    QApplication::setWindowIcon(quelmo::ApplicationIcon());

    quelmo::TfmMain window;
    quelmo::TerminationRequests terminationRequests(&window);
    window.show();
    const int rc = app.exec();
    (void)rc;
    return 0;
}
