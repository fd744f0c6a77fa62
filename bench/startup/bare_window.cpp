// The floor for the start-up benchmark: the least a Qt Widgets program does to put a window of
// the same size on the screen.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(354, 272);
    window.show();
    return app.exec();
}
