// The references for the start-up benchmark: the least a Qt Widgets program does to put a window
// of the same size on the screen. Built a second time with BARE_WITH_TEXT, it also shows one line
// of Japanese text in the font families Quelmo's window asks for (the list in ui/mainwindow.cpp,
// kept equal by hand), which is the floor the targets are set against: font configuration, a
// CJK face and shaping are a cost of any window with Japanese text, not of what Quelmo builds.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(354, 272);
#ifdef BARE_WITH_TEXT
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                      QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                      QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic")});
    font.setPixelSize(12);
    window.setFont(font);
    QLabel label(QStringLiteral("背景色変更 文字色変更 ヘルプ"), &window);
    label.move(8, 8);
#endif
    window.show();
    return app.exec();
}
