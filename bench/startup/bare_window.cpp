// The floor for the start-up benchmark: the least a Qt Widgets program does to put a window of
// the same size on the screen. Built a second time with BARE_WITH_TEXT, it also shows one line
// of Japanese text in the font Quelmo asks for, which tells how much of the gap is the cost of
// having any text at all (font configuration, a CJK face, shaping).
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
                      QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(12);
    window.setFont(font);
    QLabel label(QStringLiteral("背景色変更 文字色変更 ヘルプ"), &window);
    label.move(8, 8);
#endif
    window.show();
    return app.exec();
}
